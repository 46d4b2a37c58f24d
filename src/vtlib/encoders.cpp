// Input encoders: keys (legacy xterm and the kitty keyboard protocol), mouse reports (X10,
// UTF-8, SGR, urxvt, SGR pixels), focus reports and pastes.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "base/strings.h"
#include "vtlib/handles.h"
#include "vtlib/terminal.h"

using namespace vtlib;

// Turns key presses, mouse events, focus changes and pasted text into the bytes a program in the
// terminal reads. The host keeps an encoder with its settings and an event object that it fills
// through setters, then calls encode; settings can be given one by one or copied from a terminal.
// Keys take the kitty path when any kitty flag is set and the legacy xterm path otherwise. Most
// results leave through Output, which reports the needed length even when the buffer is too small.
// An event that should send nothing is a success with length 0, not an error.
struct GhosttyKeyEncoderImpl {
  bool cursor_app = false;
  bool keypad_app = false;
  bool ignore_keypad_numlock = true;
  // When false, Alt no longer puts ESC in front of text and control bytes; function keys still
  // report it as a modifier number.
  bool alt_esc = true;
  bool modify_other_keys = false;
  // Zero selects the legacy encoder; anything else is the set of five kitty flags.
  uint8_t kitty = 0;
  bool option_as_alt = false;
};

struct GhosttyKeyEventImpl {
  uint32_t action = GHOSTTY_KEY_ACTION_PRESS;
  uint32_t key = 0;
  uint16_t mods = 0;
  // Modifiers the keyboard layout already used up to produce the text, so they must not be applied
  // a second time.
  uint16_t consumed = 0;
  bool composing = false;
  std::string text;
  // The character the key gives without Shift. 0 means not supplied, and the encoders then fall
  // back to KittyKeyCode.
  uint32_t unshifted = 0;
};

struct GhosttyMouseEncoderImpl {
  uint32_t tracking = GHOSTTY_MOUSE_TRACKING_NONE;
  uint32_t format = GHOSTTY_MOUSE_FORMAT_X10;
  // Cell sizes start at 1 because encode divides by them; setopt keeps them at 1 or more.
  GhosttyMouseEncoderSize size{sizeof(GhosttyMouseEncoderSize), 1, 1, 1, 1, 0, 0, 0, 0};
  // Lets motion through in button tracking even when the event itself names no button.
  bool any_pressed = false;
  bool track_last_cell = false;
  // False until a report has been written, and again after a reset, so the first motion is never
  // taken for a repeat.
  bool has_last = false;
  int last_x = -1, last_y = -1;
};

// Button 0 stands for no button; encode also treats it so when has_button is false.
struct GhosttyMouseEventImpl {
  uint32_t action = GHOSTTY_MOUSE_ACTION_PRESS;
  bool has_button = false;
  uint32_t button = 0;
  uint16_t mods = 0;
  GhosttyMousePosition pos{0, 0};
};

namespace {

GhosttyResult Output(const std::string& s, uint8_t* buf, size_t capacity, size_t* out_len) {
  *out_len = s.size();
  // The length is stored before this check, so a failed call tells the caller how much room to
  // provide, and nothing is written. Empty output succeeds even with a null buffer.
  if (s.size() > capacity || (!buf && !s.empty())) return GHOSTTY_OUT_OF_SPACE;
  if (!s.empty()) std::memcpy(buf, s.data(), s.size());
  return GHOSTTY_SUCCESS;
}

// xterm modifier parameter: 1 + shift 1, alt 2, ctrl 4, super 8.
int XtermMods(uint16_t m) {
  // Shift with Ctrl gives 1 + 1 + 4 = 6. No modifiers gives 1, which callers test for to leave the
  // parameter out. The lock keys are not counted.
  return 1 + ((m & GHOSTTY_MODS_SHIFT) ? 1 : 0) + ((m & GHOSTTY_MODS_ALT) ? 2 : 0) +
         ((m & GHOSTTY_MODS_CTRL) ? 4 : 0) + ((m & GHOSTTY_MODS_SUPER) ? 8 : 0);
}

// Adds the lock keys, which the legacy form leaves out: Shift with Num Lock on is 2 + 128 = 130.
int KittyMods(uint16_t m) {
  return XtermMods(m) + ((m & GHOSTTY_MODS_CAPS_LOCK) ? 64 : 0) + ((m & GHOSTTY_MODS_NUM_LOCK) ? 128 : 0);
}

struct Functional {
  char final;      // letter form (A, B, ..., H, F, P, Q, S) or '~'
  int number;      // number of the '~' form, or kitty code for 'u'
};

// Functional keys: returns false for text keys.
bool FunctionalOf(uint32_t key, Functional* f) {
  // Letter forms carry the number 1, the parameter that must stand before a modifier. For text
  // keys f is left as it was.
  switch (key) {
    case GHOSTTY_KEY_ARROW_UP: *f = {'A', 1}; return true;
    case GHOSTTY_KEY_ARROW_DOWN: *f = {'B', 1}; return true;
    case GHOSTTY_KEY_ARROW_RIGHT: *f = {'C', 1}; return true;
    case GHOSTTY_KEY_ARROW_LEFT: *f = {'D', 1}; return true;
    case GHOSTTY_KEY_HOME: *f = {'H', 1}; return true;
    case GHOSTTY_KEY_END: *f = {'F', 1}; return true;
    case GHOSTTY_KEY_INSERT: *f = {'~', 2}; return true;
    case GHOSTTY_KEY_DELETE: *f = {'~', 3}; return true;
    case GHOSTTY_KEY_PAGE_UP: *f = {'~', 5}; return true;
    case GHOSTTY_KEY_PAGE_DOWN: *f = {'~', 6}; return true;
    default: break;
  }
  if (key >= GHOSTTY_KEY_F1 && key <= GHOSTTY_KEY_F12) {
    // The numbers skip 16 and 22, so they need a table: F5 is index 4 and gives 15, F12 is index
    // 11 and gives 24. The first four entries are not read, as F1 to F4 use letters.
    static const int kTilde[] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21, 23, 24};
    int i = int(key - GHOSTTY_KEY_F1);
    if (i < 4) *f = {char("PQRS"[i]), 1};
    else *f = {'~', kTilde[i]};
    return true;
  }
  return false;
}

// Code of a key in the kitty protocol when it has no text.
uint32_t KittyKeyCode(uint32_t key) {
  // Returns 0 for a key it does not know. Callers use it only when the event brings no unshifted
  // character, so the punctuation below assumes a US layout.
  switch (key) {
    case GHOSTTY_KEY_ESCAPE: return 27;
    case GHOSTTY_KEY_ENTER: case GHOSTTY_KEY_NUMPAD_ENTER: return 13;
    case GHOSTTY_KEY_TAB: return 9;
    case GHOSTTY_KEY_BACKSPACE: return 127;
    case GHOSTTY_KEY_SPACE: return 32;
    case GHOSTTY_KEY_CAPS_LOCK: return 57358;
    case GHOSTTY_KEY_NUM_LOCK: return 57360;
    case GHOSTTY_KEY_SHIFT_LEFT: return 57441;
    case GHOSTTY_KEY_CONTROL_LEFT: return 57442;
    case GHOSTTY_KEY_ALT_LEFT: return 57443;
    case GHOSTTY_KEY_META_LEFT: return 57444;
    case GHOSTTY_KEY_SHIFT_RIGHT: return 57447;
    case GHOSTTY_KEY_CONTROL_RIGHT: return 57448;
    case GHOSTTY_KEY_ALT_RIGHT: return 57449;
    case GHOSTTY_KEY_META_RIGHT: return 57450;
    case GHOSTTY_KEY_CONTEXT_MENU: return 57363;
    default: break;
  }
  // These ranges rely on the key constants being consecutive: C is 2 after A, which gives 'a' + 2
  // = 'c'.
  if (key >= GHOSTTY_KEY_A && key <= GHOSTTY_KEY_Z) return 'a' + (key - GHOSTTY_KEY_A);
  if (key >= GHOSTTY_KEY_DIGIT_0 && key <= GHOSTTY_KEY_DIGIT_9) return '0' + (key - GHOSTTY_KEY_DIGIT_0);
  if (key >= GHOSTTY_KEY_NUMPAD_0 && key <= GHOSTTY_KEY_NUMPAD_9) return 57399 + (key - GHOSTTY_KEY_NUMPAD_0);
  // F13 is 12 after F1 and gets 57376. F1 to F12 are left to FunctionalOf and would return 0 here.
  if (key >= GHOSTTY_KEY_F1 + 12 && key <= GHOSTTY_KEY_F25) return 57376 + (key - GHOSTTY_KEY_F1 - 12);
  switch (key) {
    case GHOSTTY_KEY_MINUS: return '-';
    case GHOSTTY_KEY_EQUAL: return '=';
    case GHOSTTY_KEY_COMMA: return ',';
    case GHOSTTY_KEY_PERIOD: return '.';
    case GHOSTTY_KEY_SLASH: return '/';
    case GHOSTTY_KEY_SEMICOLON: return ';';
    case GHOSTTY_KEY_QUOTE: return '\'';
    case GHOSTTY_KEY_BRACKET_LEFT: return '[';
    case GHOSTTY_KEY_BRACKET_RIGHT: return ']';
    case GHOSTTY_KEY_BACKSLASH: return '\\';
    case GHOSTTY_KEY_BACKQUOTE: return '`';
    default: return 0;
  }
}

bool IsModifierKey(uint32_t key) {
  // The range test covers both Alt keys and relies on the order of the constants. Caps Lock and
  // Num Lock count as modifier keys too.
  return (key >= GHOSTTY_KEY_ALT_LEFT && key <= GHOSTTY_KEY_ALT_RIGHT) ||
         key == GHOSTTY_KEY_CONTROL_LEFT || key == GHOSTTY_KEY_CONTROL_RIGHT ||
         key == GHOSTTY_KEY_META_LEFT || key == GHOSTTY_KEY_META_RIGHT ||
         key == GHOSTTY_KEY_SHIFT_LEFT || key == GHOSTTY_KEY_SHIFT_RIGHT || key == GHOSTTY_KEY_CAPS_LOCK ||
         key == GHOSTTY_KEY_NUM_LOCK;
}

uint32_t FirstCodepoint(const std::string& s) {
  if (s.empty()) return 0;
  unsigned char c = uint8_t(s[0]);
  if (c < 0x80) return c;
  // n is the number of continuation bytes, and shifting 0x3F by it leaves the payload bits of the
  // first byte. For C3 A9, n is 1, the first byte gives 3 and the result is 0xE9. The input is not
  // validated, but the loop stops at the end of a cut-off string.
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  uint32_t cp = c & (0x3F >> n);
  for (int i = 1; i <= n && size_t(i) < s.size(); ++i) cp = (cp << 6) | (uint8_t(s[size_t(i)]) & 0x3F);
  return cp;
}

// The order of the tests matters: first the events that are not reported at all, then the keys
// that keep their plain bytes, and only then the escape forms. An empty string means that nothing
// is sent.
std::string EncodeKitty(const GhosttyKeyEncoderImpl& enc, const GhosttyKeyEventImpl& ev) {
  const uint8_t flags = enc.kitty;
  const bool all = flags & GHOSTTY_KITTY_KEY_REPORT_ALL;
  const bool events = flags & GHOSTTY_KITTY_KEY_REPORT_EVENTS;
  if (ev.action == GHOSTTY_KEY_ACTION_RELEASE && !events) return "";
  // A modifier or lock key pressed alone is reported only when every key is.
  if (IsModifierKey(ev.key) && !all) return "";
  uint16_t mods = ev.mods;
  // Used only to decide whether the key is plain text. The modifier number further down is built
  // from all modifiers held, consumed ones included.
  uint16_t effective = mods & ~ev.consumed;
  // Text that begins with a control character or DEL does not count as text, so such keys get
  // their code instead.
  bool text_key = !ev.text.empty() && uint8_t(ev.text[0]) >= 0x20 && ev.text[0] != 0x7F;
  Functional f{};
  bool functional = FunctionalOf(ev.key, &f);
  // Plain text with no modifiers besides Shift goes as text unless every key is reported.
  if (!all && text_key && !(effective & (GHOSTTY_MODS_CTRL | GHOSTTY_MODS_ALT | GHOSTTY_MODS_SUPER)) &&
      ev.action != GHOSTTY_KEY_ACTION_RELEASE)
    return ev.text;
  // Enter, Tab and Backspace without modifiers keep their legacy bytes.
  if (!all && !(mods & ~(GHOSTTY_MODS_CAPS_LOCK | GHOSTTY_MODS_NUM_LOCK)) && ev.action != GHOSTTY_KEY_ACTION_RELEASE) {
    if (ev.key == GHOSTTY_KEY_ENTER) return "\r";
    if (ev.key == GHOSTTY_KEY_TAB) return "\t";
    if (ev.key == GHOSTTY_KEY_BACKSPACE) return "\x7f";
  }
  int km = KittyMods(mods);
  std::string mod_part;
  std::string ev_part;
  // A press has no suffix. Repeats are marked only if events were asked for; without that they
  // look like a new press.
  if (events && ev.action == GHOSTTY_KEY_ACTION_REPEAT) ev_part = ":2";
  if (events && ev.action == GHOSTTY_KEY_ACTION_RELEASE) ev_part = ":3";
  // Left out when there is nothing to say. An event suffix needs the number before it, so a
  // release without modifiers gives ;1:3.
  if (km != 1 || !ev_part.empty()) mod_part = ";" + std::to_string(km) + ev_part;
  // Up alone is ESC [ A; with Shift the letter form needs a leading 1, giving ESC [ 1;2 A.
  // Ctrl+Delete is ESC [ 3;5 ~.
  if (functional) {
    if (f.final == '~') return "\x1b[" + std::to_string(f.number) + mod_part + "~";
    if (mod_part.empty()) return std::string("\x1b[") + f.final;
    return "\x1b[1" + mod_part + f.final;
  }
  // The layout's own character comes first, then the US table, then the text itself. If none of
  // them gives a code, the key is dropped.
  uint32_t code = ev.unshifted ? ev.unshifted : KittyKeyCode(ev.key);
  if (!code) code = FirstCodepoint(ev.text);
  if (!code) return "";
  std::string out = "\x1b[" + std::to_string(code);
  // Adds the shifted character when it differs from the base: Shift+a becomes 97:65.
  if ((flags & GHOSTTY_KITTY_KEY_REPORT_ALTERNATES) && (mods & GHOSTTY_MODS_SHIFT) && text_key) {
    uint32_t shifted = FirstCodepoint(ev.text);
    if (shifted && shifted != code) out += ":" + std::to_string(shifted);
  }
  std::string text_part;
  if ((flags & GHOSTTY_KITTY_KEY_REPORT_ASSOCIATED) && text_key && ev.action != GHOSTTY_KEY_ACTION_RELEASE) {
    uint32_t cp = FirstCodepoint(ev.text);
    text_part = ";" + std::to_string(cp);
  }
  // The text is the third field, so the modifier field must be present even when it is only 1. An
  // unmodified a with its text reported is ESC [ 97;1;97 u; with Shift and alternates it is ESC [
  // 97:65;2;65 u.
  if (!mod_part.empty() || !text_part.empty()) out += mod_part.empty() ? ";1" : mod_part;
  out += text_part;
  return out + "u";
}

// Legacy bytes cannot express a release, so it sends nothing, and a repeat looks the same as a
// press.
std::string EncodeLegacy(const GhosttyKeyEncoderImpl& enc, const GhosttyKeyEventImpl& ev) {
  if (ev.action == GHOSTTY_KEY_ACTION_RELEASE) return "";
  uint16_t mods = ev.mods & (GHOSTTY_MODS_SHIFT | GHOSTTY_MODS_CTRL | GHOSTTY_MODS_ALT | GHOSTTY_MODS_SUPER);
  // Alt that the layout used to produce a character must not add an ESC as well.
  bool alt = (mods & GHOSTTY_MODS_ALT) && !(ev.consumed & GHOSTTY_MODS_ALT);
  std::string prefix = alt && enc.alt_esc ? "\x1b" : "";
  Functional f{};
  // Function keys return without the ESC prefix, because Alt is already in the modifier number:
  // Alt+Up is ESC [ 1;3 A.
  if (FunctionalOf(ev.key, &f)) {
    int m = XtermMods(mods);
    if (f.final == '~') return "\x1b[" + std::to_string(f.number) + (m > 1 ? ";" + std::to_string(m) : "") + "~";
    // The ESC O form is for keys without modifiers: arrows, Home and End use it only in
    // application cursor mode, F1 to F4 in either mode. With a modifier the ESC [ 1; form takes
    // over.
    bool ss3 = m == 1 && ((f.final >= 'A' && f.final <= 'D') || f.final == 'H' || f.final == 'F' ? enc.cursor_app
                                                                                                    : f.final >= 'P');
    if (m > 1) return "\x1b[1;" + std::to_string(m) + f.final;
    return std::string(ss3 ? "\x1bO" : "\x1b[") + f.final;
  }
  bool ctrl = mods & GHOSTTY_MODS_CTRL;
  switch (ev.key) {
    case GHOSTTY_KEY_ENTER: case GHOSTTY_KEY_NUMPAD_ENTER: return prefix + "\r";
    case GHOSTTY_KEY_TAB:
      // Shift+Tab has a sequence of its own, back-tab, in place of a modified tab byte.
      if (mods & GHOSTTY_MODS_SHIFT) return "\x1b[Z";
      return prefix + "\t";
    // Ctrl switches the byte from DEL to BS, so programs can tell the two apart.
    case GHOSTTY_KEY_BACKSPACE: return prefix + (ctrl ? "\x08" : "\x7f");
    case GHOSTTY_KEY_ESCAPE: return prefix + "\x1b";
    default: break;
  }
  uint32_t base = ev.unshifted ? ev.unshifted : KittyKeyCode(ev.key);
  if (ctrl) {
    uint32_t c = base;
    // The letter's position in the alphabet is its control byte: c is 'c' - 'a' + 1 = 3.
    if (c >= 'a' && c <= 'z') return prefix + char(c - 'a' + 1);
    switch (c) {
      // The length is given explicitly because a "\0" literal would be read as an empty string and
      // the NUL byte would be lost. The digits 2 to 8 below stand in for the punctuation that
      // shares their control codes.
      case ' ': case '2': case '@': return prefix + std::string(1, '\0');
      case '[': case '3': return prefix + "\x1b";
      case '\\': case '4': return prefix + "\x1c";
      case ']': case '5': return prefix + "\x1d";
      case '6': case '^': return prefix + "\x1e";
      case '/': case '7': case '-': case '_': return prefix + "\x1f";
      case '8': case '?': return prefix + "\x7f";
      default: break;
    }
    // Reached only by keys with no control byte of their own: Ctrl+; is sent as ESC [ 27;5;59 ~.
    // Without this setting they fall through to their plain text.
    if (enc.modify_other_keys && c) {
      return "\x1b[27;" + std::to_string(XtermMods(mods)) + ";" + std::to_string(c) + "~";
    }
  }
  if (!ev.text.empty()) return prefix + ev.text;
  // With Alt held a platform may deliver no text, so the base character is sent, but only if it is
  // ASCII and fits one byte.
  if (alt && base && base < 0x80) return prefix + char(base);
  return "";
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------ keys

GHOSTTY_API GhosttyResult ghostty_key_encoder_new(const GhosttyAllocator* allocator, GhosttyKeyEncoder* out) {
  if (allocator || !out) return GHOSTTY_INVALID_VALUE;
  // The nothrow form returns null on exhaustion, so no exception leaves the C function, and *out
  // is set only on success.
  auto* e = new (std::nothrow) GhosttyKeyEncoderImpl();
  if (!e) return GHOSTTY_OUT_OF_MEMORY;
  *out = e;
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API void ghostty_key_encoder_free(GhosttyKeyEncoder e) { delete e; }

GHOSTTY_API GhosttyResult ghostty_key_encoder_setopt(GhosttyKeyEncoder e, uint32_t option, const void* value) {
  // The option decides what value points to: a bool for most, a uint8_t for the kitty flags and a
  // uint32_t for the Option key setting.
  if (!e || !value) return GHOSTTY_INVALID_VALUE;
  switch (option) {
    case GHOSTTY_KEY_ENCODER_OPT_CURSOR_KEY_APPLICATION: e->cursor_app = *static_cast<const bool*>(value); return 0;
    case GHOSTTY_KEY_ENCODER_OPT_KEYPAD_KEY_APPLICATION: e->keypad_app = *static_cast<const bool*>(value); return 0;
    case GHOSTTY_KEY_ENCODER_OPT_IGNORE_KEYPAD_WITH_NUMLOCK: e->ignore_keypad_numlock = *static_cast<const bool*>(value); return 0;
    case GHOSTTY_KEY_ENCODER_OPT_ALT_ESC_PREFIX: e->alt_esc = *static_cast<const bool*>(value); return 0;
    case GHOSTTY_KEY_ENCODER_OPT_MODIFY_OTHER_KEYS_STATE_2: e->modify_other_keys = *static_cast<const bool*>(value); return 0;
    case GHOSTTY_KEY_ENCODER_OPT_KITTY_FLAGS: e->kitty = *static_cast<const uint8_t*>(value) & 31; return 0;
    case GHOSTTY_KEY_ENCODER_OPT_MACOS_OPTION_AS_ALT: e->option_as_alt = *static_cast<const uint32_t*>(value) != 0; return 0;
    default: return GHOSTTY_INVALID_VALUE;
  }
}

GHOSTTY_API GhosttyResult ghostty_key_encoder_setopt_from_terminal(GhosttyKeyEncoder e, GhosttyTerminal terminal) {
  if (!e || !terminal) return GHOSTTY_INVALID_VALUE;
  Terminal& t = *AsTerminal(terminal);
  // Takes a snapshot: call it again after the program may have changed modes, or keys are encoded
  // by the old ones. Settings not read here keep their values.
  e->cursor_app = t.modes().Get(DecMode::kCursorKeys);
  e->keypad_app = t.modes().Get(DecMode::kKeypad);
  e->kitty = uint8_t(t.KittyFlags());
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API GhosttyResult ghostty_key_encoder_encode(GhosttyKeyEncoder e, GhosttyKeyEvent ev, uint8_t* buf, size_t capacity, size_t* out_len) {
  if (!e || !ev || !out_len) return GHOSTTY_INVALID_VALUE;
  // While an input method is composing, the key belongs to it, so nothing is sent and the call
  // succeeds.
  if (ev->composing) return Output("", buf, capacity, out_len);
  std::string s = e->kitty ? EncodeKitty(*e, *ev) : EncodeLegacy(*e, *ev);
  return Output(s, buf, capacity, out_len);
}

GHOSTTY_API GhosttyResult ghostty_key_event_new(const GhosttyAllocator* allocator, GhosttyKeyEvent* out) {
  if (allocator || !out) return GHOSTTY_INVALID_VALUE;
  auto* e = new (std::nothrow) GhosttyKeyEventImpl();
  if (!e) return GHOSTTY_OUT_OF_MEMORY;
  *out = e;
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API void ghostty_key_event_free(GhosttyKeyEvent e) { delete e; }
GHOSTTY_API void ghostty_key_event_set_action(GhosttyKeyEvent e, uint32_t action) { if (e) e->action = action; }
GHOSTTY_API void ghostty_key_event_set_key(GhosttyKeyEvent e, uint32_t key) { if (e) e->key = key; }
GHOSTTY_API void ghostty_key_event_set_mods(GhosttyKeyEvent e, uint16_t mods) { if (e) e->mods = mods; }
GHOSTTY_API void ghostty_key_event_set_consumed_mods(GhosttyKeyEvent e, uint16_t mods) { if (e) e->consumed = mods; }
GHOSTTY_API void ghostty_key_event_set_composing(GhosttyKeyEvent e, bool composing) { if (e) e->composing = composing; }
GHOSTTY_API void ghostty_key_event_set_utf8(GhosttyKeyEvent e, const uint8_t* text, size_t len) {
  if (!e) return;
  // The text is copied, so the caller's buffer may go away afterwards. Null or empty text clears
  // the old one, which matters when an event object is reused, and anything past 4096 bytes is cut
  // off.
  if (!text || !len) e->text.clear();
  else e->text.assign(reinterpret_cast<const char*>(text), std::min<size_t>(len, 4096));
}
GHOSTTY_API void ghostty_key_event_set_unshifted_codepoint(GhosttyKeyEvent e, uint32_t cp) { if (e) e->unshifted = cp; }

// ------------------------------------------------------------------ mouse

GHOSTTY_API GhosttyResult ghostty_mouse_encoder_new(const GhosttyAllocator* allocator, GhosttyMouseEncoder* out) {
  if (allocator || !out) return GHOSTTY_INVALID_VALUE;
  auto* e = new (std::nothrow) GhosttyMouseEncoderImpl();
  if (!e) return GHOSTTY_OUT_OF_MEMORY;
  *out = e;
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API void ghostty_mouse_encoder_free(GhosttyMouseEncoder e) { delete e; }

GHOSTTY_API GhosttyResult ghostty_mouse_encoder_setopt(GhosttyMouseEncoder e, uint32_t option, const void* value) {
  if (!e || !value) return GHOSTTY_INVALID_VALUE;
  switch (option) {
    case GHOSTTY_MOUSE_ENCODER_OPT_EVENT: {
      uint32_t v = *static_cast<const uint32_t*>(value);
      // The range check relies on this constant being the highest of the tracking values; the
      // format check below does the same.
      if (v > GHOSTTY_MOUSE_TRACKING_ANY) return GHOSTTY_INVALID_VALUE;
      e->tracking = v;
      return 0;
    }
    case GHOSTTY_MOUSE_ENCODER_OPT_FORMAT: {
      uint32_t v = *static_cast<const uint32_t*>(value);
      if (v > GHOSTTY_MOUSE_FORMAT_SGR_PIXELS) return GHOSTTY_INVALID_VALUE;
      e->format = v;
      return 0;
    }
    case GHOSTTY_MOUSE_ENCODER_OPT_SIZE:
      e->size = ReadRecord(static_cast<const GhosttyMouseEncoderSize*>(value));
      // A cell size of zero would make encode divide by zero.
      e->size.cell_width = std::max<uint32_t>(e->size.cell_width, 1);
      e->size.cell_height = std::max<uint32_t>(e->size.cell_height, 1);
      return 0;
    case GHOSTTY_MOUSE_ENCODER_OPT_ANY_BUTTON_PRESSED: e->any_pressed = *static_cast<const bool*>(value); return 0;
    case GHOSTTY_MOUSE_ENCODER_OPT_TRACK_LAST_CELL: e->track_last_cell = *static_cast<const bool*>(value); return 0;
    default: return GHOSTTY_INVALID_VALUE;
  }
}

GHOSTTY_API GhosttyResult ghostty_mouse_encoder_setopt_from_terminal(GhosttyMouseEncoder e, GhosttyTerminal terminal) {
  if (!e || !terminal) return GHOSTTY_INVALID_VALUE;
  Terminal& t = *AsTerminal(terminal);
  // A snapshot too, so it must be repeated when the program changes its mouse modes. The sizes and
  // the last reported cell are kept.
  e->tracking = t.MouseTracking();
  e->format = t.MouseFormat();
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API void ghostty_mouse_encoder_reset(GhosttyMouseEncoder e) {
  if (!e) return;
  // After this the next motion is reported even if the pointer has not left its cell.
  e->has_last = false;
  e->last_x = e->last_y = -1;
}

// First drops what the tracking mode does not want, then finds the cell, then builds the button
// code and writes it in the chosen format. Dropped events return success with length 0.
GHOSTTY_API GhosttyResult ghostty_mouse_encoder_encode(GhosttyMouseEncoder e, GhosttyMouseEvent ev, uint8_t* buf, size_t capacity, size_t* out_len) {
  if (!e || !ev || !out_len) return GHOSTTY_INVALID_VALUE;
  *out_len = 0;
  if (e->tracking == GHOSTTY_MOUSE_TRACKING_NONE) return GHOSTTY_SUCCESS;
  const auto& sz = e->size;
  bool motion = ev->action == GHOSTTY_MOUSE_ACTION_MOTION;
  bool release = ev->action == GHOSTTY_MOUSE_ACTION_RELEASE;
  uint32_t button = ev->has_button ? ev->button : 0;
  bool wheel = button >= GHOSTTY_MOUSE_BUTTON_FOUR && button <= GHOSTTY_MOUSE_BUTTON_SEVEN;
  // X10 reports presses only, normal tracking adds releases, and button tracking adds motion while
  // a button is held. Any-event tracking filters nothing here.
  switch (e->tracking) {
    case GHOSTTY_MOUSE_TRACKING_X10:
      if (motion || release || !button) return GHOSTTY_SUCCESS;
      break;
    case GHOSTTY_MOUSE_TRACKING_NORMAL:
      if (motion) return GHOSTTY_SUCCESS;
      break;
    case GHOSTTY_MOUSE_TRACKING_BUTTON:
      if (motion && !button && !e->any_pressed) return GHOSTTY_SUCCESS;
      break;
    default: break;
  }
  // A wheel step is a single press and has no release to report.
  if (release && wheel) return GHOSTTY_SUCCESS;
  // Cell under the pointer.
  double px = double(ev->pos.x) - sz.padding_left, py = double(ev->pos.y) - sz.padding_top;
  // Signed 64-bit arithmetic lets the padding exceed the screen without wrapping, and at least one
  // column is kept so that the clamp below has a valid range. 820 pixels with 10 of padding on
  // each side and cells of 8 give 100 columns.
  int cols = int(std::max<int64_t>(1, (int64_t(sz.screen_width) - sz.padding_left - sz.padding_right) / sz.cell_width));
  int rows = int(std::max<int64_t>(1, (int64_t(sz.screen_height) - sz.padding_top - sz.padding_bottom) / sz.cell_height));
  // A pointer in the padding or outside the window counts as the nearest edge cell. With 10 of
  // padding and cells of 8, position 50 is column 5.
  int x = std::clamp(int(std::floor(px / sz.cell_width)), 0, cols - 1);
  int y = std::clamp(int(std::floor(py / sz.cell_height)), 0, rows - 1);
  // Motion inside the same cell would repeat the last report. Pixel format is exempt, since its
  // position changes within a cell.
  if (motion && e->track_last_cell && e->format != GHOSTTY_MOUSE_FORMAT_SGR_PIXELS && e->has_last &&
      x == e->last_x && y == e->last_y)
    return GHOSTTY_SUCCESS;
  int code;
  switch (button) {
    case GHOSTTY_MOUSE_BUTTON_LEFT: code = 0; break;
    case GHOSTTY_MOUSE_BUTTON_MIDDLE: code = 1; break;
    case GHOSTTY_MOUSE_BUTTON_RIGHT: code = 2; break;
    // Wheel buttons start at 64 and the extra buttons at 128, which leaves the bits for modifiers
    // and motion free to be added below.
    case GHOSTTY_MOUSE_BUTTON_FOUR: code = 64; break;
    case GHOSTTY_MOUSE_BUTTON_FIVE: code = 65; break;
    case GHOSTTY_MOUSE_BUTTON_SIX: code = 66; break;
    case GHOSTTY_MOUSE_BUTTON_SEVEN: code = 67; break;
    case GHOSTTY_MOUSE_BUTTON_EIGHT: case GHOSTTY_MOUSE_BUTTON_NINE: case GHOSTTY_MOUSE_BUTTON_TEN:
    case GHOSTTY_MOUSE_BUTTON_ELEVEN: code = 128 + int(button - GHOSTTY_MOUSE_BUTTON_EIGHT); break;
    default: code = 3; break;  // no button: motion or an unknown release
  }
  bool sgr = e->format == GHOSTTY_MOUSE_FORMAT_SGR || e->format == GHOSTTY_MOUSE_FORMAT_SGR_PIXELS;
  // The older formats cannot name the released button and use 3 for all of them. SGR keeps the
  // button and marks the release with a final m.
  if (release && !sgr) code = 3;
  // Dragging with the left button and Ctrl gives 0 + 32 + 16 = 48.
  if (motion) code += 32;
  // X10 tracking has no room for modifiers in its reports.
  if (e->tracking != GHOSTTY_MOUSE_TRACKING_X10) {
    if (ev->mods & GHOSTTY_MODS_SHIFT) code += 4;
    if (ev->mods & GHOSTTY_MODS_ALT) code += 8;
    if (ev->mods & GHOSTTY_MODS_CTRL) code += 16;
  }
  std::string out;
  switch (e->format) {
    case GHOSTTY_MOUSE_FORMAT_X10:
      // Each coordinate is one byte, offset by 33, so column index 222 is the last that fits.
      // Clicks beyond it are dropped, not sent with a wrong position.
      if (x + 1 + 32 > 255 || y + 1 + 32 > 255) return GHOSTTY_SUCCESS;
      out = "\x1b[M";
      out += char(32 + code);
      out += char(32 + x + 1);
      out += char(32 + y + 1);
      break;
    case GHOSTTY_MOUSE_FORMAT_UTF8: {
      auto put = [&](int v) {
        // Values from 128 take two bytes: 200 becomes C3 88. Two bytes reach 0x7FF, which is why
        // larger coordinates are dropped below.
        if (v < 0x80) out += char(v);
        else { out += char(0xC0 | (v >> 6)); out += char(0x80 | (v & 0x3F)); }
      };
      if (x + 1 + 32 >= 0x800 || y + 1 + 32 >= 0x800) return GHOSTTY_SUCCESS;
      out = "\x1b[M";
      put(32 + code);
      put(32 + x + 1);
      put(32 + y + 1);
      break;
    }
    case GHOSTTY_MOUSE_FORMAT_SGR:
      // Coordinates are decimal and one-based, so there is no upper limit: a left press in cell 4,
      // 2 gives 0;5;3 and M.
      out = "\x1b[<" + std::to_string(code) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + (release ? "m" : "M");
      break;
    case GHOSTTY_MOUSE_FORMAT_URXVT:
      // Only the button code keeps the offset of 32; the coordinates are plain decimal numbers.
      out = "\x1b[" + std::to_string(32 + code) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + "M";
      break;
    case GHOSTTY_MOUSE_FORMAT_SGR_PIXELS: {
      // Pixels count from the inside of the padding and are held at 0 on the left and top only.
      int pxi = std::max(0, int(std::floor(px))), pyi = std::max(0, int(std::floor(py)));
      out = "\x1b[<" + std::to_string(code) + ";" + std::to_string(pxi + 1) + ";" + std::to_string(pyi + 1) + (release ? "m" : "M");
      break;
    }
    default: return GHOSTTY_SUCCESS;
  }
  GhosttyResult r = Output(out, buf, capacity, out_len);
  // The cell is remembered only once the report has been written. If the buffer was too small, a
  // second try must not be dropped as repeated motion.
  if (r == GHOSTTY_SUCCESS) {
    e->has_last = true;
    e->last_x = x;
    e->last_y = y;
  }
  return r;
}

GHOSTTY_API GhosttyResult ghostty_mouse_event_new(const GhosttyAllocator* allocator, GhosttyMouseEvent* out) {
  if (allocator || !out) return GHOSTTY_INVALID_VALUE;
  auto* e = new (std::nothrow) GhosttyMouseEventImpl();
  if (!e) return GHOSTTY_OUT_OF_MEMORY;
  *out = e;
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API void ghostty_mouse_event_free(GhosttyMouseEvent e) { delete e; }
GHOSTTY_API void ghostty_mouse_event_set_action(GhosttyMouseEvent e, uint32_t a) { if (e) e->action = a; }
GHOSTTY_API void ghostty_mouse_event_set_button(GhosttyMouseEvent e, uint32_t b) {
  if (!e) return;
  e->has_button = true;
  e->button = b;
}
GHOSTTY_API void ghostty_mouse_event_clear_button(GhosttyMouseEvent e) {
  if (!e) return;
  e->has_button = false;
  e->button = 0;
}
GHOSTTY_API void ghostty_mouse_event_set_mods(GhosttyMouseEvent e, uint16_t m) { if (e) e->mods = m; }
GHOSTTY_API void ghostty_mouse_event_set_position(GhosttyMouseEvent e, GhosttyMousePosition p) { if (e) e->pos = p; }

// ------------------------------------------------------------------ focus and paste

GHOSTTY_API GhosttyResult ghostty_focus_encode(uint32_t event, uint8_t* buf, size_t capacity, size_t* out_len) {
  if (!out_len || event > GHOSTTY_FOCUS_LOST) return GHOSTTY_INVALID_VALUE;
  return Output(event == GHOSTTY_FOCUS_GAINED ? "\x1b[I" : "\x1b[O", buf, capacity, out_len);
}

GHOSTTY_API GhosttyResult ghostty_paste_encode(uint8_t* data, size_t len, bool bracketed, uint8_t* buf, size_t capacity, size_t* out_len) {
  // The text is filtered inside the caller's own buffer, which must therefore be writable and will
  // not hold the original text afterwards.
  if (!out_len || (!data && len)) return GHOSTTY_INVALID_VALUE;
  // Drop ESC and every C0 control but tab, CR and LF, DEL, the C1 controls (U+0080 to U+009F)
  // and bytes that are not UTF-8, so the text can neither close the bracket nor start a sequence
  // of its own under any reading of its bytes. The kept bytes are compacted in place.
  const std::string_view text(reinterpret_cast<const char*>(data), len);
  size_t n = 0;
  for (size_t i = 0; i < len;) {
    uint8_t c = data[i];
    if (c >= 0x80) {
      base::Decoded d = base::DecodeRune(text, i);
      // A real U+FFFD in the text decodes to the same rune but is three bytes long, so the size
      // tells it from a decoding error and it is kept.
      bool invalid = d.rune == base::kRuneError && d.size == 1;
      bool c1 = d.rune >= 0x80 && d.rune < 0xA0;
      if (!invalid && !c1) {
        std::memmove(data + n, data + i, size_t(d.size));  // n <= i: only read bytes are overwritten
        n += size_t(d.size);
      }
      i += size_t(d.size);
      continue;
    }
    ++i;
    if (c == 0x7F || (c < 0x20 && c != '\t' && c != '\r' && c != '\n')) continue;
    if (!bracketed && c == '\n') {
      if (n > 0 && data[n - 1] == '\r') continue;  // CRLF stays one Enter
      c = '\r';
    }
    data[n++] = c;
  }
  static const char kStart[] = "\x1b[200~", kEnd[] = "\x1b[201~";
  // The two brackets are 6 bytes each. Filtering never lengthens the text, so a buffer of len + 12
  // bytes is enough for any input.
  size_t need = n + (bracketed ? 12 : 0);
  *out_len = need;
  if (!buf || capacity < need) return GHOSTTY_OUT_OF_SPACE;
  size_t o = 0;
  if (bracketed) { std::memcpy(buf, kStart, 6); o = 6; }
  if (n) std::memcpy(buf + o, data, n);
  o += n;
  if (bracketed) std::memcpy(buf + o, kEnd, 6);
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API bool ghostty_paste_is_safe(const uint8_t* data, size_t len) {
  if (!data) return true;
  // Looks only for a line feed or the sequence that ends a bracketed paste, and does not change
  // the text. Null data returns true.
  std::string_view s(reinterpret_cast<const char*>(data), len);
  return s.find('\n') == std::string_view::npos && s.find("\x1b[201~") == std::string_view::npos;
}

}  // extern "C"
