// Parsing messages: the syntax errors with their offsets, apostrophe quoting, argument names,
// styles, cases, nesting depth, and the Args and Cases queries.
#include <gtest/gtest.h>

#include "navo/i18n/message.h"
#include "navo/internal/text/unicode_tables.h"

namespace navo::i18n {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct ErrorCase {
  std::string source;
  int64_t offset;
  std::string err;
};

TEST(MessageSyntax, EveryErrorWithItsOffset) {
  const std::vector<ErrorCase> cases = {
      {"a}b", 1, "unmatched }"},
      {repeat("{a, select, other {", 33) + "x" + repeat("}}", 33), 19 * 33, "arguments nest too deep"},
      {"{ }", 2, "an argument has no name"},
      {"{01}", 3, "\"01\" is not an argument name"},
      {"{n ", 3, "unclosed argument {n"},
      {"{n-1}", 2, "expected , or } after the argument name \"n\""},
      {"{n,}", 3, "the argument \"n\" has no type"},
      {"{n, money}", 9, "unknown argument type \"money\" (want number, date, time, plural, selectordinal or select)"},
      {"{n, number, }", 12, "the number argument \"n\" has an empty style"},
      {"{n, number x}", 11, "unclosed argument {n, number"},
      {"{n, number, abc", 15, "unclosed style"},
      {"{n, number, 'abc}", 12, "unclosed quote in a style"},
      {"{n, plural}", 10, "expected , after plural"},
      {"{n, plural, offset:x other {a}}", 19, "offset: needs a number"},
      {"{n, plural, other {a}", 21, "unclosed plural argument \"n\""},
      {"{n, selectordinal, one {a}}", 27, "the selectordinal argument \"n\" has no other case"},
      {"{n, select, =1 {a}}", 12, "expected a case of the select argument \"n\""},
      {"{n, plural, offset :1 other {a}}", 18,
       "\"offset\" is not a plural category (zero, one, two, few, many, other)"},
      {"{n, plural, =.5 {x} other {y}}", 15, "=.5 is not a number"},
      {"{n, plural, other {a} other {b}}", 27, "the plural argument \"n\" has the case other twice"},
      {"{n, plural, other a}", 18, "expected { after the case other"},
      {"{n, plural, other {a", 20, "unclosed case other"},
  };
  ASSERT_EQ(cases.size(), 22u);
  for (const ErrorCase& c : cases) {
    auto m = ParseMessage(c.source);
    ASSERT_FALSE(m.has_value()) << c.source;
    EXPECT_EQ(m.error().Err, c.err) << c.source;
    EXPECT_EQ(m.error().Offset, c.offset) << c.source;
    EXPECT_EQ(m.error().Message, c.source);
  }
}

TEST(MessageSyntax, ErrorText) {
  auto m = ParseMessage("a}b");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Text(), "i18n: unmatched } at offset 1 of \"a}b\"");
}

TEST(MessageSyntax, NestedErrorIsPassedUpUnchanged) {
  auto m = ParseMessage("{a, select, other {{b, plural, one {x}}}}");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Err, "the plural argument \"b\" has no other case");
  EXPECT_EQ(m.error().Offset, 39);
}

TEST(MessageSyntax, ThirtyTwoLevelsParseThirtyThreeFail) {
  auto nest = [](int n) { return repeat("{a, plural, other {", n) + "#" + repeat("}}", n); };
  auto ok = ParseMessage(nest(32));
  ASSERT_TRUE(ok) << ok.error().Text();
  auto bad = ParseMessage(nest(33));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Err, "arguments nest too deep");
}

// The literal text of a message that is a single text node.
std::string textOf(std::string_view src) {
  auto m = ParseMessage(src);
  EXPECT_TRUE(m) << src;
  if (!m) return "<error>";
  std::string out;
  for (const Node& n : m->nodes()) {
    EXPECT_EQ(n.kind, NodeKind::Text) << src;
    out += n.text;
  }
  return out;
}

TEST(MessageSyntax, Apostrophes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"It''s", "It's"},
      {"'{'", "{"},
      {"'{name}'", "{name}"},
      {"I'm", "I'm"},
      {"end'", "end'"},
      {"'}' and '{'", "} and {"},
      {"'{It''s}'", "{It's}"},
      {"'{open to the end", "{open to the end"},
      {"a'#'b", "a'#'b"},  // "#" is not special at the top level
  };
  for (const auto& [src, want] : cases) EXPECT_EQ(textOf(src), want) << src;
  // Quoted text is one text node with its neighbours.
  auto m = ParseMessage("a'{b}'c{x}");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->nodes().size(), 2u);
  EXPECT_EQ(m->nodes()[0].text, "a{b}c");
}

TEST(MessageSyntax, NumberSignOnlyInsidePluralCases) {
  auto m = ParseMessage("# {n, plural, other {# '#' {s, select, other {#}}}}");
  ASSERT_TRUE(m) << m.error().Text();
  const auto& top = m->nodes();
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].kind, NodeKind::Text);
  EXPECT_EQ(top[0].text, "# ");
  const auto& cs = top[1].cases[0].nodes;
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[0].kind, NodeKind::Pound);
  EXPECT_EQ(cs[1].kind, NodeKind::Text);
  EXPECT_EQ(cs[1].text, " # ");
  ASSERT_EQ(cs[2].kind, NodeKind::Select);
  ASSERT_EQ(cs[2].cases[0].nodes.size(), 1u);
  EXPECT_EQ(cs[2].cases[0].nodes[0].kind, NodeKind::Text);
  EXPECT_EQ(cs[2].cases[0].nodes[0].text, "#");
}

TEST(MessageSyntax, ArgumentNames) {
  EXPECT_TRUE(ParseMessage("{0}"));
  EXPECT_TRUE(ParseMessage("{_x}"));
  EXPECT_TRUE(ParseMessage("{名前}"));
  EXPECT_TRUE(ParseMessage("{ n }"));
  EXPECT_FALSE(ParseMessage("{01}"));
  EXPECT_FALSE(ParseMessage("{1a}"));
}

TEST(MessageSyntax, Styles) {
  struct Case {
    std::string src;
    NodeKind kind;
    std::string style;
  };
  const std::vector<Case> cases = {
      {"{n, number}", NodeKind::Number, ""},
      {"{n,number}", NodeKind::Number, ""},
      {"Line {n, number, ::group-off}", NodeKind::Number, "::group-off"},
      {"{d, date, short}", NodeKind::Date, "short"},
      {"{t, time, ::jmm }", NodeKind::Time, "::jmm"},
      {"{n, number, '{x}' a{b}c}", NodeKind::Number, "'{x}' a{b}c"},
  };
  for (const Case& c : cases) {
    auto m = ParseMessage(c.src);
    ASSERT_TRUE(m) << c.src;
    const Node& n = m->nodes().back();
    EXPECT_EQ(n.kind, c.kind) << c.src;
    EXPECT_EQ(n.style, c.style) << c.src;
  }
}

TEST(MessageSyntax, PluralCasesAndOffset) {
  auto m = ParseMessage("{n, plural, one {# unmodified line} other {# unmodified lines}}");
  ASSERT_TRUE(m);
  const Node& n = m->nodes()[0];
  ASSERT_EQ(n.cases.size(), 2u);
  EXPECT_EQ(n.cases[0].nodes[0].kind, NodeKind::Pound);
  EXPECT_EQ(n.cases[1].nodes[0].kind, NodeKind::Pound);

  auto o = ParseMessage("{n, plural, offset:1 =0 {none} one {# more} other {# more}}");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->nodes()[0].offset, 1);
  EXPECT_EQ(o->Cases("n"), (std::vector<std::string>{"=0", "one", "other"}));
  EXPECT_EQ(o->nodes()[0].cases[0].exact.I, 0u);

  auto e = ParseMessage("{n, plural, =1.50 {a} =1 {b} =1.0 {c} other {d}}");
  ASSERT_TRUE(e) << e.error().Text();
  EXPECT_EQ(e->nodes()[0].cases[0].exact.I, 1u);
  EXPECT_EQ(e->nodes()[0].cases[0].exact.T, 5u);
  EXPECT_EQ(e->nodes()[0].cases[0].exact.V, 2);
  EXPECT_FALSE(ParseMessage("{n, plural, =1. {a} other {b}}"));
  EXPECT_FALSE(ParseMessage("{n, plural, offset:1234567890123456 other {b}}"));
  EXPECT_TRUE(ParseMessage("{n, plural, offset:123456789012345 other {b}}"));
}

TEST(MessageSyntax, ArgsAndCases) {
  auto m = ParseMessage("{n} {n, number} {s, select, a {{x}} other {{n, plural, one {y} other {{z, date}}}}}");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->Args(), (std::vector<Arg>{{"n", "number"}, {"s", "select"}, {"x", ""}, {"z", "date"}}));
  EXPECT_EQ(m->Cases("s"), (std::vector<std::string>{"a", "other"}));
  EXPECT_EQ(m->Cases("n"), (std::vector<std::string>{"one", "other"}));
  EXPECT_EQ(m->String(), "{n} {n, number} {s, select, a {{x}} other {{n, plural, one {y} other {{z, date}}}}}");
}

TEST(MessageSyntax, PatternPropertiesOfAscii) {
  // The ASCII shortcuts of the lookups agree with the generated tables.
  namespace uni = navo::text::unicode;
  for (char32_t c = 0; c < 0x80; ++c) {
    bool syntax = false, space = false;
    for (size_t i = 0; i < uni::kPatternSyntaxSize; ++i) {
      syntax = syntax || (c >= uni::kPatternSyntax[i].lo && c <= uni::kPatternSyntax[i].hi);
    }
    for (size_t i = 0; i < uni::kPatternWhiteSpaceSize; ++i) {
      space = space || (c >= uni::kPatternWhiteSpace[i].lo && c <= uni::kPatternWhiteSpace[i].hi);
    }
    EXPECT_EQ(uni::IsPatternSyntax(c), syntax) << int(c);
    EXPECT_EQ(uni::IsPatternWhiteSpace(c), space) << int(c);
  }
  EXPECT_TRUE(uni::IsPatternWhiteSpace(0x200E));
  EXPECT_TRUE(uni::IsPatternWhiteSpace(0x2029));
  EXPECT_FALSE(uni::IsPatternWhiteSpace(0xA0));
  EXPECT_TRUE(uni::IsPatternSyntax(0x2190));
  EXPECT_FALSE(uni::IsPatternSyntax('_'));
}

TEST(MessageSyntax, UnicodeWhiteSpaceBetweenParts) {
  auto m = ParseMessage("{\u2028n\u200E,\u0085number\u2029}");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->nodes()[0].kind, NodeKind::Number);
  EXPECT_EQ(m->nodes()[0].text, "n");
}

}  // namespace
}  // namespace navo::i18n
