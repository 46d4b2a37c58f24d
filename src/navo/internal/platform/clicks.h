// Multi-click counting shared by every back end: presses of one button close together in time
// and place form a series whose length is the click count a press reports.
#pragma once

#include <chrono>
#include <cstdint>

namespace navo::platform {

// The platform's double-click tolerance: the longest time between presses and the largest
// distance along each axis (in the caller's units) that still continue a series.
struct DoubleClick {
  std::chrono::nanoseconds Time{0};
  double DX = 0, DY = 0;
};

// The click counting state of one surface. The zero value has no series.
class ClickCounter {
 public:
  // Counts a press of `button` at (x, y) at message-clock time `ms` (milliseconds, wrapping at
  // 2^32) and answers its click count: 1 for a new series, one more for each press continuing it.
  int Press(int button, double x, double y, uint32_t ms, const DoubleClick& d);

 private:
  uint32_t ms_ = 0;
  double x_ = 0, y_ = 0;
  int button_ = 0;
  int count_ = 0;
};

}  // namespace navo::platform
