// The glyph rain: its hash, its grid and its animation bookkeeping. The expected picture was
// computed independently from the rules (Python, exact integer arithmetic).
#include "workbench/app/rain.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

// Zero in gives zero out for both functions, so an all-zero input is a fixed point. The other
// constants pin the exact 32-bit arithmetic: a changed shift or multiplier changes every picture.
TEST(RainHash, MixAndHash3Values) {
  EXPECT_EQ(mix(0), 0u);
  EXPECT_EQ(mix(1), 0xed345605u);
  EXPECT_EQ(mix(0xdeadbeef), 0xb19c7922u);
  EXPECT_EQ(hash3(0, 0, 0), 0u);
  EXPECT_EQ(hash3(1, 2, 3), 0xfab6ab3au);
  EXPECT_EQ(hash3(-1, 5, 7), 0x9a155951u);  // arguments truncated to 32 bits
  // 2^32 + 7 and 7 differ only above bit 31, so both lines expect the same hash.
  EXPECT_EQ(hash3(int64_t{1} << 32 | 7, 1, 0), 0x5e41a791u);
  EXPECT_EQ(hash3(7, 1, 0), 0x5e41a791u);
}

// U+FF66 to U+FF9D is 56 characters, indices 0 to 55, and the digits take 56 to 65. The order
// matters because a cell stores only an index into this table.
TEST(RainGlyphs, HalfwidthKatakanaThenDigits) {
  const auto& g = rainGlyphs();
  EXPECT_EQ(g[0], "\uFF66");
  EXPECT_EQ(g[1], "\uFF67");
  EXPECT_EQ(g[55], "\uFF9D");
  EXPECT_EQ(g[56], "0");
  EXPECT_EQ(g[65], "9");
}

// Cells come column by column from the left, each from the bottom up. Columns are 16 apart and
// rows 18, so 100 by 200 has columns 0 to 96 and rows 0 to 198. At x = 32 the head is already 10
// rows below the last row, so only distances 10 to 15 of its 16-long trail remain; x = 48 shows
// nothing at this tick.
TEST(RainCells, ThePictureOfATick) {
  const std::vector<RainCell> want = {
      {0, 198, 40, 0, 11},   {0, 180, 1, 1, 11},    {0, 162, 15, 2, 11},  {0, 144, 41, 3, 11},
      {0, 126, 4, 4, 11},    {0, 108, 63, 5, 11},   {0, 90, 25, 6, 11},   {0, 72, 54, 7, 11},
      {0, 54, 4, 8, 11},     {0, 36, 54, 9, 11},    {0, 18, 2, 10, 11},   {16, 0, 39, 0, 8},
      {32, 198, 55, 10, 16}, {32, 180, 31, 11, 16}, {32, 162, 5, 12, 16}, {32, 144, 38, 13, 16},
      {32, 126, 54, 14, 16}, {32, 108, 9, 15, 16},  {64, 180, 46, 0, 10}, {64, 162, 1, 1, 10},
      {64, 144, 45, 2, 10},  {64, 126, 63, 3, 10},  {64, 108, 47, 4, 10}, {64, 90, 59, 5, 10},
      {64, 72, 15, 6, 10},   {64, 54, 45, 7, 10},   {64, 36, 43, 8, 10},  {64, 18, 12, 9, 10},
      {80, 198, 30, 6, 10},  {80, 180, 44, 7, 10},  {80, 162, 15, 8, 10}, {80, 144, 61, 9, 10},
      {96, 198, 34, 1, 21},  {96, 180, 9, 2, 21},   {96, 162, 4, 3, 21},  {96, 144, 11, 4, 21},
      {96, 126, 1, 5, 21},   {96, 108, 18, 6, 21},  {96, 90, 51, 7, 21},  {96, 72, 47, 8, 21},
      {96, 54, 20, 9, 21},   {96, 36, 59, 10, 21},  {96, 18, 0, 11, 21},  {96, 0, 39, 12, 21}};
  EXPECT_EQ(rainCells(357142857, 0, 0, 100, 200), want);
  // The same tick and rectangle give the same picture; the rectangle moves it.
  EXPECT_EQ(rainCells(357142857, 0, 0, 100, 200), rainCells(357142857, 0, 0, 100, 200));
  // The origin only shifts positions. The glyph choice must not depend on it, or the rain would
  // change when the rectangle moves.
  auto moved = rainCells(357142857, 10, 20, 100, 200);
  ASSERT_EQ(moved.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(moved[i].x, want[i].x + 10);
    EXPECT_EQ(moved[i].y, want[i].y + 20);
    EXPECT_EQ(moved[i].glyph, want[i].glyph);
  }
}

TEST(RainCells, ZeroWidthAndShortHeight) {
  for (int64_t step : {0, 5, 1000, 123456}) {
    for (const RainCell& c : rainCells(step, 7, 3, 0, 17)) {
      EXPECT_EQ(c.x, 7);  // one column at the left edge
      EXPECT_EQ(c.y, 3);  // row 0 only
    }
  }
  // Over many ticks the single cell shows up.
  size_t seen = 0;
  // The loop above also passes when a tick yields no cells, so this count proves that cells do
  // appear.
  for (int64_t step = 0; step < 200; ++step) seen += rainCells(step, 0, 0, 0, 0).size();
  EXPECT_GT(seen, 0u);
}

TEST(RainCells, AtMost23GlyphsAColumn) {
  auto cells = rainCells(987654, 0, 0, 2560, 1440);
  // 2560 / 16 + 1 is 161 columns, so the limit is 161 * 23 = 3703 cells.
  EXPECT_LE(cells.size(), (2560 / 16 + 1) * 23u);
  EXPECT_GT(cells.size(), 1000u);
  for (const RainCell& c : cells) {
    EXPECT_GE(c.trail, 6);
    EXPECT_LE(c.trail, 23);
    // Distance runs from 0 at the head to trail - 1, which is what limits a column to its trail
    // length.
    EXPECT_LT(c.distance, c.trail);
  }
}

TEST(RainAnimation, StepsEvery70MsAndStandsStillWhenPaused) {
  using namespace std::chrono;
  RainState s;
  // 70069 ms is the last millisecond of tick 1000, so the division by 70 has to round down.
  system_clock::time_point t{milliseconds(70 * 1000 + 69)};
  EXPECT_TRUE(advanceRain(s, false, t));
  EXPECT_TRUE(s.moving);
  EXPECT_EQ(s.step, 1000);
  // Seven seconds are 100 ticks, yet a paused call returns false and leaves the step alone.
  EXPECT_FALSE(advanceRain(s, true, t + seconds(7)));
  EXPECT_FALSE(s.moving);
  EXPECT_EQ(s.step, 1000);  // the picture stands still
  EXPECT_TRUE(advanceRain(s, false, t + seconds(7)));
  EXPECT_EQ(s.step, 1100);  // resuming jumps to the current tick
}

TEST(RainColors, HeadAndTrail) {
  navo::ui::Color text = navo::ui::RGB(0, 0, 0);
  navo::ui::Color head = rainHeadColor(text);
  EXPECT_EQ(head.A, 128);  // 255 * 0.5 rounded
  EXPECT_GT(head.R, 130);  // mixed toward white by 0.55
  navo::ui::Color accent = navo::ui::RGB(10, 200, 30);
  EXPECT_EQ(rainTrailColor(accent, 1, 10).A, 60);  // 255 * 0.9 * 0.26 = 59.67
  EXPECT_EQ(rainTrailColor(accent, 5, 10).A, 33);  // 255 * 0.5 * 0.26 = 33.15
  EXPECT_EQ(rainTrailColor(accent, 1, 10).G, 200);
  EXPECT_EQ(rainAlpha(255, 0), 0);
  // Factors above 1 are clamped, so the alpha cannot overflow its byte.
  EXPECT_EQ(rainAlpha(255, 1.5), 255);
  EXPECT_EQ(rainAlpha(100, 0.5), 50);
}

}  // namespace
}  // namespace pelko
