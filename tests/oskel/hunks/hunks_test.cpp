/*
 * Checks that one hunk of a line diff can be moved between two texts by itself. Forward, Apply
 * starts from the old text and puts in the hunk's new lines; in reverse it starts from the new
 * text and restores the old ones. The requested hunk is held against a fresh diff of the two
 * texts, so a stale one yields an error instead of a wrong edit.
 */
#include "oskel/hunks/hunks.h"

#include <gtest/gtest.h>

#include "base/strings.h"

namespace oskel::hunks {
namespace {

using linediff::Hunk;

TEST(Apply, ForwardAndReverseKeepTheFinalNewline) {
  const std::string old_text = "a\nb\n";
  const std::string new_text = "a\nc\n";
  // A hunk reads old start, old count, new start, new count, with lines counted from zero: "b" and
  // "c" both sit at index 1.
  ASSERT_EQ(linediff::Hunks(base::Split(old_text, "\n"), base::Split(new_text, "\n")),
            (std::vector<Hunk>{{1, 1, 1, 1}}));
  auto forward = Apply(old_text, new_text, {1, 1, 1, 1}, false);
  ASSERT_TRUE(forward.has_value()) << forward.error().Message();
  EXPECT_EQ(*forward, new_text);
  auto back = Apply(old_text, new_text, {1, 1, 1, 1}, true);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(*back, old_text);
}

TEST(Apply, OnlyTheRequestedHunkMoves) {
  const std::string old_text = "1\n2\n3\n4\n5\n6\n7\n";
  const std::string new_text = "1\nTWO\n3\n4\n5\nSIX\n7\n";
  auto forward = Apply(old_text, new_text, {5, 1, 5, 1}, false);
  ASSERT_TRUE(forward.has_value());
  EXPECT_EQ(*forward, "1\n2\n3\n4\n5\nSIX\n7\n");
  // Undoing TWO leaves SIX alone, so both directions arrive at the same mixed text.
  auto back = Apply(old_text, new_text, {1, 1, 1, 1}, true);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, "1\n2\n3\n4\n5\nSIX\n7\n");
}

TEST(Apply, ReverseOfAPureInsertionRemovesIt) {
  const std::string old_text = "a\nb\nc\n";
  const std::string new_text = "a\nb\nx\ny\nz\nc\n";
  auto back = Apply(old_text, new_text, {2, 0, 2, 3}, true);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, old_text);
}

TEST(Apply, RefusesAHunkWhoseContextChanged) {
  struct Case {
    const char* name;
    std::string old_text, new_text;
    Hunk hunk;
  };
  const std::vector<Case> cases = {
      // A line inserted above shifts the only difference to {2,1,2,1}… and adds one more.
      {"line inserted above", "a\nb\n", "new\na\nc\n", {1, 1, 1, 1}},
      {"shifted", "z\na\nb\n", "z\na\nc\n", {1, 1, 1, 1}},
      {"grown", "a\nb\nc\n", "a\nx\ny\n", {1, 1, 1, 1}},
      {"vanished", "a\nb\n", "a\nb\n", {1, 1, 1, 1}},
      {"merged with a neighbour", "a\nb\nc\nd\n", "a\nB\nC\nd\n", {1, 1, 1, 1}},
      // A pure deletion matches only a fresh hunk that starts exactly at its new line.
      {"deletion elsewhere", "0\n1\n2\n3\n4\n5\n6\n", "0\n1\n2\n3\n5\n6\n", {4, 1, 5, 0}},
  };
  for (const Case& c : cases) {
    for (bool reverse : {false, true}) {
      auto got = Apply(c.old_text, c.new_text, c.hunk, reverse);
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().Message(), "hunk changed; refresh before applying") << c.name;
    }
  }
}

TEST(Apply, PureDeletionMatchesItsExactLine) {
  const std::string old_text = "0\n1\n2\n3\nx\n4\n";
  const std::string new_text = "0\n1\n2\n3\n4\n";
  auto got = Apply(old_text, new_text, {4, 1, 4, 0}, false);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, new_text);
  EXPECT_FALSE(Apply(old_text, new_text, {4, 1, 3, 0}, false).has_value());
}

TEST(Overlapping, EmptySidesTouchAtTheirEdges) {
  std::vector<Hunk> fresh{{0, 1, 0, 0}, {3, 0, 2, 2}, {6, 1, 5, 1}};
  EXPECT_EQ(Overlapping(fresh, {0, 1, 0, 0}), (std::vector<Hunk>{{0, 1, 0, 0}}));
  EXPECT_EQ(Overlapping(fresh, {3, 0, 2, 2}), (std::vector<Hunk>{{3, 0, 2, 2}}));
  EXPECT_EQ(Overlapping(fresh, {9, 9, 4, 3}), (std::vector<Hunk>{{6, 1, 5, 1}}));
  EXPECT_EQ(Inverted({1, 2, 3, 4}), (Hunk{3, 4, 1, 2}));
}

}  // namespace
}  // namespace oskel::hunks
