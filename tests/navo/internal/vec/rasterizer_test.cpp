#include "navo/internal/vec/rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace navo::vec {
namespace {

struct Pt {
  float x, y;
};

std::vector<uint8_t> mask(Rasterizer& r, bool evenOdd = false) {
  std::vector<uint8_t> out(size_t(r.Width()) * size_t(r.Height()), 7);
  if (evenOdd)
    r.MaskEvenOdd(out.data(), r.Width());
  else
    r.Mask(out.data(), r.Width());
  return out;
}

void polygon(Rasterizer& r, std::span<const Pt> pts) {
  bool first = true;
  for (Pt p : pts) {
    if (first)
      r.MoveTo(p.x, p.y);
    else
      r.LineTo(p.x, p.y);
    first = false;
  }
  r.ClosePath();
}

void polygon(Rasterizer& r, std::initializer_list<Pt> pts) { polygon(r, std::span<const Pt>(pts.begin(), pts.size())); }

void square(Rasterizer& r, float x0, float y0, float x1, float y1, bool clockwise = true) {
  if (clockwise)
    polygon(r, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  else
    polygon(r, {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

uint8_t at(const std::vector<uint8_t>& m, int w, int x, int y) { return m[size_t(y * w + x)]; }

// Each case draws into a 10 × 10 area and names pixels with their expected bytes.
struct Case {
  std::string name;
  std::function<void(Rasterizer&)> draw;
  bool evenOdd;
  std::vector<std::tuple<int, int, int>> expect;  // x, y, byte
};

TEST(RasterizerTest, Table) {
  const std::vector<Case> cases = {
      {"square whole pixels: inside 255, outside 0",
       [](Rasterizer& r) { square(r, 2, 2, 8, 8); },
       false,
       {{2, 2, 255}, {7, 7, 255}, {5, 5, 255}, {1, 5, 0}, {8, 5, 0}, {5, 1, 0}, {5, 8, 0}}},
      {"square half a pixel right: edge columns 128",
       [](Rasterizer& r) { square(r, 2.5f, 2, 8.5f, 8); },
       false,
       {{2, 5, 128}, {8, 5, 128}, {3, 5, 255}, {7, 5, 255}, {1, 5, 0}, {9, 5, 0}}},
      {"counter-clockwise square fills alike",
       [](Rasterizer& r) { square(r, 2, 2, 8, 8, false); },
       false,
       {{2, 2, 255}, {7, 7, 255}, {1, 1, 0}, {8, 8, 0}}},
      {"two overlapping squares, same direction, non-zero",
       [](Rasterizer& r) {
         square(r, 1, 1, 6, 6);
         square(r, 4, 4, 9, 9);
       },
       false,
       {{5, 5, 255}, {2, 2, 255}, {8, 8, 255}, {8, 2, 0}}},
      {"two overlapping squares, same direction, even-odd",
       [](Rasterizer& r) {
         square(r, 1, 1, 6, 6);
         square(r, 4, 4, 9, 9);
       },
       true,
       {{5, 5, 0}, {4, 4, 0}, {2, 2, 255}, {8, 8, 255}}},
      {"opposite directions cancel under non-zero",
       [](Rasterizer& r) {
         square(r, 1, 1, 9, 9);
         square(r, 3, 3, 7, 7, false);
       },
       false,
       {{1, 1, 255}, {5, 5, 0}, {2, 5, 255}}},
      {"winding two stays full under non-zero",
       [](Rasterizer& r) {
         square(r, 1, 1, 9, 9);
         square(r, 1, 1, 9, 9);
       },
       false,
       {{5, 5, 255}}},
      {"winding three is odd under even-odd",
       [](Rasterizer& r) {
         for (int i = 0; i < 3; i++) square(r, 1, 1, 9, 9);
       },
       true,
       {{5, 5, 255}}},
      {"half-covered pixel under even-odd at winding 1.5 reads as half",
       [](Rasterizer& r) {
         square(r, 0, 0, 10, 10);
         square(r, 4.5f, 0, 10, 10);
       },
       true,
       {{4, 5, 128}, {2, 5, 255}, {6, 5, 0}}},
      {"left of the area: column 0 fully covered",
       [](Rasterizer& r) { square(r, -20, 2, 3, 8); },
       false,
       {{0, 5, 255}, {2, 5, 255}, {3, 5, 0}}},
      {"left of the area with a slanted edge outside: still exact",
       [](Rasterizer& r) { polygon(r, {{-30, 2}, {3, 2}, {3, 8}, {-5, 8}}); },
       false,
       {{0, 5, 255}, {1, 5, 255}, {2, 5, 255}, {3, 5, 0}}},
      {"beyond the right edge: dropped, visible pixels exact",
       [](Rasterizer& r) { square(r, 5, 2, 40, 8); },
       false,
       {{4, 5, 0}, {5, 5, 255}, {9, 5, 255}}},
      {"above and below the area: cut",
       [](Rasterizer& r) { square(r, 2, -5, 8, 20); },
       false,
       {{2, 0, 255}, {7, 9, 255}, {1, 0, 0}}},
      {"triangle edge: a diagonal pixel is half",
       [](Rasterizer& r) { polygon(r, {{0, 0}, {10, 0}, {0, 10}}); },
       false,
       {{0, 0, 255}, {4, 5, 128}, {9, 9, 0}, {5, 4, 128}}},
      {"mask closes an open sub-path itself",
       [](Rasterizer& r) {
         r.MoveTo(2, 2);
         r.LineTo(8, 2);
         r.LineTo(8, 8);
         r.LineTo(2, 8);
       },
       false,
       {{5, 5, 255}, {2, 2, 255}}},
      {"a move closes the sub-path before it",
       [](Rasterizer& r) {
         r.MoveTo(1, 1);
         r.LineTo(4, 1);
         r.LineTo(4, 4);
         r.LineTo(1, 4);
         r.MoveTo(6, 6);
         r.LineTo(9, 6);
         r.LineTo(9, 9);
         r.LineTo(6, 9);
       },
       false,
       {{2, 2, 255}, {7, 7, 255}, {5, 5, 0}, {7, 2, 0}}},
  };
  Rasterizer r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.Reset(10, 10);
    c.draw(r);
    std::vector<uint8_t> m = mask(r, c.evenOdd);
    for (auto [x, y, v] : c.expect) EXPECT_EQ(int(at(m, 10, x, y)), v) << "pixel " << x << "," << y;
  }
}

TEST(RasterizerTest, NothingAddedLeavesTheBufferZero) {
  struct Line {
    const char* name;
    float ax, ay, bx, by;
  };
  const Line lines[] = {
      {"horizontal", 1, 5, 9, 5},
      {"entirely above", 1, -5, 9, -0.0f},
      {"entirely below", 1, 10, 9, 30},
      {"NaN end", 1, 1, std::numeric_limits<float>::quiet_NaN(), 5},
      {"infinite end", 1, 1, 5, std::numeric_limits<float>::infinity()},
  };
  Rasterizer r;
  for (const Line& l : lines) {
    SCOPED_TRACE(l.name);
    r.Reset(10, 10);
    r.MoveTo(l.ax, l.ay);
    r.LineTo(l.bx, l.by);
    for (float v : r.Cells()) ASSERT_EQ(v, 0.0f);
  }
}

TEST(RasterizerTest, RowsSumToTheSignedHeight) {
  // Every row a line crosses receives exactly its signed height across its cells, so that the
  // running sum to the right of the line is the line's full coverage.
  // Rows 256 cells wide are padded: cells are found through the pitch.
  for (int w : {40, 256}) {
    SCOPED_TRACE(w);
    Rasterizer r;
    r.Reset(w, 10);
    EXPECT_GE(r.Pitch(), w);
    EXPECT_EQ(r.Cells().size(), size_t(r.Pitch()) * 10);
    r.MoveTo(3.3f, 0.2f);
    r.LineTo(31.7f, 9.9f);
    for (int y = 0; y < 10; y++) {
      double sum = 0;
      for (int x = 0; x < w; x++) sum += r.Cells()[size_t(y * r.Pitch() + x)];
      double top = std::max(0.2, double(y)), bottom = std::min(9.9, double(y + 1));
      EXPECT_NEAR(sum, bottom - top, 1e-5) << "row " << y;
    }
  }
}

TEST(RasterizerTest, HugeCoordinatesAreBounded) {
  // Coordinates far outside the area (up to the float range) must neither crash nor wrap an
  // integer conversion; what lies left of the area still lands in column 0.
  const float big[] = {1e10f, 3e38f, -3e38f, 2147483648.0f, -2147483904.0f};
  Rasterizer r;
  for (float b : big) {
    SCOPED_TRACE(b);
    r.Reset(8, 8);
    polygon(r, {{b, 1}, {4, 1}, {4, 7}, {b, 7}});
    std::vector<uint8_t> m = mask(r);
    for (int x = 0; x < 8; x++) {
      bool inside = b < 0 ? x < 4 : x >= 4;
      EXPECT_EQ(int(at(m, 8, x, 3)), inside ? 255 : 0) << x;
    }
    r.Reset(8, 8);
    polygon(r, {{1, 1}, {b, 2}, {1, 7}});  // a needle to far away
    m = mask(r);
    for (uint8_t v : m) EXPECT_LE(int(v), 255);
  }
}

TEST(RasterizerTest, CurveSegments) {
  // Collinear, evenly spaced controls: one segment. A large curl: at most 100. NaN: one.
  EXPECT_EQ(CubeSegments(0, 0, 10, 0, 20, 0, 30, 0), 1);
  EXPECT_EQ(CubeSegments(0, 0, 1e6f, 1e6f, -1e6f, 1e6f, 0, 0), 100);
  EXPECT_EQ(QuadSegments(0, 0, 1e30f, 0, 0, 0), 100);
  EXPECT_EQ(QuadSegments(0, 0, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0), 1);
  EXPECT_EQ(CubeSegments(0, 0, std::numeric_limits<float>::infinity(), 0, 0, 0, 1, 1), 1);
  // ceil(√(2·|P0 − 2P1 + P2|)): |(0,0) − 2(5,5) + (10,0)| = 10 → ceil(√20) = 5.
  EXPECT_EQ(QuadSegments(0, 0, 5, 5, 10, 0), 5);
}

TEST(RasterizerTest, CircleIsTheFlattenedPolygon) {
  // Each quarter of radius 30 has a second difference of about 13.8, so ceil(√41.4) = 7 segments:
  // the mask's area is that of the inscribed 28-gon.
  Rasterizer r;
  r.Reset(64, 64);
  const float k = 0.5522848f * 30;
  r.MoveTo(62, 32);
  r.CubeTo(62, 32 + k, 32 + k, 62, 32, 62);
  r.CubeTo(32 - k, 62, 2, 32 + k, 2, 32);
  r.CubeTo(2, 32 - k, 32 - k, 2, 32, 2);
  r.CubeTo(32 + k, 2, 62, 32 - k, 62, 32);
  std::vector<uint8_t> m = mask(r);
  double area = 0;
  for (uint8_t v : m) area += v / 255.0;
  EXPECT_EQ(CubeSegments(62, 32, 62, 32 + k, 32 + k, 62, 32, 62), 7);
  EXPECT_NEAR(area, 14 * 900 * std::sin(2 * 3.14159265358979 / 28), 1.0);
}

TEST(RasterizerTest, ResetReusesStorage) {
  Rasterizer r;
  r.Reset(100, 100);
  const float* before = r.Cells().data();
  r.Reset(50, 50);
  EXPECT_EQ(r.Cells().data(), before);
  EXPECT_EQ(r.Cells().size(), 2500u);
  r.Reset(-5, 10);
  EXPECT_EQ(r.Width(), 0);
  EXPECT_EQ(r.Height(), 0);
  std::vector<uint8_t> m;
  r.Mask(m.data(), 0);  // an empty area writes nothing
  // An empty area first, then a real one, in a rasterizer that never held storage.
  Rasterizer fresh;
  fresh.Reset(0, 0);
  fresh.Reset(0, 5);
  fresh.Reset(4, 4);
  square(fresh, 1, 1, 3, 3);
  std::vector<uint8_t> four = mask(fresh);
  EXPECT_EQ(int(at(four, 4, 2, 2)), 255);
  EXPECT_EQ(int(at(four, 4, 0, 0)), 0);
}

TEST(RasterizerTest, ResetLeavesNothingBehind) {
  // Reset clears only the blocks the last path wrote; every size change and every reuse must
  // still start from an all-zero area and give the same mask as a fresh rasterizer.
  struct Step {
    int w, h;
    float x0, y0, x1, y1;
  };
  const Step steps[] = {{40, 30, 3.5f, 2.25f, 37.75f, 28}, {13, 50, -4, 10, 20, 60},
                        {3000, 6, 5.5f, 1, 2990.25f, 5}, {70, 70, 10, 10, 30, 30},
                        {2, 2, -1, -1, 3, 3},           {1100, 3, 1030, 0, 1099, 3},
                        {256, 40, 7.5f, 3.25f, 250, 38.5f}, {512, 9, 100, 1, 509.5f, 8}};
  Rasterizer reused;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.w);
    reused.Reset(s.w, s.h);
    for (float v : reused.Cells()) ASSERT_EQ(v, 0.0f);
    square(reused, s.x0, s.y0, s.x1, s.y1);
    Rasterizer fresh;
    fresh.Reset(s.w, s.h);
    square(fresh, s.x0, s.y0, s.x1, s.y1);
    EXPECT_EQ(mask(reused), mask(fresh));
  }
}

TEST(RasterizerTest, WideRowsAcrossManyBlocks) {
  // 3000 columns: the touched-block sets of a row span several words.
  Rasterizer r;
  r.Reset(3000, 4);
  square(r, 10, 0, 2990, 4);
  std::vector<uint8_t> m = mask(r);
  for (int x = 0; x < 3000; x++) ASSERT_EQ(int(m[size_t(2 * 3000 + x)]), x >= 10 && x < 2990 ? 255 : 0) << x;
  // A shallow edge crossing every block of a row.
  r.Reset(3000, 4);
  polygon(r, {{0, 0}, {3000, 2}, {0, 4}});
  m = mask(r);
  EXPECT_EQ(int(m[size_t(2 * 3000 + 1500)]), 255);
  EXPECT_EQ(int(m[size_t(0 * 3000 + 2999)]), 0);
}

}  // namespace
}  // namespace navo::vec

namespace navo::vec {
namespace {

TEST(RasterizerTest, MarksCoverEveryWrittenCell) {
  // Outlines on the 1/64 grid of font coordinates, many of their points on whole columns at group
  // boundaries: a cell written outside the marked groups would survive the next Reset.
  uint32_t state = 99;
  auto rnd = [&](int n) {
    state = state * 1664525u + 1013904223u;
    return int((state >> 8) % uint32_t(n));
  };
  Rasterizer r;
  for (int i = 0; i < 400; i++) {
    int w = 100 + rnd(300), h = 50 + rnd(200);
    r.Reset(w, h);
    for (float v : r.Cells()) ASSERT_EQ(v, 0.0f) << "after outline " << i - 1;
    auto coord = [&](int side) {
      int k = rnd(4);
      if (k == 0) return float(4 * rnd(side / 4));            // a group boundary
      if (k == 1) return float(rnd(side));                    // a whole column
      return float(rnd(side * 64)) / 64;                      // the font grid
    };
    r.MoveTo(coord(w), coord(h));
    for (int j = 0; j < 6; j++) r.LineTo(coord(w), coord(h));
    std::vector<uint8_t> m(size_t(w) * size_t(h));
    r.Mask(m.data(), w);
  }
}

}  // namespace
}  // namespace navo::vec

namespace navo::vec {
namespace {

TEST(RasterizerTest, RightEdgeDoesNotSpill) {
  // A column's coverage does not depend on what lies right of it, so a mask must equal the left
  // columns of the same outline in a wider area: edges hugging the right side (on it, a hair
  // either side of it, past it) must neither leak into the next row nor lose cells.
  const float hair = 1e-5f;
  for (int w : {5, 16, 17, 63, 64, 65, 128, 300}) {
    const float e = float(w - 1);
    const std::vector<std::vector<Pt>> outlines = {
        {{1, 1}, {e, 1}, {e, 9}, {1, 9}},
        {{0, 0.5f}, {e - hair, 0.5f}, {e - hair, 9.5f}, {0, 9.5f}},
        {{0.25f, 2}, {e + hair, 2}, {e + hair, 8}, {0.25f, 8}},
        {{0.5f, 0}, {e - 0.5f, 0.25f}, {e, 10}, {0, 9.75f}},
        {{1, 1}, {float(w), 3}, {e - 0.3f, 9}, {2, 6}},
        {{0, 0}, {e, 0.1f}, {hair, 10}},
        {{e * 0.5f, 0}, {e, 5}, {e * 0.5f, 10}, {e - hair, 5}},
    };
    for (size_t i = 0; i < outlines.size(); i++) {
      SCOPED_TRACE(testing::Message() << "width " << w << ", outline " << i);
      auto draw = [&](Rasterizer& r) { polygon(r, outlines[i]); };
      Rasterizer narrow, wide;
      narrow.Reset(w, 10);
      draw(narrow);
      wide.Reset(w + 37, 10);
      draw(wide);
      std::vector<uint8_t> a = mask(narrow), b = mask(wide);
      for (int y = 0; y < 10; y++)
        for (int x = 0; x < w; x++)
          ASSERT_EQ(int(a[size_t(y * w + x)]), int(b[size_t(y * (w + 37) + x)])) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace navo::vec
