#include <gtest/gtest.h>

#include <cmath>

#include "navo/internal/svg/internal.h"

namespace navo::svg {
namespace {

void ExpectNear(Point p, double x, double y, double eps = 1e-9) {
  EXPECT_NEAR(p.x, x, eps);
  EXPECT_NEAR(p.y, y, eps);
}

TEST(Transform, Lists) {
  struct Case {
    const char* text;
    double x, y;  // where (1, 1) goes
  };
  const Case cases[] = {
      {"translate(10) scale(2)", 12, 2},
      {"translate(10),scale(2)", 12, 2},
      {"translate(10),,scale(2)", 1, 1},   // two commas: the whole attribute is in error
      {"rotate(45", 1, 1},                // unterminated: identity
      {"matrix(1 0 0 1)", 1, 1},          // four arguments: identity
      {"scale(2)", 2, 2},
      {"scale(2 2)", 2, 2},
      {"translate(5)", 6, 1},
      {"translate(5 0)", 6, 1},
      {"translate(1) bogus(2)", 1, 1},    // an unknown name discards what was read before
      {"skewX(45)", 2, 1},
      {"", 1, 1},
      {"  ", 1, 1},
      {"translate(1 2 3 4 5 6 7)", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Matrix m = ParseTransform(c.text);
    ExpectNear(Apply(m, 1, 1), c.x, c.y, 1e-12);
  }
  EXPECT_EQ(ParseTransform("rotate(45"), kIdentity);
  ExpectNear(Apply(ParseTransform("rotate(90 10 10)"), 20, 10), 10, 20, 1e-9);
}

TEST(Number, Scanner) {
  struct Case {
    const char* text;
    std::vector<double> want;
  };
  const Case cases[] = {
      {"1.5.5", {1.5, 0.5}}, {"5.", {5}},       {"-.5e-3", {-0.0005}}, {"1e", {1}},
      {"0x10", {0}},         {"1e999", {}},     {"1,2 3", {1, 2, 3}},  {"1,,2", {1}},
      {"+3-4", {3, -4}},     {".", {}},         {"1e-999", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Numbers(c.text), c.want);
  }
  EXPECT_FALSE(ParseNumber("1e999").second);
  EXPECT_FALSE(ParseNumber("1 2").second);
  EXPECT_TRUE(ParseNumber(" 3 ").second);
}

std::string Ops(const Path& p) {
  std::string s;
  for (vec::PathOp op : p.ops) s += "MLCZ"[int(op)];
  return s;
}

TEST(PathData, Table) {
  struct Case {
    const char* d;
    const char* ops;
    Point cur;
  };
  const Case cases[] = {
      {"M0 0 L10 0 L10 10 Z L 20 20", "MLLZML", {20, 20}},
      {"M10 10 20 20 30 30", "MLL", {30, 30}},
      {"m10 10 20 20", "ML", {30, 30}},
      {"M0 0 L10 10 #L20 20", "ML", {10, 10}},
      {"L10 10", "", {0, 0}},
      {"M0 0 Z 5 5", "MZ", {0, 0}},
      {"M0 0 A10 10 0 0110 10", "MC", {10, 10}},   // packed flags: large 0, sweep 1
      {"M0 0 A10 10 0 0 1 20 0", "MCC", {20, 0}},  // half circle: two cubics
      {"M0 0 A10 10 0 0 1 0 0", "M", {0, 0}},      // arc to the current point
      {"M0 0 A0 10 0 0 1 5 5", "ML", {5, 5}},      // zero radius: a line
      {"M0 0 A10 10 0 2 1 5 5", "M", {0, 0}},      // a flag that is not 0 or 1 stops
      {"M0 0 L10", "M", {0, 0}},                   // the segment being read is dropped
      {"M0 0 H10 V10 h-5 v-5", "MLLLL", {5, 5}},
      {"M0 0 Q5 5 10 0 T20 0", "MCC", {20, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    Path p = ParsePath(c.d);
    EXPECT_EQ(Ops(p), c.ops);
    ExpectNear(p.cur, c.cur.x, c.cur.y, 1e-9);
  }
  // Close followed by a line starts the second sub-path at the first one's start.
  Path p = ParsePath("M0 0 L10 0 L10 10 Z L 20 20");
  ExpectNear(p.pts[3], 0, 0);
  // Half circle about (10, 0) through (10, -10); with sweep 0 through (10, 10).
  Path a = ParsePath("M0 0 A10 10 0 0 1 20 0");
  ExpectNear(a.pts[3], 10, -10, 1e-9);
  Path b = ParsePath("M0 0 A10 10 0 0 0 20 0");
  ExpectNear(b.pts[3], 10, 10, 1e-9);
  // Quarter circle: one cubic. Radii too small are scaled up to reach the end.
  EXPECT_EQ(Ops(ParsePath("M10 0 A10 10 0 0 1 0 10")), "MC");
  EXPECT_EQ(Ops(ParsePath("M0 0 A1 1 0 0 1 20 0")), "MCC");
  // Smooth curves: S without a previous C uses the current point as control 1.
  Path s = ParsePath("M0 0 S 10 10 20 0");
  ExpectNear(s.pts[1], 0, 0);
  Path s2 = ParsePath("M0 0 C 0 10 10 10 10 0 S 20 -10 20 0");
  ExpectNear(s2.pts[4], 10, -10);
}

TEST(PathData, BoundsAndFlatten) {
  auto [ok, bx] = Bounds(ParsePath("M0 0 C0 10 10 10 10 0"));
  ASSERT_TRUE(ok);
  EXPECT_NEAR(bx.h, 7.5, 1e-12);
  EXPECT_NEAR(bx.w, 10, 1e-12);
  EXPECT_FALSE(Bounds(ParsePath("M5 5")).first);

  Polys out;
  Flatten(ParsePath("M5 5 Z"), true, &out, kIdentity);
  ASSERT_EQ(out.Len(), 1);
  EXPECT_TRUE(out.closed[0]);
  EXPECT_EQ(out.pts.size(), 2u);
  EXPECT_EQ(out.pts[0], out.pts[1]);
  out.Reset();
  Flatten(ParsePath("M5 5"), true, &out, kIdentity);
  EXPECT_EQ(out.Len(), 0);

  EXPECT_EQ(Steps({0, 0}, {1, 0}, {2, 0}, {3, 0}), 1);
  EXPECT_EQ(Steps({0, 0}, {0, 0}, {100, 0}, {100, 0}), 28);  // second differences of 100
  EXPECT_EQ(Steps({0, 0}, {NAN, 0}, {1, 0}, {2, 0}), 1);
  EXPECT_EQ(Steps({0, 0}, {1e308, 1e308}, {-1e308, 0}, {2, 0}), 1);
  EXPECT_EQ(Steps({0, 0}, {1e12, 0}, {-1e12, 0}, {2, 0}), 1000);
}

TEST(Matrix, InvertAndStretch) {
  auto [inv, ok] = Invert(Matrix{0, 0, 0, 1, 0, 0});
  EXPECT_FALSE(ok);
  EXPECT_EQ(inv, kIdentity);
  auto [i2, ok2] = Invert(Matrix{2, 0, 0, 4, 10, 20});
  ASSERT_TRUE(ok2);
  ExpectNear(Apply(i2, 12, 24), 1, 1);
  EXPECT_NEAR(Stretch(Matrix{3, 0, 0, 2, 0, 0}), 3, 1e-12);
  EXPECT_FALSE(Invert(Matrix{NAN, 0, 0, 1, 0, 0}).second);
}

}  // namespace
}  // namespace navo::svg
