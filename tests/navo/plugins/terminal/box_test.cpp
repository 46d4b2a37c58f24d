// Box drawing read back in device pixels from the software renderer at scales 1 to 2: light,
// heavy and double lines joining across cells, blocks and quadrants without gaps, shades, the
// powerline triangles, and the generated arms table against the Unicode names.
#include "navo/plugins/terminal/box.h"

#include <gtest/gtest.h>

#include <string>

#include "navo/internal/raster/raster.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"

namespace navo::plugins::terminal {
namespace {

constexpr ui::Color kWhite{255, 255, 255, 255, {}};

// Draws a row of code points, one per 8 x 17 cell, at a scale; the image in device pixels.
struct Cells {
  std::u32string text;
  float scale = 1;
  ui::Color color = kWhite;
  raster::Image img;

  Cells(std::u32string t, float s, ui::Color c = kWhite) : text(std::move(t)), scale(s), color(c) {
    ui::Engine e([&](ui::Context& cx) {
      ui::Box(cx)
          .Size(8.0f * static_cast<float>(text.size()), 17)
          .Background(ui::Color{0, 0, 0, 255, {}})
          .Draw([&](ui::Painter& p, ui::Rect r) {
            for (size_t i = 0; i < text.size(); ++i) {
              drawBox(p, text[i], r.X + 8.0f * static_cast<float>(i), r.Y, 8, 17, p.Scale(), color);
            }
          });
    });
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
    e.runFrame(8.0f * static_cast<float>(text.size()), 17, scale);
    img = raster::NewImage(e.painting.scene.Width, e.painting.scene.Height);
    raster::Render(&img, e.painting.scene);
  }
  // The red channel (the drawing is white on black, so red is the coverage).
  int At(int x, int y) const { return img.Pix[static_cast<size_t>(y * img.Stride + x * 4 + 2)]; }
  bool On(int x, int y) const { return At(x, y) > 200; }
  // The drawn cells' extent: the image may hold one more partial pixel row or column.
  int W() const { return static_cast<int>(std::round(8.0f * static_cast<float>(text.size()) * scale)); }
  int H() const { return static_cast<int>(std::round(17.0f * scale)); }
};

TEST(Box, ArmsTableMatchesTheNamedExamples) {
  struct Case {
    char32_t r;
    std::string_view want;
  } cases[] = {{0x2500, "0101"}, {0x2502, "1010"}, {0x250C, "0110"}, {0x250D, "0210"},
               {0x2518, "1001"}, {0x251E, "2110"}, {0x253C, "1111"}, {0x254B, "2222"},
               {0x2550, "0303"}, {0x2554, "0330"}, {0x256C, "3333"}, {0x2574, "0001"},
               {0x257F, "2010"}, {0x2504, ""},     {0x254F, ""},     {0x256D, ""}};
  for (const Case& c : cases) EXPECT_EQ(arms(c.r), c.want) << std::hex << static_cast<uint32_t>(c.r);
}

TEST(Box, DrawnCodePoints) {
  struct Case {
    char32_t r;
    bool want;
  } cases[] = {{0x2500, true},  {0x2504, false}, {0x250B, false}, {0x254C, false}, {0x256D, true},
               {0x2573, true},  {0x2580, true},  {0x259F, true},  {0xE0B0, true},  {0xE0B3, true},
               {0xE0B4, false}, {'a', false},    {0x25A0, false}};
  for (const Case& c : cases) EXPECT_EQ(drawn(c.r), c.want) << std::hex << static_cast<uint32_t>(c.r);
}

TEST(Box, LightLinesAtScaleOneAndTwo) {
  struct Case {
    float scale;
    int rowFrom, rowTo;  // the rows of ─, end exclusive
    int colFrom, colTo;  // the columns of │
  } cases[] = {{1, 8, 9, 3, 4}, {2, 16, 18, 7, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    Cells h(U"─", c.scale);
    for (int y = 0; y < h.H(); ++y) {
      bool want = y >= c.rowFrom && y < c.rowTo;
      for (int x = 0; x < h.W(); ++x) ASSERT_EQ(h.On(x, y), want) << x << "," << y;
    }
    Cells v(U"│", c.scale);
    for (int x = 0; x < v.W(); ++x) {
      bool want = x >= c.colFrom && x < c.colTo;
      for (int y = 0; y < v.H(); ++y) ASSERT_EQ(v.On(x, y), want) << x << "," << y;
    }
  }
}

TEST(Box, CrossesFormAnUnbrokenGridAtEveryScale) {
  for (float s : {1.0f, 1.25f, 1.5f, 2.0f}) {
    SCOPED_TRACE(s);
    Cells c(U"┼┼┼┼", s);
    // One row of pixels lit across the whole width, and one column per cell lit top to bottom.
    int fullRows = 0;
    for (int y = 0; y < c.H(); ++y) {
      bool all = true;
      for (int x = 0; x < c.W(); ++x) all = all && c.On(x, y);
      fullRows += all ? 1 : 0;
    }
    EXPECT_EQ(fullRows, std::max(static_cast<int>(std::round(s)), 1));
    int fullCols = 0;
    for (int x = 0; x < c.W(); ++x) {
      bool all = true;
      for (int y = 0; y < c.H(); ++y) all = all && c.On(x, y);
      fullCols += all ? 1 : 0;
    }
    EXPECT_EQ(fullCols, 4 * std::max(static_cast<int>(std::round(s)), 1));
  }
}

TEST(Box, DoubleLinesJoinAndCrossWithGaps) {
  // At scale 1: t = 1, cx = 3.5, cy = 8.5; double lines at 2.5 and 4.5 (columns 2 and 4) and at
  // 7.5 and 9.5 (rows 7 and 9).
  Cells x(U"═╬═", 1);
  for (int px = 0; px < x.W(); ++px) {
    EXPECT_FALSE(x.On(px, 8)) << "the gap between the two horizontal lines stays open at " << px;
  }
  for (int px : {0, 5, 17, 20}) {
    EXPECT_TRUE(x.On(px, 7)) << px;
    EXPECT_TRUE(x.On(px, 9)) << px;
  }
  // ╬: four corners; the vertical gap (column 3 of the middle cell) open from top to bottom.
  for (int y = 0; y < x.H(); ++y) EXPECT_FALSE(x.On(8 + 3, y)) << y;
  EXPECT_TRUE(x.On(8 + 2, 0));
  EXPECT_TRUE(x.On(8 + 4, 16));
  EXPECT_FALSE(x.On(8 + 2, 8)) << "the inner corners leave the crossing open";

  Cells corner(U"╔", 1);
  EXPECT_TRUE(corner.On(2, 16)) << "outer vertical reaches the bottom";
  EXPECT_TRUE(corner.On(7, 7)) << "outer horizontal reaches the right";
  EXPECT_TRUE(corner.On(2, 7)) << "the outer corner is closed";
  EXPECT_FALSE(corner.On(2, 6));
  EXPECT_TRUE(corner.On(4, 9)) << "the inner corner";
  EXPECT_FALSE(corner.On(3, 8));

  Cells tee(U"╦", 1);
  EXPECT_TRUE(tee.On(0, 7));
  EXPECT_TRUE(tee.On(7, 7)) << "the upper line runs through";
  EXPECT_TRUE(tee.On(1, 9));
  EXPECT_FALSE(tee.On(3, 9)) << "the lower line breaks where the double arm leaves";
  EXPECT_TRUE(tee.On(2, 16));
  EXPECT_TRUE(tee.On(4, 16));

  Cells mixed(U"╒", 1);  // down single, right double
  EXPECT_TRUE(mixed.On(3, 7)) << "both horizontals start at the vertical's left edge";
  EXPECT_TRUE(mixed.On(3, 9));
  EXPECT_FALSE(mixed.On(2, 7));
  EXPECT_FALSE(mixed.On(3, 8)) << "the vertical starts at the lower line";
  EXPECT_TRUE(mixed.On(3, 16));
}

TEST(Box, BlocksAndQuadrantsMeetWithoutGaps) {
  for (float s : {1.0f, 1.25f, 1.5f, 2.0f}) {
    SCOPED_TRACE(s);
    // Left half (▌) then right half (▐): together a full cell each, no unlit column between.
    Cells halves(U"▌▐█▄▀", s);
    int w1 = static_cast<int>(std::round(8 * s)), w2 = static_cast<int>(std::round(16 * s));
    int midY = halves.H() / 2;
    // ▌ covers its left half, ▐ its right half: the first two cells together light no column
    // twice and leave none dark in their lit halves.
    for (int x = 0; x < static_cast<int>(std::round(4 * s)); ++x) EXPECT_TRUE(halves.On(x, midY)) << x;
    for (int x = w1 + static_cast<int>(std::round(4 * s)); x < w2; ++x) EXPECT_TRUE(halves.On(x, midY)) << x;
    // █ fills its cell completely.
    for (int x = w2; x < static_cast<int>(std::round(24 * s)); ++x) {
      for (int y = 0; y < halves.H(); ++y) ASSERT_TRUE(halves.On(x, y)) << x << "," << y;
    }
    // ▄ and ▀ in neighbouring cells together cover the height exactly once.
    int x4 = static_cast<int>(std::round(28 * s)), x5 = static_cast<int>(std::round(36 * s));
    for (int y = 0; y < halves.H(); ++y) EXPECT_NE(halves.On(x4, y), halves.On(x5, y)) << y;
    // Quadrants by the table: ▙ is "1011" (all but top-right), ▞ is "0110".
    Cells q(U"▙▞", s);
    int qx = static_cast<int>(std::round(8 * s)), hw = static_cast<int>(std::round(4 * s));
    int top = 1, bottom = q.H() - 2;
    EXPECT_TRUE(q.On(1, top));
    EXPECT_FALSE(q.On(qx - 2, top));
    EXPECT_TRUE(q.On(1, bottom));
    EXPECT_TRUE(q.On(qx - 2, bottom));
    EXPECT_TRUE(q.On(hw - 1, bottom) && q.On(hw, bottom)) << "no gap between the bottom quadrants";
    EXPECT_FALSE(q.On(qx + 1, top));
    EXPECT_TRUE(q.On(2 * qx - 2, top));
    EXPECT_TRUE(q.On(qx + 1, bottom));
    EXPECT_FALSE(q.On(2 * qx - 2, bottom));
  }
}

TEST(Box, ShadesUseAQuarterHalfAndThreeQuartersOfTheAlpha) {
  struct Case {
    char32_t r;
    uint8_t alpha;
    int want;
  } cases[] = {{0x2591, 255, 64}, {0x2592, 255, 128}, {0x2593, 255, 191}, {0x2592, 128, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << static_cast<uint32_t>(c.r) << " alpha " << std::dec
                                      << static_cast<int>(c.alpha));
    Cells s(std::u32string(1, c.r), 1, ui::Color{255, 255, 255, c.alpha, {}});
    EXPECT_NEAR(s.At(4, 8), c.want, 1);
  }
}

TEST(Box, PowerlineTrianglesPointTheirWay) {
  Cells right(U"\uE0B0", 2), left(U"\uE0B2", 2);
  int mid = right.H() / 2;
  EXPECT_TRUE(right.On(1, mid));
  EXPECT_TRUE(right.On(right.W() - 2, mid));
  EXPECT_FALSE(right.On(right.W() - 2, 2)) << "the tip is at the right";
  EXPECT_TRUE(right.On(1, 2));
  EXPECT_TRUE(left.On(left.W() - 2, 2));
  EXPECT_FALSE(left.On(1, 2)) << "the tip is at the left";
  Cells outline(U"\uE0B1", 2);
  EXPECT_FALSE(outline.On(2, mid)) << "an outline is hollow";
  EXPECT_TRUE(outline.On(outline.W() - 2, mid));
}

TEST(Box, ArcsAndDiagonalsAreStroked) {
  Cells arc(U"╭", 1);
  EXPECT_TRUE(arc.On(3, 16)) << "the arc leaves through the bottom at the vertical's column";
  EXPECT_TRUE(arc.On(7, 8)) << "and through the right at the horizontal's row";
  EXPECT_FALSE(arc.On(0, 0));
  Cells diag(U"╲", 2);
  EXPECT_GT(diag.At(2, 4), 100);
  EXPECT_LT(diag.At(diag.W() - 2, 2), 50);
}

}  // namespace
}  // namespace navo::plugins::terminal
