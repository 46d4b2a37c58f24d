// The review list's pure rules: row keys and cursor carry over real built models, the layout and
// width rules, change-block stepping, the word-diff cache, tints, cell runs, the typography, and
// the text made safe for a terminal draft.
#include <gtest/gtest.h>

#include "oskel/review/review.h"
#include "workbench/sessions/review_build.h"
#include "workbench/sessions/review_notes.h"
#include "support/workbench/review_input.h"

namespace pelko {
namespace {

namespace review = oskel::review;

int64_t rowOf(const review::Model& m, const review::Rows& rows, int64_t old, int64_t now) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].Kind == "line" && rows[i].Old == old && rows[i].New == now) return static_cast<int64_t>(i);
  (void)m;
  return -1;
}

TEST(ReviewRowKeys, EqualAddedLinesCountAndStayWhenNewNumbersShift) {
  review::Model m = review::Build({support::ReviewInput("a.go", "x\n", "x\ndup\ndup\n")}, true, {});
  auto keys = reviewRowKeys(m, m.Split);
  ASSERT_EQ(keys.size(), m.Split.size());
  std::vector<std::string> added;
  for (size_t i = 0; i < m.Split.size(); ++i)
    if (m.Split[i].Kind == "line" && m.Split[i].Old < 0) added.push_back(keys[i]);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0], std::string(":a.go:line:-1") + '\0' + "dup:1");
  EXPECT_EQ(added[1], std::string(":a.go:line:-1") + '\0' + "dup:2");
  // Three lines inserted on top: the old line keeps its key, the added lines keep theirs.
  review::Model shifted =
      review::Build({support::ReviewInput("a.go", "x\n", "p\nq\nr\nx\ndup\ndup\n")}, true, {});
  auto keys2 = reviewRowKeys(shifted, shifted.Split);
  for (const std::string& k : added) EXPECT_NE(std::find(keys2.begin(), keys2.end(), k), keys2.end()) << k;
  std::set<std::string> unique(keys2.begin(), keys2.end());
  EXPECT_EQ(unique.size(), keys2.size());
  // The view keeps each key's digest: one per row, equal to the digest of its text, all distinct.
  for (const auto& [model, texts] : {std::pair{&m, &keys}, {&shifted, &keys2}}) {
    std::vector<uint64_t> digests = reviewRowDigests(*model, model->Split);
    ASSERT_EQ(digests.size(), texts->size());
    for (size_t i = 0; i < digests.size(); ++i) EXPECT_EQ(digests[i], reviewKeyDigest((*texts)[i])) << i;
    EXPECT_EQ(std::set<uint64_t>(digests.begin(), digests.end()).size(), digests.size());
  }
}

TEST(ReviewCursor, RemovedLineStaysAndAddedLineFollowsItsText) {
  std::string old = "a\nb\nc\n";
  review::Model before = review::Build({support::ReviewInput("f", old, "a\nc\nadded\n")}, true, {});
  review::Model after =
      review::Build({support::ReviewInput("f", old, "top1\ntop2\na\nc\nadded\n")}, true, {});
  auto k1 = reviewRowKeys(before, before.Unified), k2 = reviewRowKeys(after, after.Unified);
  struct Case {
    const char* name;
    int64_t oldIdx, newBefore, newAfter;
  };
  const Case cases[] = {{"removed b", 1, -1, -1}, {"added line", -1, 2, 4}, {"context c", 2, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t from = rowOf(before, before.Unified, c.oldIdx, c.newBefore);
    int64_t want = rowOf(after, after.Unified, c.oldIdx, c.newAfter);
    ASSERT_GE(from, 0);
    ASSERT_GE(want, 0);
    EXPECT_NE(from, want);
    EXPECT_EQ(carryReviewCursor(from, k1, k2), want);
    EXPECT_EQ(carryReviewCursor(from, reviewRowDigests(before, before.Unified),
                                reviewRowDigests(after, after.Unified)),
              want);
    EXPECT_EQ(carryReviewCursor(from, before, after, false), want);
  }
  // Between models of several files, reading only the cursor's file: a row of the second file
  // is found after the first file grew.
  review::Model two = review::Build(
      {support::ReviewInput("e", "1\n", "1\n2\n"), support::ReviewInput("f", old, "a\nc\nadded\n")}, true,
      {});
  review::Model grown = review::Build({support::ReviewInput("e", "1\n", "0\n1\n2\n3\n"),
                                       support::ReviewInput("f", old, "top1\ntop2\na\nc\nadded\n")},
                                      true, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto at = [&](const review::Model& m, int64_t o, int64_t n) {
      for (size_t i = 0; i < m.Split.size(); ++i)
        if (m.Split[i].File == 1 && m.Split[i].Kind == "line" && m.Split[i].Old == o && m.Split[i].New == n)
          return static_cast<int64_t>(i);
      return int64_t{-1};
    };
    const int64_t from = at(two, c.oldIdx, c.newBefore), want = at(grown, c.oldIdx, c.newAfter);
    ASSERT_GE(from, 0);
    ASSERT_GE(want, 0);
    EXPECT_EQ(carryReviewCursor(from, two, grown, true), want);
    EXPECT_EQ(carryReviewCursor(from, reviewRowDigests(two, two.Split), reviewRowDigests(grown, grown.Split)),
              want);
  }
  // Each file's digests are the whole list's for its rows.
  for (const review::Model* m : {&two, &grown}) {
    for (const review::Rows* rows : {&m->Split, &m->Unified}) {
      const std::vector<uint64_t> all = reviewRowDigests(*m, *rows);
      for (int64_t i = 0; i < static_cast<int64_t>(rows->size()); ++i) {
        int64_t first = -1;
        const std::vector<uint64_t> one = reviewFileDigests(*m, *rows, i, first);
        ASSERT_GE(first, 0);
        ASSERT_LT(i - first, static_cast<int64_t>(one.size()));
        EXPECT_EQ(one[static_cast<size_t>(i - first)], all[static_cast<size_t>(i)]) << i;
        EXPECT_EQ((*rows)[static_cast<size_t>(first)].File, (*rows)[static_cast<size_t>(i)].File);
      }
    }
  }
  EXPECT_EQ(carryReviewCursor(99, two, grown, true), 99);
  // A key that is gone, or a cursor outside the old keys, leaves the index as it was.
  EXPECT_EQ(carryReviewCursor(1, {"gone:1", "x:1"}, {"y:1"}), 1);
  EXPECT_EQ(carryReviewCursor(7, {"a:1"}, {"a:1"}), 7);
}

TEST(ReviewLayout, AutomaticSplitThresholdAndContentWidth) {
  EXPECT_TRUE(autoReviewSplits(1360, 13));
  EXPECT_FALSE(autoReviewSplits(1359, 13));
  // The measured "W" wins when wider than 0.6 S.
  EXPECT_FLOAT_EQ(reviewCharWidth(10, 0), 6);
  EXPECT_FLOAT_EQ(reviewCharWidth(10, 7.5f), 7.5f);
  EXPECT_FLOAT_EQ(reviewTextWidthFor(100, 6), 616);
  // Unified: the text area is L - 68; the content grows by the overflow only.
  EXPECT_FLOAT_EQ(reviewContentWidth(1000, 932, false, false), 1000);
  EXPECT_FLOAT_EQ(reviewContentWidth(1000, 1032, false, false), 1100);
  // Side by side: half of L - 16, less 68.
  EXPECT_FLOAT_EQ(reviewContentWidth(1016, 500 - 68 + 40, true, false), 1056);
  EXPECT_FLOAT_EQ(reviewContentWidth(1000, 5000, false, true), 1000);
}

TEST(ReviewSteps, NextChangeWrapsAndUnifiedPairsAreOneBlock) {
  std::string old, now;
  for (int i = 0; i < 40; ++i) {
    old += "l" + std::to_string(i) + "\n";
    now += (i == 5 || i == 30 ? "changed" + std::to_string(i) : "l" + std::to_string(i)) + "\n";
  }
  review::Model m = review::Build({support::ReviewInput("f", old, now)}, false, {});
  std::vector<int64_t> starts;
  for (size_t i = 0; i < m.Unified.size(); ++i) {
    if (m.Unified[i].Changed && (i == 0 || !m.Unified[i - 1].Changed))
      starts.push_back(static_cast<int64_t>(i));
  }
  ASSERT_EQ(starts.size(), 2u);
  // The removed row and its added counterpart are one block: stepping skips the added row.
  EXPECT_TRUE(m.Unified[static_cast<size_t>(starts[0] + 1)].Changed);
  EXPECT_EQ(nextChangeBlock(m.Unified, 0, +1), starts[0]);
  EXPECT_EQ(nextChangeBlock(m.Unified, starts[0], +1), starts[1]);
  EXPECT_EQ(nextChangeBlock(m.Unified, starts[1], +1), starts[0]);  // wraps
  EXPECT_EQ(nextChangeBlock(m.Unified, starts[0], -1), starts[1]);
  // One block only: stays on it.
  review::Model one = review::Build({support::ReviewInput("g", "a\nb\n", "a\nB\n")}, false, {});
  auto first = nextChangeBlock(one.Split, 0, +1);
  ASSERT_TRUE(first);
  EXPECT_EQ(nextChangeBlock(one.Split, *first, +1), first);
  review::Model none = review::Build({support::ReviewInput("h", "a\n", "a\n")}, false, {});
  EXPECT_FALSE(nextChangeBlock(none.Split, 0, +1));
}

// Drawn cells stay found for the pass after the one that drew them, then go; other labels or
// colours drop them all at once.
TEST(ReviewCellCache, KeepsTheLastTwoPassesAndDropsOnOtherLabelsOrColours) {
  review::Model m = review::Build({support::ReviewInput("f", "a\nb\n", "a\nB\n")}, false, {});
  const review::File* f = m.Files[0].get();
  const std::array<navo::ui::Color, 3> colors{};
  ReviewCellCache cells;
  int calls = 0;
  auto make = [&](std::string label) {
    return [&calls, label] {
      ++calls;
      ReviewCell c;
      c.label = std::make_shared<const std::string>(label);
      return c;
    };
  };
  const ReviewCellKey one{f, 0, 0, false, false}, two{f, 1, 1, false, true};
  cells.begin("labels", colors);
  EXPECT_EQ(*cells.get(one, make("one")).label, "one");
  EXPECT_EQ(*cells.get(one, make("again")).label, "one");  // found in this pass
  EXPECT_EQ(calls, 1);
  // The next pass finds it, and keeps it while it is drawn.
  cells.begin("labels", colors);
  EXPECT_EQ(*cells.get(one, make("again")).label, "one");
  cells.get(two, make("two"));
  cells.begin("labels", colors);
  EXPECT_EQ(*cells.get(one, make("again")).label, "one");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(cells.made, 2u);
  // A cell not drawn for a whole pass is made again.
  cells.begin("labels", colors);
  cells.begin("labels", colors);
  EXPECT_EQ(*cells.get(two, make("two anew")).label, "two anew");
  // Other labels, or other colours, drop every cell.
  cells.begin("other labels", colors);
  EXPECT_TRUE(cells.now.empty() && cells.before.empty());
  EXPECT_EQ(*cells.get(two, make("relabelled")).label, "relabelled");
  std::array<navo::ui::Color, 3> red = colors;
  red[0] = navo::ui::Color{255, 0, 0, 255, {}};
  cells.begin("other labels", red);
  EXPECT_EQ(*cells.get(two, make("recoloured")).label, "recoloured");
  EXPECT_EQ(calls, 5);
}

TEST(ReviewWordCache, OneWordTabsAndEvictionOrder) {
  review::Model m =
      review::Build({support::ReviewInput("f", "\tthe quick fox\n", "\tthe slow fox\n")}, true, {});
  const review::File& f = *m.Files[0];
  DiffWordCache cache;
  const DiffWordPair& p = cache.pair(0, 0, f);
  EXPECT_EQ(p.oldText, "    the quick fox");
  ASSERT_EQ(p.oldSpans.size(), 1u);
  ASSERT_EQ(p.newSpans.size(), 1u);
  EXPECT_EQ(p.oldText.substr(p.oldSpans[0].Start, p.oldSpans[0].End - p.oldSpans[0].Start), "quick");
  EXPECT_EQ(p.newText.substr(p.newSpans[0].Start, p.newSpans[0].End - p.newSpans[0].Start), "slow");
  EXPECT_EQ(cache.computed, 1u);
  cache.pair(0, 0, f);
  EXPECT_EQ(cache.computed, 1u);  // a hit
  // Out of range: an empty pair, not stored.
  EXPECT_TRUE(cache.pair(5, 0, f).oldText.empty());
  EXPECT_EQ(cache.values.size(), 1u);

  // 1,024 distinct pairs fit; the 1,025th evicts the first stored even after a recent hit on it.
  std::string many;
  for (int i = 0; i < 1100; ++i) many += "w" + std::to_string(i) + "\n";
  review::Model big = review::Build({support::ReviewInput("big", many, many)}, true, {});
  const review::File& b = *big.Files[0];
  DiffWordCache c2;
  for (int i = 0; i < 1024; ++i) c2.pair(i, i, b);
  c2.pair(0, 0, b);  // used again: no change of order
  EXPECT_EQ(c2.values.size(), 1024u);
  c2.pair(1024, 1024, b);
  EXPECT_EQ(c2.values.size(), 1024u);
  EXPECT_FALSE(c2.values.contains({"big", "", 0, 0}));
  EXPECT_TRUE(c2.values.contains({"big", "", 1, 1}));
  c2.clear();
  EXPECT_TRUE(c2.values.empty());
  EXPECT_EQ(c2.next, 0u);
}

TEST(ReviewCells, TintRunsAndStyle) {
  navo::ui::Color c{10, 20, 30, 255};
  EXPECT_EQ(reviewTint(c).A, 33);
  EXPECT_EQ(reviewTint(c).R, 10);
  auto runs = cellRuns("the slow fox", {{4, 8}});
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_FALSE(runs[0].changed);
  EXPECT_TRUE(runs[1].changed);
  EXPECT_EQ(runs[1].start, 4u);
  EXPECT_EQ(runs[2].end, 12u);
  auto whole = cellRuns("added", {});
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_FALSE(whole[0].changed);
  EXPECT_EQ(whole[0].end, 5u);

  ReviewStyle none = reviewStyle(nullptr);
  EXPECT_EQ(none.size, 12);
  EXPECT_EQ(none.height, 22);
  EXPECT_EQ(none.weight, 400);
  oskel::settings::Prefs p;
  p.FontFamily = "Consolas";
  p.FontSize = 13;
  p.LineHeight = 1.6f;
  p.FontWeight = 500;
  ReviewStyle s = reviewStyle(&p);
  EXPECT_EQ(s.family, "monospace");
  EXPECT_EQ(s.size, 13);
  EXPECT_FLOAT_EQ(s.height, 20.8f);
  EXPECT_EQ(s.weight, 500);
  p.LineHeight = 1;
  EXPECT_FLOAT_EQ(reviewStyle(&p).height, 18);
  p.FontFamily = "DejaVu Sans Mono";
  EXPECT_EQ(reviewStyle(&p).family, "DejaVu Sans Mono");
}

TEST(ReviewDraft, TerminalSafeTextAndSelectionLines) {
  // Nothing that ends the bracket, starts a sequence or submits survives but line breaks.
  EXPECT_EQ(draftSafe("a\x1b[201~touch PWNED\r\nb"), "a[201~touch PWNED\r\nb");
  EXPECT_EQ(draftSafe(std::string("x\x07\x7f\tz\x00y", 7)), "x\tzy");
  EXPECT_EQ(draftSafe("c1:\xc2\x9b"
                      "201~ ok \xc2\xa0"),
            "c1:201~ ok \xc2\xa0");
  EXPECT_EQ(draftSafe("é ✓"), "é ✓");

  std::string text = "one\ntwo\nthree\n";
  struct Case {
    size_t a, b;
    int64_t first, last;
  };
  const Case cases[] = {{0, 0, 0, 0}, {0, 4, 0, 0},  {0, 5, 0, 1},
                        {5, 2, 0, 1}, {4, 14, 1, 2}, {100, 100, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + "-" + std::to_string(c.b));
    auto [f, l] = selectionLines(text, c.a, c.b);
    EXPECT_EQ(f, c.first);
    EXPECT_EQ(l, c.last);
  }
  EXPECT_EQ(textLines("a\r\nb\nc", 0, 1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(textLines("a\nb\nc", 2, 2), (std::vector<std::string>{"c"}));
}

}  // namespace
}  // namespace pelko
