// Small value types the binding shares with the plug-in.
#pragma once

#include <cstdint>

namespace navo::plugins::terminal::vt {

struct RGB {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const RGB&) const = default;
};

}  // namespace navo::plugins::terminal::vt
