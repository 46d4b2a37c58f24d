// The terminal element, its per-frame build step, the keyboard path from
// toolkit key events to bytes for the program, the actions key bindings and the
// context menu start, and the clipboard reads waiting for the user.
//
// Sections: element and build; keys; actions; menu.
#include "navo/plugins/terminal/view.h"

#include <algorithm>
#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "base/strings.h"
#include "navo/internal/l10n/messages/messages.h"
#include "navo/ui/widgets/feedback.h"

namespace navo::plugins::terminal {

namespace {

using ui::InputKind;
using ui::Modifiers;

constexpr uint8_t kShiftBit = 1, kCtrlBit = 2, kAltBit = 4, kSuperBit = 8;
constexpr auto kBlink = std::chrono::milliseconds(600);
// The clipboard prompt's buttons, in the dialog's order (the last one is primary).
constexpr int kDeny = 0, kAllow = 1;

uint8_t bits(Modifiers m) { return static_cast<uint8_t>(m); }

// The one code point of a text, or none when the text is not exactly one valid
// code point (an invalid byte decodes as U+FFFD of size 1, a real U+FFFD as size 3).
std::optional<char32_t> singleRune(std::string_view s) {
  if (s.empty()) return std::nullopt;
  base::Decoded d = base::DecodeRune(s);
  if (static_cast<size_t>(d.size) != s.size() || (d.rune == base::kRuneError && d.size == 1))
    return std::nullopt;
  return d.rune;
}

// The clipboard of a window's services as the terminal core reads it.
class ServicesClipboard : public ClipboardSource {
 public:
  explicit ServicesClipboard(const ui::Services& s) : s_(s) {}
  Data ReadClipboardData(const std::vector<std::string>& formats) override {
    return s_.ReadClipboardData(formats).value_or(Data());
  }
  std::vector<std::string> ClipboardFormats() override { return s_.ClipboardFormats(); }

 private:
  const ui::Services& s_;
};

// Live views by address, each with the generation it was made with. The element's callbacks
// carry a trivially copyable handle (a view's address and generation, 16 bytes) instead of a weak
// pointer: std::function keeps such a capture in place, so rebuilding the element every frame
// allocates nothing for its three callbacks. The generation tells a view from a later one made at
// the same address.
std::mutex gLiveMu;
std::unordered_map<const ViewState*, uint64_t> gLive;
uint64_t gNextGen = 0;  // guarded by gLiveMu

struct ViewHandle {
  ViewState* v;
  uint64_t gen;
  // The view's terminal, held for the call, while the view is the one the handle was made for and
  // its terminal lives; else null.
  std::shared_ptr<Terminal> lock() const {
    {
      std::lock_guard l(gLiveMu);
      auto it = gLive.find(v);
      if (it == gLive.end() || it->second != gen) return nullptr;
    }
    return v->t->weak_from_this().lock();
  }
};

}  // namespace

ViewState::ViewState() {
  std::lock_guard l(gLiveMu);
  gen = ++gNextGen;
  gLive[this] = gen;
}

ViewState::~ViewState() {
  std::lock_guard l(gLiveMu);
  gLive.erase(this);
}

// ---- element and build ----

ViewState* Terminal::viewOf(ui::Context& c) {
  auto lock = uiLock();
  if (!v_) {
    v_ = std::make_shared<ViewState>();
    v_->t = this;
    v_->blinkStart = c.Now();
    v_->now = v_->blinkStart;
  }
  ui::Services s = c.Services();
  if (!(s == v_->services)) {
    v_->services = s;
    // The reader task calls the draw function: it only asks the new window for
    // a frame.
    SetRedraw([s] { s.Invalidate(); });
  }
  return v_.get();
}

ui::Element View(ui::Context& c, Terminal& t) {
  ViewState* v = t.viewOf(c);
  ui::Element el =
      ui::Box(c).Direction(ui::LeftToRight).Focusable().FocusRing(false).Clip().Label("Terminal");
  if (!el.Valid()) return el;
  v->build(c, el);
  el.Cursor(v->hoverLink ? ui::CursorPointer : ui::CursorText);
  // The element's callbacks may run after this build (input, paint, the menu's second run): they
  // reach the view through a handle that finds it only while it and its terminal live, so a
  // terminal dropped in between is never touched.
  ViewHandle h{v, v->gen};
  static_assert(std::is_trivially_copyable_v<ViewHandle> && sizeof(ViewHandle) <= 16);
  el.HandleInput([h](ui::InputEvent& ev) {
    auto alive = h.lock();
    return alive && h.v->input(ev);
  });
  ui::Rect caret;
  if (v->scale > 0) {
    caret = {(v->ox + v->caretCell.first * v->cellW) / v->scale,
             (v->oy + v->caretCell.second * v->cellH) / v->scale, v->cellW / v->scale, v->cellH / v->scale};
  }
  el.TextCaret(caret);
  el.InputMethod(true);
  el.Draw([h](ui::Painter& p, ui::Rect r) {
    if (auto alive = h.lock()) h.v->paint(p, r);
  });
  el.ContextMenu([h](ui::Menu& m) {
    if (auto alive = h.lock()) h.v->menu(m);
  });
  return el;
}

void ViewState::build(ui::Context& c, ui::Element el) {
  lang = c.Locale();
  ui::Theme* uiTheme = c.Theme();
  bool dark = uiTheme != nullptr && uiTheme->Dark;
  bool nowFocused = el.Focused();
  auto frameTime = c.Now();
  now = frameTime;
  bool focusChanged = nowFocused != focused;

  std::vector<std::string> writes;
  std::vector<std::shared_ptr<clipboardRequest>> newReads;
  bool alive;
  {
    auto lock = t->uiLock();
    if (dark && t->opts_.DarkTheme) {
      themeValue = *t->opts_.DarkTheme;
    } else if (t->opts_.Theme) {
      themeValue = *t->opts_.Theme;
    } else {
      themeValue = dark ? DarkTheme() : LightTheme();
    }
    theme = &*themeValue;
    alive = t->term_ != nullptr;
    if (alive) {
      vt::Terminal& term = *t->term_;
      if (!applied || !(*applied == *theme)) {
        theme->apply(term);
        applied = *theme;
      }
      t->curTheme_ = *theme;
      if (focusChanged && term.GetMode(1004)) t->pushDone(vt::EncodeFocus(nowFocused), nullptr);
      hoverLink = linkUnder(c.Modifiers());
      caretCell = {cursor.X, cursor.Y};
      if (term.AtBottom()) caretCell = term.Cursor();
    } else {
      release();
      reads.clear();
      clipOpen = clipPrompt = false;
      prompted = nullptr;
    }
    writes = std::exchange(t->clipOut_, {});
    newReads = std::exchange(t->clipReads_, {});
  }
  for (const std::string& w : writes) (void)c.WriteClipboard(w);
  if (alive) {
    reads.insert(reads.end(), newReads.begin(), newReads.end());
    answerPending(c);
  }
  if (focusChanged) {
    focused = nowFocused;
    blinkStart = frameTime;
    if (!focused) {
      preedit.clear();
      pending.reset();
    }
  }
  if (focused && cursor.Blinking && cursor.Visible) {
    auto phase = std::chrono::duration_cast<std::chrono::nanoseconds>(frameTime - blinkStart) % kBlink;
    if (phase.count() < 0) phase += kBlink;
    c.After(kBlink - phase);
  }
  if (ticking) c.After(std::chrono::milliseconds(40));
}

void ViewState::answerPending(ui::Context& c) {
  if (reads.empty()) {
    clipOpen = clipPrompt = false;
    prompted = nullptr;
    return;
  }
  ServicesClipboard source(services);
  bool answered = false;
  t->answerReads(reads, source, [&](clipboardRequest& req) -> std::optional<bool> {
    l10n::Messages m(lang);
    // The dialog opens once per request and is built again at every build while it waits. The
    // next request's dialog opens at the next build, not in the pass that closed this one.
    if (answered) {
      t->redraw();
      return std::nullopt;
    }
    if (prompted != &req) {
      prompted = &req;
      clipPrompt = true;
    }
    int chosen =
        ui::AlertDialog(c, &clipPrompt, m.ClipboardRead(), Terminal::readMessage(req, m.ClipboardReadEmpty()),
                        {m.ClipboardReadDeny(), m.ClipboardReadAllow()});
    if (chosen == kAllow) {
      answered = true;
      return true;
    }
    if (chosen == kDeny || chosen == ui::kAlertEscaped || !clipPrompt) {
      answered = true;
      return false;
    }
    return std::nullopt;
  });
  // A finished request forgets its prompt: the next one opens the dialog afresh.
  if (reads.empty() || reads.front().get() != prompted) {
    prompted = nullptr;
    clipPrompt = false;
  }
  clipOpen = clipPrompt;
}

void ViewState::release() {
  vt::Terminal* term = t->term_.get();
  {
    std::lock_guard lock(keysMu);
    if (keys) keys->Free();
    keys.reset();
  }
  if (mouse) mouse->Free();
  mouse.reset();
  if (gesture) gesture->Free(term);
  gesture.reset();
}

bool ViewState::input(ui::InputEvent& ev) {
  if (ev.Time.time_since_epoch().count() != 0) now = ev.Time;
  switch (ev.Kind) {
    case InputKind::kKeyDown:
      return keyDown(ev);
    case InputKind::kKeyUp:
      return keyUp(ev);
    case InputKind::kText:
      typed(ev.Text);
      return true;
    case InputKind::kComposition:
      preedit = ev.Text;
      preeditCaret = ev.Caret;
      pending.reset();
      return true;
    case InputKind::kEditCommand:
      if (ev.Text == "copy") {
        copy(false);
      } else if (ev.Text == "paste") {
        paste();
      } else if (ev.Text == "selectAll") {
        selectAll();
      } else {
        return false;
      }
      return true;
    case InputKind::kPointerDown:
    case InputKind::kPointerUp:
    case InputKind::kPointerMove:
    case InputKind::kScroll:
      return pointerInput(ev);
    default:
      return false;
  }
}

// ---- keys ----

bool ViewState::keyDown(const ui::InputEvent& ev) {
  std::optional<LibraryKey> lk = libraryKey(ev.Key);
  auto take = [&] {
    pending = PendingKey{static_cast<uint32_t>(lk ? lk->Key : 0), 0, bits(ev.Mods), ev.Repeat, true};
    return true;
  };
  if (t->opts_.OnKey && t->opts_.OnKey(ev.Mods, ev.Key)) return take();
  if (std::optional<Bound> b = t->binding(ev.Mods, ev.Key)) {
    if (perform(b->Action, b->Performable) || !b->Performable) return take();
  }
  uint8_t mods = bits(ev.Mods);
  if ((mods & kSuperBit) != 0) return false;
  if (!lk) return false;
  bool ctrl = (mods & kCtrlBit) != 0, alt = (mods & kAltBit) != 0;
  bool textKey = lk->Char > 32 || ev.Key == ui::Key::kSpace;
  if (textKey && ctrl == alt) {
    pending = PendingKey{static_cast<uint32_t>(lk->Key), lk->Char, mods, ev.Repeat, false};
    return true;
  }
  pending.reset();
  std::string text;
  if (textKey && alt && !ctrl) {
    char32_t c = lk->Char;
    if ((mods & kShiftBit) != 0) {
      if (char32_t s = shiftedKey(ev.Key)) {
        c = s;
      } else if (c >= 'a' && c <= 'z') {
        c -= 32;
      }
    }
    text = base::EncodeRune(c);
  }
  sendKey(ev.Repeat ? 2 : 1, static_cast<uint32_t>(lk->Key), mods, 0, text, lk->Char, false);
  return true;
}

bool ViewState::keyUp(const ui::InputEvent& ev) {
  std::optional<LibraryKey> lk = libraryKey(ev.Key);
  uint32_t key = lk ? static_cast<uint32_t>(lk->Key) : 0;
  if (pending && pending->taken && pending->key == key) {
    pending.reset();
    return true;
  }
  uint8_t mods = bits(ev.Mods);
  if (!lk || (mods & kSuperBit) != 0) return false;
  if (pending && !pending->taken && pending->key == key) {
    PendingKey p = *pending;
    pending.reset();
    std::string text;
    if ((p.mods & kCtrlBit) == 0) {
      char32_t c = p.unshifted;
      if ((p.mods & kShiftBit) != 0) {
        if (char32_t s = shiftedKey(ev.Key)) {
          c = s;
        } else if (c >= 'a' && c <= 'z') {
          c -= 32;
        }
      }
      text = base::EncodeRune(c);
    }
    sendKey(p.repeat ? 2 : 1, p.key, p.mods, 0, text, p.unshifted, false);
  }
  return encodeKey(0, key, mods, 0, "", lk->Char, false, false);
}

void ViewState::typed(const std::string& text) {
  preedit.clear();
  // A taken press swallows its text and stays until its release, which it swallows too: the
  // release of a key the host or a binding took never reaches the program.
  if (pending && pending->taken) return;
  std::optional<PendingKey> p = std::exchange(pending, std::nullopt);
  std::optional<char32_t> rune = singleRune(text);
  if (!p) {
    if (!rune) {
      sendText(text);
      return;
    }
    PendingKey k;
    if (std::optional<RuneKey> rk = keyOfRune(*rune)) {
      k.key = static_cast<uint32_t>(rk->Key);
      k.unshifted = rk->Char;
      k.mods = rk->Shift ? kShiftBit : 0;
    }
    p = k;
  }
  if (!rune) {
    sendText(text);
    return;
  }
  // Shift and Alt that changed the character are consumed. With Ctrl and Alt both held (AltGr)
  // a character other than the key's own is a level of the keyboard layout, not a combination:
  // it goes to the program as that character without the two modifiers, or the encoder would
  // send the key's Ctrl code (Ctrl+Alt+q typing "@" must send "@").
  uint8_t mods = p->mods;
  uint8_t consumed = 0;
  if (*rune != p->unshifted) {
    if ((mods & (kCtrlBit | kAltBit)) == (kCtrlBit | kAltBit))
      mods &= static_cast<uint8_t>(~(kCtrlBit | kAltBit));
    consumed = static_cast<uint8_t>(mods & (kShiftBit | kAltBit));
  }
  sendKey(p->repeat ? 2 : 1, p->key, mods, consumed, text, p->unshifted, false);
}

void ViewState::sendKey(uint32_t action, uint32_t key, uint8_t mods, uint8_t consumed,
                        const std::string& text, char32_t unshifted, bool composing) {
  if (encodeKey(action, key, mods, consumed, text, unshifted, composing, true)) blinkStart = now;
}

bool ViewState::encodeKey(uint32_t action, uint32_t key, uint8_t mods, uint8_t consumed,
                          const std::string& text, char32_t unshifted, bool composing, bool scrollAndClear) {
  // The key's path to the program takes no lock the parser holds: the keyboard modes come from
  // the word the parser publishes after each slice, the encoder has its own lock, and the bytes
  // are written to the pty (straight from this thread when nothing is queued) before the
  // viewport is brought back to the bottom and the selection cleared under the state lock, a
  // step skipped while neither moved (viewMoved_ down).
  uint32_t modes = t->keyModes_.load(std::memory_order_acquire);
  if ((modes & vt::kKeyModesLive) == 0) return false;
  std::string out;
  {
    std::lock_guard lock(keysMu);
    if (!keys) {
      auto k = vt::KeyEncoder::New();
      if (!k) return false;
      keys = std::move(*k);
    }
    keys->SyncModes(modes, t->opts_.OptionAsAlt);
    vt::KeyEvent ev;
    ev.Action = action;
    ev.Key = key;
    ev.Mods = mods;
    ev.Consumed = consumed;
    ev.Text = text;
    ev.Unshifted = unshifted;
    ev.Composing = composing;
    out = keys->Encode(ev);
  }
  if (out.empty()) return false;
  t->pushDone(std::move(out), nullptr);
  if (scrollAndClear) toBottomUnselected();
  return true;
}

void ViewState::toBottomUnselected() {
  if (!t->viewMoved_.load(std::memory_order_relaxed)) return;
  auto lock = t->uiLock();
  if (!t->term_) return;
  t->term_->ScrollToBottom();
  t->term_->SetSelection(nullptr);
  t->viewMoved_.store(false, std::memory_order_relaxed);
}

void ViewState::sendText(const std::string& text) {
  // As a key: the bytes first, then the viewport and selection only when they moved.
  if (!text.empty()) t->pushDone(text, nullptr);
  toBottomUnselected();
  blinkStart = now;
}

bool ViewState::perform(Action action, bool performable) {
  switch (action) {
    case ActionCopy:
      return copy(performable);
    case ActionPaste:
      return paste();
    case ActionSelectAll:
      selectAll();
      return true;
    case ActionIgnore:
      return true;
    case ActionClearScrollback:
      return clearScreen();
    case ActionZoomIn:
      zoom(1, false);
      return true;
    case ActionZoomOut:
      zoom(-1, false);
      return true;
    case ActionZoomReset:
      zoom(0, true);
      return true;
    case ActionPageUp:
    case ActionPageDown:
    case ActionScrollTop:
    case ActionScrollBottom:
      return scrollBack(action);
    default:
      return false;
  }
}

void ViewState::zoom(int steps, bool reset) {
  Zoom z{steps, reset};
  if (t->opts_.OnZoom && t->opts_.OnZoom(z)) return;
  t->zoom(z);
}

// ---- actions ----

bool ViewState::copy(bool clear) {
  std::string text;
  {
    std::lock_guard lock(t->mu_);
    if (!t->term_) return false;
    auto [s, ok] = t->term_->SelectionText();
    if (!ok || s.empty()) return false;
    text = std::move(s);
    if (clear) t->term_->SetSelection(nullptr);
  }
  (void)services.WriteClipboard(text);
  if (clear) t->redraw();
  return true;
}

bool ViewState::paste() {
  std::vector<std::string> formats = services.ClipboardFormats();
  if (formats.empty()) return false;
  if (t->opts_.OnPaste) {
    Data all = services.ReadClipboardData({}).value_or(Data());
    if (t->opts_.OnPaste(all)) return true;
  }
  std::vector<std::string> want;
  if (t->readsClipboard()) {
    for (const std::string& f : formats) {
      if (offerMIME(f)) want.push_back(f);
    }
  } else {
    want = {"text/plain"};
  }
  Data data = services.ReadClipboardData(want).value_or(Data());
  t->pasteData(data, &formats);
  return true;
}

void ViewState::clearSelection() {
  {
    std::lock_guard lock(t->mu_);
    if (t->term_) t->term_->SetSelection(nullptr);
  }
  t->redraw();
}

void ViewState::selectAll() {
  std::string text;
  {
    std::lock_guard lock(t->mu_);
    if (t->term_) {
      auto [sel, ok] = t->term_->SelectAll();
      if (ok) {
        t->term_->SetSelection(&sel);
        if (t->opts_.CopyOnSelect == CopyOnSelect::CopyOnSelectClipboard)
          text = t->term_->SelectionText().first;
      }
    }
  }
  if (!text.empty()) (void)services.WriteClipboard(text);
  t->redraw();
}

bool ViewState::scrollBack(Action action) {
  {
    std::lock_guard lock(t->mu_);
    if (!t->term_ || t->term_->AltScreen()) return false;
    vt::Terminal& term = *t->term_;
    int page = std::max(term.Size().second - 1, 1);
    switch (action) {
      case ActionPageUp:
        term.ScrollBy(-page);
        break;
      case ActionPageDown:
        term.ScrollBy(page);
        break;
      case ActionScrollTop:
        term.ScrollToTop();
        break;
      default:
        term.ScrollToBottom();
        break;
    }
  }
  t->redraw();
  return true;
}

bool ViewState::clearScreen() {
  int x, y;
  {
    std::lock_guard lock(t->mu_);
    if (!t->term_ || t->term_->AltScreen()) return false;
    t->term_->SetSelection(nullptr);
    t->term_->ScrollToBottom();
    std::tie(x, y) = t->term_->Cursor();
  }
  if (y == 0) {
    t->Feed("\x1b[3J");
  } else {
    t->Feed("\x1b[3J\x1b[H\x1b[" + std::to_string(y) + "M\x1b[1;" + std::to_string(x + 1) + "H");
  }
  return true;
}

// ---- menu ----

void ViewState::menu(ui::Menu& m) {
  std::string selection;
  {
    std::lock_guard lock(t->mu_);
    if (t->term_) selection = t->term_->SelectionText().first;
  }
  l10n::Messages msg(lang);
  auto item = [&](std::string label, std::optional<Action> action) {
    ui::MenuItem it = m.Item(std::move(label));
    if (action) {
      if (std::optional<Keybind> k = t->shortcut(*action)) it.Shortcut(k->Mods, k->Key);
    }
    return it;
  };
  ui::MenuItem copyItem = item(msg.Copy(), ActionCopy);
  copyItem.Disabled(selection.empty());
  if (copyItem.Chosen() && !selection.empty()) (void)services.WriteClipboard(selection);
  if (item(msg.Paste(), ActionPaste).Chosen()) paste();
  if (item(msg.SelectAll(), ActionSelectAll).Chosen()) selectAll();
  m.Separator();
  if (item(msg.ClearScrollback(), std::nullopt).Chosen()) t->Feed("\x1b[3J");
}

}  // namespace navo::plugins::terminal
