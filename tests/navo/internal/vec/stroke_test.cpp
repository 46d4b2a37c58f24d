#include "navo/internal/vec/stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "navo/internal/vec/outline.h"
#include "navo/internal/vec/rasterizer.h"

namespace navo::vec {
namespace {

Polys line(std::initializer_list<Point> pts, bool closed = false) {
  Polys p;
  p.Start();
  for (Point q : pts) p.Add(q);
  p.End(closed);
  return p;
}

double area(Polys::Poly p) {
  double s = 0;
  Point prev = p.pts.back();
  for (Point q : p.pts) {
    s += prev.x * q.y - prev.y * q.x;
    prev = q;
  }
  return s / 2;
}

struct Box2 {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
};
Box2 extent(const Polys& p) {
  Box2 b;
  for (Point q : p.pts) {
    b.x0 = std::min(b.x0, q.x), b.y0 = std::min(b.y0, q.y);
    b.x1 = std::max(b.x1, q.x), b.y1 = std::max(b.y1, q.y);
  }
  return b;
}

TEST(StrokerTest, Caps) {
  struct Case {
    const char* name;
    Cap cap;
    int polys;
    double x0, x1;
    double eps;  // round pieces put their inner vertices slightly outside the radius
  };
  const Case cases[] = {
      {"butt: one rectangle", Cap::kButt, 1, 0, 10, 1e-9},
      {"square: extends by the half width", Cap::kSquare, 3, -1, 11, 1e-9},
      {"round: two half discs", Cap::kRound, 3, -1, 11, 0.06},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polys out;
    Stroker s;
    s.Setup({.width = 2, .join = Join::kMiter, .cap = c.cap, .miter = 4, .tol = 0.1}, &out);
    s.Stroke(line({{0, 0}, {10, 0}}));
    EXPECT_EQ(out.Len(), c.polys);
    Box2 b = extent(out);
    EXPECT_NEAR(b.x0, c.x0, c.eps);
    EXPECT_NEAR(b.x1, c.x1, c.eps);
    EXPECT_NEAR(b.y0, -1, 1e-9);
    EXPECT_NEAR(b.y1, 1, 1e-9);
    for (int64_t i = 0; i < out.Len(); i++) EXPECT_GE(area(out.At(i)), 0);
  }
}

TEST(StrokerTest, Joins) {
  struct Case {
    const char* name;
    Join join;
    double miter;
    std::vector<Point> pts;
    size_t joinPoints;   // points of the join piece (the last polygon before the caps)
    int64_t pieces = 3;  // two rectangles and the join
  };
  const Case cases[] = {
      {"right angle, miter limit 1.5: mitred (1/cos 45° ≈ 1.414)",
       Join::kMiter,
       1.5,
       {{0, 0}, {10, 0}, {10, 10}},
       4},
      {"right angle, miter limit 1.4: bevelled", Join::kMiter, 1.4, {{0, 0}, {10, 0}, {10, 10}}, 3},
      {"bevel", Join::kBevel, 10, {{0, 0}, {10, 0}, {10, 10}}, 3},
      // The way back lies inside the way there and leaves it out: nothing of it is left.
      {"reversal never gets a miter tip", Join::kMiter, 1000, {{0, 0}, {10, 0}, {0, 0}}, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polys in;
    in.Start();
    for (Point p : c.pts) in.Add(p);
    in.End(false);
    Polys out;
    Stroker s;
    s.Setup({.width = 2, .join = c.join, .cap = Cap::kButt, .miter = c.miter, .tol = 0.1}, &out);
    s.Stroke(in);
    ASSERT_EQ(out.Len(), c.pieces);
    EXPECT_EQ(out.At(c.pieces - 1).pts.size(), c.joinPoints);
    EXPECT_GE(area(out.At(c.pieces - 1)), 0);
  }
  // Collinear points in the same direction: no join piece.
  Polys out;
  Stroker s;
  s.Setup({.width = 2, .join = Join::kRound, .cap = Cap::kButt}, &out);
  s.Stroke(line({{0, 0}, {5, 0}, {10, 0}}));
  EXPECT_EQ(out.Len(), 2);
  // A reversal with a round join is a half disc (the way back, inside the way there, is left out).
  out.Reset();
  s.Stroke(line({{0, 0}, {10, 0}, {0, 0}}));
  ASSERT_EQ(out.Len(), 2);
  // Four steps at hw 1 and tol 0.1: centre, start, three inner vertices, exact end.
  EXPECT_EQ(out.At(1).pts.size(), 6u);
  EXPECT_NEAR(area(out.At(1)), 3.14159265 / 2, 0.05);
  // It rounds the end, past the turning point, not back over the line.
  for (Point p : out.At(1).pts) EXPECT_GE(p.x, 10 - 1e-9);
  // A very thin stroke's round join falls back to a bevel.
  out.Reset();
  s.hw = 0.01;
  s.Stroke(line({{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_EQ(out.At(2).pts.size(), 3u);
}

// The coverage of a stroke with round joins and caps against the region it stands for: the points
// within half the width of the polyline, sampled 32 x 32 times a pixel. Filled together, the
// pieces must give that region's coverage at its edges too, where pieces that overlapped added up.
TEST(StrokerTest, CoverageIsTheUnions) {
  struct Case {
    const char* name;
    std::vector<Point> pts;
    bool closed;
    double width;
    int size;
    double worst = 0.03;           // the largest difference at a pixel
    std::vector<Point> more = {};  // a second, open polyline of the same stroke
  };
  std::vector<Point> zigzag, steep, circle, fan;
  for (int i = 0; i <= 20; i++) zigzag.push_back({2.0 + i, 12 + (i % 2 ? 0.1 : -0.1)});
  for (int i = 0; i <= 20; i++) steep.push_back({2.0 + i, 12 + (i % 2 ? 0.35 : -0.35)});
  for (int i = 0; i < 48; i++) {
    double a = 2 * std::numbers::pi * i / 48;
    circle.push_back({24 + 6 * std::cos(a), 24 + 6 * std::sin(a)});
  }
  for (int i = 0; i < 8; i++) fan.push_back({4 + 3 * i + 0.3, i % 2 ? 5.2 : 14.7});
  std::vector<Point> small, arc;
  for (int i = 0; i < 24; i++) {
    double a = 2 * std::numbers::pi * i / 24;
    small.push_back({12.3 + 1.5 * std::cos(a), 12.2 + 1.5 * std::sin(a)});
  }
  for (int i = 0; i <= 20; i++) {
    double a = std::numbers::pi * i / 20;
    arc.push_back({12.3 + 2 * std::cos(a), 10.2 + 2 * std::sin(a)});
  }
  // Paths that cross themselves: a figure eight, a loop in a line, a five-pointed star drawn as
  // one closed polyline, a cubic whose control points cross, a spiral whose turns overlap.
  std::vector<Point> eight, curl, star, cubic, spiral;
  for (int i = 0; i < 96; i++) {
    double t = 2 * std::numbers::pi * i / 96;
    eight.push_back({24.3 + 16 * std::sin(t), 24.2 + 9 * std::sin(2 * t)});
  }
  for (int i = 0; i <= 64; i++) {
    double t = -0.5 + 1.0 * i / 64, a = 2 * std::numbers::pi * (t + 0.5);
    curl.push_back({16.2 + 30 * t - 6 * std::sin(a), 20.3 - 6 * (1 - std::cos(a))});
  }
  for (int i = 0; i < 5; i++) {
    double a = -std::numbers::pi / 2 + 4 * std::numbers::pi * i / 5;
    star.push_back({24.1 + 17 * std::cos(a), 25.3 + 17 * std::sin(a)});
  }
  for (int i = 0; i <= 40; i++) {
    double t = i / 40.0, u = 1 - t;
    // Control points (4, 28), (40, -8), (4, -8), (40, 28).
    cubic.push_back({u * u * u * 4 + 3 * u * u * t * 40 + 3 * u * t * t * 4 + t * t * t * 40 + 0.3,
                     u * u * u * 28 - 3 * u * u * t * 8 - 3 * u * t * t * 8 + t * t * t * 28 + 0.2});
  }
  for (int i = 0; i <= 120; i++) {
    double a = 4 * std::numbers::pi * i / 120;
    spiral.push_back({24.2 + (5 + 0.4 * a) * std::cos(a), 24.1 + (5 + 0.4 * a) * std::sin(a)});
  }
  const Case cases[] = {
      {"figure eight", eight, true, 3, 48},
      {"a loop in a line", curl, false, 2.5, 32},
      {"five-pointed star, one closed polyline", star, true, 2, 48},
      {"cubic crossing itself", cubic, false, 3, 44},
      {"spiral whose turns overlap", spiral, false, 4, 48},
      {"two lines of one stroke crossing",
       {{3.3, 4.2}, {28.6, 27.1}},
       false,
       3,
       32,
       0.03,
       {{27.4, 3.1}, {4.2, 26.9}}},
      {"zigzag of 20 near-collinear segments", zigzag, false, 2, 24},
      {"zigzag of 20 segments turning by 70 degrees", steep, false, 2, 24},
      {"circle of radius 6 in 48 segments", circle, true, 4, 48},
      {"sharp zigzag", fan, false, 1.5, 32},
      {"circle of radius 1.5 under a stroke 4 wide", small, true, 4, 24},
      // Segments two or more apart overlap here.
      {"half circle of radius 2 in 20 segments under a stroke 5 wide", arc, false, 5, 24},
      // The way back leaves out the way there (without: +1.1 % ink, 0.35 at a pixel).
      {"reversal", {{4.3, 10.2}, {19.7, 10.2}, {4.3, 12.6}}, false, 2.5, 24},
  };
  for (const Case& c : cases)
    for (bool painter : {false, true}) {
      // The SVG stroker's pieces, or the painter's outline (vec::StrokeInto), both round.
      SCOPED_TRACE(std::string(c.name) + (painter ? ", painter" : ", svg"));
      Rasterizer r;
      r.Reset(c.size, c.size);
      if (painter) {
        FlatPath f;
        for (Point p : c.pts) f.pts.push_back({float(p.x), float(p.y)});
        f.EndPoly(0, c.closed);
        if (!c.more.empty()) {
          int32_t from = int32_t(f.pts.size());
          for (Point p : c.more) f.pts.push_back({float(p.x), float(p.y)});
          f.EndPoly(from, false);
        }
        std::vector<PointF> loop;
        StrokeInto(r, loop, f, float(c.width / 2), 0, 0);
      } else {
        Polys in;
        in.Start();
        for (Point p : c.pts) in.Add(p);
        in.End(c.closed);
        if (!c.more.empty()) {
          in.Start();
          for (Point p : c.more) in.Add(p);
          in.End(false);
        }
        Polys out;
        Stroker s;
        s.Setup({.width = c.width, .join = Join::kRound, .cap = Cap::kRound, .tol = 0.01}, &out);
        s.Stroke(in);
        r.AddPolys(out);
      }
      std::vector<uint8_t> mask(size_t(c.size) * size_t(c.size));
      r.Mask(mask.data(), c.size);
      // The segments of the polylines; a pixel is sampled against those that reach it.
      std::vector<std::pair<Point, Point>> segments, near;
      auto addSegments = [&](const std::vector<Point>& pts, bool closed) {
        size_t segs = closed ? pts.size() : pts.size() - 1;
        for (size_t j = 0; j < segs; j++) segments.push_back({pts[j], pts[(j + 1) % pts.size()]});
      };
      addSegments(c.pts, c.closed);
      if (!c.more.empty()) addSegments(c.more, false);
      auto distTo = [](const std::pair<Point, Point>& s, double x, double y) {
        auto [a, b] = s;
        double dx = b.x - a.x, dy = b.y - a.y;
        double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(x - a.x - t * dx, y - a.y - t * dy);
      };
      double ink = 0, want = 0, worst = 0;
      for (int y = 0; y < c.size; y++)
        for (int x = 0; x < c.size; x++) {
          near.clear();
          for (const auto& sg : segments)
            if (distTo(sg, x + 0.5, y + 0.5) <= c.width / 2 + 0.75) near.push_back(sg);
          int in = 0;
          for (int sy = 0; sy < 32 && !near.empty(); sy++)
            for (int sx = 0; sx < 32; sx++) {
              double px = x + (sx + 0.5) / 32, py = y + (sy + 0.5) / 32;
              bool inside = false;
              for (const auto& sg : near) inside = inside || distTo(sg, px, py) <= c.width / 2;
              in += inside;
            }
          double ref = in / 1024.0, got = mask[size_t(y) * size_t(c.size) + size_t(x)] / 255.0;
          ink += got, want += ref;
          worst = std::max(worst, std::abs(got - ref));
        }
      std::printf("%s, %s: ink %+.2f%%, worst %.3f\n", c.name, painter ? "painter" : "svg",
                  100 * (ink / want - 1), worst);
      // No more ink than the region (overlapping pieces gave 0.4 to 2 % more, and up to 0.21 at a
      // pixel; pieces crossing further along the path 0.1 to 0.4 % and up to 0.26 at a pixel);
      // the painter's round pieces lie inside the circle, a little less.
      EXPECT_LE(ink / want, 1.001);
      EXPECT_GE(ink / want, 0.99);
      EXPECT_LT(worst, c.worst);
    }
}

// The parts of a convex polygon outside another: their area is a's less the overlap, and none
// reaches into b (each part's centroid lies outside it), whichever way either polygon turns.
TEST(StrokerTest, ConvexDifferenceTilesWhatIsLeft) {
  struct Case {
    const char* name;
    std::vector<Point> a, b;
    double left;  // area of a outside b
    int parts;
  };
  auto square = [](double x, double y, double s) {
    return std::vector<Point>{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
  };
  auto reversed = [](std::vector<Point> p) { return std::reverse(p.begin(), p.end()), p; };
  auto ngon = [](int n, double cx, double cy, double r) {
    std::vector<Point> p;
    for (int i = 0; i < n; i++)
      p.push_back(
          {cx + r * std::cos(2 * std::numbers::pi * i / n), cy + r * std::sin(2 * std::numbers::pi * i / n)});
    return p;
  };
  const Case cases[] = {
      {"apart", square(0, 0, 2), square(5, 5, 2), 4, 1},
      {"sharing an edge", square(0, 0, 2), square(2, 0, 2), 4, 1},
      {"overlapping a corner", square(0, 0, 2), square(1, 1, 2), 3, 2},
      {"overlapping a corner, turned the other way", reversed(square(0, 0, 2)), square(1, 1, 2), 3, 2},
      {"b turned the other way", square(0, 0, 2), reversed(square(1, 1, 2)), 3, 2},
      {"inside b", square(1, 1, 1), square(0, 0, 4), 0, 0},
      {"around b", square(0, 0, 4), square(1, 1, 1), 15, 4},
      {"a triangle across a square", {{-1, 1}, {3, 0.5}, {3, 1.5}}, square(0, 0, 2), 1, 2},
      // Any number of points: a 24-gon of radius 4 around a unit square.
      {"a 24-gon around b", ngon(24, 5, 5, 4), square(4.5, 4.5, 1), 192 * std::sin(std::numbers::pi / 12) - 1,
       4},
      {"a 24-gon half in b",
       ngon(24, 5, 5, 4),
       {{5, -5}, {20, -5}, {20, 15}, {5, 15}},
       96 * std::sin(std::numbers::pi / 12),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct seen {
      double area = 0;
      std::vector<Point> centroids;
    } got;
    int parts = ConvexDifference(
        c.a, c.b,
        [](void* ctx, const Point* p, int n) {
          auto* g = static_cast<seen*>(ctx);
          double a = 0, cx = 0, cy = 0;
          for (int i = 0, j = n - 1; i < n; j = i++) {
            double cr = p[j].x * p[i].y - p[i].x * p[j].y;
            a += cr, cx += (p[j].x + p[i].x) * cr, cy += (p[j].y + p[i].y) * cr;
          }
          g->area += std::abs(a) / 2;
          g->centroids.push_back({cx / (3 * a), cy / (3 * a)});
        },
        &got);
    EXPECT_EQ(parts, c.parts);
    EXPECT_NEAR(got.area, c.left, 1e-9);
    // Every b here is an upright rectangle: inside it is inside its box.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (Point p : c.b)
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    for (Point p : got.centroids)
      EXPECT_FALSE(p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1) << p.x << "," << p.y;
  }
}

// Convex polygons overlap when they share area; sharing an edge or a corner is no overlap.
TEST(StrokerTest, ConvexOverlap) {
  auto square = [](double x, double y, double s) {
    return std::vector<Point>{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
  };
  struct Case {
    const char* name;
    std::vector<Point> a, b;
    bool overlap;
  };
  const Case cases[] = {
      {"apart", square(0, 0, 2), square(5, 5, 2), false},
      {"sharing an edge", square(0, 0, 2), square(2, 0, 2), false},
      {"sharing a corner", square(0, 0, 2), square(2, 2, 2), false},
      {"boxes overlap, shapes apart", {{0, 0}, {4, 0}, {0, 4}}, square(2.5, 2.5, 2), false},
      {"a sliver of 1e-6", square(0, 0, 2), square(2 - 1e-6, 0, 2), true},
      {"one inside the other", square(1, 1, 1), square(0, 0, 4), true},
      {"crossing bars", {{0, 1}, {4, 1}, {4, 2}, {0, 2}}, {{1, 0}, {2, 0}, {2, 4}, {1, 4}}, true},
      {"no area", {{0, 0}, {4, 4}, {2, 2}}, square(0, 0, 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvexOverlap(c.a, c.b), c.overlap);
    EXPECT_EQ(ConvexOverlap(c.b, c.a), c.overlap);
    std::vector<Point> ra(c.a.rbegin(), c.a.rend());
    EXPECT_EQ(ConvexOverlap(ra, c.b), c.overlap);
  }
}

// Pieces cut to tile their union: the areas add up to the union's, what overlaps nothing before
// it stays as it was, and a pile too large to cut is left alone.
TEST(StrokerTest, UnitePiecesTilesTheUnion) {
  auto add = [](Polys& p, std::vector<Point> q) {
    p.Start();
    for (Point v : q) p.Add(v);
    p.End(true);
  };
  auto square = [](double x, double y, double s) {
    return std::vector<Point>{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
  };
  Polys p;
  add(p, square(100, 100, 1));  // before from: never touched
  add(p, square(0, 0, 2));
  add(p, square(2, 0, 2));  // shares an edge with the first
  add(p, square(1, 1, 2));  // overlaps both by a unit square each... and a quarter of one
  add(p, square(10, 10, 1));
  add(p, square(0.5, 0.5, 1));  // inside the first: nothing left
  UnitePieces(p, 1, 1 << 20);
  double total = 0;
  for (int64_t i = 1; i < p.Len(); i++) total += area(p.At(i));
  // 4 + 4 + (4 - 1 - 1) + 1 + 0.
  EXPECT_NEAR(total, 11, 1e-9);
  ASSERT_GE(p.Len(), 5);
  EXPECT_EQ(std::vector<Point>(p.At(0).pts.begin(), p.At(0).pts.end()), square(100, 100, 1));
  EXPECT_EQ(std::vector<Point>(p.At(1).pts.begin(), p.At(1).pts.end()), square(0, 0, 2));
  EXPECT_EQ(std::vector<Point>(p.At(2).pts.begin(), p.At(2).pts.end()), square(2, 0, 2));
  EXPECT_EQ(std::vector<Point>(p.At(p.Len() - 1).pts.begin(), p.At(p.Len() - 1).pts.end()),
            square(10, 10, 1));
  // No two pieces share area now.
  for (int64_t i = 1; i < p.Len(); i++)
    for (int64_t j = i + 1; j < p.Len(); j++)
      EXPECT_FALSE(ConvexOverlap(p.At(i).pts, p.At(j).pts)) << i << " " << j;

  // A pile of 4000 pieces over each other: cutting would cost millions of pairs, so it is left.
  Polys pile;
  for (int i = 0; i < 4000; i++) add(pile, square(i * 1e-4, 0, 1));
  UnitePieces(pile, 0, 1 << 20);
  EXPECT_EQ(pile.Len(), 4000);
  // A small budget stops the cutting: what is not cut stays whole (more ink, never less).
  Polys few;
  for (int i = 0; i < 8; i++) add(few, square(i * 0.5, 0, 1));
  UnitePieces(few, 0, 0);
  EXPECT_EQ(few.Len(), 8);
}

// Whatever the stroker skips as needing no cut must hold no overlap: cutting its output again
// removes no area. Random polylines, open and closed, gentle and sharp, apart and crossing.
TEST(StrokerTest, OutlinesLeaveNothingToCut) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 900; round++) {
    Polys in;
    int polys = 1 + int(rng() % 3);
    for (int k = 0; k < polys; k++) {
      in.Start();
      int n = 2 + int(rng() % 12);
      double x = 40 * unit(rng), y = 40 * unit(rng), a = 6.3 * unit(rng);
      const double bends[] = {0.05, 0.4, 1.5};  // gentle curves, tight ones, sharp turns
      double bend = bends[round % 3];
      for (int i = 0; i < n; i++) {
        in.Add(x, y);
        double step = 0.3 + 4 * unit(rng);
        a += bend * (unit(rng) - 0.5);
        x += step * std::cos(a), y += step * std::sin(a);
      }
      in.End(round % 4 == 0);
    }
    for (Join join : {Join::kMiter, Join::kRound, Join::kBevel}) {
      SCOPED_TRACE("round " + std::to_string(round) + " join " + std::to_string(int(join)));
      Polys out;
      Stroker s;
      s.Setup({.width = 0.5 + 4 * unit(rng), .join = join, .cap = Cap(rng() % 3), .miter = 4, .tol = 0.05},
              &out);
      s.Stroke(in);
      auto total = [](const Polys& p) {
        double a = 0;
        for (int64_t i = 0; i < p.Len(); i++) a += area(p.At(i));
        return a;
      };
      double before = total(out);
      UnitePieces(out, 0, int64_t(1) << 30);
      // Rounding leaves slivers (thinner than 1e-3) for a second pass to trim, at most 5.2e-5 of
      // the area here; an overlap left uncut is larger.
      EXPECT_NEAR(total(out), before, 1e-4 * before);
    }
  }
}

TEST(StrokerTest, ClosedSquareEitherDirection) {
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    Polys in = reverse ? line({{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true)
                       : line({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    Polys out;
    Stroker s;
    s.Setup({.width = 2, .join = Join::kMiter, .cap = Cap::kButt}, &out);
    s.Stroke(in);
    ASSERT_EQ(out.Len(), 8);
    for (int64_t i = 0; i < out.Len(); i++) EXPECT_GE(area(out.At(i)), 0) << i;
    Box2 b = extent(out);
    EXPECT_NEAR(b.x0, -1, 1e-9);
    EXPECT_NEAR(b.x1, 11, 1e-9);
  }
}

TEST(StrokerTest, DotsAndWedges) {
  struct Case {
    const char* name;
    Cap cap;
    double hw;
    bool dot;
    size_t points;
  };
  const Case cases[] = {
      // hw 10, tol 0.1: a round cap has 12 steps (c, s, 11 inner, end = 14 points); a dot 23 vertices.
      {"round cap, hw 10", Cap::kRound, 10, false, 14},
      {"round dot, hw 10", Cap::kRound, 10, true, 23},
      {"round dot, hw 1: 7 steps needed, 8 taken", Cap::kRound, 1, true, 8},
      {"square dot", Cap::kSquare, 1, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polys out;
    Stroker s;
    s.Setup({.width = 2 * c.hw, .join = Join::kRound, .cap = c.cap, .miter = 4, .tol = 0.1}, &out);
    if (c.dot)
      s.Dot(0, 0);
    else
      s.CapAt({0, 0}, {-5, 0});
    ASSERT_EQ(out.Len(), 1);
    EXPECT_EQ(out.At(0).pts.size(), c.points);
  }
  // The dot's vertices lie on the radius ≈ 10.0625 that keeps the disc's area.
  Polys out;
  Stroker s;
  s.Setup({.width = 20, .cap = Cap::kRound, .tol = 0.1}, &out);
  s.Dot(0, 0);
  EXPECT_NEAR(std::hypot(out.pts[3].x, out.pts[3].y), 10.0625, 0.001);
  EXPECT_NEAR(area(out.At(0)), 3.14159265 * 100, 1e-6 * 314);
  // Butt caps draw nothing for a dot; a one-point sub-path is a dot.
  Polys none;
  s.Setup({.width = 2, .cap = Cap::kButt}, &none);
  s.Stroke(line({{3, 3}, {3, 3}}, true));
  EXPECT_EQ(none.Len(), 0);
  // Absurd widths and tolerances keep the piece count bounded.
  Polys big;
  s.Setup({.width = 1e300, .cap = Cap::kRound, .tol = 1e-300}, &big);
  s.Dot(0, 0);
  EXPECT_LE(big.pts.size(), 257u);
  Polys nan;
  s.Setup({.width = std::nan(""), .cap = Cap::kRound, .tol = 0.1}, &nan);
  s.Dot(0, 0);
  EXPECT_LE(nan.pts.size(), 257u);
}

TEST(StrokerTest, OutputIsBounded) {
  Polys in;
  in.Start();
  for (int i = 0; i < 600000; i++) in.Add(i % 2 ? 0.0 : 10.0, double(i));
  in.End(false);
  Polys out;
  Stroker s;
  s.Setup({.width = 2, .join = Join::kRound, .cap = Cap::kRound, .tol = 0.01}, &out);
  s.Stroke(in);
  EXPECT_LE(int64_t(out.pts.size()), Stroker::kMaxPoints + 257);
  EXPECT_GE(int64_t(out.pts.size()), Stroker::kMaxPoints);
}

// Each dash as [start, end] along the x axis.
std::vector<std::pair<double, double>> spans(const Polys& p) {
  std::vector<std::pair<double, double>> out;
  for (int64_t i = 0; i < p.Len(); i++) out.push_back({p.At(i).pts.front().x, p.At(i).pts.back().x});
  return out;
}

TEST(DashTest, Table) {
  using S = std::vector<std::pair<double, double>>;
  struct Case {
    const char* name;
    std::vector<double> dashes;
    double offset;
    double length;
    S want;
  };
  const Case cases[] = {
      {"5, 5 on 20", {5, 5}, 0, 20, S{{0, 5}, {10, 15}}},
      {"offset 3", {5, 5}, 3, 20, S{{0, 2}, {7, 12}, {17, 20}}},
      {"offset -3", {5, 5}, -3, 20, S{{3, 8}, {13, 18}}},
      {"offset 13 is offset 3", {5, 5}, 13, 20, S{{0, 2}, {7, 12}, {17, 20}}},
      {"0, 10 gives dots at 0, 10, 20 and none at 30", {0, 10}, 0, 30, S{{0, 0}, {10, 10}, {20, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polys out;
    Dash(line({{0, 0}, {c.length, 0}}), c.dashes, out, kDashLimit, c.offset);
    S got = spans(out);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_NEAR(got[i].first, c.want[i].first, 1e-9) << i;
      EXPECT_NEAR(got[i].second, c.want[i].second, 1e-9) << i;
    }
  }
}

TEST(DashTest, LimitAndStrokedDots) {
  Polys out;
  std::vector<double> tiny = {0, 1e-6};
  Dash(line({{0, 0}, {1e6, 0}}), tiny, out, 1000, 0);
  EXPECT_EQ(out.Len(), 1000);
  // Zero-length dashes become dots under round caps and nothing under butt caps.
  Polys dashes;
  std::vector<double> dots = {0, 10};
  Dash(line({{0, 0}, {30, 0}}), dots, dashes, kDashLimit, 0);
  Polys round, butt;
  Stroker s;
  s.Setup({.width = 2, .cap = Cap::kRound}, &round);
  s.Stroke(dashes);
  EXPECT_EQ(round.Len(), 3);
  s.Setup({.width = 2, .cap = Cap::kButt}, &butt);
  s.Stroke(dashes);
  EXPECT_EQ(butt.Len(), 0);
  // Dashes restart at every sub-path and run through the closing segment.
  Polys sq = line({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  Polys d;
  std::vector<double> long_ = {35, 10};
  Dash(sq, long_, d, kDashLimit, 0);
  ASSERT_EQ(d.Len(), 1);
  EXPECT_EQ(d.At(0).pts.back(), (Point{0, 5}));
}

}  // namespace
}  // namespace navo::vec
