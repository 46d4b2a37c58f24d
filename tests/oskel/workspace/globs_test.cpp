/*
 * Checks a comma-separated glob list from its text to its answer for a path. The first tests take
 * the text steps alone: splitTop cuts the list at commas outside braces, and expandBraces turns
 * one piece into its alternatives or refuses it. The later ones go through ParseGlobs and look at
 * the patterns, the error and what Match says, and the last calls matchSegs on hand-built
 * segments. The tests share no state, only the helper that repeats a string to build large
 * patterns.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "oskel/workspace/workspace.h"

namespace oskel::workspace {
namespace {

TEST(Globs, SplitTopKeepsBracesAndEmptyPieces) {
  EXPECT_EQ(splitTop("a, {b,c}, d"), (std::vector<std::string>{"a", " {b,c}", " d"}));
  EXPECT_EQ(splitTop(""), (std::vector<std::string>{""}));
  EXPECT_EQ(splitTop("a,"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(splitTop("}a,b"), (std::vector<std::string>{"}a", "b"}));  // depth never below 0
}

// The leftmost group varies slowest, and a nested group is flattened in place. An empty group is
// one empty alternative, so its braces vanish, while an unclosed brace stays as literal text.
TEST(Globs, BraceExpansionOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(expandBraces("{a,b}/{c,d}"), (V{"a/c", "a/d", "b/c", "b/d"}));
  EXPECT_EQ(expandBraces("{a,{b,c}}x"), (V{"ax", "bx", "cx"}));
  EXPECT_EQ(expandBraces("x{}y"), (V{"xy"}));
  EXPECT_EQ(expandBraces("{a,b"), (V{"{a,b"}));
}

// n copies of s.
std::string times(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each "{a,b}" doubles the count, so ten give 2^10 = 1024 and eleven give 2048. Counting results
// is not enough: 2000 groups of "{x}" would yield a single pattern and are still refused.
TEST(Globs, BraceExpansionIsCapped) {
  struct Case {
    std::string pattern;
    std::optional<size_t> count;  // nullopt: refused
  } cases[] = {
      {times("{a,b}", 10), 1024},  // exactly the cap
      {times("{a,b}", 11), std::nullopt},
      {times("{a,b}", 20), std::nullopt},            // a million patterns before the cap existed
      {"{" + times(",", 1024) + "}", std::nullopt},  // 1025 empty alternatives
      {"{" + times(",", 1023) + "}", 1024},
      {times("{", 32) + "a" + times("}", 32), 1},  // nesting at the cap
      {times("{", 33) + "a" + times("}", 33), std::nullopt},
      {times("{x}", 2000), std::nullopt},  // many groups of one alternative each
  };
  for (const auto& c : cases) {
    auto got = expandBraces(c.pattern);
    // Must be an ASSERT: were a refused pattern expanded after all, the next check would
    // dereference an empty optional. The message takes 40 characters because the longest pattern
    // has 6000.
    ASSERT_EQ(got.has_value(), c.count.has_value()) << c.pattern.substr(0, 40);
    if (got) {
      EXPECT_EQ(got->size(), *c.count) << c.pattern.substr(0, 40);
    }
  }
}

// Going over the cap refuses the list as a whole: even the harmless "*.go" beside the large
// pattern matches nothing afterwards.
TEST(Globs, ParseRefusesTooManyPatternsWithAClearError) {
  Globs g = ParseGlobs("*.go, " + times("{a,b}", 20));
  EXPECT_TRUE(g.Empty());
  EXPECT_EQ(g.error, kGlobTooMany);
  EXPECT_FALSE(g.Match("a.go"));
  // The cap holds for the whole list, not only per pattern.
  Globs both = ParseGlobs(times("{a,b}", 10) + ", x");
  // 1024 + 1 patterns is one too many; below, 2^9 + 1 = 513 fit.
  EXPECT_EQ(both.error, kGlobTooMany);
  Globs fine = ParseGlobs(times("{a,b}", 9) + ", x");
  EXPECT_TRUE(fine.error.empty());
  EXPECT_EQ(fine.patterns.size(), 513u);
  EXPECT_TRUE(fine.Match("q/ababababa"));
}

TEST(Globs, ManyAnyDepthSegmentsOnADeepPathMatchInPolynomialTime) {
  // Split-by-split backtracking takes C(60, 12) tries here; the state sets take 60 × 25 steps.
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += "d" + std::to_string(i) + "/";
  // Differs from the matching path only in its last element, so the mismatch shows only at the end
  // and every way to spread the "**" has to be ruled out.
  std::string miss = deep + "file.txt";
  deep += "file.go";
  Globs g = ParseGlobs(times("**/*/", 12) + "*.go");
  EXPECT_TRUE(g.error.empty());
  EXPECT_TRUE(g.Match(deep));
  EXPECT_FALSE(g.Match(miss));
  Globs eight = ParseGlobs(times("**/*/", 8) + "nothing");
  EXPECT_FALSE(eight.Match(miss));
  // Too shallow for twelve "*" elements plus the file.
  EXPECT_FALSE(g.Match("a/b/c/d/e/f/g/h/i/j/k/x.go"));
  // Thirteen elements are the minimum: a to l take the twelve "*", x.go takes "*.go" and every
  // "**" takes none.
  EXPECT_TRUE(g.Match("a/b/c/d/e/f/g/h/i/j/k/l/x.go"));
}

TEST(Globs, ParseAnchorsAndPrefixes) {
  auto texts = [](const Globs& g) {
    std::vector<std::string> out;
    for (const auto& p : g.patterns) {
      std::string s;
      for (const auto& seg : p) s += (s.empty() ? "" : "/") + seg.text;
      out.push_back(s);
    }
    return out;
  };
  EXPECT_TRUE(ParseGlobs("").Empty());
  EXPECT_TRUE(ParseGlobs(" , ,, ").Empty());
  EXPECT_EQ(texts(ParseGlobs("*.{js,ts}")), (std::vector<std::string>{"**/*.js", "**/*.ts"}));
  EXPECT_EQ(texts(ParseGlobs("./dist/")), (std::vector<std::string>{"**/dist"}));
  EXPECT_EQ(texts(ParseGlobs("//build, src/*.ts")), (std::vector<std::string>{"build", "src/*.ts"}));
  EXPECT_EQ(texts(ParseGlobs("a, {b,c}, d")), (std::vector<std::string>{"**/a", "**/b", "**/c", "**/d"}));
}

// A pattern also matches when it covers just a leading folder of the path. A malformed pattern
// drops out alone, unlike a list over the cap. In "{a,b" the open brace shields the comma, leaving
// one literal pattern.
TEST(Globs, MatchTable) {
  struct Case {
    const char* globs;
    const char* path;
    bool want;
  } cases[] = {
      {"", "a.go", false},
      {" , ", "a.go", false},
      {"*.go", "main.go", true},
      {"*.go", "a/b/c.go", true},
      {"src/*.ts", "src/a.ts", true},
      {"src/*.ts", "src/a.ts/x", true},  // a leading folder matches
      {"src/*.ts", "lib/src/a.ts", false},
      {"/build", "build/out.txt", true},
      {"/build", "app/build/out.txt", false},
      {"node_modules", "node_modules/x.js", true},
      {"node_modules", "a/node_modules/b/c.js", true},
      {"./dist/", "dist/a.js", true},
      {"*.{js,ts}", "x/y.ts", true},
      {"*.{js,ts}", "x/y.tsx", false},
      {"{a,b", "{a,b", true},
      {"{a,b", "a", false},
      {"**", "any/thing/at/all", true},
      {"src/**", "src", true},
      {"src/**", "src/a/b", true},
      {"src/**", "lib/a", false},
      {"**/test/**/*.py", "test/x.py", true},
      {"**/test/**/*.py", "a/test/b/c/x.py", true},
      {"**/test/**/*.py", "a/tests/x.py", false},
      {"*.MD", "readme.md", false},
      {"?.txt", "é.txt", true},  // "?" is one character, also a multi-byte one
      {"??.txt", "é.txt", false},
      {"[a", "[a", false},       // malformed: unclosed class
      {"[a, *.c", "x.c", true},  // the other patterns still apply
      {"a\\", "a\\", false},     // trailing backslash
      {"[z-a]", "m", false},     // bad range
      {"[]", "]", false},        // empty class
      {"[a-c]x", "bx", true},
      {"[^a-c]x", "bx", false},
      {"[^a-c]x", "dx", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"[\\]]", "]", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseGlobs(c.globs).Match(c.path), c.want) << c.globs << " on " << c.path;
  }
}

TEST(Globs, MatchSegsExactElements) {
  auto segs = [](std::initializer_list<const char*> s) {
    std::vector<GlobSegment> out;
    for (const char* x : s) out.push_back(GlobSegment::Compile(x));
    return out;
  };
  EXPECT_TRUE(matchSegs(segs({"a", "**", "b"}), {"a", "b"}));
  EXPECT_TRUE(matchSegs(segs({"a", "**", "**", "b"}), {"a", "x", "y", "b"}));
  EXPECT_FALSE(matchSegs(segs({"a", "b"}), {"a", "b", "c"}));
  EXPECT_FALSE(matchSegs(segs({"a", "b", "c"}), {"a", "b"}));
}

}  // namespace
}  // namespace oskel::workspace
