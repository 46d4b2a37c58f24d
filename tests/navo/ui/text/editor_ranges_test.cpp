// Styled ranges of a text input: merging overlapping ranges into pieces, locating them, and the
// style key and colour spans they give a window of the text, with a composition inside.
#include <gtest/gtest.h>

#include "navo/ui/text/editor.h"
#include "test_colors.h"
#include "text/editor_support.h"

namespace navo::ui {
namespace {

using testing::EditorRig;
using testing::kBlue;
using testing::kRed;

std::vector<TextRange> merged(std::vector<TextRange> given) {
  Editor ed;
  ed.ranges = std::move(given);
  ed.sortRanges();
  EXPECT_TRUE(ed.apart);
  return ed.ranges;
}

TEST(EditorRangesTest, MergeTable) {
  struct Case {
    std::vector<TextRange> given, want;
  };
  const Case cases[] = {
      {{{0, 10, kRed, 0}, {5, 15, kBlue, 700}}, {{0, 5, kRed, 0}, {5, 15, kBlue, 700}}},
      {{{5, 15, kBlue, 700}, {0, 10, kRed, 0}}, {{0, 5, kRed, 0}, {5, 10, kRed, 700}, {10, 15, kBlue, 700}}},
      // A weight over a coloured range keeps the colour on the overlap.
      {{{0, 10, kRed, 0}, {3, 6, {}, 600}}, {{0, 3, kRed, 0}, {3, 6, kRed, 600}, {6, 10, kRed, 0}}},
      // Touching ranges alike become one piece; a gap stays a gap.
      {{{0, 4, kRed, 0}, {4, 8, kRed, 0}, {10, 12, kBlue, 0}}, {{0, 8, kRed, 0}, {10, 12, kBlue, 0}}},
      // A range with neither still covers its pieces.
      {{{2, 5, {}, 0}}, {{2, 5, {}, 0}}},
      {{}, {}},
      // A later range inside an earlier one wins there only.
      {{{0, 20, kRed, 400}, {5, 6, kBlue, 0}}, {{0, 5, kRed, 400}, {5, 6, kBlue, 400}, {6, 20, kRed, 400}}},
  };
  for (const Case& c : cases) EXPECT_EQ(merged(c.given), c.want);
}

// One engine given the cases in turn, each twice as a view gives its ranges every build: the
// second time takes the kept merge, which must be the case's own and not the one before.
TEST(EditorRangesTest, RangesGivenAgainKeepTheirMerge) {
  const std::vector<TextRange> a{{5, 15, kBlue, 700}, {0, 10, kRed, 0}};
  const std::vector<TextRange> b{{0, 4, kRed, 0}, {4, 8, kRed, 0}, {10, 12, kBlue, 0}};
  const std::vector<TextRange> wantA{{0, 5, kRed, 0}, {5, 10, kRed, 700}, {10, 15, kBlue, 700}};
  const std::vector<TextRange> wantB{{0, 8, kRed, 0}, {10, 12, kBlue, 0}};
  Editor ed;
  for (const auto& [given, want] : {std::pair{a, wantA}, {a, wantA}, {b, wantB}, {b, wantB}, {a, wantA}}) {
    ed.ranges = given;
    ed.apart = false;
    ed.sortRanges();
    EXPECT_TRUE(ed.apart);
    EXPECT_EQ(ed.ranges, want);
  }
  // None given after some: no pieces.
  ed.ranges.clear();
  ed.apart = false;
  ed.sortRanges();
  EXPECT_TRUE(ed.ranges.empty());
}

TEST(EditorRangesTest, InReachFindsTheFirstRangeThatReachesAnOffset) {
  Editor ed;
  ed.ranges = {{0, 3, kRed, 0}, {5, 9, kBlue, 0}, {12, 14, kRed, 0}};
  EXPECT_EQ(ed.inReach(0), 0u);
  EXPECT_EQ(ed.inReach(2), 0u);
  EXPECT_EQ(ed.inReach(3), 1u);
  EXPECT_EQ(ed.inReach(7), 1u);
  EXPECT_EQ(ed.inReach(9), 2u);
  EXPECT_EQ(ed.inReach(20), 3u);
}

TEST(EditorRangesTest, ColoursAloneNeverChangeTheKey) {
  EditorRig r("0123456789");
  r->ranges = {{2, 6, kRed, 0}};
  r->apart = false;
  EXPECT_EQ(r->rangeKey(0, 10), "");
  const SpanPaint* p = r->rangeSpans(0, 10);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->styles.size(), 2u);
  EXPECT_EQ(p->styles[0].End, 2);
  EXPECT_EQ(p->styles[1].End, 6);
  EXPECT_EQ(p->spans[1].Color, kRed);
  EXPECT_EQ(p->spans[0].Color.A, 0);
  r->ranges = {{2, 6, kRed, 700}};
  r->apart = false;
  std::vector<text::Span> key = text::DecodeSpans(r->rangeKey(0, 10));
  ASSERT_EQ(key.size(), 2u);
  EXPECT_EQ(key[1].End, 6);
  EXPECT_EQ(key[1].Weight, 700);
  // A weight-only range gives a key and no colour spans.
  r->ranges = {{2, 6, {}, 700}};
  r->apart = false;
  EXPECT_NE(r->rangeKey(0, 10), "");
  EXPECT_EQ(r->rangeSpans(0, 10), nullptr);
  // Outside the window there is nothing.
  r->ranges = {{2, 6, kRed, 700}};
  r->apart = false;
  EXPECT_EQ(r->rangeKey(7, 10), "");
  EXPECT_EQ(r->rangeSpans(7, 10), nullptr);
  // Relative to the window's start.
  key = text::DecodeSpans(r->rangeKey(4, 10));
  ASSERT_EQ(key.size(), 1u);
  EXPECT_EQ(key[0].End, 2);
}

// A range 2..6 with the caret at 4 and a three-rune composition: spans ending at 2 (gap), 4
// (styled), 7 (the composition, unstyled) and 9 (styled).
TEST(EditorRangesTest, ACompositionStandsUnstyledInsideARange) {
  EditorRig r("0123456789");
  r.select(4, 4);
  r->compose = "abc";
  r->ranges = {{2, 6, kRed, 700}};
  r->apart = false;
  std::vector<text::Span> key = text::DecodeSpans(r->rangeKey(0, 10));
  ASSERT_EQ(key.size(), 4u);
  EXPECT_EQ(key[0].End, 2);
  EXPECT_EQ(key[0].Weight, 0);
  EXPECT_EQ(key[1].End, 4);
  EXPECT_EQ(key[1].Weight, 700);
  EXPECT_EQ(key[2].End, 7);
  EXPECT_EQ(key[2].Weight, 0);
  EXPECT_EQ(key[3].End, 9);
  EXPECT_EQ(key[3].Weight, 700);
  const SpanPaint* p = r->rangeSpans(0, 10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->spans[2].Color.A, 0);
  EXPECT_EQ(p->spans[3].Color, kRed);
  // A range after the composition moves by its runes; one before does not.
  r->ranges = {{0, 2, kBlue, 500}, {6, 8, kRed, 700}};
  r->apart = false;
  key = text::DecodeSpans(r->rangeKey(0, 10));
  ASSERT_EQ(key.size(), 3u);
  EXPECT_EQ(key[0].End, 2);
  EXPECT_EQ(key[1].End, 9);
  EXPECT_EQ(key[2].End, 11);
}

TEST(EditorRangesTest, PaintStorageIsReused) {
  EditorRig r("0123456789");
  r->ranges = {{1, 2, kRed, 0}, {4, 5, kBlue, 0}, {7, 8, kRed, 0}};
  r->apart = false;
  r->rangeSpans(0, 10);
  r->rangeSpans(0, 10);
  const SpanPaint* p = r->rangeSpans(0, 10);
  const Span* before = p->spans.data();
  r->rangeSpans(0, 10);
  p = r->rangeSpans(0, 10);
  EXPECT_EQ(p->spans.data(), before);  // the two buffers take turns, neither reallocates
  EXPECT_EQ(p->spans.size(), 6u);
}

}  // namespace
}  // namespace navo::ui
