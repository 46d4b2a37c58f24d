#include "vtlib/modes.h"

namespace vtlib {

std::optional<DecMode> KnownDecMode(uint32_t number) {
  switch (DecMode(number)) {
    case DecMode::kCursorKeys: case DecMode::kColumns132: case DecMode::kReverseVideo:
    case DecMode::kOrigin: case DecMode::kWraparound: case DecMode::kMouseX10:
    case DecMode::kCursorBlink: case DecMode::kCursorVisible: case DecMode::kReverseWrap:
    case DecMode::kAltScreen: case DecMode::kKeypad: case DecMode::kMouseNormal:
    case DecMode::kMouseButton: case DecMode::kMouseAny: case DecMode::kFocusEvents:
    case DecMode::kMouseUtf8: case DecMode::kMouseSgr: case DecMode::kAlternateScroll:
    case DecMode::kMouseUrxvt: case DecMode::kMouseSgrPixels: case DecMode::kMetaSendsEscape:
    case DecMode::kAltSendsEscape: case DecMode::kAltScreenClear: case DecMode::kSaveCursor:
    case DecMode::kAltScreenSaveCursor: case DecMode::kBracketedPaste: case DecMode::kSyncOutput:
    case DecMode::kGraphemeCluster: case DecMode::kColorSchemeReports: case DecMode::kPasteEvents:
      return number <= 0xFFFF ? std::optional(DecMode(number)) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<AnsiMode> KnownAnsiMode(uint32_t number) {
  switch (AnsiMode(number)) {
    case AnsiMode::kKeyboardAction: case AnsiMode::kInsert: case AnsiMode::kSendReceive:
    case AnsiMode::kLinefeed:
      return number <= 0xFFFF ? std::optional(AnsiMode(number)) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vtlib
