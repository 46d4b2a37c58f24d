/*
 * Checks the 2D transform type with its perspective terms, and the rectangle type used for its
 * bounds. Transforms come from the factory functions, are combined with Mul or Inverse, and are
 * then compared field by field or by where they send a point. Running through the cases is one
 * rule: the identity has a single form, Affine{}, with Set false, so exact equality is used
 * wherever a result must fold back to it.
 */
#include "navo/internal/scene/affine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace navo::scene {
namespace {

TEST(AffineTest, ExactRotations) {
  struct Case {
    float deg;
    Affine want;
  };
  // Quarter turns must hold exact 0, 1 and -1, although a double cosine of pi/2 is not quite 0;
  // whole turns such as -720 must fold to the identity.
  const Case cases[] = {
      {0, Affine{}},
      {360, Affine{}},
      {-720, Affine{}},
      {90, Affine{0, 1, -1, 0, 0, 0, 0, 0, true}},
      {450, Affine{0, 1, -1, 0, 0, 0, 0, 0, true}},
      {-90, Affine{0, -1, 1, 0, 0, 0, 0, 0, true}},
      {270, Affine{0, -1, 1, 0, 0, 0, 0, 0, true}},
      {180, Affine{-1, 0, 0, -1, 0, 0, 0, 0, true}},
      {540, Affine{-1, 0, 0, -1, 0, 0, 0, 0, true}},
      {-180, Affine{-1, 0, 0, -1, 0, 0, 0, 0, true}},
  };
  for (const Case& c : cases) {
    Affine got = Rotation(c.deg);
    EXPECT_EQ(got, c.want) << c.deg;
    // Equality treats -0 and 0 as the same, so a negative zero needs its own check.
    EXPECT_FALSE(std::signbit(got.X)) << c.deg;
  }
  auto p = Rotation(90).Point(1, 0);
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_EQ(p[1], 1.0f);
}

TEST(AffineTest, GeneralRotationUsesRoundedTrig) {
  Affine r = Rotation(30);
  EXPECT_TRUE(r.Set);
  // The trigonometry runs in double and is rounded to float once, which is why exact equality can
  // be asked for.
  EXPECT_EQ(r.A, static_cast<float>(std::cos(30 * std::numbers::pi / 180)));
  EXPECT_EQ(r.B, static_cast<float>(std::sin(30 * std::numbers::pi / 180)));
  EXPECT_EQ(r.C, -r.B);
  EXPECT_EQ(r.D, r.A);
  // A tiny angle whose cosine rounds to 1 and sine is not 0 stays set.
  EXPECT_TRUE(Rotation(1e-3f).Set);
}

TEST(AffineTest, IdentityIsTheZeroValue) {
  EXPECT_EQ(Translation(0, 0), Affine{});
  EXPECT_EQ(Scaling(1, 1), Affine{});
  EXPECT_EQ(Matrix(1, 0, 0, 1, 0, 0), Affine{});
  EXPECT_EQ(Projective(1, 0, 0, 1, 0, 0, 0, 0), Affine{});
  EXPECT_TRUE(Translation(0, 2).Set);
  // NaN equals nothing, so a matrix holding one must not fold to the identity.
  EXPECT_TRUE(Matrix(std::nanf(""), 0, 0, 1, 0, 0).Set);
  // A product that rounds exactly to the identity is the zero value.
  EXPECT_EQ(Scaling(2, 4).Mul(Scaling(0.5f, 0.25f)), Affine{});
  EXPECT_EQ(Translation(3, 4).Mul(Translation(-3, -4)), Affine{});
}

TEST(AffineTest, MulAppliesArgumentFirst) {
  // (1, 1) scales to (2, 2) and moves to (12, 2); the opposite order would give (22, 2).
  Affine t = Translation(10, 0).Mul(Scaling(2, 2));  // scale, then translate
  auto p = t.Point(1, 1);
  EXPECT_EQ(p[0], 12.0f);
  EXPECT_EQ(p[1], 2.0f);
  EXPECT_EQ(Affine{}.Mul(t), t);
  EXPECT_EQ(t.Mul(Affine{}), t);
}

TEST(AffineTest, PerspectiveProductAndCollapse) {
  Affine p = Projective(1, 0, 0, 1, 0, 0, 0.01f, 0);
  // The product's bottom-right entry is 0.01 * 5 + 1 = 1.05, and dividing it out must not move any
  // point.
  Affine q = p.Mul(Translation(5, 0));
  EXPECT_TRUE(q.Perspective());
  auto a = q.Point(1, 1), b = p.Point(6, 1);
  EXPECT_FLOAT_EQ(a[0], b[0]);
  EXPECT_FLOAT_EQ(a[1], b[1]);
  // A product whose bottom-right entry is 0 cannot be normalised: everything collapses.
  Affine c = Projective(1, 0, 0, 1, 0, 0, 1, 0).Mul(Translation(-1, 0));
  // Here that entry is 1 * -1 + 1 = 0. Set stays true, which keeps the collapsed matrix apart from
  // the identity.
  EXPECT_EQ(c, (Affine{0, 0, 0, 0, 0, 0, 0, 0, true}));
}

TEST(AffineTest, Inverse) {
  Affine inv;
  EXPECT_FALSE(Scaling(0, 1).Inverse(&inv));
  EXPECT_EQ(inv, Affine{});
  EXPECT_FALSE(Matrix(1, 2, 2, 4, 0, 0).Inverse(&inv));  // singular
  EXPECT_FALSE(Matrix(std::numeric_limits<float>::infinity(), 0, 0, 1, 0, 0).Inverse(&inv));
  EXPECT_TRUE(Affine{}.Inverse(&inv));
  EXPECT_EQ(inv, Affine{});
  ASSERT_TRUE(Translation(3, -4).Inverse(&inv));
  EXPECT_EQ(inv, Translation(-3, 4));
  Affine m = Matrix(2, 1, -1, 3, 5, 7);
  // The determinant is 7, so the inverse holds sevenths that float cannot store exactly, hence the
  // tolerances below.
  ASSERT_TRUE(m.Inverse(&inv));
  auto p = inv.Point(m.Point(2, 3)[0], m.Point(2, 3)[1]);
  EXPECT_NEAR(p[0], 2, 1e-5);
  EXPECT_NEAR(p[1], 3, 1e-5);
  // Perspective inverse through the adjugate.
  Affine pr = Projective(1, 0.2f, 0.1f, 1, 4, 5, 0.001f, 0.002f);
  ASSERT_TRUE(pr.Inverse(&inv));
  auto f = pr.Point(10, 20);
  auto back = inv.Point(f[0], f[1]);
  EXPECT_NEAR(back[0], 10, 1e-3);
  EXPECT_NEAR(back[1], 20, 1e-3);
  EXPECT_FALSE(Projective(0, 0, 0, 0, 0, 0, 0.5f, 0).Inverse(&inv));
}

TEST(AffineTest, PointVectorAndW) {
  Affine p = Projective(1, 0, 0, 1, 0, 0, -1, 0);
  auto q = p.Point(1, 0);  // w = 0 raised to 1e-6
  EXPECT_FLOAT_EQ(q[0], 1 / 1e-6f);
  // W reports the raw 1 - x, without the floor that Point applies before dividing.
  EXPECT_EQ(p.W(1, 0), 0.0f);
  EXPECT_EQ(Affine{}.W(5, 5), 1.0f);
  // A vector is a difference of points, so the translation drops out.
  auto v = Translation(7, 8).VectorAt(1, 1, 2, 3);
  EXPECT_EQ(v[0], 2.0f);
  EXPECT_EQ(v[1], 3.0f);
  auto s = Scaling(2, 3).VectorAt(100, 100, 1, 1);
  EXPECT_EQ(s[0], 2.0f);
  EXPECT_EQ(s[1], 3.0f);
}

TEST(AffineTest, Bounds) {
  Rect r{0, 0, 10, 20};
  EXPECT_EQ(Affine{}.Bounds(r), r);
  // The turn sends (x, y) to (-y, x), so x spans -20..0 and y spans 0..10.
  EXPECT_EQ(Rotation(90).Bounds(r), (Rect{-20, 0, 20, 10}));
  // Crossing the eye plane of a perspective gives the everything-rectangle.
  Affine p = Projective(1, 0, 0, 1, 0, 0, -0.2f, 0);
  // w = 1 - 0.2x runs from 1 to -1 across the rectangle and reaches 0 at x = 5.
  EXPECT_EQ(p.Bounds(r), (Rect{-1000000, -1000000, 2000000, 2000000}));
}

TEST(AffineTest, Pixels) {
  EXPECT_EQ(Translation(3, 4).Pixels(2), Translation(6, 8));
  Affine p = Projective(1, 0, 0, 1, 0, 0, 0.01f, 0).Pixels(2);
  // Coordinates double, so G halves to leave w unchanged at the same place.
  EXPECT_EQ(p.G, 0.005f);
  EXPECT_EQ(Affine{}.Pixels(2), Affine{});
}

TEST(RectTest, IntersectAndContains) {
  Rect a{0, 0, 10, 10}, b{5, 5, 10, 10};
  EXPECT_EQ(a.Intersect(b), (Rect{5, 5, 5, 5}));
  // Disjoint rectangles keep the larger origin and get zero size, not a negative one.
  EXPECT_EQ(a.Intersect(Rect{20, 30, 5, 5}), (Rect{20, 30, 0, 0}));
  EXPECT_TRUE(a.Contains(0, 0));
  // The far edge is exclusive.
  EXPECT_FALSE(a.Contains(10, 5));
  EXPECT_TRUE((Rect{0, 0, 0, 5}).Empty());
}

}  // namespace
}  // namespace navo::scene
