// Find-match rectangles: only for the matches' own version, bounded per frame, per wrapped row.
#include "oskel/editor/view_find.h"

#include <gtest/gtest.h>

namespace oskel::editor {
namespace view_find_test {

FontMetrics eight() {
  FontMetrics f;
  f.charW = 8;
  f.tabW = 32;
  f.lineH = 20;
  return f;
}

// Wrapped rows breaking every 10 runes, one row height each.
class EveryTen final : public RowIndex {
 public:
  explicit EveryTen(const navo::ui::TextSnapshot& s) : s_(s) {}
  int64_t rowsOf(int64_t n) const {
    auto [a, b] = s_.LineRange(n);
    return std::max<int64_t>(1, (b - a + 9) / 10);
  }
  float Top(int64_t n) const override {
    float y = 0;
    for (int64_t i = 0; i < n; ++i) y += float(rowsOf(i)) * 20;
    return y;
  }
  int64_t At(float y) const override {
    for (int64_t i = 0; i < s_.LineCount(); ++i) {
      if (y < Top(i + 1)) return i;
    }
    return s_.LineCount() - 1;
  }
  std::vector<int64_t> Rows(int64_t n) const override {
    std::vector<int64_t> out;
    for (int64_t r = 0; r < rowsOf(n); ++r) out.push_back(r * 10);
    return out;
  }

 private:
  navo::ui::TextSnapshot s_;
};

TEST(FindRects, MatchesOnTheDrawnLines) {
  auto s = navo::ui::NewTextBuffer("foo bar foo\n\tfoo\nbar\nfoo")->Snapshot();
  Geometry g{nullptr, 20, s.LineCount()};
  std::vector<FindMatch> ms{{0, 3}, {8, 11}, {13, 16}, {21, 24}};
  FindPaint find{&ms, 1, s.Version()};
  auto rects = FindRects(find, eight(), g, s, 0, 2, 10, 100, 0, 60);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0], (FindRect{10 + 60, 100 + 8, 24, 20, false}));
  EXPECT_EQ(rects[1], (FindRect{10 + 60 + 64, 100 + 8, 24, 20, true}));
  EXPECT_EQ(rects[2], (FindRect{10 + 60 + 32, 100 + 8 + 20, 24, 20, false}));
  // Scrolled: lines 1 to 3, offset 20.
  auto scrolled = FindRects(find, eight(), g, s, 1, 3, 0, 0, 20, 60);
  ASSERT_EQ(scrolled.size(), 2u);
  EXPECT_FLOAT_EQ(scrolled[0].y, 8 + 20 - 20);
  EXPECT_FLOAT_EQ(scrolled[1].y, 8 + 60 - 20);
  // Matches of another version, or none: nothing.
  EXPECT_TRUE(FindRects(FindPaint{&ms, 0, s.Version() + 1}, eight(), g, s, 0, 3, 0, 0, 0, 60).empty());
  EXPECT_TRUE(FindRects(FindPaint{}, eight(), g, s, 0, 3, 0, 0, 0, 60).empty());
  // A match ending beyond the text stops the painting.
  std::vector<FindMatch> beyond{{0, 3}, {21, 99}, {22, 23}};
  EXPECT_EQ(FindRects(FindPaint{&beyond, -1, s.Version()}, eight(), g, s, 0, 3, 0, 0, 0, 60).size(), 1u);
}

TEST(FindRects, AcrossLinesAndWrappedRows) {
  auto s = navo::ui::NewTextBuffer("abcdefghijklmnopqrstuvwxyz\nxy")->Snapshot();
  EveryTen rows(s);
  Geometry g{&rows, 20, s.LineCount()};
  // From "h" (7) on line 0 across the line break to "x" (28) on line 1: rows 0, 1, 2 of line 0, then
  // line 1.
  std::vector<FindMatch> ms{{7, 28}};
  auto rects = FindRects(FindPaint{&ms, 0, s.Version()}, eight(), g, s, 0, 1, 0, 0, 0, 60);
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[0], (FindRect{60 + 56, 8, 24, 20, true}));
  EXPECT_EQ(rects[1], (FindRect{60, 8 + 20, 80, 20, true}));
  EXPECT_EQ(rects[2], (FindRect{60, 8 + 40, 48, 20, true}));
  EXPECT_EQ(rects[3], (FindRect{60, 8 + 60, 8, 20, true}));
  // An empty match paints nothing (the least width is for parts that hold text).
  std::vector<FindMatch> empty{{3, 3}};
  EXPECT_TRUE(FindRects(FindPaint{&empty, 0, s.Version()}, eight(), g, s, 0, 1, 0, 0, 0, 60).empty());
}

TEST(FindRects, BoundedPerFrame) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text.append(20, 'a');
    text.push_back('\n');
  }
  auto s = navo::ui::NewTextBuffer(text)->Snapshot();
  Geometry g{nullptr, 20, s.LineCount()};
  // 600 one-rune matches on screen (15 per line on 40 lines): only 500 are painted.
  std::vector<FindMatch> ms;
  for (int64_t line = 0; line < 40; ++line) {
    for (int64_t c = 0; c < 15; ++c) ms.push_back({line * 21 + c, line * 21 + c + 1});
  }
  ASSERT_EQ(ms.size(), 600u);
  auto rects = FindRects(FindPaint{&ms, 0, s.Version()}, eight(), g, s, 0, 40, 0, 0, 0, 60);
  EXPECT_EQ(rects.size(), kMaxFindRects);
  // Parts beyond 12,000 runes into a line are not painted; a part reaching past it is cut.
  auto longLine = navo::ui::NewTextBuffer(std::string(13000, 'z'))->Snapshot();
  Geometry lg{nullptr, 20, 1};
  std::vector<FindMatch> far{{11990, 12010}, {12500, 12510}};
  auto cut = FindRects(FindPaint{&far, 0, longLine.Version()}, eight(), lg, longLine, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_FLOAT_EQ(cut[0].w, 10 * 8);
}

}  // namespace view_find_test
}  // namespace oskel::editor
