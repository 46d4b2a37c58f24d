#include <gtest/gtest.h>

#include "oskel/find/find.h"

namespace oskel::find {
namespace {

std::vector<std::pair<int64_t, int64_t>> spans(const re2::RE2& re, std::string_view text, int64_t limit = -1) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const auto& m : FindAll(re, text, limit, false)) out.emplace_back(m[0], m[1]);
  return out;
}

TEST(Find, CompileQueryFlags) {
  using P = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(spans(**CompileQuery("a.b", false, false, false), "axb a.b"), (P{{4, 7}}));
  EXPECT_EQ(spans(**CompileQuery("cat", false, true, false), "concatenate cat"), (P{{12, 15}}));
  // Boundaries bind to the first and last alternative only.
  EXPECT_EQ(spans(**CompileQuery("a|b", true, true, true), "ax xb ab"), (P{{0, 1}, {4, 5}, {6, 7}, {7, 8}}));
  EXPECT_EQ(spans(**CompileQuery("^x", true, false, true), "x\nx"), (P{{0, 1}, {2, 3}}));
  EXPECT_EQ(spans(**CompileQuery("ASK", false, false, false), "ask aSk"), (P{{0, 3}, {4, 7}}));
  EXPECT_EQ(spans(**CompileQuery("ask", true, false, false), "ask ASK"), (P{{0, 3}}));
  // The Kelvin sign folds to k in the engine.
  EXPECT_EQ(spans(**CompileQuery("ask", false, false, false), "as\xE2\x84\xAA"), (P{{0, 5}}));
  auto bad = CompileQuery("(a", false, false, true);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find("missing )"), std::string::npos) << bad.error().Message();
  EXPECT_TRUE(CompileQuery("(a", false, false, false));
}

TEST(Find, AllMatchesSkipEmptyAfterMatchAndStopAtLimit) {
  auto re = *CompileQuery("x*", true, false, true);
  // Empty matches are reported except right after a previous match.
  EXPECT_EQ(spans(*re, "axxb"), (std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {1, 3}, {4, 4}}));
  std::string many;
  for (int i = 0; i < 25000; ++i) many += "a ";
  EXPECT_EQ(spans(**CompileQuery("a", true, false, false), many, 20000).size(), 20000u);
}

TEST(Find, TemplateExpansion) {
  auto re = *CompileQuery("(a)(b)(?P<name>c)?", true, false, true);
  auto m = FindAll(*re, "ab", 1, true)[0];
  struct Case {
    const char* tmpl;
    const char* want;
  } cases[] = {
      {"$1-$0", "a-ab"},   {"$9", ""},        {"$$1", "$1"},      {"${2}${1}", "ba"},
      {"$1x", ""},         {"${1}x", "ax"},   {"$name", ""},      {"$", "$"},
      {"${", "${"},        {"${}", "${}"},    {"a$-b", "a$-b"},   {"$99999999999", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    Expand(out, *re, c.tmpl, "ab", m);
    EXPECT_EQ(out, c.want) << c.tmpl;
  }
  EXPECT_EQ(ReplaceTemplate("$1 $$", false), "$$1 $$$$");
  EXPECT_EQ(ReplaceTemplate("$1", true), "$1");
}

}  // namespace
}  // namespace oskel::find
