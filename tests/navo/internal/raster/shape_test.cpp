#include "navo/internal/raster/shape.h"

#include <gtest/gtest.h>

#include <cmath>

namespace navo::raster {
namespace {

using scene::Rect;

TEST(ShapeTest, BoxCoverage) {
  Shape s = NewShape(Rect{10.25f, 0, 20, 100}, {0, 0, 0, 0});
  EXPECT_FLOAT_EQ(Coverage(s, 10.5f, 50.5f), 0.75f);
  EXPECT_FLOAT_EQ(Coverage(s, 11.5f, 50.5f), 1.0f);
  EXPECT_FLOAT_EQ(Coverage(s, 30.5f, 50.5f), 0.25f);
  EXPECT_FLOAT_EQ(Coverage(s, 31.5f, 50.5f), 0.0f);
  // Narrower than a pixel, inside one pixel: its width.
  Shape thin = NewShape(Rect{5.2f, 0, 0.3f, 10}, {0, 0, 0, 0});
  EXPECT_NEAR(Coverage(thin, 5.5f, 5.5f), 0.3f, 1e-6);
}

TEST(ShapeTest, CircularCorner) {
  // Corner centre (10, 10), radius 10 at the top-left of a 40 x 40 box.
  Shape s = NewShape(Rect{0, 0, 40, 40}, {10, 10, 10, 10});
  float d = 10 / std::sqrt(2.0f);
  EXPECT_NEAR(Coverage(s, 10 - d, 10 - d), 0.5f, 1e-5);  // on the outline
  float in = (10 - 0.5f) / std::sqrt(2.0f), out = (10 + 0.5f) / std::sqrt(2.0f);
  EXPECT_NEAR(Coverage(s, 10 - in, 10 - in), 1.0f, 1e-5);
  EXPECT_NEAR(Coverage(s, 10 - out, 10 - out), 0.0f, 1e-5);
}

TEST(ShapeTest, ContinuousCorners) {
  Shape one_negative = NewShape(Rect{0, 0, 100, 100}, {4, 4, -4, 4});
  EXPECT_TRUE(one_negative.continuous);
  EXPECT_EQ(one_negative.radii, (std::array<float, 4>{4, 4, 4, 4}));
  EXPECT_FALSE(NewShape(Rect{0, 0, 10, 10}, {-0.0f, 0, 0, 0}).continuous);
  Shape round = NewShape(Rect{0, 0, 100, 100}, {4, 4, 4, 4});
  // The continuous curve departs from the edge 1.528665 * 4 = 6.11 pixels from the corner:
  // at 5 pixels along the top edge, just inside, the circular corner is already straight.
  EXPECT_FLOAT_EQ(Coverage(round, 5.5f, 0.5f), 1.0f);
  EXPECT_LT(Coverage(one_negative, 5.5f, 0.5f), 1.0f);
  EXPECT_NEAR(one_negative.corners[0].e, 6.11466f, 1e-4);
  // Deep inside and far outside a corner region take the short cut.
  EXPECT_EQ(ContCoverage(one_negative, 4.5f, 4.5f), 1.0f);
  Shape big = NewShape(Rect{0, 0, 100, 100}, {-30, -30, -30, -30});
  EXPECT_EQ(Coverage(big, 1.5f, 1.5f), 0.0f);
}

TEST(ShapeTest, Crowding) {
  // A side of exactly 1.528665 * (r + rh) is uncrowded; one no longer than r + rh is crowded.
  ContCorner free = NewContCorner(10, 10, 10, 1.528665f * 20, 1.528665f * 20);
  EXPECT_NEAR(free.cx, 0, 1e-6);
  EXPECT_NEAR(free.eff, free.e, 1e-4);
  ContCorner crowded = NewContCorner(10, 10, 10, 20, 40);
  EXPECT_FLOAT_EQ(crowded.cx, 1);
  EXPECT_FLOAT_EQ(crowded.eff, 10);
}

TEST(ShapeTest, Inset) {
  Shape s = NewShape(Rect{0, 0, 40, 40}, {8, 8, 8, 8});
  EXPECT_EQ(Inset(s, 0, 0), 8);
  EXPECT_EQ(Inset(s, 0, 8), 0);
  EXPECT_EQ(Inset(s, 0, 20), 0);
  EXPECT_FLOAT_EQ(Inset(s, 0, 4), 8 - std::sqrt(64.0f - 16.0f));
  Shape c = NewShape(Rect{0, 0, 40, 40}, {-8, -8, -8, -8});
  EXPECT_EQ(Inset(c, 1, c.corners[1].e), 0);
  // The continuous inset lies on the inside of the curve.
  float in = Inset(c, 0, 3);
  EXPECT_LE(c.corners[0].Dist(in, 3), 0.0f);
  EXPECT_GT(in, Inset(NewShape(Rect{0, 0, 40, 40}, {8, 8, 8, 8}), 0, 3));
}

TEST(ShapeTest, SolidSpan) {
  Shape sq = NewShape(Rect{2.5f, 0, 5, 10}, {0, 0, 0, 0});
  EXPECT_EQ(SolidSpan(sq, 3, 4), (std::pair<int64_t, int64_t>{3, 7}));
  EXPECT_EQ(SolidSpan(sq, -1, 0), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(SolidSpan(sq, 9.5f, 10.5f), (std::pair<int64_t, int64_t>{0, 0}));
  Shape r = NewShape(Rect{0, 0, 40, 40}, {8, 8, 8, 8});
  // Top corners are widest at the band's top: depth 0 gives the whole radius.
  EXPECT_EQ(SolidSpan(r, 0, 1), (std::pair<int64_t, int64_t>{8, 32}));
  // Depth 1: 8 - sqrt(64 - 49) = 4.13 -> columns from 5.
  EXPECT_EQ(SolidSpan(r, 1, 2), (std::pair<int64_t, int64_t>{5, 35}));
  EXPECT_EQ(SolidSpan(r, 20, 21), (std::pair<int64_t, int64_t>{0, 40}));
  // Every column of a solid span is fully covered.
  Shape c = NewShape(Rect{0.3f, 0.2f, 37, 29}, {-9, -5, -9, -2});
  for (int y = 0; y < 29; y++) {
    auto [x0, x1] = SolidSpan(c, static_cast<float>(y), static_cast<float>(y + 1));
    for (int64_t x = x0; x < x1; x++) {
      for (float sy : {0.5f}) {
        EXPECT_GE(Coverage(c, static_cast<float>(x) + 0.5f, static_cast<float>(y) + sy), 0.999f)
            << x << "," << y;
      }
    }
  }
}

TEST(ShapeTest, DegenerateInputDoesNotCrash) {
  Shape s = NewShape(Rect{0, 0, 0, 0}, {-0.1f, 0, 0, 0});
  Coverage(s, 0.5f, 0.5f);
  SolidSpan(s, 0, 1);
  Shape n = NewShape(Rect{std::nanf(""), 0, 10, 10}, {2, 2, 2, 2});
  Coverage(n, 0.5f, 0.5f);
  EXPECT_EQ(SolidSpan(n, 0, 1).first, 0);
}

}  // namespace
}  // namespace navo::raster
