// Regional format settings turned into formatting locales.
#include <gtest/gtest.h>

#include "navo/i18n/regional.h"
#include "navo/i18n/week.h"

namespace navo::i18n {
namespace {

TEST(RegionFormatLocale, Cases) {
  struct Case {
    Region r;
    const char* language;
    const char* want;
  } cases[] = {
      {{"de-DE", 1, 24}, "en", "en-DE-u-fw-mon-hc-h23"},
      {{"en-US", 0, 12}, "fr-CA", "fr-US-u-fw-sun-hc-h12"},
      {{"de", 1, 24}, "en-GB", "en-GB-u-fw-mon-hc-h23"},
      {{"de-DE", 1, 0}, "en", "en-DE"},
      {{"ja-JP", 0, 24}, "en-XA", "en-JP-u-fw-sun-hc-h23"},
      {{"en-US", 0, 12}, "en-u-nu-arab", "en-US-u-fw-sun-hc-h12"},
      {{"zh-TW", 0, 24}, "zh", "zh-Hans-TW-u-fw-sun-hc-h23"},
      {{"sr-ME", 1, 24}, "sr", "sr-Cyrl-ME-u-fw-mon-hc-h23"},
      {{"de-DE", 1, 24}, "not a tag!", "en-DE-u-fw-mon-hc-h23"},
      {{"", 1, 7}, "fr", "fr"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.r.FormatLocale(c.language), c.want) << c.r.Locale << " " << c.language;
    const Region* p = &c.r;
    EXPECT_EQ(p->FormatLocale(c.language), c.want);
  }
}

// A first weekday outside 0..6 must still name a day: the non-negative remainder modulo 7.
TEST(RegionFormatLocale, WeekdayOutOfRange) {
  struct Case {
    int day;
    const char* want;
  } cases[] = {{-1, "sat"}, {-7, "sun"}, {-8, "sat"}, {-13, "mon"}, {7, "sun"}, {9, "tue"}, {-2147483647 - 1, "fri"}};
  for (const Case& c : cases) {
    Region r{"de-DE", c.day, 24};
    EXPECT_EQ(r.FormatLocale("en"), std::string("en-DE-u-fw-") + c.want + "-hc-h23") << c.day;
  }
}

TEST(RegionFormatLocale, HonouredByFormatting) {
  std::string tag = Region{"de-DE", 1, 24}.FormatLocale("en");
  EXPECT_EQ(HourCycle(tag), 24);
  EXPECT_EQ(FirstWeekday(tag), 1);
}

}  // namespace
}  // namespace navo::i18n
