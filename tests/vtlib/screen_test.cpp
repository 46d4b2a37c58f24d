// Parser and screen behaviour, cell by cell, through the library's C interface.
#include <array>

#include "tests/vtlib/vt_helpers.h"

namespace {

using vttest::Term;

struct ScreenCase {
  const char* name;
  const char* input;
  std::vector<std::string> lines;  // expected rows from the top (trailing spaces trimmed)
  int cx, cy;                      // expected cursor
};

class ScreenTable : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTable, RowsAndCursor) {
  const ScreenCase& c = GetParam();
  Term t(10, 4);
  t.Write(c.input);
  for (size_t y = 0; y < c.lines.size(); ++y) EXPECT_EQ(t.Line(int(y)), c.lines[y]) << "row " << y;
  EXPECT_EQ(t.Cursor(), std::make_pair(c.cx, c.cy));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenTable,
    ::testing::Values(
        ScreenCase{"Plain", "hello", {"hello", ""}, 5, 0}, ScreenCase{"CrLf", "ab\r\ncd", {"ab", "cd"}, 2, 1},
        ScreenCase{"LfKeepsColumn", "ab\ncd", {"ab", "  cd"}, 4, 1},
        ScreenCase{"AutoWrap", "0123456789AB", {"0123456789", "AB"}, 2, 1},
        ScreenCase{"PendingWrapStaysOnLastColumn", "0123456789", {"0123456789", ""}, 9, 0},
        ScreenCase{"NoWrapOverwritesLast", "\x1b[?7l0123456789AB", {"012345678B", ""}, 9, 0},
        ScreenCase{"Cup", "\x1b[2;3HX", {"", "  X"}, 3, 1},
        ScreenCase{"CupClamps", "\x1b[99;99HX", {"", "", "", "         X"}, 9, 3},
        ScreenCase{"Backspace", "abc\b\bX", {"aXc"}, 2, 0}, ScreenCase{"Tab", "a\tb", {"a       b"}, 9, 0},
        ScreenCase{"EraseLineRight", "abcdef\x1b[3G\x1b[K", {"ab"}, 2, 0},
        ScreenCase{"EraseLineLeft", "abcdef\x1b[3G\x1b[1K", {"   def"}, 2, 0},
        ScreenCase{"EraseDisplay", "ab\r\ncd\x1b[2J", {"", ""}, 2, 1},
        ScreenCase{"InsertChars", "abcdef\x1b[2G\x1b[2@", {"a  bcdef"}, 1, 0},
        ScreenCase{"DeleteChars", "abcdef\x1b[2G\x1b[2P", {"adef"}, 1, 0},
        ScreenCase{"EraseChars", "abcdef\x1b[2G\x1b[3X", {"a   ef"}, 1, 0},
        ScreenCase{"InsertLine", "1\r\n2\r\n3\x1b[2;1H\x1b[L", {"1", "", "2", "3"}, 0, 1},
        ScreenCase{"DeleteLine", "1\r\n2\r\n3\x1b[1;1H\x1b[M", {"2", "3", ""}, 0, 0},
        ScreenCase{"ScrollRegion", "\x1b[2;3r\x1b[1;1Htop\x1b[3;1Ha\nb\nc", {"top", " b", "  c", ""}, 3, 2},
        ScreenCase{"OriginMode", "\x1b[2;3r\x1b[?6h\x1b[1;1HX", {"", "X"}, 1, 1},
        ScreenCase{"ReverseIndexScrolls", "a\x1b[1;1H\x1bMb", {"b", "a"}, 1, 0},
        ScreenCase{"SaveRestore",
                   "ab\x1b"
                   "7\x1b[3;3Hx\x1b"
                   "8y",
                   {"aby", "", "  x"},
                   3,
                   0},
        ScreenCase{"Repeat", "x\x1b[3b", {"xxxx"}, 4, 0},
        ScreenCase{
            "RepeatClampsToScreen", "x\x1b[65535b", {"xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx", "x"}, 1, 3},
        ScreenCase{"DecLineDrawing", "\x1b(0lqk\x1b(Bq", {"???q"}, 4, 0},
        ScreenCase{"CancelledSequence",
                   "a\x1b[3\x18"
                   "b",
                   {"ab"},
                   2,
                   0},
        ScreenCase{"InsertMode", "abc\x1b[1G\x1b[4hX", {"Xabc"}, 1, 0},
        // A DEC private number past 32767 names no mode (and not the ANSI insert mode 4).
        ScreenCase{"LargeDecModeNumberIsUnknown", "abc\x1b[1G\x1b[?32772hX", {"Xbc"}, 1, 0},
        ScreenCase{"Decaln", "\x1b#8", {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}, 0, 0},
        // Backspace with a wrap pending leaves the last column (no reverse wrap).
        ScreenCase{"BackspaceWithWrapPending", "0123456789\bX", {"01234567X9", ""}, 9, 0},
        ScreenCase{"BackspaceTwiceWithWrapPending", "0123456789\b\bX", {"0123456X89", ""}, 8, 0},
        // Insert on the right half of a wide character erases the whole character first.
        ScreenCase{
            "InsertOnRightHalfOfWide", "\xe4\xb8\xadr\x1b[1;2H\x1b[@\x1b[1;2Ha\x1b[1;3Hb", {" abr"}, 3, 0},
        ScreenCase{"InsertTwoOnRightHalfOfWide", "x\xe4\xb8\xadr\x1b[1;3H\x1b[2@z", {"x z  r"}, 3, 0},
        // Scroll margins outlive a switch of screens both ways.
        ScreenCase{"MarginsKeptAcrossScreens",
                   "\x1b[2;3r\x1b[?1049h\x1b[?1049l\x1b[3;1Ha\nb\nc",
                   {"", " b", "  c", ""},
                   3,
                   2},
        ScreenCase{"MarginsKeptOnTheAlternateScreen",
                   "\x1b[2;3r\x1b[?1049h\x1b[3;1Ha\nb\nc",
                   {"", " b", "  c", ""},
                   3,
                   2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Screen, DeleteCharsKeepsTheClustersAndLinksItMoves) {
  struct Case {
    const char* name;
    std::string in;
    int x;
    std::u32string cluster;  // the cell at x after the deletion
    bool link;
  } cases[] = {
      {"MarkMovesWithItsCharacter",
       "abc\xcc\x82"
       "d\x1b[2G\x1b[P",
       1, U"c\u0302", false},
      {"MarkTwoCellsOn",
       "abcd\xcc\x82"
       "e\x1b[2G\x1b[2P",
       1, U"d\u0302", false},
      {"LinkMovesWithItsCharacter", "ab\x1b]8;;https://x.example\x1b\\cd\x1b]8;;\x1b\\e\x1b[1G\x1b[2P", 0,
       U"c", true},
      {"DeletedMarkIsGone",
       "ab\xcc\x82"
       "cd\x1b[2G\x1b[P",
       1, U"c", false},
  };
  for (const Case& c : cases) {
    Term t(10, 2);
    t.Write(c.in);
    EXPECT_EQ(t.Cluster(c.x, 0), c.cluster) << c.name;
    GhosttyCell cell = t.Cell(c.x, 0);
    EXPECT_EQ(((cell >> GHOSTTY_CELL_HYPERLINK_LSB) & 1) != 0, c.link) << c.name;
    EXPECT_EQ(uint32_t(cell & 3) == GHOSTTY_CELL_CONTENT_CODEPOINT_GRAPHEME, c.cluster.size() > 1) << c.name;
  }
}

// Text written over wide characters, clusters and links that came from every kind of write
// (printing, insertion, reflow, a partial erase) leaves no half of a wide character, no cluster
// tag without its marks and no stale link.
TEST(Screen, TextOverSpecialCellsLeavesNoHalves) {
  struct Case {
    const char* name;
    std::string before;  // written, then the terminal is narrowed to 5 columns and widened back
    bool reflow;
    std::string after;
    const char* line;
  } cases[] = {
      {"OnRightHalf", "\xe4\xb8\xad\xe6\x96\x87", false, "\x1b[1;2Hx", " x?"},
      {"WideAfterWholeRowErase", "ab\x1b[2K\x1b[1G\xe4\xb8\xad", false, "\x1b[1;2Hx", " x"},
      {"WideAfterPartialErase", "\xe4\xb8\xad\x1b[1;5H\x1b[K", false, "\x1b[1;2Hx", " x"},
      {"RunEndsOnHead", "ab\xe4\xb8\xad", false, "\x1b[1Gxyz", "xyz"},
      {"MarkOverwritten", "e\xcc\x81z", false, "\x1b[1Gx", "xz"},
      {"LinkOverwritten", "\x1b]8;;https://x.example\x1b\\ab\x1b]8;;\x1b\\", false, "\x1b[1Gxy", "xy"},
      {"WideMovedByInsert", "ab\xe4\xb8\xad\x1b[1G\x1b[2@", false, "\x1b[1;6Hx", "  ab x"},
      {"WideFromReflow", "abcdefgh\xe4\xb8\xad", true, "\x1b[1;10Hx", "abcdefgh x"},
  };
  for (const Case& c : cases) {
    Term t(10, 3);
    t.Write(c.before);
    if (c.reflow) {
      ASSERT_EQ(ghostty_terminal_resize(t.h, 5, 3, 8, 16), GHOSTTY_SUCCESS);
      ASSERT_EQ(ghostty_terminal_resize(t.h, 10, 3, 8, 16), GHOSTTY_SUCCESS);
    }
    t.Write(c.after);
    EXPECT_EQ(t.Line(0), c.line) << c.name;
    for (int x = 0; x < 10; ++x) {
      GhosttyCell cell = t.Cell(x, 0);
      uint32_t w = vttest::CellWideOf(cell);
      if (w == GHOSTTY_CELL_WIDE_WIDE) {
        EXPECT_EQ(vttest::CellWideOf(t.Cell(x + 1, 0)), uint32_t(GHOSTTY_CELL_WIDE_SPACER_TAIL))
            << c.name << " " << x;
      }
      if (w == GHOSTTY_CELL_WIDE_SPACER_TAIL) {
        EXPECT_EQ(vttest::CellWideOf(t.Cell(x - 1, 0)), uint32_t(GHOSTTY_CELL_WIDE_WIDE))
            << c.name << " " << x;
      }
      if ((cell & 3) == GHOSTTY_CELL_CONTENT_CODEPOINT_GRAPHEME) {
        EXPECT_GT(t.Cluster(x, 0).size(), 1u) << c.name << " " << x;
      }
      EXPECT_EQ((cell >> GHOSTTY_CELL_HYPERLINK_LSB) & 1, 0u) << c.name << " " << x;
    }
  }
}

TEST(Screen, DeleteCharsOnAWrappedRowLeavesNoHeadSpacerInside) {
  Term t(10, 3);
  t.Write("123456789\xe4\xb8\xad\x1b[1;1H\x1b[3P");
  EXPECT_EQ(t.Line(0), "456789");
  for (int x = 0; x < 10; ++x)
    EXPECT_NE(vttest::CellWideOf(t.Cell(x, 0)), uint32_t(GHOSTTY_CELL_WIDE_SPACER_HEAD)) << x;
  EXPECT_EQ(t.Cluster(0, 1), U"\u4e2d");
}

TEST(Screen, BadUtf8GivesReplacementCharacter) {
  Term t(10, 2);
  t.Write(
      "a\xff"
      "b\xe4\xb8"
      "c\xed\xa0\x80");
  EXPECT_EQ(t.Cluster(0, 0), U"a");
  EXPECT_EQ(t.Cluster(1, 0), U"\uFFFD");
  EXPECT_EQ(t.Cluster(2, 0), U"b");
  EXPECT_EQ(t.Cluster(3, 0), U"\uFFFD");
  EXPECT_EQ(t.Cluster(4, 0), U"c");
  EXPECT_EQ(t.Cluster(5, 0), U"\uFFFD");  // an encoded surrogate
}

TEST(Screen, WideCharactersTakeTwoCellsAndWrapWhole) {
  Term t(5, 2);
  t.Write(
      "ab\xe4\xb8\xad"
      "cd");  // a b 中 c d: 中 at 2-3, c at 4, d wraps
  EXPECT_EQ(vttest::CellWideOf(t.Cell(2, 0)), uint32_t(GHOSTTY_CELL_WIDE_WIDE));
  EXPECT_EQ(vttest::CellCp(t.Cell(2, 0)), 0x4E2Du);
  EXPECT_EQ(vttest::CellWideOf(t.Cell(3, 0)), uint32_t(GHOSTTY_CELL_WIDE_SPACER_TAIL));
  EXPECT_EQ(t.Row(0), U"ab中c");
  EXPECT_EQ(t.Line(1), "d");
  Term u(5, 2);
  u.Write("abcd\xe4\xb8\xad");  // no room at column 4: a head spacer, the character wraps
  EXPECT_EQ(vttest::CellWideOf(u.Cell(4, 0)), uint32_t(GHOSTTY_CELL_WIDE_SPACER_HEAD));
  EXPECT_EQ(vttest::CellCp(u.Cell(0, 1)), 0x4E2Du);
  // Overwriting half of a wide character clears the other half.
  t.Write("\x1b[1;4HX");
  EXPECT_EQ(vttest::CellCp(t.Cell(2, 0)), 0u);
  EXPECT_EQ(vttest::CellWideOf(t.Cell(2, 0)), uint32_t(GHOSTTY_CELL_WIDE_NARROW));
}

struct ClusterCase {
  const char* name;
  const char* input;
  bool mode2027;
  std::vector<std::u32string> cells;  // cells from column 0, spacer tails as empty
  int cursor;
};

class Clusters : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(Clusters, CellsAndWidths) {
  const ClusterCase& c = GetParam();
  Term t(20, 2);
  if (c.mode2027) t.Write("\x1b[?2027h");
  t.Write(c.input);
  for (size_t x = 0; x < c.cells.size(); ++x) {
    if (c.cells[x].empty()) {
      EXPECT_EQ(vttest::CellWideOf(t.Cell(int(x), 0)), uint32_t(GHOSTTY_CELL_WIDE_SPACER_TAIL))
          << "column " << x;
    } else {
      EXPECT_EQ(t.Cluster(int(x), 0), c.cells[x]) << "column " << x;
    }
  }
  EXPECT_EQ(t.Cursor().first, c.cursor);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Clusters,
    ::testing::Values(
        ClusterCase{"CombiningMark", "e\xcc\x81x", false, {U"e\u0301", U"x"}, 2},
        ClusterCase{"CombiningMark2027", "e\xcc\x81x", true, {U"e\u0301", U"x"}, 2},
        ClusterCase{"Vs16Widens2027", "\xe2\x9d\xa4\xef\xb8\x8fx", true, {U"\u2764\uFE0F", U"", U"x"}, 3},
        ClusterCase{"Vs16Narrow", "\xe2\x9d\xa4\xef\xb8\x8fx", false, {U"\u2764\uFE0F", U"x"}, 2},
        ClusterCase{"ZwjFamily2027",
                    "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x",
                    true,
                    {U"\U0001F468\u200D\U0001F469", U"", U"x"},
                    3},
        ClusterCase{"ZwjSplitWithout2027",
                    "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x",
                    false,
                    {U"\U0001F468\u200D", U"", U"\U0001F469", U"", U"x"},
                    5},
        ClusterCase{
            "Flag2027", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaax", true, {U"\U0001F1E9\U0001F1EA", U"", U"x"}, 3},
        ClusterCase{"SkinTone2027",
                    "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbdx",
                    true,
                    {U"\U0001F44D\U0001F3FD", U"", U"x"},
                    3},
        ClusterCase{"Hangul", "\xea\xb0\x80x", false, {U"\uAC00", U"", U"x"}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Screen, AlternateScreenKeepsPrimary) {
  Term t(10, 3);
  t.Write("shell$ vim\r\n");
  t.Write("\x1b[?1049h\x1b[H\x1b[2Jeditor");
  uint32_t screen = 0;
  ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_ACTIVE_SCREEN, &screen);
  EXPECT_EQ(screen, 1u);
  EXPECT_EQ(t.Line(0), "editor");
  t.Write("\x1b[?1049l");
  ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_ACTIVE_SCREEN, &screen);
  EXPECT_EQ(screen, 0u);
  EXPECT_EQ(t.Line(0), "shell$ vim");
  EXPECT_EQ(t.Cursor(), std::make_pair(0, 1));
}

TEST(Screen, ReportsAnswerThroughWritePty) {
  Term t(80, 24);
  struct R {
    const char* in;
    const char* out;
  };
  for (R r : {R{"\x1b[5;7H\x1b[6n", "\x1b[5;7R"}, R{"\x1b[c", "\x1b[?62;22c"}, R{"\x1b[>c", "\x1b[>1;10;0c"},
              R{"\x1b[?2004$p", "\x1b[?2004;2$y"}, R{"\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
              R{"\x1b[?9999$p", "\x1b[?9999;0$y"}, R{"\x1b[18t", "\x1b[8;24;80t"}, R{"\x1b[5n", "\x1b[0n"},
              R{"\x1b[>1u\x1b[?u", "\x1b[?1u"}, R{"\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
              R{"\x1b[4l\x1b[?32772h\x1b[4$p", "\x1b[4;2$y"}, R{"\x1b[?32772$p", "\x1b[?32772;0$y"},
              R{"\x1b[?1049$p", "\x1b[?1049;2$y"}, R{"\x1b[3$p", "\x1b[3;0$y"}}) {
    t.Write(r.in);
    EXPECT_EQ(t.TakeReplies(), r.out) << r.in;
  }
}

TEST(Screen, SgrStylesReachTheRenderState) {
  Term t(20, 2);
  t.Write("\x1b[1;3;4:3;38;5;196;48;2;1;2;3;58:2::9:8:7mA\x1b[0mB");
  GhosttyRenderState rs;
  ASSERT_EQ(ghostty_render_state_new(nullptr, &rs), GHOSTTY_SUCCESS);
  GhosttyRenderStateRowIterator it;
  GhosttyRenderStateRowCells cells;
  ASSERT_EQ(ghostty_render_state_row_iterator_new(nullptr, &it), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_render_state_row_cells_new(nullptr, &cells), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_render_state_begin_update(rs, t.h), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_render_state_end_update(rs), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it), GHOSTTY_SUCCESS);
  ASSERT_TRUE(ghostty_render_state_row_iterator_next(it));
  ASSERT_EQ(ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_CELLS, &cells), GHOSTTY_SUCCESS);
  GhosttyStyle s{};
  s.size = sizeof s;
  ASSERT_EQ(ghostty_render_state_row_cells_select(cells, 0), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE, &s),
            GHOSTTY_SUCCESS);
  EXPECT_TRUE(s.bold);
  EXPECT_TRUE(s.italic);
  EXPECT_FALSE(s.faint);
  EXPECT_EQ(s.underline, uint32_t(GHOSTTY_SGR_UNDERLINE_CURLY));
  EXPECT_EQ(s.fg_color.tag, uint32_t(GHOSTTY_STYLE_COLOR_PALETTE));
  EXPECT_EQ(s.fg_color.value.palette, 196);
  EXPECT_EQ(s.bg_color.tag, uint32_t(GHOSTTY_STYLE_COLOR_RGB));
  EXPECT_EQ(s.bg_color.value.rgb.r, 1);
  EXPECT_EQ(s.bg_color.value.rgb.b, 3);
  EXPECT_EQ(s.underline_color.value.rgb.r, 9);
  EXPECT_EQ(s.underline_color.value.rgb.b, 7);
  ASSERT_EQ(ghostty_render_state_row_cells_select(cells, 1), GHOSTTY_SUCCESS);
  s = GhosttyStyle{};
  s.size = sizeof s;
  ASSERT_EQ(ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE, &s),
            GHOSTTY_SUCCESS);
  EXPECT_FALSE(s.bold);
  EXPECT_EQ(s.fg_color.tag, uint32_t(GHOSTTY_STYLE_COLOR_NONE));
  ghostty_render_state_row_cells_free(cells);
  ghostty_render_state_row_iterator_free(it);
  ghostty_render_state_free(rs);
}

// Direct colours make a new style at nearly every SGR, far more than 65,535 of them over a few
// rows rewritten again and again: each row drops the styles its cells no longer use, and the
// render state, which copies a row's styles with its cells, follows every change.
TEST(Screen, ManyDistinctStylesStayCorrectInTheRenderState) {
  Term t(20, 4);
  uint64_t none = 0;  // no scrollback: every row is rewritten
  ASSERT_EQ(ghostty_terminal_set(t.h, GHOSTTY_TERMINAL_OPT_SCROLLBACK_LIMIT, &none), GHOSTTY_SUCCESS);
  GhosttyRenderState rs;
  GhosttyRenderStateRowIterator it;
  GhosttyRenderStateRowCells cells;
  ASSERT_EQ(ghostty_render_state_new(nullptr, &rs), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_render_state_row_iterator_new(nullptr, &it), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_render_state_row_cells_new(nullptr, &cells), GHOSTTY_SUCCESS);
  auto bgAt = [&](int x, int y) {
    EXPECT_EQ(ghostty_render_state_begin_update(rs, t.h), GHOSTTY_SUCCESS);
    ghostty_render_state_end_update(rs);
    ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it);
    for (int r = 0; r <= y; ++r) EXPECT_TRUE(ghostty_render_state_row_iterator_next(it));
    ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_CELLS, &cells);
    ghostty_render_state_row_cells_select(cells, uint16_t(x));
    GhosttyStyle s{};
    s.size = sizeof s;
    ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE, &s);
    ghostty_render_state_clean(rs);
    return std::array<int, 3>{s.bg_color.value.rgb.r, s.bg_color.value.rgb.g, s.bg_color.value.rgb.b};
  };
  for (int round = 0; round < 3; ++round) {
    std::string chunk;
    for (int i = 0; i < 30000; ++i)
      chunk += "\x1b[48;2;" + std::to_string(i & 255) + ";" + std::to_string((i >> 8) & 255) + ";" +
               std::to_string(round) + "mx";
    t.Write(chunk);
    int i = 29999;  // the last cell written: row 3, column 19 after 30000 cells of a 20 x 4 screen
    EXPECT_EQ(bgAt(19, 3), (std::array<int, 3>{i & 255, (i >> 8) & 255, round})) << round;
    t.Write("\x1b[H\x1b[48;2;1;2;3mA\x1b[m");
    EXPECT_EQ(bgAt(0, 0), (std::array<int, 3>{1, 2, 3})) << round;
  }
  ghostty_render_state_row_cells_free(cells);
  ghostty_render_state_row_iterator_free(it);
  ghostty_render_state_free(rs);
}

// More distinct styles than a cell's 16-bit id can tell apart, all held in the scrollback at once:
// every cell keeps its colour, the oldest and the newest alike, and writing them takes no scan of
// the scrollback per style (that took minutes once).
TEST(Screen, MoreStylesThanIdsInTheScrollbackKeepTheirColours) {
  Term t(20, 4);
  const int kCells = 150000;  // 7,500 rows, well within the default scrollback limit
  auto colour = [](int i) { return std::array<int, 3>{i & 255, (i >> 8) & 255, i >> 16}; };
  std::string chunk;
  for (int i = 0; i < kCells; ++i) {
    auto c = colour(i);
    chunk +=
        "\x1b[48;2;" + std::to_string(c[0]) + ";" + std::to_string(c[1]) + ";" + std::to_string(c[2]) + "mx";
  }
  t.Write(chunk);
  t.Write("\x1b[m");
  GhosttyRenderState rs;
  GhosttyRenderStateRowIterator it;
  GhosttyRenderStateRowCells cells;
  ASSERT_EQ(ghostty_render_state_new(nullptr, &rs), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_render_state_row_iterator_new(nullptr, &it), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_render_state_row_cells_new(nullptr, &cells), GHOSTTY_SUCCESS);
  int wrong = 0, first_wrong = -1;
  for (int top = 0; top < kCells / 20; top += 4) {
    GhosttyTerminalScrollViewport to{};
    to.tag = GHOSTTY_TERMINAL_SCROLL_VIEWPORT_ROW;
    to.value.row = uint64_t(top);
    ghostty_terminal_scroll_viewport(t.h, to);
    ASSERT_EQ(ghostty_render_state_begin_update(rs, t.h), GHOSTTY_SUCCESS);
    ghostty_render_state_end_update(rs);
    ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it);
    for (int y = top; y < top + 4 && ghostty_render_state_row_iterator_next(it); ++y) {
      ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_CELLS, &cells);
      for (int x = 0; x < 20; ++x) {
        ghostty_render_state_row_cells_select(cells, uint16_t(x));
        GhosttyStyle st{};
        st.size = sizeof st;
        ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE, &st);
        const int i = y * 20 + x;
        const auto& v = st.bg_color.value.rgb;
        if (st.bg_color.tag != GHOSTTY_STYLE_COLOR_RGB || std::array<int, 3>{v.r, v.g, v.b} != colour(i)) {
          if (wrong++ == 0) first_wrong = i;
        }
      }
    }
    ghostty_render_state_clean(rs);
  }
  EXPECT_EQ(wrong, 0) << "the first cell without its colour: " << first_wrong;
  ghostty_render_state_row_cells_free(cells);
  ghostty_render_state_row_iterator_free(it);
  ghostty_render_state_free(rs);
  t.Write("\x1b[2J\x1b[Hok");
  EXPECT_EQ(t.Line(0), "ok");
}

TEST(Screen, OscTitlePwdAndHyperlink) {
  Term t(20, 2);
  int titles = 0;
  ghostty_terminal_set(t.h, GHOSTTY_TERMINAL_OPT_USERDATA, &titles);
  GhosttyTerminalNotifyFn fn = [](GhosttyTerminal, void* ud) -> uintptr_t {
    ++*static_cast<int*>(ud);
    return 0;
  };
  ghostty_terminal_set(t.h, GHOSTTY_TERMINAL_OPT_TITLE_CHANGED, reinterpret_cast<const void*>(fn));
  t.Write("\x1b]2;my title\x07\x1b]7;file://localhost/tmp/a%20b\x1b\\");
  t.Write("\x1b]8;;https://example.com\x1b\\ln\x1b]8;;\x1b\\k");
  EXPECT_EQ(titles, 1);
  GhosttyString s{};
  ASSERT_EQ(ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_TITLE, &s), GHOSTTY_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.ptr), s.len), "my title");
  ASSERT_EQ(ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_PWD, &s), GHOSTTY_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.ptr), s.len), "/tmp/a b");
  GhosttyGridRef ref;
  ASSERT_TRUE(t.Ref(1, 0, &ref));
  char buf[64];
  size_t n = 0;
  ASSERT_EQ(ghostty_grid_ref_hyperlink_uri(&ref, reinterpret_cast<uint8_t*>(buf), 4, &n),
            GHOSTTY_OUT_OF_SPACE);
  EXPECT_EQ(n, 19u);
  ASSERT_EQ(ghostty_grid_ref_hyperlink_uri(&ref, reinterpret_cast<uint8_t*>(buf), sizeof buf, &n),
            GHOSTTY_SUCCESS);
  EXPECT_EQ(std::string(buf, n), "https://example.com");
  ASSERT_TRUE(t.Ref(2, 0, &ref));
  EXPECT_EQ(ghostty_grid_ref_hyperlink_uri(&ref, reinterpret_cast<uint8_t*>(buf), sizeof buf, &n),
            GHOSTTY_NO_VALUE);
}

TEST(Screen, Osc7FromAnotherHostGivesNoDirectory) {
  Term t(20, 2);
  t.Write("\x1b]7;file://some-other-machine.example/etc\x1b\\");
  GhosttyString s{};
  ASSERT_EQ(ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_PWD, &s), GHOSTTY_SUCCESS);
  EXPECT_EQ(s.len, 0u);
  t.Write("\x1b]7;file:///home/u\x1b\\");
  ASSERT_EQ(ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_PWD, &s), GHOSTTY_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.ptr), s.len), "/home/u");
}

TEST(Screen, TypeDescriptionMatchesTheHeader) {
  std::string json = ghostty_type_json();
  EXPECT_NE(json.find("\"pointer_size\":" + std::to_string(sizeof(void*))), std::string::npos);
  EXPECT_NE(json.find("\"GhosttyStyle\":{\"kind\":\"struct\",\"size\":72"), std::string::npos);
  EXPECT_NE(json.find("\"GhosttyCell\":{\"kind\":\"packed\",\"size\":8"), std::string::npos);
  EXPECT_NE(json.find("\"BG_COLOR_RGB\":{\"bits\":{\"r\":{\"lsb\":0,\"width\":8}"), std::string::npos);
  EXPECT_NE(json.find("\"DASHED\":5"), std::string::npos);
}

}  // namespace
