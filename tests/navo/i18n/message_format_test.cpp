// Formatting messages: plural and exact cases, offsets, numbers of several kinds, select keys,
// absent arguments, number styles, and the pseudo-locales.
#include <gtest/gtest.h>

#include <limits>

#include "navo/i18n/message.h"
#include "navo/i18n/pseudo.h"

namespace navo::i18n {
namespace {

std::string fmt(std::string_view src, const Arguments& args, std::string_view locale = "en") {
  auto m = ParseMessage(src);
  EXPECT_TRUE(m) << src;
  if (!m) return "<error>";
  return m->Format(locale, args);
}

constexpr std::string_view kLines = "{n, plural, one {# unmodified line} other {# unmodified lines}}";

TEST(MessageFormat, PluralCasesByValueKind) {
  struct Case {
    Value n;
    std::string want;
  };
  const std::vector<Case> cases = {
      {1, "1 unmodified line"},
      {1000, "1,000 unmodified lines"},
      {"1.0", "1.0 unmodified lines"},      // a string keeps its visible fraction digit
      {1.0, "1 unmodified line"},           // a float does not
      {-1, "-1 unmodified line"},           // the category of 1
      {" 2 ", "2 unmodified lines"},        // strings are trimmed
      {1.5f, "1.5 unmodified lines"},
      {0.1 + 0.2, "0.3 unmodified lines"},  // shown with the default precision
      {uint64_t(7), "7 unmodified lines"},
      {"many", "many unmodified lines"},     // not a number: the other case, shown as it is
      {Value(), " unmodified lines"},
      {true, "true unmodified lines"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt(kLines, {{"n", c.n}}), c.want);
}

TEST(MessageFormat, OperandsValues) {
  auto o = parseOperands("1.50");
  ASSERT_TRUE(o);
  EXPECT_EQ(fmt(kLines, {{"n", *o}}), "1.50 unmodified lines");
  auto one = parseOperands("1");
  ASSERT_TRUE(one);
  EXPECT_EQ(fmt(kLines, {{"n", *one}}), "1 unmodified line");
}

TEST(MessageFormat, OffsetsAndExactCases) {
  constexpr std::string_view src = "{n, plural, offset:1 =3 {exactly three} one {# one} other {# other}}";
  EXPECT_EQ(fmt(src, {{"n", 3}}), "exactly three");            // matched before the offset
  EXPECT_EQ(fmt(src, {{"n", 2}}), "1 one");                    // the category of 1
  EXPECT_EQ(fmt(src, {{"n", "3.0"}}), "exactly three");        // =3 matches 3.0
  EXPECT_EQ(fmt(src, {{"n", 4}}), "3 other");
  EXPECT_EQ(fmt("{n, plural, offset:1 one {# one} other {# other}}", {{"n", 3}}), "2 other");
  EXPECT_EQ(fmt("{n, plural, =1.5 {x} other {y}}", {{"n", "1.50"}}), "x");
  EXPECT_EQ(fmt("{n, plural, =1 {x} other {y}}", {{"n", "-1"}}), "y");  // negatives never match exactly
  EXPECT_EQ(fmt("{n, plural, =1 {x} other {y}}", {{"n", 1.0}}), "x");
}

TEST(MessageFormat, OffsetIsExactOnDecimalText) {
  // A 25-digit count and fractions keep every digit when the offset is taken off.
  constexpr std::string_view src = "{n, plural, offset:1 one {# one} other {# other}}";
  EXPECT_EQ(fmt(src, {{"n", "1000000000000000000000001"}}), "1,000,000,000,000,000,000,000,000 other");
  EXPECT_EQ(fmt(src, {{"n", "9999999999999999999999999"}}), "9,999,999,999,999,999,999,999,998 other");
  EXPECT_EQ(fmt(src, {{"n", "2.50"}}), "1.50 other");
  EXPECT_EQ(fmt(src, {{"n", "0.25"}}), "-0.75 other");
  EXPECT_EQ(fmt(src, {{"n", "-9223372036854775808"}}), "-9,223,372,036,854,775,809 other");
  EXPECT_EQ(fmt("{n, plural, offset:2 other {#}}", {{"n", "100000000000000000000.1"}}), "99,999,999,999,999,999,998.1");
}

TEST(MessageFormat, AbsentArgumentsKeepTheirBraces) {
  EXPECT_EQ(fmt("{current} of {total}", {{"current", 3}}), "3 of {total}");
  EXPECT_EQ(fmt("{current} of {total}", {{"current", 3}}, "en-XA"), "[3 öƒ {total} one]");
}

TEST(MessageFormat, SelectKeys) {
  constexpr std::string_view src = "{v, select, true {yes} 2 {two} a {A} other {other}}";
  EXPECT_EQ(fmt(src, {{"v", true}}), "yes");
  EXPECT_EQ(fmt(src, {{"v", 2}}), "two");
  EXPECT_EQ(fmt(src, {{"v", "a"}}), "A");
  EXPECT_EQ(fmt(src, {{"v", "b"}}), "other");
  EXPECT_EQ(fmt(src, {{"v", Value()}}), "other");
  EXPECT_EQ(fmt(src, {{"v", base::Error("a")}}), "A");
  EXPECT_EQ(fmt(src, {{"v", Value::WithText("2")}}), "two");
  // Floats give their shortest text at their own precision; numbers are keys without locale digits.
  EXPECT_EQ(fmt("{v, number, .##########}", {{"v", 0.1f}}), "0.1");
  EXPECT_EQ(fmt("{v, number, .##########}", {{"v", double(0.1f)}}), "0.1000000015");
  EXPECT_EQ(fmt("{v, select, 1234 {yes} other {no}}", {{"v", 1234}}, "de"), "yes");
  EXPECT_EQ(fmt("{v, select, other {{v}}}", {{"v", std::numeric_limits<double>::infinity()}}), "+Inf");
  // Inside a select case "#" is literal, even when the select stands in a plural case.
  EXPECT_EQ(fmt("{n, plural, other {{g, select, other {# items}}}}", {{"n", 5}, {"g", "x"}}), "# items");
}

TEST(MessageFormat, SimpleArgumentsAndPlainText) {
  EXPECT_EQ(fmt("{a}|{b}|{c}|{d}|{e}", {{"a", 1234567}, {"b", "1234"}, {"c", false}, {"d", base::Error("broken")},
                                         {"e", Value::WithText("own")}}),
            "1,234,567|1234|false|broken|own");
  EXPECT_EQ(fmt("{n, number}", {{"n", "abc"}}), "abc");
  EXPECT_EQ(fmt("{n, date}", {{"n", "yesterday"}}), "yesterday");
}

TEST(MessageFormat, NumberStyles) {
  struct Case {
    std::string src;
    Value v;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Line {n, number, ::group-off}", 12345, "Line 12345"},
      {"{n, number}", 1234, "1,234"},
      {"{n, number, integer}", 2.5, "2"},
      {"{n, number, integer}", 3.5, "4"},
      {"{n, number, ::precision-integer group-off}", 12345.5, "12346"},
      {"{n, number, .00}", 1, "1.00"},
      {"{n, number, .0#}", 1.256, "1.26"},
      {"{n, number}", "2.50", "2.50"},
      {"{n, number, percent}", 0.5, "50%"},
      {"{n, number, unknown}", 1234, "1,234"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt(c.src, {{"n", c.v}}), c.want) << c.src;
  EXPECT_EQ(fmt("{saturation, number, percent} saturation, {brightness, number, percent} brightness",
                {{"saturation", 0.5}, {"brightness", 0.25}}),
            "50% saturation, 25% brightness");
}

TEST(MessageFormat, DatesAndTimes) {
  // 2024-03-05 14:07:09 at +05:30.
  Time t = Time::Fixed(1709627829, 0, 5 * 3600 + 1800, "IST");
  auto with = [&](Style d, Style tm, std::string skeleton = "") {
    DateOptions o;
    o.Date = d;
    o.Time = tm;
    o.Skeleton = std::move(skeleton);
    return FormatDate("en", t, o);
  };
  EXPECT_EQ(fmt("{d, date, short}", {{"d", t}}), with(Style::Short, Style::None));
  EXPECT_EQ(fmt("{d, date}", {{"d", t}}), with(Style::Medium, Style::None));
  EXPECT_EQ(fmt("{d, date, long}", {{"d", t}}), with(Style::Long, Style::None));
  EXPECT_EQ(fmt("{d, time, full}", {{"d", t}}), with(Style::None, Style::Full));
  EXPECT_EQ(fmt("{d, time, odd}", {{"d", t}}), with(Style::None, Style::Medium));
  EXPECT_EQ(fmt("{d, date, :: yMMMd }", {{"d", t}}), with(Style::None, Style::None, "yMMMd"));
  EXPECT_EQ(fmt("{d, time, ::jmm}", {{"d", t}}), with(Style::None, Style::None, "jmm"));
  EXPECT_EQ(fmt("{d}", {{"d", t}}), with(Style::Short, Style::Short));
  EXPECT_EQ(fmt("{d, date, ::yMMMd}", {{"d", t}}), "Mar 5, 2024");
  EXPECT_EQ(fmt("{d, date, short}", {{"d", t}}, "de"), FormatDate("de", t, DateOptions{.Date = Style::Short, .Time = Style::None, .Skeleton = "", .HourCycle = 0}));
}

TEST(MessageFormat, OrdinalCases) {
  constexpr std::string_view src = "{n, selectordinal, one {#st} two {#nd} few {#rd} other {#th}}";
  EXPECT_EQ(fmt(src, {{"n", 1}}), "1st");
  EXPECT_EQ(fmt(src, {{"n", 22}}), "22nd");
  EXPECT_EQ(fmt(src, {{"n", 103}}), "103rd");
  EXPECT_EQ(fmt(src, {{"n", 11}}), "11th");
}

TEST(MessageFormat, MessageLanguageRulesWithLocaleDigits) {
  // Found in English, asked for in French: English plural rules, French separators.
  auto m = ParseMessage(kLines);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->format("fr", "en", {{"n", "1.5"}}), "1,5 unmodified lines");  // French rules would say one
  std::string thousand = m->format("fr", "en", {{"n", 1000}});
  EXPECT_NE(thousand, "1,000 unmodified lines");
  EXPECT_TRUE(thousand.starts_with("1")) << thousand;
  EXPECT_TRUE(thousand.ends_with("000 unmodified lines")) << thousand;
  // French rules on their own: 1.5 is one.
  EXPECT_EQ(m->Format("fr", {{"n", "1.5"}}), "1,5 unmodified line");
}

TEST(Pseudo, Accents) {
  EXPECT_EQ(fmt("Undo", {}, "en-XA"), "[Ûñðö one]");
  EXPECT_EQ(fmt("Remove {token}", {{"token", "x"}}, "en-XA"), "[Ŕéɱöṽé x one]");
  EXPECT_EQ(fmt("", {}, "en-XA"), "[]");
  EXPECT_EQ(fmt("", {}, "ar-XB"), "");
  EXPECT_EQ(fmt("Undo", {}, "en-XA-u-nu-latn"), "[Ûñðö one]");
  EXPECT_EQ(fmt("Undo", {}, "en-XB"), "Undo");
  EXPECT_EQ(fmt("Undo", {}, "ar-XA"), "Undo");
  // 50 characters ask for 20 characters of expansion: "one two three four five" gives 24.
  EXPECT_EQ(fmt(std::string(50, '1'), {}, "en-XA"), "[" + std::string(50, '1') + " one two three four five]");
  // A long text cycles through the twenty words and starts again.
  std::string longText = fmt(std::string(400, '.'), {}, "en-XA");
  EXPECT_NE(longText.find(" nineteen twenty one two"), std::string::npos) << longText;
  // Non-Latin letters pass unchanged but count.
  EXPECT_EQ(fmt("日本語", {}, "en-XA"), "[日本語 one]");
  // Numbers use the source language's data.
  EXPECT_EQ(fmt(kLines, {{"n", 1000}}, "en-XA"), "[1,000 ûñɱöðîƒîéð ļîñéš one two]");
}

TEST(Pseudo, Bidi) {
  const std::string rlm = "\u200F", rlo = "\u202E", pdf = "\u202C";
  EXPECT_EQ(fmt("Remove {token}", {{"token", "x"}}, "ar-XB"),
            rlm + rlo + "Remove" + pdf + rlm + " " + rlm + "x" + rlm);
  EXPECT_EQ(fmt("a  b", {}, "ar-XB"), rlm + rlo + "a" + pdf + rlm + "  " + rlm + rlo + "b" + pdf + rlm);
}

TEST(Pseudo, IsPseudo) {
  EXPECT_TRUE(IsPseudo("en-XA"));
  EXPECT_TRUE(IsPseudo("ar-XB"));
  EXPECT_TRUE(IsPseudo("en_XA"));
  EXPECT_TRUE(IsPseudo("en-XA-u-nu-latn"));
  EXPECT_FALSE(IsPseudo("en-XB"));
  EXPECT_FALSE(IsPseudo("ar-XA"));
  EXPECT_FALSE(IsPseudo(""));
}

}  // namespace
}  // namespace navo::i18n
