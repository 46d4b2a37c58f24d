// Decimal text arithmetic and number patterns, without locale data.
#include <gtest/gtest.h>

#include "navo/i18n/number_format.h"

namespace navo::i18n {
namespace {

TEST(DecimalText, Split) {
  struct Case {
    const char* in;
    bool neg;
    const char* i;
    const char* f;
  } cases[] = {
      {"-1234.5", true, "1234", "5"}, {"0.25", false, "0", "25"}, {"7", false, "7", ""},
      {"+007.10", false, "7", "10"},  {"-.5", true, "0", "5"},    {"000", false, "0", ""},
  };
  for (const Case& c : cases) {
    SplitDecimal d = splitDecimal(c.in);
    EXPECT_EQ(d.negative, c.neg) << c.in;
    EXPECT_EQ(d.integer, c.i) << c.in;
    EXPECT_EQ(d.fraction, c.f) << c.in;
  }
}

TEST(DecimalText, ShiftLeft) {
  struct Case {
    const char *i, *f;
    int n;
    const char *wi, *wf;
  } cases[] = {
      {"0", "256", 2, "25", "6"}, {"0", "5", 2, "50", ""}, {"12", "", 2, "1200", ""},
      {"0", "001", 2, "0", "1"},  {"3", "14", 0, "3", "14"},
  };
  for (const Case& c : cases) {
    std::string i = c.i, f = c.f;
    shiftLeft(i, f, c.n);
    EXPECT_EQ(i, c.wi) << c.i << "." << c.f;
    EXPECT_EQ(f, c.wf) << c.i << "." << c.f;
  }
}

TEST(DecimalText, Round) {
  struct Case {
    const char *i, *f;
    int n;
    bool even;
    const char *wi, *wf;
  } cases[] = {
      {"1", "8915", 3, false, "1", "892"},  // half up
      {"2", "5", 0, false, "3", ""},        {"2", "5", 0, true, "2", ""},  // half even keeps an even digit
      {"3", "5", 0, true, "4", ""},         {"3", "5", 0, false, "4", ""},
      {"12", "5", 0, true, "12", ""},       {"0", "125", 2, true, "0", "12"},
      {"0", "1251", 2, true, "0", "13"},    // not an exact half
      {"0", "135", 2, true, "0", "14"},     {"9", "96", 1, false, "10", "0"},  // carry into a new digit
      {"999", "999", 2, false, "1000", "00"}, {"1", "2", 3, false, "1", "2"},  // nothing to drop
      {"0", "0004", 0, false, "0", ""},     {"1", "4999", 0, false, "1", ""},
      // 25 significant digits stay exact.
      {"1234567890123456789012345", "5", 0, false, "1234567890123456789012346", ""},
      {"9999999999999999999999999", "95", 1, false, "10000000000000000000000000", "0"},
      {"1234567890123456789012344", "5", 0, true, "1234567890123456789012344", ""},
  };
  for (const Case& c : cases) {
    std::string i = c.i, f = c.f;
    roundDigits(i, f, c.n, c.even);
    EXPECT_EQ(i, c.wi) << c.i << "." << c.f << " to " << c.n;
    EXPECT_EQ(f, c.wf) << c.i << "." << c.f << " to " << c.n;
  }
}

NumberSystem latinSystem() {
  NumberSystem s;
  for (int i = 0; i < 10; i++) s.digits[i] = std::string(1, static_cast<char>('0' + i));
  s.latin = true;
  s.decimalSep = ".";
  s.group = ",";
  s.minus = "-";
  s.plus = "+";
  s.percentSign = "%";
  return s;
}

TEST(NumberPatternParse, Sizes) {
  NumberSystem s = latinSystem();
  NumberPattern p = parseNumberPattern("#,##0.###", s);
  EXPECT_EQ(p.primary, 3);
  EXPECT_EQ(p.secondary, 3);
  EXPECT_EQ(p.minInt, 1);
  EXPECT_EQ(p.minFrac, 0);
  EXPECT_EQ(p.maxFrac, 3);
  EXPECT_EQ(p.negPrefix, "-");
  p = parseNumberPattern("#,##,##0.###", s);
  EXPECT_EQ(p.primary, 3);
  EXPECT_EQ(p.secondary, 2);
  p = parseNumberPattern("0.00", s);
  EXPECT_EQ(p.primary, 0);
  EXPECT_EQ(p.minFrac, 2);
  EXPECT_EQ(p.maxFrac, 2);
}

TEST(NumberPatternParse, Affixes) {
  NumberSystem s = latinSystem();
  s.minus = "\xE2\x88\x92";  // a minus sign that is not a hyphen
  NumberPattern p = parseNumberPattern("%#,##0", s);
  EXPECT_EQ(p.prefix, "%");
  EXPECT_EQ(p.suffix, "");
  EXPECT_EQ(p.negPrefix, "\xE2\x88\x92%");
  p = parseNumberPattern("#,##0.00 '%' 'it''s';(#)", s);
  EXPECT_EQ(p.suffix, " % it's");
  EXPECT_EQ(p.negPrefix, "(");
  EXPECT_EQ(p.negSuffix, ")");
  EXPECT_EQ(p.maxFrac, 2);
  // Per-mille and currency signs stay as written.
  p = parseNumberPattern("\xC2\xA4#,##0\xE2\x80\xB0", s);
  EXPECT_EQ(p.prefix, "\xC2\xA4");
  EXPECT_EQ(p.suffix, "\xE2\x80\xB0");
  // A pattern with no number character is all prefix.
  Affixes a = splitAffixes("'#'abc", s);
  EXPECT_EQ(a.prefix, "#abc");
  EXPECT_EQ(a.body, "");
}

TEST(NumberWrite, Grouping) {
  NumberSystem s = latinSystem();
  NumberPattern three = parseNumberPattern("#,##0.###", s);
  NumberPattern indian = parseNumberPattern("#,##,##0.###", s);
  struct Case {
    const NumberPattern* p;
    int minGrouping;
    const char* digits;
    const char* want;
  } cases[] = {
      {&three, 1, "1234567", "1,234,567"}, {&three, 1, "123", "123"},   {&three, 1, "1234", "1,234"},
      {&three, 2, "1234", "1234"},         {&three, 2, "12345", "12,345"}, {&indian, 1, "1234567", "12,34,567"},
      {&indian, 1, "123456789", "12,34,56,789"}, {&indian, 1, "12345", "12,345"}, {&three, 1, "123456", "123,456"},
  };
  for (const Case& c : cases) {
    s.minGrouping = c.minGrouping;
    std::string out;
    s.writeInteger(out, c.digits, *c.p, true, 0);
    EXPECT_EQ(out, c.want) << c.digits;
  }
  std::string out;
  s.writeInteger(out, "5", three, true, 3);
  EXPECT_EQ(out, "005");
  out.clear();
  s.writeInteger(out, "1234567", three, false, 0);
  EXPECT_EQ(out, "1234567");
}

TEST(NumberWrite, NonLatinDigitsAndOptions) {
  std::array<std::string_view, 276> v{};
  v[191] = "\xD9\xA0\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8\xD9\xA9";  // ٠..٩
  v[192] = "\xD9\xAB";
  v[193] = "\xD9\xAC";
  v[194] = "-";
  v[195] = "+";
  v[196] = "%";
  v[200] = "#,##0.###";
  v[201] = "#,##0%";
  v[213] = "1";
  auto sys = buildNumberSystem(v, 191);
  ASSERT_TRUE(sys);
  EXPECT_FALSE(sys->latin);
  EXPECT_EQ(sys->digits[9], "\xD9\xA9");
  NumberFormatter f(sys, NumberOptions{});
  EXPECT_EQ(f.formatDecimal("1234.5"), "\xD9\xA1\xD9\xAC\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xAB\xD9\xA5");
  EXPECT_EQ(buildNumberSystem(v, 202), nullptr);  // no Latin set of its own

  // Options against the root's patterns in Latin digits.
  v[191] = "0123456789";
  v[192] = ".";
  v[193] = ",";
  v[213] = "x";  // not a number: 1
  sys = buildNumberSystem(v, 191);
  EXPECT_EQ(sys->minGrouping, 1);
  struct Case {
    NumberOptions o;
    const char* in;
    const char* want;
  } cases[] = {
      {{}, "1234567.891", "1,234,567.891"},
      {{}, "1234567.8915", "1,234,567.892"},
      {{}, "0.5", "0.5"},
      {{}, "12", "12"},
      {{}, "-0.0004", "-0"},
      {{.Percent = true}, "0.256", "26%"},
      {{.Percent = true}, "0.125", "13%"},
      {{.Percent = true, .HalfEven = true}, "0.125", "12%"},
      {{.Integer = true}, "2.5", "3"},
      {{.Integer = true, .HalfEven = true}, "2.5", "2"},
      {{.Integer = true, .HalfEven = true}, "3.5", "4"},
      {{.MinIntegerDigits = 3}, "5", "005"},
      {{.MinFractionDigits = 2}, "1.5", "1.50"},
      {{.MinFractionDigits = 2}, "1.255", "1.26"},
      {{.MaxFractionDigits = 1}, "9.96", "10"},
      {{.MinFractionDigits = 3, .MaxFractionDigits = 1}, "1", "1.000"},
      {{.MinFractionDigits = -4}, "1.23456", "1.235"},
      {{.NoGrouping = true}, "1234567", "1234567"},
      {{}, "1234567890123456789012345.5", "1,234,567,890,123,456,789,012,345.5"},
  };
  for (const Case& c : cases) {
    NumberFormatter nf(sys, c.o);
    EXPECT_EQ(nf.formatDecimal(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace navo::i18n
