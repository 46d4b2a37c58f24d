#include <gtest/gtest.h>

#include <cmath>

#include "navo/internal/svg/internal.h"

namespace navo::svg {
namespace {

// The first and one-past-last point index of polygon i.
std::pair<size_t, size_t> Range(const Polys& p, int64_t i) {
  Polys::Poly poly = p.At(i);
  size_t a = size_t(poly.pts.data() - p.pts.data());
  return {a, a + poly.pts.size()};
}

Polys Line(std::initializer_list<Point> pts, bool closed = false) {
  Polys p;
  p.Start();
  for (Point q : pts) p.Add(q);
  p.End(closed);
  return p;
}

struct Outline {
  Polys out;
  Stroker s;
  Outline(double width, uint8_t cap, uint8_t join, double miter = 4, double tol = 0.1) {
    s.hw = width / 2;
    s.cap = vec::Cap(cap);
    s.join = vec::Join(join);
    s.miter = miter;
    s.tol = tol;
    s.out = &out;
  }
  std::pair<Point, Point> Bounds() const {
    Point lo{1e9, 1e9}, hi{-1e9, -1e9};
    for (Point p : out.pts) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return {lo, hi};
  }
  double Area(int64_t i) const {
    auto [a, b] = Range(out, i);
    double sum = 0;
    Point prev = out.pts[b - 1];
    for (size_t k = a; k < b; k++) {
      sum += prev.x * out.pts[k].y - prev.y * out.pts[k].x;
      prev = out.pts[k];
    }
    return sum;
  }
};

TEST(Stroker, CapsAndSegments) {
  Outline butt(2, 0, 0);
  butt.s.Stroke(Line({{0, 0}, {10, 0}}));
  EXPECT_EQ(butt.out.Len(), 1);
  auto [lo, hi] = butt.Bounds();
  EXPECT_EQ(lo.y, -1);
  EXPECT_EQ(hi.y, 1);
  EXPECT_EQ(lo.x, 0);
  Outline square(2, 2, 0);
  square.s.Stroke(Line({{0, 0}, {10, 0}}));
  EXPECT_EQ(square.Bounds().first.x, -1);
  EXPECT_EQ(square.Bounds().second.x, 11);
  Outline round(2, 1, 0);
  round.s.Stroke(Line({{0, 0}, {10, 0}}));
  EXPECT_EQ(round.out.Len(), 3);  // rectangle and two half discs
}

TEST(Stroker, JoinsAndOrientation) {
  for (bool reverse : {false, true}) {
    Outline r(2, 0, 0);
    Polys sq = reverse ? Line({{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true)
                       : Line({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    r.s.Stroke(sq);
    EXPECT_EQ(r.out.Len(), 8);
    for (int64_t i = 0; i < r.out.Len(); i++) EXPECT_GE(r.Area(i), 0) << i;
  }
  // Right angle: mitred under limit 1.5 (1/cos 45 is about 1.414), bevelled under 1.4.
  Outline m15(2, 0, 0, 1.5);
  m15.s.JoinAt({0, 0}, {10, 0}, {10, 10});
  EXPECT_EQ(m15.out.pts.size(), 4u);
  Outline m14(2, 0, 0, 1.4);
  m14.s.JoinAt({0, 0}, {10, 0}, {10, 10});
  EXPECT_EQ(m14.out.pts.size(), 3u);
  // Straight continuation: no piece; a reversal: a piece but never a miter tip.
  Outline st(2, 0, 0);
  st.s.JoinAt({0, 0}, {5, 0}, {10, 0});
  EXPECT_EQ(st.out.Len(), 0);
  Outline rev(2, 0, 0, 100);
  rev.s.JoinAt({0, 0}, {5, 0}, {0, 0});
  EXPECT_EQ(rev.out.pts.size(), 3u);
  // A thin round join falls back to a bevel.
  Outline thin(0.01, 0, 1);
  thin.s.JoinAt({0, 0}, {10, 0}, {10, 10});
  EXPECT_EQ(thin.out.pts.size(), 3u);
}

TEST(Stroker, WedgesAndDots) {
  Outline cap(20, 1, 0);
  cap.s.CapAt({0, 0}, {-5, 0});
  // 12 steps: centre, start, 11 inner points and the exact end.
  EXPECT_EQ(cap.out.pts.size(), 14u);
  Outline dot(20, 1, 0);
  dot.s.Dot(0, 0);
  ASSERT_EQ(dot.out.pts.size(), 23u);
  EXPECT_NEAR(std::hypot(dot.out.pts[1].x, dot.out.pts[1].y), 10.0625, 1e-3);
  Outline small(2, 1, 0);
  small.s.Dot(0, 0);
  EXPECT_EQ(small.out.pts.size(), 8u);
  Outline sq(2, 2, 0);
  sq.s.Stroke(Line({{3, 3}, {3, 3}}));
  EXPECT_EQ(sq.out.pts.size(), 4u);
  Outline butt(2, 0, 0);
  butt.s.Stroke(Line({{3, 3}, {3, 3}}));
  EXPECT_EQ(butt.out.Len(), 0);
}

std::vector<std::pair<double, double>> Dashes(std::vector<double> pattern, double offset, double len) {
  Polys out;
  Dash(Line({{0, 0}, {len, 0}}), pattern, &out, 65536, offset);
  std::vector<std::pair<double, double>> d;
  for (int64_t i = 0; i < out.Len(); i++) {
    auto [a, b] = Range(out, i);
    d.push_back({out.pts[a].x, out.pts[b - 1].x});
  }
  return d;
}

TEST(Dasher, Offsets) {
  using V = std::vector<std::pair<double, double>>;
  EXPECT_EQ(Dashes({5, 5}, 0, 20), (V{{0, 5}, {10, 15}}));
  EXPECT_EQ(Dashes({5, 5}, 3, 20), (V{{0, 2}, {7, 12}, {17, 20}}));
  EXPECT_EQ(Dashes({5, 5}, -3, 20), (V{{3, 8}, {13, 18}}));
  EXPECT_EQ(Dashes({0, 10}, 0, 30), (V{{0, 0}, {10, 10}, {20, 20}}));
  // The limit bounds the number of dashes.
  Polys out;
  Dash(Line({{0, 0}, {1e6, 0}}), {0.001, 0.001}, &out, 100, 0);
  EXPECT_EQ(out.Len(), 100);
}

TEST(Stroker, OutputIsCapped) {
  Polys many;
  for (int i = 0; i < 700000; i++) {
    many.Start();
    many.Add({double(i), 0});
    many.Add({double(i), 1});
    many.End(false);
  }
  Outline r(1, 2, 0);
  r.s.Stroke(many);
  EXPECT_LE(r.out.pts.size(), kMaxOutlinePoints + 300);
}

}  // namespace
}  // namespace navo::svg
