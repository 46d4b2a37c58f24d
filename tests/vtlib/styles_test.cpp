// A row's own style list: ids stay stable and distinct while styles are added, a style is found
// again rather than added twice, the list drops what overwritten cells left behind once it has
// grown to twice the row's width (renumbering the cells, which keep their styles), and no row
// ever runs out of ids for the cells it has.
#include <gtest/gtest.h>

#include "src/vtlib/screen.h"

namespace rowstyles_test {

vtlib::Style Direct(uint32_t i) {
  vtlib::Style s;
  s.bg = vtlib::Color{GHOSTTY_STYLE_COLOR_RGB, uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
  s.flags = uint16_t(i >> 24);
  return s;
}

vtlib::Row RowOf(size_t cols) {
  vtlib::Row r;
  r.cells.assign(cols, 0);
  return r;
}

// Writes a cell of style `s` at x, as printing does.
void Put(vtlib::Row& r, size_t x, const vtlib::Style& s) {
  r.cells[x] = vtlib::MakeCell('x', vtlib::InternStyle(r, s), 0);
}

TEST(RowStyles, IdsStayDistinctAndStyledCellsKeepTheirStyle) {
  vtlib::Row r = RowOf(200);
  EXPECT_EQ(vtlib::InternStyle(r, vtlib::Style{}), 0);
  EXPECT_TRUE(r.styles.empty());  // the default style needs no list
  for (uint32_t i = 1; i <= 200; ++i) Put(r, i - 1, Direct(i));
  for (uint32_t i = 1; i <= 200; ++i) {
    ASSERT_EQ(vtlib::CellStyle(r.cells[i - 1]), i) << i;  // ids are handed out in order
    ASSERT_EQ(r.StyleOf(uint16_t(i)), Direct(i)) << i;
  }
  EXPECT_EQ(r.StyleOf(0), vtlib::Style{});
  EXPECT_EQ(r.StyleOf(60000), vtlib::Style{});  // an id the row never gave is the default style
  // The newest styles are found again.
  EXPECT_EQ(vtlib::InternStyle(r, Direct(200)), 200);
  EXPECT_EQ(vtlib::InternStyle(r, Direct(198)), 198);
  EXPECT_EQ(r.styles.size(), 201u);
}

TEST(RowStyles, AShortListIsSearchedWhole) {
  vtlib::Row r = RowOf(80);
  for (uint32_t i = 1; i <= 8; ++i) Put(r, i, Direct(i));
  for (int round = 0; round < 100; ++round)
    for (uint32_t i = 1; i <= 8; ++i) Put(r, size_t(10 + i), Direct(i));  // syntax colours, again and again
  EXPECT_EQ(r.styles.size(), 9u);
  for (uint32_t i = 1; i <= 8; ++i) EXPECT_EQ(r.StyleOf(vtlib::CellStyle(r.cells[10 + i])), Direct(i));
}

TEST(RowStyles, OverwrittenCellsLeaveNoMoreThanTwiceTheRowsWidth) {
  vtlib::Row r = RowOf(40);
  // A row of direct colours redrawn many times over: a new style per cell every time.
  for (uint32_t i = 0; i < 100000; ++i) {
    Put(r, i % 40, Direct(i + 1));
    ASSERT_LE(r.styles.size(), 2 * 40 + 2 + 64u) << i;
  }
  // Every cell still has the style it was last written in.
  for (uint32_t x = 0; x < 40; ++x)
    EXPECT_EQ(r.StyleOf(vtlib::CellStyle(r.cells[x])), Direct(100000 - 40 + x + 1)) << x;
  // What no cell uses goes, the rest keep their styles under new ids.
  vtlib::CompactStyles(r);
  EXPECT_EQ(r.styles.size(), 41u);
  for (uint32_t x = 0; x < 40; ++x)
    EXPECT_EQ(r.StyleOf(vtlib::CellStyle(r.cells[x])), Direct(100000 - 40 + x + 1)) << x;
  EXPECT_FALSE(vtlib::CompactStyles(r));  // nothing left to drop
}

// A row of a new style per cell written from left to right uses every style it holds, and
// compaction keeps them all; once a cell takes its neighbour's style instead, the one it had goes.
TEST(RowStyles, AStylePerCellInOrderIsKeptUntilACellLetsGoOfIt) {
  for (size_t cols : {1u, 2u, 3u, 40u, 41u}) {
    vtlib::Row r = RowOf(cols);
    for (uint32_t i = 1; i <= cols; ++i) Put(r, i - 1, Direct(i));
    ASSERT_EQ(r.styles.size(), cols + 1) << cols;
    EXPECT_FALSE(vtlib::CompactStyles(r)) << cols;
    EXPECT_EQ(r.styles.size(), cols + 1) << cols;
    for (uint32_t x = 0; x < cols; ++x)
      EXPECT_EQ(r.StyleOf(vtlib::CellStyle(r.cells[x])), Direct(x + 1)) << cols;
    if (cols < 3) continue;
    for (size_t x : {size_t(1), cols - 2}) {
      vtlib::Row w = RowOf(cols);
      for (uint32_t i = 1; i <= cols; ++i) Put(w, i - 1, Direct(i));
      w.cells[x] = vtlib::MakeCell('y', vtlib::CellStyle(w.cells[x - 1]), 0);
      EXPECT_TRUE(vtlib::CompactStyles(w)) << cols << " " << x;
      EXPECT_EQ(w.styles.size(), cols) << cols << " " << x;
      for (uint32_t k = 0; k < cols; ++k)
        EXPECT_EQ(w.StyleOf(vtlib::CellStyle(w.cells[k])), Direct(k == x ? uint32_t(x) : k + 1))
            << cols << " " << k;
    }
  }
}

// The row's filter rules a style out only when the row certainly lacks it: after compaction
// renumbers the list, after a blank row takes new styles, the styles the row holds are found
// again (not added twice), and a style new to the row is added.
TEST(RowStyles, TheFilterNeverHidesAStyleTheRowHolds) {
  vtlib::Row r = RowOf(40);
  for (uint32_t i = 0; i < 1000; ++i) Put(r, i % 40, Direct(i + 1));
  vtlib::CompactStyles(r);
  ASSERT_EQ(r.styles.size(), 41u);
  // The newest styles, under their new ids, are among the last looked at: found, not added.
  for (uint32_t i = 1000; i > 996; --i) {
    const uint16_t id = vtlib::InternStyle(r, Direct(i));
    EXPECT_EQ(r.StyleOf(id), Direct(i)) << i;
    EXPECT_EQ(r.styles.size(), 41u) << i;
  }
  EXPECT_EQ(vtlib::InternStyle(r, Direct(5000)), 41);  // a new one is added
  // A row blanked keeps no bit of what it held: its first styles get ids 1 and 2 again, and a
  // short list is searched whole whatever the filter held before.
  r.ClearStyles();
  EXPECT_EQ(vtlib::InternStyle(r, Direct(1000)), 1);
  EXPECT_EQ(vtlib::InternStyle(r, Direct(7)), 2);
  EXPECT_EQ(vtlib::InternStyle(r, Direct(1000)), 1);
  EXPECT_EQ(r.styles.size(), 3u);
  // Every style a row holds passes its filter.
  for (size_t id = 1; id < r.styles.size(); ++id)
    EXPECT_TRUE(r.MayHoldStyle(vtlib::StyleHash(r.styles[id]))) << id;
}

TEST(RowStyles, AWidestRowHasAnIdForEveryCell) {
  vtlib::Row r = RowOf(65535);
  for (uint32_t i = 0; i < 65535; ++i) Put(r, i, Direct(i + 1));
  for (uint32_t x = 0; x < 65535; x += 997)
    EXPECT_EQ(r.StyleOf(vtlib::CellStyle(r.cells[x])), Direct(x + 1)) << x;
  // With every id in use by a cell, a 65,536th style is the one case that falls back to the
  // default style, and it takes nothing from the others.
  EXPECT_EQ(vtlib::InternStyle(r, Direct(1u << 20)), 0);
  // A style the row holds is found again; the style the overwritten cell had is then free, and a
  // new style takes its place while every other cell keeps its own.
  Put(r, 7, Direct(65535));
  EXPECT_EQ(vtlib::CellStyle(r.cells[7]), 65535);
  Put(r, 9, Direct(1u << 20));
  EXPECT_EQ(r.StyleOf(vtlib::CellStyle(r.cells[9])), Direct(1u << 20));
  EXPECT_EQ(r.StyleOf(vtlib::CellStyle(r.cells[7])), Direct(65535));
  for (uint32_t x = 10; x < 65535; x += 997)
    EXPECT_EQ(r.StyleOf(vtlib::CellStyle(r.cells[x])), Direct(x + 1)) << x;
}

}  // namespace rowstyles_test
