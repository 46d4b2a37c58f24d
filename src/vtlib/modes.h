// The modes a program switches with SM/RM (ANSI modes) and DECSET/DECRST (DEC private modes).
// Each enumerator's value is the number programs send; the C interface numbers a mode the same
// way, an ANSI one with GHOSTTY_MODE_ANSI added (ghostty_vt.h).
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>

#include "vtlib/ghostty_vt.h"

namespace vtlib {

enum class DecMode : uint16_t {
  kCursorKeys = GHOSTTY_MODE_CURSOR_KEYS,  // DECCKM: application cursor keys
  kColumns132 = 3,                         // DECCOLM: clears the screen; the size stays
  kReverseVideo = 5,                       // DECSCNM
  kOrigin = GHOSTTY_MODE_ORIGIN,           // DECOM: rows count from the scroll region
  kWraparound = GHOSTTY_MODE_WRAPAROUND,   // DECAWM
  kMouseX10 = 9,
  kCursorBlink = GHOSTTY_MODE_CURSOR_BLINK,
  kCursorVisible = GHOSTTY_MODE_CURSOR_VISIBLE,  // DECTCEM
  kReverseWrap = 45,
  kAltScreen = 47,
  kKeypad = 66,  // DECNKM: application keypad
  kMouseNormal = 1000,
  kMouseButton = 1002,
  kMouseAny = 1003,
  kFocusEvents = GHOSTTY_MODE_FOCUS_EVENT,
  kMouseUtf8 = 1005,
  kMouseSgr = 1006,
  kAlternateScroll = 1007,
  kMouseUrxvt = 1015,
  kMouseSgrPixels = 1016,
  kMetaSendsEscape = 1036,
  kAltSendsEscape = 1039,
  kAltScreenClear = 1047,      // the alternate screen, cleared when left
  kSaveCursor = 1048,          // DECSC/DECRC as a mode
  kAltScreenSaveCursor = 1049, // 1048 and 1047 together, cleared when entered
  kBracketedPaste = GHOSTTY_MODE_BRACKETED_PASTE,
  kSyncOutput = GHOSTTY_MODE_SYNC_OUTPUT,
  kGraphemeCluster = GHOSTTY_MODE_GRAPHEME_CLUSTER,
  kColorSchemeReports = 2031,
  kPasteEvents = GHOSTTY_MODE_PASTE_EVENTS,
};

enum class AnsiMode : uint16_t {
  kKeyboardAction = 2,                            // KAM
  kInsert = GHOSTTY_MODE_INSERT & 0x7FFF,         // IRM
  kSendReceive = 12,                              // SRM
  kLinefeed = GHOSTTY_MODE_LINEFEED & 0x7FFF,     // LNM: a line feed also returns the carriage
};

// The modes the terminal keeps and reports (DECRQM answers 1 or 2 for them, 0 for the rest).
std::optional<DecMode> KnownDecMode(uint32_t number);
std::optional<AnsiMode> KnownAnsiMode(uint32_t number);

// One terminal's modes: a bit per mode, indexed by the mode's number, so reading one is a single
// bit test on the hot paths (wraparound, insert, grapheme clustering).
class Modes {
 public:
  bool Get(DecMode m) const { return dec_[size_t(m)]; }
  void Set(DecMode m, bool on) { dec_[size_t(m)] = on; }
  bool Get(AnsiMode m) const { return (ansi_ >> unsigned(m)) & 1; }
  void Set(AnsiMode m, bool on) { ansi_ = on ? ansi_ | (1u << unsigned(m)) : ansi_ & ~(1u << unsigned(m)); }

 private:
  static constexpr size_t kDecLimit = size_t(DecMode::kPasteEvents) + 1;
  std::bitset<kDecLimit> dec_;
  uint32_t ansi_ = 0;  // bit n: ANSI mode n
};

}  // namespace vtlib
