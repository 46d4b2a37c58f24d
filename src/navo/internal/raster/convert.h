// Float-to-integer conversions that clamp first: converting NaN or an out-of-range value to an
// integer is undefined behaviour, and display lists may carry any float.
#pragma once

#include <cmath>
#include <cstdint>

namespace navo::raster {

// Beyond any pixel coordinate, yet far from overflow when a few of them are added together.
inline constexpr double kIntLimit = 4.0e15;

inline int64_t ToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -kIntLimit) return static_cast<int64_t>(-kIntLimit);
  if (v >= kIntLimit) return static_cast<int64_t>(kIntLimit);
  return static_cast<int64_t>(v);
}

inline int64_t FloorInt(double v) { return ToInt(std::floor(v)); }
inline int64_t CeilInt(double v) { return ToInt(std::ceil(v)); }
inline int64_t RoundInt(float v) { return ToInt(std::round(static_cast<double>(v))); }

// Whether x lies in the half-open range [lo, hi).
inline bool In(int64_t x, int64_t lo, int64_t hi) { return x >= lo && x < hi; }

}  // namespace navo::raster
