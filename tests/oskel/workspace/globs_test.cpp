#include <gtest/gtest.h>

#include "oskel/workspace/workspace.h"

namespace oskel::workspace {
namespace {

TEST(Globs, SplitTopKeepsBracesAndEmptyPieces) {
  EXPECT_EQ(splitTop("a, {b,c}, d"), (std::vector<std::string>{"a", " {b,c}", " d"}));
  EXPECT_EQ(splitTop(""), (std::vector<std::string>{""}));
  EXPECT_EQ(splitTop("a,"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(splitTop("}a,b"), (std::vector<std::string>{"}a", "b"}));  // depth never below 0
}

TEST(Globs, BraceExpansionOrder) {
  EXPECT_EQ(expandBraces("{a,b}/{c,d}"), (std::vector<std::string>{"a/c", "a/d", "b/c", "b/d"}));
  EXPECT_EQ(expandBraces("{a,{b,c}}x"), (std::vector<std::string>{"ax", "bx", "cx"}));
  EXPECT_EQ(expandBraces("x{}y"), (std::vector<std::string>{"xy"}));
  EXPECT_EQ(expandBraces("{a,b"), (std::vector<std::string>{"{a,b"}));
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
