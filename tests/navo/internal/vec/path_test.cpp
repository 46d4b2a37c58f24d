#include "navo/internal/vec/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace navo::vec {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expectNear(Point got, Point want, double eps = 1e-9) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
}

TEST(MatrixTest, Products) {
  // translate(10) scale(2): the scale applies first.
  Matrix m = Matrix::Translate(10, 0).Mul(Matrix::Scale(2, 2));
  expectNear(m.Apply(1, 1), {12, 2});
  expectNear(Matrix::Rotate(90, 10, 10).Apply(20, 10), {10, 20});
  Matrix inv;
  EXPECT_TRUE(m.Invert(&inv));
  expectNear(inv.Apply(12, 2), {1, 1});
  EXPECT_FALSE(Matrix::Scale(0, 1).Invert(&inv));
  EXPECT_TRUE(inv.IsIdentity());
  EXPECT_FALSE((Matrix{kNaN, 0, 0, 1, 0, 0}).Invert(&inv));
  EXPECT_NEAR(Matrix::Scale(3, 2).Stretch(), 3, 1e-12);
  EXPECT_NEAR(Matrix::Rotate(30).Mul(Matrix::Scale(2, 2)).Stretch(), 2, 1e-12);
  EXPECT_NEAR(Matrix::SkewX(45).Apply(0, 1).x, 1, 1e-12);
}

TEST(MatrixTest, BoxTransform) {
  Box b = Box{0, 0, 10, 20}.Transform(Matrix::Rotate(90));
  EXPECT_NEAR(b.x, -20, 1e-9);
  EXPECT_NEAR(b.y, 0, 1e-9);
  EXPECT_NEAR(b.w, 20, 1e-9);
  EXPECT_NEAR(b.h, 10, 1e-9);
}

TEST(PathTest, ArcsAsCubics) {
  struct Case {
    const char* name;
    bool large, sweep;
    double rx, ry, x, y;
    size_t cubics;
    Point through;  // a point the arc passes through (checked at the joint of two cubics)
  };
  const Case cases[] = {
      {"half circle, sweep 1, through (10, -10)", false, true, 10, 10, 20, 0, 2, {10, -10}},
      {"half circle, sweep 0, through (10, 10)", false, false, 10, 10, 20, 0, 2, {10, 10}},
      {"radii too small are scaled up", false, true, 1, 1, 20, 0, 2, {10, -10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path p;
    p.MoveTo(0, 0);
    p.ArcTo(c.large, c.sweep, c.rx, c.ry, 0, c.x, c.y);
    size_t cubics = 0;
    for (PathOp op : p.ops) cubics += op == PathOp::kCubic;
    EXPECT_EQ(cubics, c.cubics);
    expectNear(p.pts[3], c.through, 1e-9);
    EXPECT_EQ(p.cur, (Point{c.x, c.y}));
  }
  Path q;
  q.MoveTo(0, 0);
  q.ArcTo(false, true, 10, 10, 0, 10, 10);  // a quarter turn is one cubic
  EXPECT_EQ(q.ops.size(), 2u);
  q.ArcTo(false, true, 10, 10, 0, 10, 10);  // to the current point: nothing
  EXPECT_EQ(q.ops.size(), 2u);
  q.ArcTo(false, true, 0, 10, 0, 20, 20);  // a zero radius is a line
  EXPECT_EQ(q.ops.back(), PathOp::kLine);
  // Non-finite radii or angles never make an unbounded or undefined segment count.
  Path h;
  h.MoveTo(0, 0);
  h.ArcTo(true, true, 1e308, 1e308, kNaN, 1e308, -1e308);
  h.ArcTo(true, false, kNaN, 5, 0, 3, 3);
  EXPECT_LE(h.ops.size(), 10u);
}

TEST(PathTest, BoundsAreTight) {
  Path p;
  p.MoveTo(0, 0);
  p.CubicTo(0, 10, 10, 10, 10, 0);
  Box b;
  ASSERT_TRUE(p.Bounds(&b));
  EXPECT_NEAR(b.h, 7.5, 1e-12);
  EXPECT_NEAR(b.w, 10, 1e-12);
  Path lone;
  lone.MoveTo(5, 5);
  EXPECT_FALSE(lone.Bounds(&b));
}

TEST(PathTest, Steps) {
  EXPECT_EQ(Steps({0, 0}, {1, 0}, {2, 0}, {3, 0}), 1);
  // Second differences of length 100: ceil(√750) = 28.
  EXPECT_EQ(Steps({0, 0}, {0, 0}, {100, 0}, {100, 0}), 28);
  EXPECT_EQ(Steps({0, 0}, {1e308, 0}, {-1e308, 0}, {0, 0}), 1);  // infinite length
  EXPECT_EQ(Steps({0, 0}, {kNaN, 0}, {0, 0}, {0, 0}), 1);
  EXPECT_EQ(Steps({0, 0}, {1e9, 0}, {-1e9, 0}, {0, 0}), 1000);
}

TEST(PathTest, Flatten) {
  Polys out;
  Path p;
  p.MoveTo(5, 5);
  p.Close();
  p.Flatten(false, out, {});
  ASSERT_EQ(out.Len(), 1);
  EXPECT_EQ(out.At(0).pts.size(), 2u);
  EXPECT_TRUE(out.At(0).closed);
  out.Reset();
  Path lone;
  lone.MoveTo(5, 5);
  lone.Flatten(false, out, {});
  EXPECT_EQ(out.Len(), 0);
  // Drawing after a close starts at the closed sub-path's start.
  Path two;
  two.MoveTo(0, 0);
  two.LineTo(10, 0);
  two.LineTo(10, 10);
  two.Close();
  two.LineTo(20, 20);
  two.Flatten(true, out, Matrix::Scale(2, 2));
  ASSERT_EQ(out.Len(), 2);
  EXPECT_EQ(out.At(0).pts.size(), 3u);
  EXPECT_EQ(out.At(1).pts[0], (Point{0, 0}));
  EXPECT_EQ(out.At(1).pts[1], (Point{40, 40}));
  // A circle of radius 100 device pixels: every chord within 0.1 pixel of the curve.
  out.Reset();
  Path c;
  c.Ellipse(0, 0, 100, 100);
  c.Flatten(false, out, {});
  ASSERT_EQ(out.Len(), 1);
  auto poly = out.At(0);
  for (size_t i = 1; i < poly.pts.size(); i++) {
    Point a = poly.pts[i - 1], b = poly.pts[i];
    Point m{(a.x + b.x) / 2, (a.y + b.y) / 2};
    EXPECT_LT(100 - std::hypot(m.x, m.y), 0.1);
  }
}

TEST(PathTest, RoundedRect) {
  Path p;
  p.Rect(0, 0, 20, 10, 4, 3);
  Box b;
  ASSERT_TRUE(p.Bounds(&b));
  EXPECT_EQ(b, (Box{0, 0, 20, 10}));
  EXPECT_EQ(p.ops.front(), PathOp::kMove);
  EXPECT_EQ(p.ops.back(), PathOp::kClose);
  EXPECT_EQ(p.pts.front(), (Point{4, 0}));
}

}  // namespace
}  // namespace navo::vec
