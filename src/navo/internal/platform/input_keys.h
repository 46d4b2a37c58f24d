// Small input helpers every back end shares: the multi-click counter and the physical key of a
// PC keyboard scan code.
#pragma once

#include <chrono>
#include <cstdint>

#include "navo/internal/platform/platform.h"

namespace navo::platform {

// The double-click rule of the system: the longest time between two presses and half the
// size of the rectangle both presses must lie in.
struct DoubleClick {
  std::chrono::milliseconds Time{500};
  double DX = 2, DY = 2;
};

// Counts multiple clicks: one more than the previous press when there was one, with the same
// button, at most Time later (32-bit millisecond clock, wrap-around safe) and within DX and DY
// of it; otherwise 1.
struct ClickCounter {
  uint32_t ms = 0;
  double x = 0, y = 0;
  int button = 0;
  int count = 0;

  int Press(int b, double px, double py, uint32_t time_ms, const DoubleClick& dc);
};

// The toolkit key at the position of a set-1 scan code on a US keyboard (the digit row, the
// three letter rows and their punctuation); 0 for every other scan code.
Key KeyForScancode(uint32_t scancode);

}  // namespace navo::platform
