// Key, mouse, focus and paste encoders.
#include <algorithm>

#include "navo/plugins/terminal/internal/vt/functions.h"
#include "navo/plugins/terminal/internal/vt/vt.h"

namespace navo::plugins::terminal::vt {

namespace {
GhosttyKeyEncoder KE(void* h) { return static_cast<GhosttyKeyEncoder>(h); }
GhosttyKeyEvent KV(void* h) { return static_cast<GhosttyKeyEvent>(h); }
GhosttyMouseEncoder ME(void* h) { return static_cast<GhosttyMouseEncoder>(h); }
GhosttyMouseEvent MV(void* h) { return static_cast<GhosttyMouseEvent>(h); }
}  // namespace

base::Result<std::unique_ptr<KeyEncoder>> KeyEncoder::New() {
  std::unique_ptr<KeyEncoder> k(new KeyEncoder());
  GhosttyKeyEncoder e = nullptr;
  TRY(result(GHOSTTY(ghostty_key_encoder_new)(nullptr, &e)));
  k->h_ = e;
  GhosttyKeyEvent ev = nullptr;
  TRY(result(GHOSTTY(ghostty_key_event_new)(nullptr, &ev)));
  k->ev_ = ev;
  return k;
}

KeyEncoder::~KeyEncoder() { Free(); }

void KeyEncoder::Free() {
  if (ev_ != nullptr) GHOSTTY(ghostty_key_event_free)(KV(ev_));
  if (h_ != nullptr) GHOSTTY(ghostty_key_encoder_free)(KE(h_));
  ev_ = h_ = nullptr;
}

void KeyEncoder::Sync(Terminal& t, bool optionAsAlt) {
  GHOSTTY(ghostty_key_encoder_setopt_from_terminal)(KE(h_), TerminalHandle(t));
  uint32_t v = optionAsAlt ? 1 : 0;
  GHOSTTY(ghostty_key_encoder_setopt)(KE(h_), GHOSTTY_KEY_ENCODER_OPT_MACOS_OPTION_AS_ALT, &v);
  synced_ = kUnsynced;
}

void KeyEncoder::SyncModes(uint32_t modes, bool optionAsAlt) {
  uint32_t want = (modes & ~kKeyModesLive) | (optionAsAlt ? 1u << 31 : 0);
  if (want == synced_) return;
  bool cursor = (modes & kKeyModesCursorKeys) != 0, keypad = (modes & kKeyModesKeypad) != 0;
  auto kitty = static_cast<uint8_t>(modes >> kKeyModesKittyShift);
  uint32_t alt = optionAsAlt ? 1 : 0;
  GHOSTTY(ghostty_key_encoder_setopt)(KE(h_), GHOSTTY_KEY_ENCODER_OPT_CURSOR_KEY_APPLICATION, &cursor);
  GHOSTTY(ghostty_key_encoder_setopt)(KE(h_), GHOSTTY_KEY_ENCODER_OPT_KEYPAD_KEY_APPLICATION, &keypad);
  GHOSTTY(ghostty_key_encoder_setopt)(KE(h_), GHOSTTY_KEY_ENCODER_OPT_KITTY_FLAGS, &kitty);
  GHOSTTY(ghostty_key_encoder_setopt)(KE(h_), GHOSTTY_KEY_ENCODER_OPT_MACOS_OPTION_AS_ALT, &alt);
  synced_ = want;
}

std::string_view KeyEncoder::Encode(const KeyEvent& e) {
  GhosttyKeyEvent ev = KV(ev_);
  GHOSTTY(ghostty_key_event_set_action)(ev, e.Action);
  GHOSTTY(ghostty_key_event_set_key)(ev, e.Key);
  GHOSTTY(ghostty_key_event_set_mods)(ev, e.Mods);
  GHOSTTY(ghostty_key_event_set_consumed_mods)(ev, e.Consumed);
  GHOSTTY(ghostty_key_event_set_composing)(ev, e.Composing);
  GHOSTTY(ghostty_key_event_set_unshifted_codepoint)(ev, static_cast<uint32_t>(e.Unshifted));
  GHOSTTY(ghostty_key_event_set_utf8)
  (ev, e.Text.empty() ? nullptr : reinterpret_cast<const uint8_t*>(e.Text.data()), e.Text.size());
  size_t n = 0;
  int32_t r =
      GHOSTTY(ghostty_key_encoder_encode)(KE(h_), ev, reinterpret_cast<uint8_t*>(buf_), sizeof buf_, &n);
  if (r == GHOSTTY_OUT_OF_SPACE && n != 0) {
    big_.assign(n, '\0');
    r = GHOSTTY(ghostty_key_encoder_encode)(KE(h_), ev, reinterpret_cast<uint8_t*>(big_.data()), big_.size(),
                                            &n);
    GHOSTTY(ghostty_key_event_set_utf8)(ev, nullptr, 0);
    if (r != 0) return {};
    return std::string_view(big_).substr(0, std::min(n, big_.size()));
  }
  GHOSTTY(ghostty_key_event_set_utf8)(ev, nullptr, 0);
  if (r != 0 || n == 0) return {};
  return std::string_view(buf_, std::min(n, sizeof buf_));
}

base::Result<std::unique_ptr<MouseEncoder>> MouseEncoder::New() {
  std::unique_ptr<MouseEncoder> m(new MouseEncoder());
  GhosttyMouseEncoder e = nullptr;
  TRY(result(GHOSTTY(ghostty_mouse_encoder_new)(nullptr, &e)));
  m->h_ = e;
  GhosttyMouseEvent ev = nullptr;
  TRY(result(GHOSTTY(ghostty_mouse_event_new)(nullptr, &ev)));
  m->ev_ = ev;
  bool on = true;
  GHOSTTY(ghostty_mouse_encoder_setopt)(e, GHOSTTY_MOUSE_ENCODER_OPT_TRACK_LAST_CELL, &on);
  return m;
}

MouseEncoder::~MouseEncoder() { Free(); }

void MouseEncoder::Free() {
  if (ev_ != nullptr) GHOSTTY(ghostty_mouse_event_free)(MV(ev_));
  if (h_ != nullptr) GHOSTTY(ghostty_mouse_encoder_free)(ME(h_));
  ev_ = h_ = nullptr;
}

void MouseEncoder::Sync(Terminal& t, int screenW, int screenH, int cellW, int cellH, int padLeft, int padTop,
                        bool held) {
  GHOSTTY(ghostty_mouse_encoder_setopt_from_terminal)(ME(h_), TerminalHandle(t));
  auto pos = [](int v) { return static_cast<uint32_t>(std::max(v, 1)); };
  GhosttyMouseEncoderSize s{};
  s.size = sizeof s;
  s.screen_width = pos(screenW);
  s.screen_height = pos(screenH);
  s.cell_width = pos(cellW);
  s.cell_height = pos(cellH);
  s.padding_top = static_cast<uint32_t>(std::max(padTop, 0));
  s.padding_left = static_cast<uint32_t>(std::max(padLeft, 0));
  GHOSTTY(ghostty_mouse_encoder_setopt)(ME(h_), GHOSTTY_MOUSE_ENCODER_OPT_SIZE, &s);
  GHOSTTY(ghostty_mouse_encoder_setopt)(ME(h_), GHOSTTY_MOUSE_ENCODER_OPT_ANY_BUTTON_PRESSED, &held);
}

std::string_view MouseEncoder::Encode(uint32_t action, uint32_t button, uint16_t mods, float x, float y) {
  GhosttyMouseEvent ev = MV(ev_);
  GHOSTTY(ghostty_mouse_event_set_action)(ev, action);
  if (button != 0) {
    GHOSTTY(ghostty_mouse_event_set_button)(ev, button);
  } else {
    GHOSTTY(ghostty_mouse_event_clear_button)(ev);
  }
  GHOSTTY(ghostty_mouse_event_set_mods)(ev, mods);
  GHOSTTY(ghostty_mouse_event_set_position)(ev, GhosttyMousePosition{x, y});
  size_t n = 0;
  if (GHOSTTY(ghostty_mouse_encoder_encode)(ME(h_), ev, reinterpret_cast<uint8_t*>(buf_), sizeof buf_, &n) !=
          0 ||
      n == 0 || n > sizeof buf_) {
    return {};
  }
  return std::string_view(buf_, n);
}

std::string EncodeFocus(bool gained) {
  uint8_t buf[8];
  size_t n = 0;
  if (GHOSTTY(ghostty_focus_encode)(gained ? GHOSTTY_FOCUS_GAINED : GHOSTTY_FOCUS_LOST, buf, sizeof buf,
                                    &n) != 0) {
    return {};
  }
  return std::string(reinterpret_cast<char*>(buf), std::min(n, sizeof buf));
}

std::string EncodePaste(std::string_view text, bool bracketed) {
  if (text.empty()) return {};
  std::string copy(text);
  std::string out(text.size() + 16, '\0');
  size_t n = 0;
  int32_t r = GHOSTTY(ghostty_paste_encode)(reinterpret_cast<uint8_t*>(copy.data()), copy.size(), bracketed,
                                            reinterpret_cast<uint8_t*>(out.data()), out.size(), &n);
  if (r == GHOSTTY_OUT_OF_SPACE && n != 0) {
    copy.assign(text);
    out.assign(n, '\0');
    r = GHOSTTY(ghostty_paste_encode)(reinterpret_cast<uint8_t*>(copy.data()), copy.size(), bracketed,
                                      reinterpret_cast<uint8_t*>(out.data()), out.size(), &n);
  }
  if (r != 0) return {};
  out.resize(std::min(n, out.size()));
  return out;
}

}  // namespace navo::plugins::terminal::vt
