// Number formatting with the carried locale data.
#include <gtest/gtest.h>

#include "navo/i18n/number_format.h"

namespace navo::i18n {
namespace {

TEST(NumberFormat, Locales) {
  struct Case {
    const char* locale;
    NumberOptions o;
    const char* in;
    const char* want;
  } cases[] = {
      {"en", {}, "1234567.891", "1,234,567.891"},
      {"en", {}, "1234567.8915", "1,234,567.892"},
      {"en", {}, "0.5", "0.5"},
      {"en", {}, "12", "12"},
      {"en", {}, "-0.0004", "-0"},
      {"en", {.MaxFractionDigits = 1}, "9.96", "10"},
      {"en", {.MinIntegerDigits = 3}, "5", "005"},
      {"en", {.MinFractionDigits = 2}, "1.5", "1.50"},
      {"en", {.MinFractionDigits = 2}, "1.255", "1.26"},
      {"en", {.Integer = true}, "2.5", "3"},
      {"en", {.Integer = true, .HalfEven = true}, "2.5", "2"},
      {"en", {.Integer = true, .HalfEven = true}, "3.5", "4"},
      {"en", {.Percent = true}, "0.256", "26%"},
      {"en", {.Percent = true}, "0.125", "13%"},
      {"en", {.Percent = true, .HalfEven = true}, "0.125", "12%"},
      {"tr", {.Percent = true}, "0.256", "%26"},
      {"es", {}, "1234", "1234"},  // minimum grouping digits 2
      {"es", {}, "12345", "12.345"},
      {"pl", {}, "1234", "1234"},
      {"pl", {}, "12345", "12\xC2\xA0" "345"},
      {"hi", {}, "1234567", "12,34,567"},
      {"de", {}, "-1234.5", "-1.234,5"},
      {"ar-EG", {}, "1234.5", "\xD9\xA1\xD9\xAC\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xAB\xD9\xA5"},  // ١٬٢٣٤٫٥
      {"ar-EG-u-nu-latn", {}, "1234.5", "1,234.5"},
      // The Latin set's own signs: a left-to-right mark before the minus, where the Arabic set
      // has an Arabic letter mark.
      {"ar-EG-u-nu-latn", {}, "-1234.5", "\xE2\x80\x8E-1,234.5"},
      {"ar-EG", {}, "-0.5", "\xD8\x9C-\xD9\xA0\xD9\xAB\xD9\xA5"},
      {"de-CH", {}, "1234567.5", "1'234'567.5"},
      {"ar-EG-u-nu-arab", {}, "7", "\xD9\xA7"},
      {"en", {}, "1234567890123456789012345.5", "1,234,567,890,123,456,789,012,345.5"},
      {"haw-US", {}, "1234.5", "1,234.5"},  // no carried record: English
      {"", {}, "1234.5", "1,234.5"},
      {"en-XA", {}, "1234.5", "1,234.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.locale, c.in, c.o), c.want) << c.locale << " " << c.in;
}

TEST(NumberFormat, SharedFormatters) {
  auto a = NewNumberFormatter("fr-CA", NumberOptions{.MaxFractionDigits = 2});
  auto b = NewNumberFormatter("fr-CA", NumberOptions{.MaxFractionDigits = 2});
  auto c = NewNumberFormatter("fr-CA", NumberOptions{.MaxFractionDigits = 3});
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
  // The cache is emptied once it holds more than 512 formatters; a kept formatter still works.
  for (int i = 0; i < 600; i++) NewNumberFormatter("fr-CA", NumberOptions{.MinIntegerDigits = i});
  EXPECT_EQ(a->formatDecimal("1.5"), "1,5");
}

}  // namespace
}  // namespace navo::i18n
