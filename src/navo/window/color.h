// Colour texts: the subset of CSS colour notations the framework accepts for window backgrounds
// and accent colours ("transparent", #rgb, #rgba, #rrggbb, #rrggbbaa, rgb()/rgba() with numbers
// or percentages), and light-dark(light, dark) pairs for backgrounds. Pure functions.
#pragma once

#include <string_view>

#include "base/error.h"
#include "navo/internal/platform/platform.h"

namespace navo {

// A background: the colour shown under a light and under a dark system theme.
struct Background {
  platform::Color Light, Dark;
  bool operator==(const Background&) const = default;
};

// Errors are "navo: invalid color %q" with the lower-cased, trimmed text.
base::Result<platform::Color> parseColor(std::string_view text);

// A light-dark(a, b) pair, or one colour for both. A light-dark text that does not parse reports
// the text as given.
base::Result<Background> parseBackground(std::string_view text);

// One component of the rgb() form: a number (alpha: a fraction) or a percentage, clamped to
// 0..255 and rounded half away from zero.
base::Result<uint8_t> colorComponent(std::string_view text, bool alpha);

}  // namespace navo
