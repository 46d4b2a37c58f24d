#include "navo/internal/platform/clicks.h"

#include <cmath>

namespace navo::platform {

int ClickCounter::Press(int button, double x, double y, uint32_t ms, const DoubleClick& d) {
  // Unsigned subtraction: a message clock that wrapped between the presses still gives the
  // elapsed time.
  uint32_t elapsed = ms - ms_;
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(d.Time).count();
  bool continues = count_ > 0 && button == button_ && limit >= 0 &&
                   static_cast<int64_t>(elapsed) <= limit && std::fabs(x - x_) <= d.DX &&
                   std::fabs(y - y_) <= d.DY;
  count_ = continues ? count_ + 1 : 1;
  ms_ = ms;
  x_ = x;
  y_ = y;
  button_ = button;
  return count_;
}

}  // namespace navo::platform
