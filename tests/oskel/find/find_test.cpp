#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/strings.h"
#include "oskel/find/find.h"

namespace oskel::find {
namespace {

std::vector<std::pair<int64_t, int64_t>> spans(const re2::RE2& re, std::string_view text,
                                               int64_t limit = -1) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const auto& m : FindAll(re, text, limit, false)) out.emplace_back(m[0], m[1]);
  return out;
}

TEST(Find, CompileQueryFlags) {
  using P = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(spans(**CompileQuery("a.b", false, false, false), "axb a.b"), (P{{4, 7}}));
  EXPECT_EQ(spans(**CompileQuery("cat", false, true, false), "concatenate cat"), (P{{12, 15}}));
  // Whole word bounds every alternative: "a" and "b" inside words are not found.
  EXPECT_EQ(spans(**CompileQuery("a|b", true, true, true), "ax xb ab"), (P{}));
  EXPECT_EQ(spans(**CompileQuery("a|b", true, true, true), "a x b"), (P{{0, 1}, {4, 5}}));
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
      {"$1-$0", "a-ab"}, {"$9", ""},      {"$$1", "$1"},    {"${2}${1}", "ba"},
      {"$1x", ""},       {"${1}x", "ax"}, {"$name", ""},    {"$", "$"},
      {"${", "${"},      {"${}", "${}"},  {"a$-b", "a$-b"}, {"$99999999999", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    Expand(out, *re, c.tmpl, "ab", m);
    EXPECT_EQ(out, c.want) << c.tmpl;
  }
  EXPECT_EQ(ReplaceTemplate("$1 $$", false), "$$1 $$$$");
  EXPECT_EQ(ReplaceTemplate("$1", true), "$1");
}

TEST(Find, WholeWordJudgedByUnicodeWordCharacters) {
  using P = std::vector<std::pair<int64_t, int64_t>>;
  struct Case {
    const char* query;
    bool regex;
    const char* text;
    P want;  // byte offsets
  } cases[] = {
      {"café", false, "un café noir", {{3, 8}}},
      {"café", false, "cafés", {}},
      {"café", false, "cafécafé café", {{11, 16}}},
      {"caf", false, "café", {}},           // "é" is a letter: no boundary after "caf"
      {"noir", false, "éclair noir_", {}},  // "_" is a word character
      {"x", false, "x1 1x x", {{6, 7}}},
      {"日本", false, "日本語 日本", {{10, 16}}},
      {"ab|abc", true, "abc", {{0, 3}}},  // the preferred "ab" ends inside a word: "abc" is taken
      {"-x", false, "a-x -x", {{1, 3}}},  // a match that starts with a non-word character
      {"cat", false, "concatenate cat", {{12, 15}}},
  };
  for (const auto& c : cases) {
    auto re = CompileQuery(c.query, true, true, c.regex);
    ASSERT_TRUE(re) << c.query;
    EXPECT_EQ(spans(**re, c.text), c.want) << c.query << " in " << c.text;
  }
  // Groups of a whole-word expression keep their numbers; the marker group is not reported.
  auto re = *CompileQuery("(a)(b)", true, true, true);
  auto m = FindAll(*re, "x ab", -1, true);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], (std::vector<int64_t>{2, 4, 2, 3, 3, 4, 4, 4}));
  std::string out;
  Expand(out, *re, "$2$1", "x ab", m[0]);
  EXPECT_EQ(out, "ba");
}

TEST(Find, ScanMatchesInCodePoints) {
  using M = std::vector<Match>;
  EXPECT_EQ(ScanMatches(**CompileQuery("a.b", true, false, false), "axb a.b"), (M{{4, 7}}));
  EXPECT_EQ(ScanMatches(**CompileQuery("x*", true, false, true), "abc"), (M{}));  // empty matches dropped
  EXPECT_EQ(ScanMatches(**CompileQuery("^x", true, false, true), "x\nxy\nx"), (M{{0, 1}, {2, 3}, {5, 6}}));
  // Code points, not bytes: after a three-byte character the next letter is at offset 1.
  EXPECT_EQ(ScanMatches(**CompileQuery("b", true, false, false),
                        "\xE2\x82\xAC"
                        "b"
                        "\xC3\xA9"
                        "b"),
            (M{{1, 2}, {3, 4}}));
  std::string many;
  for (int i = 0; i < 25000; ++i) many += "a ";
  auto all = ScanMatches(**CompileQuery("a", true, false, false), many);
  ASSERT_EQ(all.size(), 20000u);
  EXPECT_EQ(all.back(), (Match{39998, 39999}));
  // Empty matches count against the limit: "x*" over 25,000 characters finds its 20,000 and stops
  // before the one real match at the end.
  EXPECT_EQ(ScanMatches(**CompileQuery("x*", true, false, true), std::string(25000, '.') + "x"), (M{}));
}

TEST(Find, ReplacementsOfChosenMatches) {
  auto re = *CompileQuery("(a)(b)", true, false, true);
  const std::string text =
      "ab \xC3\xA9"
      "ab";
  auto edits = Replacements(text, *re, {{4, 6}, {0, 2}}, "$1-$0");
  ASSERT_TRUE(edits) << edits.error().Message();
  EXPECT_EQ(*edits, (std::vector<Edit>{{0, 2, "a-ab"}, {4, 6, "a-ab"}}));  // text order
  EXPECT_EQ(Replacements(text, *re, {{0, 2}}, "$9")->at(0).Text, "");
  EXPECT_EQ(Replacements(text, *re, {{0, 2}}, "$$1")->at(0).Text, "$1");
  auto dup = Replacements(text, *re, {{0, 2}, {0, 2}}, "x");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Message(), "duplicate replacement range");
  // The text changed so that the chosen match moved: refused, nothing partly given.
  auto moved = Replacements(
      "xab \xC3\xA9"
      "ab",
      *re, {{0, 2}, {4, 6}}, "x");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().Message(), "match changed; replacement refused");
  // A literal query's template is still expanded; the find bar doubles "$" first.
  auto lit = *CompileQuery("a", true, false, false);
  EXPECT_EQ(Replacements("a", *lit, {{0, 1}}, ReplaceTemplate("$0$", false))->at(0).Text, "$0$");
}

// A literal query is searched byte for byte: its matches equal the engine's for the same text
// written as a group the search cannot take for a literal, over repeated letters (no overlap),
// punctuation, a NUL, multi-byte characters, invalid bytes in the text, matches at both ends and
// a limit.
TEST(Find, LiteralQueriesMatchAsTheEngine) {
  std::string text;
  const std::string pieces[] = {"aaaa", "a.b*c", std::string("x\0y", 3), "\xC3\xA9\xC3\xA9", "\xFF\xC3", "\n",
                                "(?i)", " "};
  for (int i = 0; i < 500; ++i) text += pieces[(i * 7 + i / 3) % 8];
  text = "aa" + text + "a.b";
  const std::string queries[] = {
      "aa",   "a",   "a.b", ".b*", std::string("\0y", 2), "\xC3\xA9", "\xC3\xA9\xC3\xA9", "(?i)",
      "a\nx", " aa", "zz",  "A"};
  for (const std::string& q : queries) {
    for (bool regex : {false, true}) {
      if (regex && q != "aa" && q != "A") continue;  // the others are operators as expressions
      auto fast = CompileQuery(q, true, false, regex);
      ASSERT_TRUE(fast) << q;
      re2::RE2::Options opts;
      opts.set_log_errors(false);
      const std::string quoted = regex ? q : re2::RE2::QuoteMeta(re2::StringPiece(q.data(), q.size()));
      const re2::RE2 engine("(?m)(?:" + quoted + ")", opts);
      ASSERT_TRUE(engine.ok()) << q;
      EXPECT_EQ(spans(**fast, text), spans(engine, text)) << q;
      EXPECT_EQ(spans(**fast, text, 3), spans(engine, text, 3)) << q;
      EXPECT_EQ(ScanMatches(**fast, text), ScanMatches(engine, text)) << q;
    }
  }
  // Ignoring case, and an expression with operators, still find what the engine finds.
  EXPECT_EQ(spans(**CompileQuery("A", false, false, false), "a A"),
            (std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {2, 3}}));
  EXPECT_EQ(spans(**CompileQuery("a.", true, false, true), "ab a"),
            (std::vector<std::pair<int64_t, int64_t>>{{0, 2}}));
}

// The chosen ranges are paired with the matches in text order, whatever order they come in: a
// chosen range that is no match, before, between or after the matches, refuses the whole list.
TEST(Find, ReplacementsPairChosenRangesInOrder) {
  auto re = *CompileQuery("ab", true, false, false);
  const std::string text = "ab ab ab ab";
  auto all = Replacements(text, *re, {{9, 11}, {3, 5}, {0, 2}, {6, 8}}, "X");
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(*all, (std::vector<Edit>{{0, 2, "X"}, {3, 5, "X"}, {6, 8, "X"}, {9, 11, "X"}}));
  auto some = Replacements(text, *re, {{3, 5}}, "X");
  ASSERT_TRUE(some);
  EXPECT_EQ(*some, (std::vector<Edit>{{3, 5, "X"}}));
  for (const std::vector<Match>& wrong :
       {std::vector<Match>{{1, 3}, {3, 5}}, std::vector<Match>{{3, 5}, {4, 6}},
        std::vector<Match>{{9, 11}, {12, 14}}, std::vector<Match>{{0, 1}}}) {
    auto refused = Replacements(text, *re, wrong, "X");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(), "match changed; replacement refused");
  }
}

// Long ASCII runs, two-, three- and four-byte characters and an invalid byte around the matches:
// the code-point offsets, and the text the edits give, equal those of a plain loop over the bytes.
TEST(Find, ReplacingEveryMatchGivesThePlainLoopsText) {
  const std::string pieces[] = {
      "plain ascii words here ", "\xC3\xA9t\xC3\xA9 ", "\xE2\x82\xAC ", "\xF0\x9F\x98\x80", "\xFF", "\n"};
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += pieces[i % 6];
    if (i % 7 == 0) text += "needle";
    text += pieces[(i * 5 + 1) % 6];
  }
  auto re = *CompileQuery("needle", true, false, false);
  // The plain loop: each byte offset of "needle" turned into code points by decoding from the start.
  std::vector<Match> want;
  std::string replaced;
  size_t from = 0;
  for (size_t at = text.find("needle"); at != std::string::npos; at = text.find("needle", at + 6)) {
    int64_t start = 0;
    for (size_t b = 0; b < at; b += static_cast<size_t>(std::max(1, base::DecodeRune(text, b).size))) ++start;
    want.push_back({start, start + 6});
    replaced += text.substr(from, at - from) + "pin";
    from = at + 6;
  }
  replaced += text.substr(from);
  ASSERT_GT(want.size(), 100u);
  std::vector<Match> got = ScanMatches(*re, text);
  ASSERT_EQ(got, want);
  auto edits = Replacements(text, *re, got, "pin");
  ASSERT_TRUE(edits) << edits.error().Message();
  ASSERT_EQ(edits->size(), want.size());
  // The edits applied from the last to the first, in code points.
  std::vector<std::string> bytesOf;  // each code point's bytes, to rebuild the text exactly
  for (size_t b = 0; b < text.size();) {
    const size_t n = static_cast<size_t>(std::max(1, base::DecodeRune(text, b).size));
    bytesOf.push_back(text.substr(b, n));
    b += n;
  }
  for (auto it = edits->rbegin(); it != edits->rend(); ++it) {
    bytesOf.erase(bytesOf.begin() + it->Start, bytesOf.begin() + it->End);
    bytesOf.insert(bytesOf.begin() + it->Start, it->Text);
  }
  std::string applied;
  for (const std::string& b : bytesOf) applied += b;
  EXPECT_EQ(applied, replaced);
}

}  // namespace
}  // namespace oskel::find
