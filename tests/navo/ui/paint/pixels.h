// Reading single pixels of a rendered BGRA target in the painter's golden tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "navo/internal/raster/raster.h"

namespace navo::ui::testing {

// One pixel in straight order (red, green, blue, alpha).
struct Px {
  int r, g, b, a;
};

inline Px At(const raster::Image& img, int64_t x, int64_t y) {
  const uint8_t* p = img.Pix.data() + y * img.Stride + x * 4;
  return Px{p[2], p[1], p[0], p[3]};
}

// Expects every channel of the pixel at (x, y) within tol of want.
inline void ExpectNear(const raster::Image& img, int64_t x, int64_t y, Px want, int tol = 1) {
  Px got = At(img, x, y);
  EXPECT_NEAR(got.r, want.r, tol) << x << "," << y;
  EXPECT_NEAR(got.g, want.g, tol) << x << "," << y;
  EXPECT_NEAR(got.b, want.b, tol) << x << "," << y;
  EXPECT_NEAR(got.a, want.a, tol) << x << "," << y;
}

}  // namespace navo::ui::testing
