#include "vtlib/unicode.h"

namespace vtlib::unicode {

bool IsBreak(uint32_t prev, uint32_t next, BreakState& state) {
  GraphemeClass a = ClassOf(prev), b = ClassOf(next);
  // Track the pictographic run: Extended_Pictographic followed by Extend*.
  bool pict_before = state.pictographic_run;
  if (IsPictographic(prev)) state.pictographic_run = true;
  else if (a != kExtend && a != kZWJ) state.pictographic_run = false;
  if (a == kRegionalIndicator) state.regional_count++;
  else state.regional_count = 0;
  (void)pict_before;

  if (a == kCR && b == kLF) return false;                                // GB3
  if (a == kControl || a == kCR || a == kLF) return true;                // GB4
  if (b == kControl || b == kCR || b == kLF) return true;                // GB5
  if (a == kL && (b == kL || b == kV || b == kLV || b == kLVT)) return false;  // GB6
  if ((a == kLV || a == kV) && (b == kV || b == kT)) return false;       // GB7
  if ((a == kLVT || a == kT) && b == kT) return false;                   // GB8
  if (b == kExtend || b == kZWJ) return false;                           // GB9
  if (b == kSpacingMark) return false;                                   // GB9a
  if (a == kPrepend) return false;                                       // GB9b
  if (a == kZWJ && IsPictographic(next) && state.pictographic_run) return false;  // GB11
  if (a == kRegionalIndicator && b == kRegionalIndicator) {              // GB12, GB13
    return state.regional_count % 2 == 0;
  }
  return true;                                                           // GB999
}

}  // namespace vtlib::unicode
