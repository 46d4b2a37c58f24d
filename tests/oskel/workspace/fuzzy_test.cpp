#include <gtest/gtest.h>

#include <random>

#include "base/unicode.h"
#include "oskel/workspace/workspace.h"

namespace oskel::workspace {
namespace {

TEST(Fuzzy, ScoresAndPositionsOfTheTable) {
  std::vector<std::string> c = {"src/main.go", "a/main.go", "lib/Main.go", "ReadMe.md", "zzz"};
  auto got = Fuzzy(c, "main", 10);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Match{1, 137, {2, 3, 4, 5}}));  // shortest first
  EXPECT_EQ(got[1], (Match{0, 137, {4, 5, 6, 7}}));
  EXPECT_EQ(got[2], (Match{2, 137, {4, 5, 6, 7}}));  // case ignored

  auto rm = Fuzzy(c, "rm", 10);
  ASSERT_FALSE(rm.empty());
  EXPECT_EQ(rm[0], (Match{3, 68, {0, 7}}));  // m at its rightmost place, in .md
}

TEST(Fuzzy, EmptyQueryLimitAndMisses) {
  std::vector<std::string> c = {"b", "a", "c"};
  auto sp = Fuzzy(c, "   ", 2);
  EXPECT_EQ(sp, (std::vector<Match>{{0, 0, {}}, {1, 0, {}}}));
  EXPECT_TRUE(Fuzzy(c, "a", 0).empty());
  EXPECT_TRUE(Fuzzy(c, "ba", 10).empty());  // not in order in any candidate
  // Spaces of the query are dropped.
  EXPECT_EQ(Fuzzy(std::vector<std::string>{"a/main.go"}, "ma in", 1)[0].Score, 137);
}

TEST(Fuzzy, TiesByLengthThenIndex) {
  std::vector<std::string> c = {"xab", "yab", "ab", "zab"};
  auto got = Fuzzy(c, "ab", 10);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Index, 2);
  EXPECT_EQ(got[1].Index, 0);  // equal score and length: input order
  EXPECT_EQ(got[2].Index, 1);
  EXPECT_EQ(got[3].Index, 3);
}

TEST(Fuzzy, NonAsciiLowersAndBoundaries) {
  // Ä lowers to ä; a lower-case letter followed by an upper-case one starts a word (also Greek).
  std::vector<std::string> c = {"dir/ÄpfelKuchen.txt", "αΒ"};
  auto got = Fuzzy(c, "äk", 10);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Positions, (std::vector<int64_t>{4, 10}));
  EXPECT_TRUE(isBoundary("αΒ", 2));
  EXPECT_FALSE(isBoundary("αβ", 2));
  EXPECT_TRUE(isBoundary("a_b", 2));
  EXPECT_FALSE(isBoundary("ab", 1));
  EXPECT_EQ(base::unicode::ToLower("ÄÖÜ ΣΑ Ж K"), "äöü σα ж k");  // the Kelvin sign lowers to k
  EXPECT_TRUE(base::unicode::IsUpper(U'Ж'));
  EXPECT_TRUE(base::unicode::IsLower(U'ж'));
  EXPECT_FALSE(base::unicode::IsLower(U'1'));
}

TEST(Fuzzy, ParallelChunksEqualOnePass) {
  std::mt19937 rng(42);
  const char* parts[] = {"src", "lib", "main", "test", "Util", "index", "go", "ts", "Read", "me", "é"};
  for (size_t count : {8192u, 8193u, 50000u}) {
    std::vector<std::string> c;
    for (size_t i = 0; i < count; ++i) {
      std::string s;
      int n = 1 + rng() % 4;
      for (int k = 0; k < n; ++k) s += std::string(k ? "/" : "") + parts[rng() % 11] + parts[rng() % 11];
      c.push_back(s);
    }
    std::vector<std::string_view> views(c.begin(), c.end());
    for (const char* q : {"mi", "srcmain", "é", "rme", "zzz"}) {
      for (int limit : {1, 7, 100, 100000}) {
        EXPECT_EQ(Fuzzy(views, q, limit), FuzzyOnePass(views, q, limit)) << count << " " << q << " " << limit;
      }
    }
  }
}

// A limit keeps the best matches in rank order: the first k of the whole ranking, whatever k is
// (the palette asks for every match, a picker for a few).
TEST(Fuzzy, LimitKeepsTheHeadOfTheWholeRanking) {
  std::mt19937 rng(7);
  const char* parts[] = {"zoom", "in", "out", "Open", "file", "Z", "o", "Toggle", "m"};
  std::vector<std::string> c;
  for (size_t i = 0; i < 3000; ++i) {
    std::string s;
    int n = 1 + rng() % 4;
    for (int k = 0; k < n; ++k) s += std::string(k ? " " : "") + parts[rng() % 9];
    c.push_back(s);
  }
  std::vector<std::string_view> views(c.begin(), c.end());
  for (const char* q : {"z", "zoom in", "om", "fo"}) {
    std::vector<Match> all = FuzzyOnePass(views, q, static_cast<int>(c.size()));
    ASSERT_GT(all.size(), 20u) << q;
    for (size_t i = 1; i < all.size(); ++i) {
      const Match& a = all[i - 1];
      const Match& b = all[i];
      bool ordered = a.Score > b.Score ||
                     (a.Score == b.Score && (c[a.Index].size() < c[b.Index].size() ||
                                             (c[a.Index].size() == c[b.Index].size() && a.Index < b.Index)));
      ASSERT_TRUE(ordered) << q << " at " << i;
    }
    for (int limit : {1, 7, 20}) {
      std::vector<Match> head(all.begin(), all.begin() + limit);
      EXPECT_EQ(FuzzyOnePass(views, q, limit), head) << q << " " << limit;
    }
  }
}

}  // namespace
}  // namespace oskel::workspace
