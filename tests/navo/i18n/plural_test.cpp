#include "navo/i18n/plural.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"

namespace navo::i18n {
namespace {

Operands Ops(std::string_view s) {
  auto o = parseOperands(s);
  EXPECT_TRUE(o.has_value()) << s;
  return o.value_or(Operands{});
}

TEST(Operands, Table) {
  struct Case {
    const char* in;
    Operands want;
  } cases[] = {
      {"1", {1, 0, 0, 0, 0, 0}},
      {"1.50", {1, 2, 1, 50, 5, 0}},
      {"1.2c3", {1200, 0, 0, 0, 0, 3}},
      {"0.0", {0, 1, 0, 0, 0, 0}},
      {".5", {0, 1, 1, 5, 5, 0}},
      {" -+12.340 ", {12, 3, 2, 340, 34, 0}},
      {"1.23456e2", {123, 3, 3, 456, 456, 2}},
      {"5e3", {5000, 0, 0, 0, 0, 3}},
      {"1E0", {1, 0, 0, 0, 0, 0}},
      {"000123", {123, 0, 0, 0, 0, 0}},
      {"1234567890123456789012341", {1000000000000000000ULL + 890123456789012341ULL, 0, 0, 0, 0, 0}},
      {"0.1234567890123456789012", {0, 22, 22, 1000000000000000000ULL + 567890123456789012ULL, 1000000000000000000ULL + 567890123456789012ULL, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ops(c.in), c.want) << c.in;
}

TEST(Operands, Failures) {
  for (const char* bad : {"", " ", "1e-3", "5.", ".", "-", "+", "1.2.3", "abc", "1e101", "1c", "--1", "+-1", "1,5", "1e+3", "0x10", "١"}) {
    auto o = parseOperands(bad);
    ASSERT_FALSE(o.has_value()) << bad;
    EXPECT_EQ(o.error().Message(), "i18n: \"" + std::string(bad) + "\" is not a decimal number") << bad;
  }
  EXPECT_TRUE(parseOperands("1e100").has_value());
  EXPECT_TRUE(parseOperands("1e0100").has_value());
}

// Short texts take a one-pass reader; the same text with an exponent of zero takes the general one,
// and both must give the same operands or the same refusal.
TEST(Operands, ShortTextsReadAsTheGeneralPath) {
  for (const char* s : {"0", "7", "10", "123456789012345678", "99999999999999999.", "0.000000000000000001", "1.10",
                        "00.0100", "12345678.123456789", ".000", "9.", "1.2.", "1a", "", " 1.5 ", "-0.0", "+3.00",
                        "123456789012345678.9"}) {
    auto quick = parseOperands(s);
    auto general = parseOperands(std::string(base::TrimSpace(s)) + "e0");
    ASSERT_EQ(quick.has_value(), general.has_value()) << s;
    if (quick.has_value()) {
      EXPECT_EQ(*quick, *general) << s;
    }
  }
}

TEST(PluralCategory, Table) {
  struct Case {
    const char* locale;
    const char* number;
    Plural want;
  } cases[] = {
      {"en", "1", Plural::One},       {"en", "1.0", Plural::Other},   {"en", "0", Plural::Other},
      {"en", "2", Plural::Other},     {"fr", "0", Plural::One},       {"fr", "1.5", Plural::One},
      {"fr", "1000000", Plural::Many}, {"fr", "1c6", Plural::Many},   {"fr", "2", Plural::Other},
      {"ru", "1", Plural::One},       {"ru", "21", Plural::One},      {"ru", "2", Plural::Few},
      {"ru", "4", Plural::Few},       {"ru", "5", Plural::Many},      {"ru", "11", Plural::Many},
      {"ru", "1.5", Plural::Other},   {"ar", "0", Plural::Zero},      {"ar", "1", Plural::One},
      {"ar", "2", Plural::Two},       {"ar", "3", Plural::Few},       {"ar", "103", Plural::Few},
      {"ar", "11", Plural::Many},     {"ar", "99", Plural::Many},     {"ar", "100", Plural::Other},
      {"de-DE-u-nu-latn", "1", Plural::One}, {"zh-Hant", "1", Plural::Other}, {"yue-HK", "1", Plural::Other},
      {"pt-BR", "0", Plural::One},    {"pt-PT", "0", Plural::Other},  {"pt-BR", "1000000", Plural::Many},
      {"sr-Latn-BA", "1", Plural::One}, {"und", "1", Plural::Other},  {"", "1", Plural::Other},
      {"xx-garbage!", "1", Plural::Other}, {"en", "1234567890123456789012341", Plural::Other},
      {"ru", "1234567890123456789012341", Plural::One}, {"ru", "1234567890123456789012311", Plural::Many},
      {"en_US.UTF-8", "1", Plural::One},
  };
  for (const Case& c : cases) EXPECT_EQ(PluralCategory(c.locale, Ops(c.number)), c.want) << c.locale << " " << c.number;
}

TEST(OrdinalCategory, Table) {
  struct Case {
    const char* locale;
    const char* number;
    Plural want;
  } cases[] = {
      {"en", "1", Plural::One},  {"en", "21", Plural::One},  {"en", "101", Plural::One},  {"en", "2", Plural::Two},
      {"en", "22", Plural::Two}, {"en", "3", Plural::Few},   {"en", "23", Plural::Few},   {"en", "11", Plural::Other},
      {"en", "12", Plural::Other}, {"en", "13", Plural::Other}, {"en", "4", Plural::Other}, {"de", "1", Plural::Other},
      {"fr", "1", Plural::One},  {"fr", "2", Plural::Other}, {"it", "11", Plural::Many},  {"und", "1", Plural::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(OrdinalCategory(c.locale, Ops(c.number)), c.want) << c.locale << " " << c.number;
}

TEST(PluralNames, RoundTrip) {
  const char* names[] = {"zero", "one", "two", "few", "many", "other"};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(String(Plural(i)), names[i]);
    Plural p{};
    ASSERT_TRUE(ParsePlural(names[i], p));
    EXPECT_EQ(p, Plural(i));
  }
  EXPECT_EQ(String(Plural(9)), "other");
  Plural p = Plural::Zero;
  EXPECT_FALSE(ParsePlural("One", p));
  EXPECT_FALSE(ParsePlural("", p));
}

}  // namespace
}  // namespace navo::i18n

namespace navo::l10n {
namespace {

// Taking a plural offset off is exact on the decimal text: a 25-digit count minus 1 keeps every
// digit, which a 64-bit float would not.
TEST(SubtractDecimal, Table) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"1234567890123456789012345", "1", "1234567890123456789012344"},
      {"1000000000000000000000000", "1", "999999999999999999999999"},
      {"1.0", "1", "0.0"},
      {"1", "1", "0"},
      {"0", "1", "-1"},
      {"2.50", "1", "1.50"},
      {"0.1", "0.3", "-0.2"},
      {"-1", "1", "-2"},
      {"-1.5", "-2", "0.5"},
      {"10", "0.001", "9.999"},
      {".5", "1", "-0.5"},
      {"00012", "2", "10"},
      {"-0", "0", "0"},
      {" 7 ", "3", "4"},
      {"12345678901234567890.125", "0.125", "12345678901234567890.000"},
  };
  for (const Case& c : cases) {
    auto r = SubtractDecimal(c.a, c.b);
    ASSERT_TRUE(r.has_value()) << c.a;
    EXPECT_EQ(*r, c.want) << c.a << " - " << c.b;
  }
  for (const char* bad : {"", "1e3", "5.", "abc", "--1", "1.2.3"}) {
    auto r = SubtractDecimal(bad, "1");
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().Message(), "i18n: \"" + std::string(bad) + "\" is not a decimal number");
  }
  auto ops = ParseOperands(*SubtractDecimal("1234567890123456789012342", "1"));
  ASSERT_TRUE(ops.has_value());
  EXPECT_EQ(ops->I % 10, 1u);
  EXPECT_NE(ops->I, 1u);
}

}  // namespace
}  // namespace navo::l10n

namespace navo::l10n {
namespace {

// Rule numbers follow the languages' order: rule 0 is "other" only, the rest numbered by the
// first language of each group of identical rules.
TEST(RuleNumbers, Table) {
  struct Case {
    const char* locale;
    int cardinal;
    int ordinal;
  } cases[] = {
      {"af", 1, 0},  {"ak", 2, 0},  {"am", 3, 0},   {"ar", 4, 0},      {"en", 5, 8},   {"be", 6, 4},
      {"fr", 18, 3}, {"ru", 34, 0}, {"pt", 33, 0},  {"pt-PT", 10, 0},  {"pt-BR", 33, 0}, {"it", 10, 12},
      {"uk", 34, 24}, {"kk", 1, 14}, {"tzm", 39, 0}, {"zh-Hant", 0, 0}, {"und", 0, 0},  {"sv", 5, 22},
      {"kok-Latn", 3, 15}, {"sr-Latn-BA", 9, 0}, {"de-DE-u-nu-latn", 5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PluralRuleOf(c.locale), c.cardinal) << c.locale;
    EXPECT_EQ(OrdinalRuleOf(c.locale), c.ordinal) << c.locale;
  }
}

// Threads resolve the same locale strings at once, more strings than the rule memo keeps: every
// thread sees the rules a lone lookup gives, kept or not.
TEST(RuleNumbers, ConcurrentLookupsBeyondTheBound) {
  std::vector<std::string> locales;
  for (const char* base : {"en", "fr", "ru", "ar", "pl", "cy", "ja", "pt-BR", "pt-PT", "sr-Latn-BA"}) {
    for (int i = 0; i < 80; i++) locales.push_back(std::string(base) + "-u-cu-x" + std::to_string(1000 + i));
  }
  std::vector<std::thread> threads;
  std::vector<int> wrong(6, 0);
  for (int t = 0; t < 6; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; round++) {
        for (size_t i = 0; i < locales.size(); i++) {
          const std::string& l = locales[(i * 7 + size_t(t) * 131) % locales.size()];
          std::string base = l.substr(0, l.find("-u-"));
          if (PluralRuleOf(l) != PluralRuleOf(base) || OrdinalRuleOf(l) != OrdinalRuleOf(base)) wrong[size_t(t)]++;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; t++) EXPECT_EQ(wrong[size_t(t)], 0) << t;
  EXPECT_EQ(PluralRuleOf("sr-Latn-BA-u-cu-x1079"), 9);
  EXPECT_EQ(PluralRuleOf("pt-PT-u-cu-x1000"), 10);
}

}  // namespace
}  // namespace navo::l10n
