#include "oskel/linediff/linediff.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace oskel::linediff {
namespace {

using Lines = std::vector<std::string>;

// Length of a longest common subsequence, the yardstick of a minimal diff.
int64_t lcs(const Lines& a, const Lines& b) {
  std::vector<int64_t> row(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    int64_t diag = 0;
    for (size_t j = 1; j <= b.size(); ++j) {
      int64_t up = row[j];
      row[j] = a[i - 1] == b[j - 1] ? diag + 1 : std::max(row[j], row[j - 1]);
      diag = up;
    }
  }
  return row[b.size()];
}

// Hunks are ascending, inside both lists, separated by an unchanged line, and what lies
// between them is equal on both sides.
void expectWellFormed(const Lines& a, const Lines& b, const std::vector<Hunk>& hunks) {
  int64_t oa = 0;
  int64_t ob = 0;
  for (size_t i = 0; i < hunks.size(); ++i) {
    const Hunk& h = hunks[i];
    ASSERT_TRUE(h.ALen > 0 || h.BLen > 0);
    ASSERT_GE(h.A, oa);
    ASSERT_GE(h.B, ob);
    if (i > 0) {
      ASSERT_GE(h.A - oa, 1) << "hunks must be separated by an unchanged line";
    }
    ASSERT_EQ(h.A - oa, h.B - ob);
    for (int64_t k = 0; k < h.A - oa; ++k) ASSERT_EQ(a[oa + k], b[ob + k]);
    oa = h.A + h.ALen;
    ob = h.B + h.BLen;
    ASSERT_LE(oa, static_cast<int64_t>(a.size()));
    ASSERT_LE(ob, static_cast<int64_t>(b.size()));
  }
  ASSERT_EQ(static_cast<int64_t>(a.size()) - oa, static_cast<int64_t>(b.size()) - ob);
}

TEST(Hunks, RandomInputsApplyToNewAndAreMinimal) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 600; ++round) {
    // A small alphabet makes repeated lines and long common runs likely.
    int alphabet = 2 + static_cast<int>(rng() % 6);
    auto make = [&](size_t n) {
      Lines out;
      for (size_t i = 0; i < n; ++i) out.push_back(std::string(1, static_cast<char>('a' + rng() % alphabet)));
      return out;
    };
    Lines a = make(rng() % 40);
    Lines b = a;
    int edits = static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
      switch (rng() % 3) {
        case 0:
          b.insert(b.begin() + static_cast<ptrdiff_t>(at), "x" + std::to_string(rng() % 3));
          break;
        case 1:
          if (at < b.size()) b.erase(b.begin() + static_cast<ptrdiff_t>(at));
          break;
        default:
          if (at < b.size()) b[at] = std::string(1, static_cast<char>('a' + rng() % alphabet));
          break;
      }
    }
    if (round % 5 == 0) b = make(rng() % 40);  // unrelated texts too
    std::vector<Hunk> hunks = Hunks(a, b);
    SCOPED_TRACE(round);
    ASSERT_EQ(Apply(a, b, hunks), b);
    expectWellFormed(a, b, hunks);
    int64_t changed = 0;
    for (const Hunk& h : hunks) changed += h.ALen + h.BLen;
    ASSERT_EQ(changed, static_cast<int64_t>(a.size() + b.size()) - 2 * lcs(a, b));
  }
}

// The search written plainly, keeping every frontier copy, as a yardstick for the one that
// replays passes from checkpoints: both must choose the same path, tie-breaks included.
std::vector<Hunk> referenceHunks(const Lines& a, const Lines& b) {
  int64_t p = 0;
  while (p < (int64_t)a.size() && p < (int64_t)b.size() && a[p] == b[p]) ++p;
  int64_t s = 0;
  while (s < (int64_t)a.size() - p && s < (int64_t)b.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s])
    ++s;
  int64_t n = (int64_t)a.size() - p - s, m = (int64_t)b.size() - p - s;
  if (n == 0 && m == 0) return {};
  int64_t dmax = std::min<int64_t>(n + m, 4000);
  std::vector<int64_t> v(2 * dmax + 3, 0);
  auto V = [&](int64_t k) -> int64_t& { return v[dmax + 1 + k]; };
  std::vector<std::vector<int64_t>> trace;
  int64_t done = -1;
  for (int64_t d = 0; d <= dmax && done < 0; ++d) {
    for (int64_t k = -d; k <= d; k += 2) {
      int64_t x = (k == -d || (k != d && V(k - 1) < V(k + 1))) ? V(k + 1) : V(k - 1) + 1;
      int64_t y = x - k;
      while (x < n && y < m && a[p + x] == b[p + y]) ++x, ++y;
      V(k) = x;
      if (x >= n && y >= m) {
        done = d;
        break;
      }
    }
    trace.push_back(v);
  }
  if (done < 0) return {{p, n, p, m}};
  std::vector<int> steps;  // 0 keep, 1 delete, 2 insert
  int64_t x = n, y = m;
  for (int64_t d = done; d >= 1; --d) {
    auto& t = trace[d - 1];
    auto T = [&](int64_t k) { return t[dmax + 1 + k]; };
    int64_t k = x - y;
    int64_t prev = (k == -d || (k != d && T(k - 1) < T(k + 1))) ? k + 1 : k - 1;
    int64_t px = T(prev), py = px - prev;
    while (x > px && y > py) steps.push_back(0), --x, --y;
    steps.push_back(x == px ? 2 : 1);
    x = px, y = py;
  }
  while (x > 0 && y > 0) steps.push_back(0), --x, --y;
  std::reverse(steps.begin(), steps.end());
  std::vector<Hunk> out;
  int64_t o = 0, nn = 0;
  for (size_t i = 0; i < steps.size();) {
    if (steps[i] == 0) {
      ++o, ++nn, ++i;
      continue;
    }
    int64_t del = 0, ins = 0;
    for (; i < steps.size() && steps[i] != 0; ++i) (steps[i] == 1 ? del : ins)++;
    out.push_back({p + o, del, p + nn, ins});
    o += del, nn += ins;
  }
  return out;
}

TEST(Hunks, LinesReadThroughASourceGiveTheSameHunks) {
  // Repeated lines and lines that are all different (the identity table at its fullest).
  std::mt19937 rng(777);
  for (int round = 0; round < 200; ++round) {
    const bool unique = round % 2 == 0;
    auto make = [&](size_t n) {
      Lines out;
      for (size_t i = 0; i < n; ++i)
        out.push_back(unique ? "line " + std::to_string(rng() % 5000) : std::string(1, 'a' + rng() % 4));
      return out;
    };
    Lines a = make(rng() % 300);
    Lines b = round % 3 == 0 ? make(rng() % 300) : a;
    for (int e = 0; e < 5 && !b.empty(); ++e) b[rng() % b.size()] = "edit " + std::to_string(e);
    auto source = [](const Lines& lines) {
      return LineSource{&lines,
                        [](const void* c, int64_t i) -> std::string_view {
                          return (*static_cast<const Lines*>(c))[static_cast<size_t>(i)];
                        },
                        static_cast<int64_t>(lines.size())};
    };
    EXPECT_EQ(Hunks(source(a), source(b)), Hunks(a, b)) << round;
  }
}

TEST(Hunks, SameChoicesAsTheFullTraceSearch) {
  std::mt19937 rng(777);
  for (int round = 0; round < 40; ++round) {
    int alphabet = 2 + static_cast<int>(rng() % 30);
    auto make = [&](size_t n) {
      Lines out;
      for (size_t i = 0; i < n; ++i) out.push_back(std::to_string(rng() % alphabet));
      return out;
    };
    // Scripts from a few steps to several hundred: several checkpoint segments.
    Lines a = make(50 + rng() % 400);
    Lines b = make(50 + rng() % 400);
    SCOPED_TRACE(round);
    std::vector<Hunk> got = Hunks(a, b);
    ASSERT_EQ(got, referenceHunks(a, b));
    ASSERT_EQ(Apply(a, b, got), b);
  }
}

TEST(Hunks, Table) {
  struct Case {
    const char* name;
    Lines a, b;
    std::vector<Hunk> want;
  };
  const std::vector<Case> cases = {
      {"equal", {"a", "b"}, {"a", "b"}, {}},
      {"both empty", {}, {}, {}},
      {"insert into empty", {}, {"x", "y", "z"}, {{0, 0, 0, 3}}},
      {"delete all", {"x", "y", "z"}, {}, {{0, 3, 0, 0}}},
      {"one middle line", {"a", "b", "c"}, {"a", "B", "c"}, {{1, 1, 1, 1}}},
      {"trailing carriage return", {"a", "b\r", "c"}, {"a", "b", "c"}, {{1, 1, 1, 1}}},
      {"trailing space", {"a", "b "}, {"a", "b"}, {{1, 1, 1, 1}}},
      {"two edits one line apart", {"a", "b", "c"}, {"A", "b", "C"}, {{0, 1, 0, 1}, {2, 1, 2, 1}}},
      {"pure insertion", {"a", "b"}, {"a", "n", "b"}, {{1, 0, 1, 1}}},
      {"pure deletion at end", {"a", "b", "c"}, {"a"}, {{1, 2, 1, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hunks(c.a, c.b), c.want) << c.name;
  }
}

// Lines K0 x0 K1 x1 … against K0 y0 K1 y1 …: every xi/yi pair costs two edit steps.
std::pair<Lines, Lines> alternating(int changes) {
  Lines a{"head"};
  Lines b{"head"};
  for (int i = 0; i < changes; ++i) {
    a.push_back("old " + std::to_string(i));
    b.push_back("new " + std::to_string(i));
    a.push_back("keep " + std::to_string(i));
    b.push_back("keep " + std::to_string(i));
  }
  return {a, b};
}

TEST(Hunks, SearchAtTheCapCompletes) {
  auto [a, b] = alternating(2000);  // exactly 4000 steps
  std::vector<Hunk> hunks = Hunks(a, b);
  ASSERT_EQ(hunks.size(), 2000u);
  EXPECT_EQ(hunks.front(), (Hunk{1, 1, 1, 1}));
  EXPECT_EQ(Apply(a, b, hunks), b);
}

TEST(Hunks, SearchPastTheCapGivesOneHunk) {
  auto [a, b] = alternating(2001);  // 4002 steps
  a.push_back("tail");
  b.push_back("tail");
  std::vector<Hunk> hunks = Hunks(a, b);
  // From the first differing line to the last one: the final "keep" line is common suffix.
  ASSERT_EQ(hunks.size(), 1u);
  EXPECT_EQ(hunks[0], (Hunk{1, 4001, 1, 4001}));
  EXPECT_EQ(Apply(a, b, hunks), b);

  // Lengths that differ by more than the cap give up at once, with the same result.
  Lines big(5000, "z");
  std::vector<Hunk> grow = Hunks(Lines{"q"}, big);
  EXPECT_EQ(grow, (std::vector<Hunk>{{0, 1, 0, 5000}}));
}

// Inputs whose distinct lines outnumber the first, small table of line identities (tens of
// thousands of them), and ones of many lines but few distinct ones: the same hunks, at the same
// places, as the edits that made the new side.
TEST(Hunks, ManyDistinctLinesAndManyRepeatedOnes) {
  Lines a;
  for (int i = 0; i < 120000; ++i) a.push_back("line " + std::to_string(i));
  Lines b = a;
  b[10] = "changed ten";
  b.erase(b.begin() + 70000, b.begin() + 70003);
  b.insert(b.begin() + 100000, "inserted");
  std::vector<Hunk> hunks = Hunks(a, b);
  EXPECT_EQ(hunks, (std::vector<Hunk>{{10, 1, 10, 1}, {70000, 3, 70000, 0}, {100003, 0, 100000, 1}}));
  EXPECT_EQ(Apply(a, b, hunks), b);

  Lines x(200000, "x");
  Lines y = x;
  for (size_t i = 1024; i < y.size(); i += 1024) y[i] = "y";
  hunks = Hunks(x, y);
  // Minimal: each changed line is one line taken out and one put in (where among the equal
  // lines around it is the search's choice).
  int64_t out = 0, in = 0;
  for (const Hunk& h : hunks) {
    out += h.ALen;
    in += h.BLen;
  }
  EXPECT_EQ(out, 195);
  EXPECT_EQ(in, 195);
  EXPECT_EQ(Apply(x, y, hunks), y);
}

TEST(Marks, Table) {
  struct Case {
    const char* name;
    std::vector<Hunk> hunks;
    int64_t lines;
    std::vector<Kind> want;
  };
  const std::vector<Case> cases = {
      {"no hunks", {}, 3, {Unchanged, Unchanged, Unchanged}},
      {"three replaced by one", {{1, 3, 1, 1}}, 3, {Unchanged, Changed, DeletedBefore}},
      {"two replaced by three", {{0, 2, 0, 3}}, 4, {Changed, Changed, Added, Unchanged}},
      {"final two removed", {{2, 2, 2, 0}}, 2, {Unchanged, DeletedAfter}},
      {"removal above a change keeps the change", {{0, 1, 0, 0}, {1, 1, 0, 1}}, 2, {Changed, Unchanged}},
      {"empty new side", {{0, 2, 0, 0}}, 0, {}},
      {"pure deletion at top", {{0, 2, 0, 0}}, 2, {DeletedBefore, Unchanged}},
  };
  for (const Case& c : cases) EXPECT_EQ(Marks(c.hunks, c.lines), c.want) << c.name;
}

TEST(Words, Table) {
  struct Case {
    const char* name;
    std::string a, b;
    std::vector<Span> wa, wb;
  };
  std::string many;
  for (int i = 0; i < 300; ++i) many += "a ";
  many += "a";  // 601 tokens
  const std::vector<Case> cases = {
      {"operator", "a+b", "a-b", {{1, 2}}, {{1, 2}}},
      {"equal", "same text", "same text", {}, {}},
      {"word replaced", "int foo = 1;", "int bar = 1;", {{4, 7}}, {{4, 7}}},
      {"adjacent tokens merge", "x = a.b;", "x = c->d;", {{4, 7}}, {{4, 8}}},
      {"utf-8 is one word", "caf\xc3\xa9 x", "cafe x", {{0, 5}}, {{0, 4}}},
      {"insertion only", "f(a)", "f(a, b)", {}, {{3, 6}}},
      {"too many tokens", many, "b", {{0, 601}}, {{0, 1}}},
      {"too many tokens, empty side", "", many, {{0, 0}}, {{0, 601}}},
  };
  for (const Case& c : cases) {
    auto [wa, wb] = Words(c.a, c.b);
    EXPECT_EQ(wa, c.wa) << c.name;
    EXPECT_EQ(wb, c.wb) << c.name;
  }
}

}  // namespace
}  // namespace oskel::linediff
