/*
 * Turns one SDL event at a time into zero or more surface events, with positions divided by the
 * window's scale. Translate picks the case by event type, and the key and button helpers append to
 * the same output list. State carries over between calls: a key down decides whether the text
 * after it is dropped, held buttons decide the mouse capture, and dropped files gather until the
 * drop completes. Events therefore have to arrive in the order SDL gave them.
 */
#include "navo/internal/sdl/events.h"

#include <SDL2/SDL_mouse.h>

#include <cmath>

#include "navo/internal/sdl/keys.h"

namespace navo::sdl {

using platform::SurfaceEvent;
using platform::SurfaceEventKind;

// 0 is not a valid SDL window ID, so it can stand for events without a window. Text drops have a
// window here, though Translate makes nothing of them.
Uint32 WindowIDOf(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN: case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    case SDL_DROPBEGIN: case SDL_DROPFILE: case SDL_DROPTEXT: case SDL_DROPCOMPLETE:
      return e.drop.windowID;
    default: return 0;
  }
}

namespace {

SurfaceEvent Make(SurfaceEventKind k) {
  SurfaceEvent ev;
  ev.Kind = k;
  return ev;
}

// SDL's mouse events carry no modifiers, so the keyboard state is read when the event is
// translated.
platform::Modifiers CurrentMods() { return ModifiersOf(static_cast<Uint16>(SDL_GetModState())); }

// Text without control characters (the keys that type them arrive as key events).
std::string Printable(const char* text) {
  std::string out;
  std::string_view s(text);
  for (size_t i = 0; i < s.size(); ++i) {
    // Bytes of multi-byte UTF-8 characters are 128 or more and pass. Without the unsigned cast
    // they could be negative and be dropped as control characters.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 32 || c == 127) continue;
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

void Translator::key(const SDL_KeyboardEvent& k, bool down, std::vector<SurfaceEvent>& out) {
  platform::Modifiers mods = ModifiersOf(k.keysym.mod);
  if (down) {
    composing_ = false;
    // Set before the modifier return below, so pressing Ctrl or Alt alone updates it too. A key up
    // leaves it as it is; the next key down decides again.
    textBlocked_ = (mods & (platform::kModCtrl | platform::kModAlt)) != 0;
  }
  // Press and release of a modifier both give ModifiersChanged, not a key event.
  if (IsModifierKey(k.keysym.sym)) {
    SurfaceEvent ev = Make(SurfaceEventKind::ModifiersChanged);
    ev.Mods = mods;
    out.push_back(ev);
    return;
  }
  platform::Key key = KeyForKeycode(k.keysym.sym);
  platform::Key phys = PhysicalKeyForScancode(k.keysym.scancode);
  // A key without a meaning in this layout reaches the toolkit on key down only as part of a
  // shortcut, and always on key up.
  bool ok = key != 0 || (phys != 0 && (!down || (mods & (platform::kModCtrl | platform::kModAlt |
                                                        platform::kModSuper))));
  if (!ok) return;
  SurfaceEvent ev = Make(down ? SurfaceEventKind::KeyDown : SurfaceEventKind::KeyUp);
  // This can be 0 while PhysicalKey is set, for a key known only by its position.
  ev.Key = key;
  ev.PhysicalKey = phys;
  ev.Mods = mods;
  ev.Repeat = down && k.repeat != 0;
  out.push_back(ev);
}

void Translator::button(const SDL_MouseButtonEvent& b, bool down, double scale,
                        std::vector<SurfaceEvent>& out) {
  platform::PointerButton which;
  switch (b.button) {
    case SDL_BUTTON_LEFT: which = platform::kButtonPrimary; break;
    case SDL_BUTTON_RIGHT: which = platform::kButtonSecondary; break;
    case SDL_BUTTON_MIDDLE: which = platform::kButtonMiddle; break;
    case SDL_BUTTON_X1: case SDL_BUTTON_X2: {
      // The side buttons are the back and forward keys, sent as a press and release on release.
      if (down) return;
      platform::Modifiers mods = CurrentMods();
      for (SurfaceEventKind kind : {SurfaceEventKind::KeyDown, SurfaceEventKind::KeyUp}) {
        SurfaceEvent ev = Make(kind);
        ev.Key = KeyForKeycode(b.button == SDL_BUTTON_X2 ? SDLK_AC_FORWARD : SDLK_AC_BACK);
        ev.Mods = mods;
        out.push_back(ev);
      }
      return;
    }
    default: return;
  }
  SurfaceEvent ev = Make(down ? SurfaceEventKind::PointerDown : SurfaceEventKind::PointerUp);
  ev.X = b.x / scale;
  ev.Y = b.y / scale;
  ev.Button = which;
  ev.Mods = CurrentMods();
  if (down) {
    composing_ = false;
    // Capture starts with the first button held, so a drag that leaves the window still reports
    // its moves and its release. With primary and then secondary pressed the mask goes 0, 1, 3,
    // and SDL is asked once.
    if (buttons_ == 0) SDL_CaptureMouse(SDL_TRUE);
    buttons_ |= 1u << which;
    // The click counter gets the unscaled position, so its distance limit is in device pixels, not
    // DIP.
    ev.Clicks = clicks_.Press(which, b.x, b.y, b.timestamp, doubleClick);
  } else {
    buttons_ &= ~(1u << which);
    // Releasing one of two held buttons keeps the capture; it ends when the mask is back to 0.
    if (buttons_ == 0) SDL_CaptureMouse(SDL_FALSE);
  }
  out.push_back(ev);
}

std::vector<SurfaceEvent> Translator::Translate(const SDL_Event& e, double scale) {
  std::vector<SurfaceEvent> out;
  // Every position below is divided by scale, so zero or less falls back to 1.
  if (scale <= 0) scale = 1;
  switch (e.type) {
    case SDL_KEYDOWN: key(e.key, true, out); break;
    case SDL_KEYUP: key(e.key, false, out); break;
    case SDL_TEXTINPUT: {
      if (textBlocked_) break;
      std::string text = Printable(e.text.text);
      if (text.empty()) break;
      if (composing_) {  // committing ends the composition
        composing_ = false;
      }
      SurfaceEvent ev = Make(SurfaceEventKind::Text);
      ev.Text = std::move(text);
      out.push_back(std::move(ev));
      break;
    }
    case SDL_TEXTEDITING: {
      SurfaceEvent ev = Make(SurfaceEventKind::Composition);
      ev.Text = e.edit.text;
      ev.Caret = e.edit.start;
      // An empty edit while composing does go out, with empty text, which tells the reader that
      // the composition is gone.
      if (ev.Text.empty() && !composing_) break;  // nothing was being composed
      composing_ = !ev.Text.empty();
      out.push_back(std::move(ev));
      break;
    }
    case SDL_MOUSEMOTION: {
      SurfaceEvent ev = Make(SurfaceEventKind::PointerMove);
      ev.X = e.motion.x / scale;
      ev.Y = e.motion.y / scale;
      ev.Mods = CurrentMods();
      out.push_back(ev);
      break;
    }
    case SDL_MOUSEBUTTONDOWN: button(e.button, true, scale, out); break;
    case SDL_MOUSEBUTTONUP: button(e.button, false, scale, out); break;
    case SDL_MOUSEWHEEL: {
      // SDL reports opposite signs for a flipped wheel; multiplying by -1 restores the usual
      // direction.
      double sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      double px = e.wheel.preciseX * sign, py = e.wheel.preciseY * sign;
      platform::Modifiers mods = CurrentMods();
      // SDL's positive y turns the wheel away from the user: towards the start of the content.
      if (py != 0) {
        SurfaceEvent ev = Make(SurfaceEventKind::Scroll);
        ev.X = e.wheel.mouseX / scale;
        ev.Y = e.wheel.mouseY / scale;
        // One notch away from the user gives -99. Half a notch gives -49.5 and, not being a whole
        // number, counts as precise.
        ev.DY = -py * kNotch;
        ev.Precise = py != std::round(py);
        ev.Mods = mods;
        out.push_back(ev);
      }
      // A wheel event that moves on both axes gives two Scroll events, the vertical one first.
      if (px != 0) {
        SurfaceEvent ev = Make(SurfaceEventKind::Scroll);
        ev.X = e.wheel.mouseX / scale;
        ev.Y = e.wheel.mouseY / scale;
        ev.DX = px * kNotch;
        ev.Precise = px != std::round(px);
        ev.Mods = mods;
        out.push_back(ev);
      }
      break;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        // SDL sends this for any change of size, by the user or by the program, whereas its
        // RESIZED event covers only outside changes.
        case SDL_WINDOWEVENT_SIZE_CHANGED: out.push_back(Make(SurfaceEventKind::Resized)); break;
        case SDL_WINDOWEVENT_EXPOSED: out.push_back(Make(SurfaceEventKind::Paint)); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out.push_back(Make(SurfaceEventKind::FocusIn)); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          composing_ = false;
          out.push_back(Make(SurfaceEventKind::FocusOut));
          break;
        case SDL_WINDOWEVENT_LEAVE: out.push_back(Make(SurfaceEventKind::PointerLeave)); break;
        default: break;
      }
      break;
    case SDL_DROPBEGIN:
      dropping_ = true;
      // Drops what an earlier group without a completion may have left.
      drops_.clear();
      break;
    case SDL_DROPFILE: {
      if (e.drop.file) drops_.emplace_back(e.drop.file);
      // Inside a group, files wait for the completion, so several files arrive as one FileDrop.
      if (dropping_) break;
      [[fallthrough]];  // a file dropped without a begin event stands alone
    }
    case SDL_DROPCOMPLETE: {
      dropping_ = false;
      if (drops_.empty()) break;
      SurfaceEvent ev = Make(SurfaceEventKind::FileDrop);
      int x = 0, y = 0;
      // The drop event has no position of its own; the last mouse position SDL knows stands in for
      // it.
      SDL_GetMouseState(&x, &y);
      ev.X = x / scale;
      ev.Y = y / scale;
      ev.Files = std::move(drops_);
      // A moved-from vector has unspecified contents, so it is emptied explicitly for the next
      // drop.
      drops_.clear();
      out.push_back(std::move(ev));
      break;
    }
    default: break;
  }
  return out;
}

}  // namespace navo::sdl
