// Element boxes (x, y, width, height) as the layout tests compare and print them.
#pragma once

#include <ostream>

namespace navo::ui::testing {

struct Box4 {
  float x, y, w, h;
  bool operator==(const Box4&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Box4& b) {
  return os << "(" << b.x << ", " << b.y << ", " << b.w << ", " << b.h << ")";
}

}  // namespace navo::ui::testing
