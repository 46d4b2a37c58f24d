#include "navo/internal/vec/outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace navo::vec {
namespace {

FlatPath flat(std::initializer_list<std::pair<std::vector<PointF>, bool>> polys) {
  FlatPath f;
  for (auto& [pts, closed] : polys) {
    int32_t from = int32_t(f.pts.size());
    f.pts.insert(f.pts.end(), pts.begin(), pts.end());
    f.EndPoly(from, closed);
  }
  return f;
}

std::vector<uint8_t> stroke(const FlatPath& f, float hw, int w, int h, float x0, float y0) {
  Rasterizer r;
  r.Reset(w, h);
  std::vector<PointF> loop;
  StrokeInto(r, loop, f, hw, x0, y0);
  std::vector<uint8_t> out(size_t(w * h));
  r.Mask(out.data(), w);
  return out;
}

TEST(FlatPathTest, CurveSteps) {
  struct Case {
    const char* name;
    PointF p0, p1, p2, p3;
    int want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"L = 100 gives 20", {0, 0}, {50, 0}, {50, 50}, {50, 50}, 20},
      {"shorter than 2.25 gets 2", {0, 0}, {1, 0}, {1, 1}, {1, 1}, 2},
      {"1024 or more gets 64", {0, 0}, {1024, 0}, {1024, 0}, {1024, 0}, 64},
      {"NaN gets 2", {0, 0}, {nan, 0}, {0, 0}, {0, 0}, 2},
      {"infinite gets 64", {0, 0}, {inf, 0}, {0, 0}, {0, 0}, 64},
      {"huge gets 64", {0, 0}, {3e38f, 0}, {-3e38f, 0}, {0, 0}, 64},
  };
  for (const Case& c : cases) EXPECT_EQ(CurveSteps(c.p0, c.p1, c.p2, c.p3), c.want) << c.name;
}

TEST(FlatPathTest, Trim) {
  struct Case {
    const char* name;
    FlatPath f;
    float from, to;
    std::vector<std::vector<PointF>> want;
    float kept;
  };
  const std::vector<Case> cases = {
      {"0.25 to 0.75 of a 100-pixel line", flat({{{{0, 0}, {100, 0}}, false}}), 0.25f, 0.75f,
       {{{25, 0}, {75, 0}}}, 50},
      {"0.8 to 0.2 keeps nothing", flat({{{{0, 0}, {100, 0}}, false}}), 0.8f, 0.2f, {}, 0},
      {"0 to 1 on a closed square: five points, back to the first corner",
       flat({{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true}}), 0, 1,
       {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}, 40},
      {"a range across two polygons gives one polygon each",
       flat({{{{0, 0}, {10, 0}}, false}, {{{0, 5}, {10, 5}}, false}}), 0.25f, 0.75f,
       {{{5, 0}, {10, 0}}, {{0, 5}, {5, 5}}}, 10},
      {"a zero-length segment does not break a run",
       flat({{{{0, 0}, {5, 0}, {5, 0}, {10, 0}}, false}}), 0.1f, 0.9f, {{{1, 0}, {5, 0}, {9, 0}}}, 8},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.f.Trim(c.from, c.to);
    EXPECT_TRUE(c.f.trimmed);
    EXPECT_FLOAT_EQ(c.f.kept, c.kept);
    ASSERT_EQ(c.f.Polys(), int(c.want.size()));
    for (int i = 0; i < c.f.Polys(); i++) {
      FlatPath::Poly p = c.f.At(i);
      EXPECT_FALSE(p.closed);
      ASSERT_EQ(p.pts.size(), c.want[size_t(i)].size());
      for (size_t j = 0; j < p.pts.size(); j++) {
        EXPECT_NEAR(p.pts[j].x, c.want[size_t(i)][j].x, 1e-4);
        EXPECT_NEAR(p.pts[j].y, c.want[size_t(i)][j].y, 1e-4);
      }
    }
  }
}

TEST(FlatPathTest, TrimKeepsAFlattenedCurveInOnePiece) {
  // A circle of many short chords trimmed to its middle half stays one polyline: rounding in the
  // running length must not break the run at a chord's end.
  for (float radius : {7.3f, 40.0f, 333.3f}) {
    SCOPED_TRACE(radius);
    FlatPath f;
    for (int i = 0; i < 64; i++) {
      double a = 2 * std::numbers::pi * i / 64;
      f.pts.push_back({float(165 + radius * std::cos(a)), float(85 + radius * std::sin(a))});
    }
    f.EndPoly(0, true);
    f.Trim(0.25f, 0.75f);
    ASSERT_EQ(f.Polys(), 1);
    // 32 chords, give or take a sliver where the rounded quarter length falls beside a vertex.
    FlatPath::Poly p = f.At(0);
    EXPECT_GE(p.pts.size(), 33u);
    EXPECT_LE(p.pts.size(), 35u);
    EXPECT_NEAR(p.pts.front().x, 165, radius * 1e-4);
    EXPECT_NEAR(p.pts.front().y, 85 + radius, radius * 1e-4);
    EXPECT_NEAR(p.pts.back().x, 165, radius * 1e-4);
    EXPECT_NEAR(p.pts.back().y, 85 - radius, radius * 1e-4);
  }
}

TEST(FlatPathTest, CapFade) {
  FlatPath f = flat({{{{0, 0}, {100, 0}}, false}});
  EXPECT_EQ(f.CapFade(4), 1);
  f.Trim(0.5f, 0.51f);
  EXPECT_NEAR(f.kept, 1, 1e-4);
  EXPECT_NEAR(f.CapFade(4), 0.25f, 1e-4);
  EXPECT_EQ(f.CapFade(0), 1);
  EXPECT_EQ(f.CapFade(std::numeric_limits<float>::quiet_NaN()), 1);
}

TEST(OutlineTest, JoinSegments) {
  // A right angle at r = 10: ceil((π/2) / (2·acos(0.998))) = 13.
  EXPECT_EQ(JoinSegments(std::numbers::pi / 2, 10), 13);
  // r ≤ 0.01: one segment per join.
  EXPECT_EQ(JoinSegments(std::numbers::pi, 0.01), 1);
  EXPECT_EQ(JoinSegments(std::numbers::pi, 0.001), 1);
  // Absurd radii stay bounded and defined.
  EXPECT_GE(JoinSegments(std::numbers::pi, 1e30), 1);
  EXPECT_LE(JoinSegments(std::numbers::pi, 1e30), 4096);
  EXPECT_EQ(JoinSegments(std::numbers::pi, std::nan("")), 1);
  EXPECT_EQ(JoinSegments(std::nan(""), 2), 1);
}

TEST(OutlineTest, Capsule) {
  // (0, 0) to (10, 0) with r = 1, mask origin (−2, −2): a 10 × 2 band with a half disc at each end.
  FlatPath f = flat({{{{0, 0}, {10, 0}}, false}});
  std::vector<uint8_t> m = stroke(f, 1, 16, 4, -2, -2);
  auto at = [&](int x, int y) { return int(m[size_t(y * 16 + x)]); };
  EXPECT_EQ(at(5, 1), 255);   // band, above the line
  EXPECT_EQ(at(5, 2), 255);   // band, below it
  EXPECT_EQ(at(5, 0), 0);
  EXPECT_EQ(at(5, 3), 0);
  EXPECT_GT(at(1, 1), 100);  // the left cap's bulge
  EXPECT_LT(at(1, 1), 255);
  EXPECT_GT(at(12, 2), 100);  // the right cap
  double area = 0;
  for (uint8_t v : m) area += v / 255.0;
  // Each cap is a half circle of JoinSegments(π, 1) = 8 chords.
  EXPECT_EQ(JoinSegments(std::numbers::pi, 1), 8);
  EXPECT_NEAR(area, 20 + 2 * 8 * 0.5 * std::sin(std::numbers::pi / 8), 0.01);
}

TEST(OutlineTest, ClosedSquareBand) {
  // Side 10 with r = 1: a band 2 wide, inner corners sharp, outer corners rounded.
  FlatPath f = flat({{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true}});
  std::vector<uint8_t> m = stroke(f, 1, 14, 14, -2, -2);
  auto at = [&](int x, int y) { return int(m[size_t((y + 2) * 14 + x + 2)]); };
  EXPECT_EQ(at(5, -1), 255);
  EXPECT_EQ(at(5, 0), 255);
  EXPECT_EQ(at(5, 1), 0);
  EXPECT_EQ(at(5, 5), 0);      // the hole
  EXPECT_EQ(at(0, 0), 255);    // the inner corner region
  EXPECT_LT(at(-1, -1), 255);  // the outer corner is rounded
  double area = 0;
  for (uint8_t v : m) area += v / 255.0;
  // Four outer quarter turns of 4 chords each.
  EXPECT_NEAR(area, 12 * 12 - 8 * 8 - 4 + 4 * 4 * 0.5 * std::sin(std::numbers::pi / 8), 0.01);
}

TEST(OutlineTest, Degenerates) {
  // A closed polygon whose points all coincide is a disc; duplicates change nothing.
  FlatPath dot = flat({{{{5, 5}, {5, 5}, {5, 5}}, true}});
  std::vector<uint8_t> m = stroke(dot, 3, 10, 10, 0, 0);
  double area = 0;
  for (uint8_t v : m) area += v / 255.0;
  // Four cubics of radius 3, three pieces each: the inscribed 12-gon.
  EXPECT_NEAR(area, 6 * 9 * std::sin(std::numbers::pi / 6), 0.05);
  FlatPath plain = flat({{{{1, 1}, {8, 1}, {8, 8}}, false}});
  FlatPath dup = flat({{{{1, 1}, {1, 1}, {8, 1}, {8, 1}, {8, 8}}, false}});
  EXPECT_EQ(stroke(plain, 1, 12, 12, -1, -1), stroke(dup, 1, 12, 12, -1, -1));
  // Doubling straight back: a semicircle at the turn (the mask reaches 1 past the turn point).
  FlatPath back = flat({{{{2, 3}, {8, 3}, {4, 3}}, false}});
  m = stroke(back, 1, 12, 6, 0, 0);
  EXPECT_GT(int(m[size_t(3 * 12 + 8)]), 100);
  EXPECT_EQ(int(m[size_t(3 * 12 + 9)]), 0);
}

double segDist(PointF p, PointF a, PointF b) {
  double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

TEST(OutlineTest, NoHolesWhereSegmentsAreShorterThanTheWidth) {
  // Pixels well inside the stroke are fully covered and pixels well outside are empty, whatever
  // the segment lengths: a short tail turning sharply back at the end (as a trim leaves after
  // snapping), zigzags of segments shorter than the width, a doubled-back line, a tiny closed loop.
  struct Case {
    const char* name;
    std::vector<PointF> pts;
    bool closed;
    float hw;
  };
  const std::vector<Case> cases = {
      {"short tail turning back", {{4, 20}, {30, 20}, {30.25f, 19.75f}}, false, 3},
      {"short tail, inner side", {{4, 20}, {30, 20}, {29.75f, 20.25f}}, false, 3},
      {"short tail at a right angle", {{4, 20}, {30, 20}, {30, 20.5f}}, false, 4},
      {"zigzag shorter than the width", {{5, 20}, {6, 18}, {7, 22}, {8, 18}, {9, 22}, {20, 20}}, false, 3},
      {"doubled back", {{5, 20}, {30, 20}, {10, 20.25f}}, false, 2.5f},
      {"tiny closed triangle", {{15, 15}, {16, 15}, {15.5f, 16}}, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlatPath f;
    f.pts = c.pts;
    f.EndPoly(0, c.closed);
    std::vector<uint8_t> m = stroke(f, c.hw, 40, 40, 0, 0);
    size_t n = c.pts.size();
    for (int y = 0; y < 40; y++) {
      for (int x = 0; x < 40; x++) {
        PointF px{x + 0.5f, y + 0.5f};
        double d = 1e9;
        for (size_t j = 0; j + 1 < n + (c.closed ? 1 : 0); j++) d = std::min(d, segDist(px, c.pts[j], c.pts[(j + 1) % n]));
        int v = m[size_t(y * 40 + x)];
        if (d < c.hw - 0.75) {
          EXPECT_EQ(v, 255) << x << "," << y;
        }
        if (d > c.hw + 0.75) {
          EXPECT_EQ(v, 0) << x << "," << y;
        }
      }
    }
  }
}

TEST(OutlineTest, PiecesOfOnePathNeverCancel) {
  // A dot (a polygon of one repeated point), a crossing line and a closed loop drawn over each
  // other in one path: every piece turns the same way, so overlaps stay covered.
  FlatPath f = flat({{{{4, 20}, {36, 20}}, false},
                     {{{9, 20}, {9, 20}}, true},
                     {{{20, 4}, {20, 36}}, false},
                     {{{14, 14}, {26, 14}, {26, 26}, {14, 26}}, true}});
  std::vector<uint8_t> m = stroke(f, 3, 40, 40, 0, 0);
  for (int d = -2; d <= 1; d++) {
    EXPECT_EQ(int(m[size_t((20 + d) * 40 + 20)]), 255) << d;
    EXPECT_EQ(int(m[size_t(20 * 40 + 9 + d)]), 255) << d;
    EXPECT_EQ(int(m[size_t((20 + d) * 40 + 9)]), 255) << d;
    EXPECT_EQ(int(m[size_t((14 + d) * 40 + 20)]), 255) << d;
  }
}

}  // namespace
}  // namespace navo::vec
