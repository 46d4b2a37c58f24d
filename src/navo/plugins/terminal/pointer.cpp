// Pointer and wheel input of the terminal element: local selection through the library's
// selection gesture, mouse reports to a program that tracks the mouse, links under the pointer
// while Ctrl is held, the right-click action, and the wheel (scroll-back, reports, arrow keys on
// the alternate screen, zoom with Ctrl).
//
// Pointer events run under the terminal's state lock; what must run outside it (opening a link,
// the clipboard, the right-click action, host hooks) is recorded during the event and carried
// out after it (`afterPointer`).
#include <cmath>

#include "base/strings.h"
#include "navo/plugins/terminal/links.h"
#include "navo/plugins/terminal/view.h"

namespace navo::plugins::terminal {

namespace {

using ui::InputKind;
using ui::Modifiers;

// Half a second, in the nanoseconds that pointerEvent also uses for the press time it gives the
// gesture.
constexpr uint64_t kMultiClickNs = 500'000'000;

// Whether the view may hand a link to the window's URL opener: web links only. Whatever else a
// program wrote (an OSC 8 target or a matched "file://", "ftp://", "javascript:" or unknown
// scheme) never leaves the terminal except through the OpenLink hook.
bool webLink(std::string_view link) {
  if (!systemOpens(link)) return false;
  std::string lower = base::ToLowerASCII(link.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace

// Turns a position in view units into a cell: scale makes it pixels, then the grid's origin is
// taken off. With scale 2, ox 4 and cellW 16, x = 50 gives (100 - 4) / 16, column 6. Positions
// outside the grid clamp to its edge cells. Callers check first that the cell size is positive,
// since it is the divisor.
std::pair<int, int> ViewState::cellAt(float x, float y) const {
  int col = static_cast<int>(std::floor((x * scale - static_cast<float>(ox)) / static_cast<float>(cellW)));
  int row = static_cast<int>(std::floor((y * scale - static_cast<float>(oy)) / static_cast<float>(cellH)));
  col = std::max(std::min(col, cols - 1), 0);
  row = std::max(std::min(row, rows - 1), 0);
  return {col, row};
}

// The last value is the pixel position of the grid's lower edge: 24 rows of 20 with oy 4 give 484.
vt::Geometry ViewState::geometry() const { return vt::Geometry{cols, cellW, ox, rows * cellH + oy}; }

// A hyperlink the program set on the cell wins over a URL matched in the row's text, and a path
// comes last. The flag is true only for a path. Needs a live term_ and the state lock.
std::pair<std::string, bool> ViewState::linkAt(int col, int row) {
  vt::Terminal& term = *t->term_;
  if (std::optional<vt::GridRef> ref = term.CellAt(col, row)) {
    std::string link = term.Hyperlink(*ref);
    if (!link.empty()) return {link, false};
  }
  auto [text, columns] = term.RowText(row);
  std::vector<char32_t> chars(text.begin(), text.end());
  if (std::optional<LinkMatch> m = matchAt(urlPattern(), chars, columns, col)) return {m->Text, false};
  // Paths are looked for only when the hook is set, because afterPointer hands them to nothing
  // else.
  if (t->opts_.OpenLink) {
    if (std::optional<LinkMatch> m = matchAt(pathPattern(), chars, columns, col)) return {m->Text, true};
  }
  return {"", false};
}

// Finds nothing while a selection or a reported press is under way, so a drag with Ctrl held does
// not turn into a link hover.
std::pair<std::string, bool> ViewState::linkUnder(Modifiers mods, float x, float y) {
  if (!ui::Has(mods, Modifiers::kCtrl) || selecting || reporting || cellW <= 0 || cellH <= 0 || !t->term_ ||
      x < 0) {
    return {"", false};
  }
  auto [col, row] = cellAt(x, y);
  return linkAt(col, row);
}

bool ViewState::linkUnder(Modifiers mods) { return !linkUnder(mods, pointer.X, pointer.Y).first.empty(); }

void ViewState::autoscroll() {
  if (!gesture || !t->term_) return;
  int dir = gesture->Autoscroll(*t->term_);
  if (dir == 0 || !selecting) {
    ticking = false;
    return;
  }
  // Scroll first: the pointer has not moved, but the cell under it now shows another row, and the
  // selection must extend to that one.
  t->term_->ScrollBy(dir);
  auto [col, row] = cellAt(pointer.X, pointer.Y);
  auto [sel, ok] =
      gesture->Tick(*t->term_, col, row, pointer.X * scale, pointer.Y * scale, geometry(), false);
  if (ok) t->term_->SetSelection(&sel);
}

bool ViewState::pointerInput(ui::InputEvent& ev) {
  bool consumed = ev.Kind == InputKind::kScroll ? scroll(ev) : pointerEvent(ev);
  // Both handlers have released the state lock by now. This runs whether or not the event was
  // consumed, as the recorded work does not depend on it.
  afterPointer();
  return consumed;
}

bool ViewState::pointerEvent(const ui::InputEvent& ev) {
  bool redraw = false;
  // The lambda bounds the lock's life: redraw() below calls the host's draw function, which could
  // not take the non-recursive state lock if it were still held here.
  bool consumed = [&] {
    // uiLock announces the wait, so the parser in write() yields between slices instead of taking
    // the lock again at once.
    auto lock = t->uiLock();
    pointer = {ev.X, ev.Y};
    if (!t->term_ || cellW <= 0 || cellH <= 0) return false;
    vt::Terminal& term = *t->term_;
    // The press that opened a link owns the pointer until a button goes up, so neither the
    // selection nor the program sees a drag or release without its press.
    if (linkPress) {
      if (ev.Kind == InputKind::kPointerUp) linkPress = false;
      return true;
    }
    auto [link, isPath] = linkUnder(ev.Mods, ev.X, ev.Y);
    bool hover = !link.empty();
    if (hover != hoverLink) {
      hoverLink = hover;
      redraw = true;
    }
    if (ev.Kind == InputKind::kPointerDown && ev.Button == 0 && hover) {
      opening = link;
      openingPath = isPath;
      linkPress = true;
      return true;
    }
    // Whoever got the press keeps the whole drag. A selection begun with Shift stays local after
    // Shift is let go, and a reported press goes on to the program until its release, even if
    // Shift goes down meanwhile.
    bool local = (!term.MouseTracking() || ui::Has(ev.Mods, Modifiers::kShift) || selecting) && !reporting;
    if (!local) return report(ev);
    if (!gesture) {
      auto g = vt::Gesture::New(kMultiClickNs, 5.0 * scale);
      if (!g) return false;
      gesture = std::move(*g);
    }
    auto [col, row] = cellAt(ev.X, ev.Y);
    switch (ev.Kind) {
      case InputKind::kPointerDown: {
        if (ev.Button == 1) {
          // The menu is left to the caller by not consuming the event. The same value in
          // rightClick means that no action is pending.
          if (t->opts_.RightClick == RightClickAction::RightClickMenu) return false;
          rightClick = t->opts_.RightClick;
          return true;
        }
        if (ev.Button != 0) return false;
        std::optional<vt::GridRef> ref = term.CellAt(col, row);
        if (!ref) return false;
        selecting = true;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
        auto [sel, ok] = gesture->Press(term, *ref, ev.X * scale, ev.Y * scale, static_cast<uint64_t>(ns));
        term.SetSelection(ok ? &sel : nullptr);
        redraw = true;
        return true;
      }
      case InputKind::kPointerUp: {
        if (ev.Button != 0 || !selecting) return false;
        selecting = false;
        ticking = false;
        std::optional<vt::GridRef> ref = term.CellAt(col, row);
        gesture->Release(term, ref ? &*ref : nullptr);
        // The text is taken here, under the lock, and written to the clipboard by afterPointer.
        if (t->opts_.CopyOnSelect == CopyOnSelect::CopyOnSelectClipboard) {
          auto [text, ok] = term.SelectionText();
          if (ok && !text.empty()) copying = text;
        }
        return true;
      }
      case InputKind::kPointerMove: {
        if (!selecting) return false;
        if (std::optional<vt::GridRef> ref = term.CellAt(col, row)) {
          auto [sel, ok] = gesture->Drag(term, *ref, ev.X * scale, ev.Y * scale, geometry(),
                                         ui::Has(ev.Mods, Modifiers::kAlt));
          if (ok) term.SetSelection(&sel);
          ticking = gesture->Autoscroll(term) != 0;
          redraw = true;
        }
        return true;
      }
      default:
        return false;
    }
  }();
  if (redraw) t->redraw();
  return consumed;
}

bool ViewState::report(const ui::InputEvent& ev) {
  vt::Terminal& term = *t->term_;
  if (!mouse) {
    auto m = vt::MouseEncoder::New();
    if (!m) return false;
    mouse = std::move(*m);
  }
  uint32_t action = 2;
  if (ev.Kind == InputKind::kPointerDown) {
    reporting = true;
    action = 0;
  } else if (ev.Kind == InputKind::kPointerUp) {
    reporting = false;
    action = 1;
  }
  // Numbers move up by one so that 0 can mean no button: 0, 1, 2 become 1, 2, 3, and anything else
  // becomes 0.
  uint32_t button = ev.Button == 0 ? 1 : ev.Button == 1 ? 2 : ev.Button == 2 ? 3 : 0;
  if (ev.Kind == InputKind::kPointerMove && ev.Button < 0) button = 0;
  // The size includes the margin on both sides: 80 columns of 10 with ox 4 give 808. reporting is
  // updated above, so a press is synced as held and a release as not held.
  mouse->Sync(term, cols * cellW + 2 * ox, rows * cellH + 2 * oy, cellW, cellH, ox, oy, reporting);
  std::string out(mouse->Encode(action, button, static_cast<uint16_t>(ev.Mods), ev.X * scale, ev.Y * scale));
  bool sent = !out.empty();
  if (sent) t->pushDone(std::move(out), nullptr);
  // A press or release is consumed even if the encoder had nothing to send; a move only if it sent
  // something.
  return sent || ev.Kind != InputKind::kPointerMove;
}

void ViewState::afterPointer() {
  if (!opening.empty()) {
    // Each pending value is emptied before it is acted on, so an event handled from inside a hook
    // does not repeat it.
    std::string link = std::exchange(opening, {});
    bool path = openingPath;
    openingPath = false;
    // The hook comes first, and true from it ends the matter. Otherwise only a web link that is
    // not a path goes to the URL opener.
    bool handled = t->opts_.OpenLink && t->opts_.OpenLink(link);
    if (!handled && !path && webLink(link)) services.OpenURL(link);
  }
  if (!copying.empty()) (void)services.WriteClipboard(std::exchange(copying, {}));
  if (rightClick != RightClickAction::RightClickMenu) {
    RightClickAction a = std::exchange(rightClick, RightClickAction::RightClickMenu);
    switch (a) {
      case RightClickAction::RightClickPaste:
        clearSelection();
        paste();
        break;
      case RightClickAction::RightClickCopy:
        copy(true);
        break;
      case RightClickAction::RightClickCopyOrPaste:
        if (!copy(true)) paste();
        break;
      default:
        break;
    }
  }
}

bool ViewState::scroll(const ui::InputEvent& ev) {
  // A wheel event carries the pointer's position: a wheel turned before any move over the element
  // (a window opened under the pointer) is reported where the pointer is, not at the first cell.
  pointer = {ev.X, ev.Y};
  if (cellH <= 0 || scale <= 0) return false;
  if (ui::Has(ev.Mods, Modifiers::kCtrl)) {
    if (ev.Precise) {
      zoomed -= ev.DY;
      // A step is 40 units and the remainder is kept: two events with DY -30 add up to 60, which
      // zooms in one step and leaves 20.
      int steps = static_cast<int>(zoomed / 40);
      if (steps != 0) {
        zoomed -= static_cast<float>(steps) * 40;
        zoom(steps, false);
      }
    } else if (ev.DY < 0) {
      zoom(1, false);
    } else if (ev.DY > 0) {
      zoom(-1, false);
    }
    return true;
  }
  float d = static_cast<float>(cellH) / scale;
  // A notch of 40 moves three rows; precise input counts as it is. With rows 20 high, a precise 30
  // moves one row and keeps 10 for the next event. The cast truncates toward zero, so scrolling up
  // works alike.
  float distance = (ev.Precise ? ev.DY : ev.DY / 40 * 3 * d) + scrolled;
  int rowsMoved = static_cast<int>(distance / d);
  scrolled = distance - static_cast<float>(rowsMoved) * d;
  if (rowsMoved == 0) return true;
  if (t->opts_.OnScroll) {
    bool back;
    {
      std::lock_guard lock(t->mu_);
      // The hook is asked only when the wheel would move the scroll-back, and is called after this
      // lock is released.
      back = t->term_ && !(t->term_->MouseTracking() && !ui::Has(ev.Mods, Modifiers::kShift)) &&
             !(t->term_->AltScreen() && t->term_->GetMode(1007));
    }
    if (back && t->opts_.OnScroll(rowsMoved)) return true;
  }
  {
    auto lock = t->uiLock();
    // The lock was free while the hook ran, so Close may have reset term_ and the modes may have
    // changed; both are read again.
    if (!t->term_) return false;
    vt::Terminal& term = *t->term_;
    int n = std::abs(rowsMoved);
    std::string out;
    if (term.MouseTracking() && !ui::Has(ev.Mods, Modifiers::kShift)) {
      if (!mouse) {
        auto m = vt::MouseEncoder::New();
        if (!m) return false;
        mouse = std::move(*m);
      }
      mouse->Sync(term, cols * cellW + 2 * ox, rows * cellH + 2 * oy, cellW, cellH, ox, oy, false);
      // One report per row moved, so a three-row notch sends three.
      for (int i = 0; i < n; ++i) {
        out += mouse->Encode(0, rowsMoved < 0 ? 4 : 5, static_cast<uint16_t>(ev.Mods), pointer.X * scale,
                             pointer.Y * scale);
      }
    } else if (term.AltScreen() && term.GetMode(1007)) {
      std::lock_guard keysLock(keysMu);  // after the state lock, as release takes them
      if (!keys) {
        auto k = vt::KeyEncoder::New();
        if (!k) return false;
        keys = std::move(*k);
      }
      keys->Sync(term, false);
      vt::KeyEvent kev;
      kev.Action = 1;
      kev.Key = static_cast<uint32_t>(libraryKey(rowsMoved < 0 ? ui::Key::kUp : ui::Key::kDown)->Key);
      for (int i = 0; i < n; ++i) out += keys->Encode(kev);
    } else {
      term.ScrollBy(rowsMoved);
    }
    // Everything goes out in one push, so no other input lands between the repeats.
    if (!out.empty()) t->pushDone(std::move(out), nullptr);
  }
  t->redraw();
  return true;
}

}  // namespace navo::plugins::terminal
