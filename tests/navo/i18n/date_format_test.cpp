// Date formatting and the pattern generator with the carried locale data.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "navo/i18n/date_format.h"

namespace navo::i18n {
namespace {

constexpr int64_t k20240305_1407 = 1709647620;  // Tuesday 2024-03-05 14:07:00 UTC
constexpr std::string_view kNarrowNbsp = "\xE2\x80\xAF";

std::string at(const char* locale, int64_t seconds, DateOptions o) {
  return FormatDate(locale, Time::Utc(seconds), o);
}
std::string skel(const char* locale, int64_t seconds, const char* skeleton) {
  return FormatDate(locale, Time::Utc(seconds), DateOptions{.Skeleton = skeleton});
}
std::string patternOf(const char* locale, DateOptions o) { return NewDateFormatter(locale, o)->pattern(); }

TEST(DateFormat, Styles) {
  struct Case {
    const char* locale;
    DateOptions o;
    const char* want;
  } cases[] = {
      {"en", {.Date = Style::Short}, "3/5/24"},
      {"en", {.Date = Style::Full}, "Tuesday, March 5, 2024"},
      {"en", {.Time = Style::Short}, "2:07 PM"},  // an ordinary space before PM
      {"en", {.Time = Style::Short, .HourCycle = 24}, "14:07"},
      {"en-GB", {.Time = Style::Short}, "14:07"},
      {"en", {.Date = Style::Full, .Time = Style::Full},
       "Tuesday, March 5, 2024 at 2:07:00 PM Coordinated Universal Time"},
      {"en", {.Date = Style::Short, .Time = Style::Short}, "3/5/24, 2:07 PM"},
      {"en", {}, "3/5/2024"},  // no styles and no skeleton: yMd
      {"de", {.Date = Style::Medium}, "05.03.2024"},
      {"ja", {.Date = Style::Long}, "2024\xE5\xB9\xB4" "3\xE6\x9C\x88" "5\xE6\x97\xA5"},
  };
  for (const Case& c : cases) {
    std::string got = at(c.locale, k20240305_1407, c.o);
    EXPECT_EQ(got, c.want) << c.locale;
    EXPECT_EQ(got.find(kNarrowNbsp), std::string::npos) << c.locale;
  }
  // en-GB forced to 12 hours writes an h hour with a day period.
  std::string p = patternOf("en-GB", {.Time = Style::Short, .HourCycle = 12});
  EXPECT_NE(p.find('h'), std::string::npos) << p;
  EXPECT_NE(p.find('a'), std::string::npos) << p;
  EXPECT_EQ(p.find('H'), std::string::npos) << p;
}

TEST(DateFormat, HourCycleKeyword) {
  // de-u-hc-h11 writes hours 0 to 11.
  EXPECT_NE(patternOf("de-u-hc-h11", {.Skeleton = "jm"}).find('K'), std::string::npos);
  std::string noon = skel("de-u-hc-h11", 1709640000 + 7 * 60, "jm");
  EXPECT_EQ(noon.rfind("0:07", 0), 0u) << noon;
  EXPECT_EQ(patternOf("en-u-hc-h23", {.Skeleton = "jm"}), "HH:mm");
  // h24 writes midnight as 24; h12 in a 24-hour locale adds the day period.
  EXPECT_EQ(skel("de-u-hc-h24", 1709597220, "jm"), "24:07");
  EXPECT_EQ(skel("ja-u-hc-h12", k20240305_1407, "jm"), "\xE5\x8D\x88\xE5\xBE\x8C" "2:07");  // 午後2:07
  EXPECT_EQ(skel("en-u-hc-h11", 1709597220, "jm"), "0:07 AM");
}

TEST(DateFormat, FlexibleDayPeriods) {
  struct Case {
    const char* locale;
    int64_t seconds;
    const char* want;
  } cases[] = {
      {"zh-Hant", 1709607600, "\xE5\x87\x8C\xE6\x99\xA8" "3:00"},   // 凌晨3:00
      {"zh-Hant", 1709640000, "\xE4\xB8\xAD\xE5\x8D\x88" "12:00"},  // 中午12:00
      {"zh-Hant", 1709650800, "\xE4\xB8\x8B\xE5\x8D\x88" "3:00"},   // 下午3:00
      {"zh-TW", 1709607600, "\xE5\x87\x8C\xE6\x99\xA8" "3:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(at(c.locale, c.seconds, {.Time = Style::Short}), c.want) << c.locale;
  EXPECT_EQ(patternOf("zh-Hant", {.Time = Style::Short}), "Bh:mm");
  // CLDR 48 gives Simplified Chinese the flexible names too; yue has names but no rules, so its
  // B writes am or pm; English has neither.
  struct SkeletonCase {
    const char* locale;
    int64_t seconds;
    const char* want;
  } skeletons[] = {
      {"zh", 1709607600, "\xE5\x87\x8C\xE6\x99\xA8" "3:00"},  // 凌晨3:00
      {"yue", 1709607600, "\xE4\xB8\x8A\xE6\x99\x9D" "3:00"},  // 上晝3:00
      {"yue", 1709640000, "\xE4\xB8\x8B\xE6\x99\x9D" "12:00"},  // 下晝12:00
      {"en", 1709607600, "3:00 AM"},
  };
  for (const SkeletonCase& c : skeletons) EXPECT_EQ(skel(c.locale, c.seconds, "Bhm"), c.want) << c.locale;
}

TEST(DayPeriodRules, Parse) {
  DayPeriodRules zh = parsePeriodRules("6:720-780 7:780-1140 8:1140-1440 2@0 4:300-480 5:480-720 10:0-300");
  const int want[24] = {10, 10, 10, 10, 10, 4, 4, 4, 5, 5, 5, 5, 6, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8};
  for (int h = 0; h < 24; h++) EXPECT_EQ(zh.byHour[h], want[h]) << h;
  EXPECT_FALSE(zh.noon);  // only 3@720 names noon
  DayPeriodRules r = parsePeriodRules("3@720  10:1320-300\t4:300-360 3@0");
  EXPECT_TRUE(r.noon);
  const int across[24] = {10, 10, 10, 10, 10, 4, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10, 10};
  for (int h = 0; h < 24; h++) EXPECT_EQ(r.byHour[h], across[h]) << h;
}

TEST(DateFormat, Zones) {
  Time india = Time::Fixed(k20240305_1407, 0, 5 * 3600 + 30 * 60, "IST");
  Time utc = Time::Utc(k20240305_1407);
  Time minus = Time::Fixed(k20240305_1407, 0, -8 * 3600, "PST");
  struct Case {
    const Time* t;
    const char* skeleton;
    const char* want;
  } cases[] = {
      {&india, "z", "GMT+5:30"}, {&india, "zzzz", "GMT+05:30"}, {&india, "O", "GMT+5:30"},
      {&india, "X", "GMT+5:30"}, {&utc, "z", "UTC"},           {&utc, "zzzz", "Coordinated Universal Time"},
      {&utc, "O", "GMT"},        {&utc, "X", "GMT"},           {&minus, "z", "GMT-8"},
      {&minus, "zzzz", "GMT-08:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate("en", *c.t, DateOptions{.Skeleton = c.skeleton}), c.want) << c.skeleton << " " << c.t->offset;
  }
  // A fixed zone named "UTC" at offset 0 also names UTC.
  EXPECT_EQ(FormatDate("en", Time::Fixed(0, 0, 0, "UTC"), DateOptions{.Skeleton = "z"}), "UTC");
  EXPECT_EQ(FormatDate("en", Time::Fixed(0, 0, 0, "GMT"), DateOptions{.Skeleton = "z"}), "GMT");
  // The local fields follow the time's own offset: 14:07 UTC is 19:37 in India.
  EXPECT_EQ(FormatDate("en-GB", india, DateOptions{.Skeleton = "Hm"}), "19:37");
}

TEST(DateFormat, Fields) {
  EXPECT_EQ(skel("en-GB", 1735560000, "Y"), "2025");  // 2024-12-30, weeks from Monday, 4 days
  EXPECT_EQ(skel("en", 1735560000, "Y"), "2025");     // weeks from Sunday, 1 day
  EXPECT_EQ(skel("en-GB", 1609502400, "Y"), "2020");  // 2021-01-01
  EXPECT_EQ(skel("en", 1117584012, "yy"), "05");
  constexpr int64_t kYear0 = -62154086400;  // 0000-06-01
  EXPECT_EQ(skel("en", kYear0, "y"), "1");
  EXPECT_EQ(skel("en", kYear0, "G"), "BC");
  EXPECT_EQ(skel("en", 1117584012, "G"), "AD");
  Time t = Time::Utc(1117584012, 345678900);  // 12.3456789 seconds
  EXPECT_EQ(FormatDate("en", t, DateOptions{.Skeleton = "SSS"}), "345");
  EXPECT_EQ(FormatDate("en", t, DateOptions{.Skeleton = "SSSSSSSSSSSS"}), "345678900000");
  EXPECT_EQ(skel("en", k20240305_1407, "Q"), "Q");
  EXPECT_EQ(skel("en", k20240305_1407, "D"), "65");
  // Arabic-Indic digits in ar-EG: 5/3/2024 as ٥/٣/٢٠٢٤ inside the short date.
  std::string ar = at("ar-EG", k20240305_1407, {.Date = Style::Short});
  EXPECT_NE(ar.find("\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4"), std::string::npos) << ar;
  EXPECT_EQ(ar.find_first_of("0123456789"), std::string::npos) << ar;
}

TEST(PatternGenerator, English) {
  struct Case {
    const char* locale;
    const char* skeleton;
    std::string want;
  } cases[] = {
      {"en", "yMMMd", "MMM d, y"},
      {"en", "yMMMMd", "MMMM d, y"},
      {"en", "MMMMd", "MMMM d"},
      {"en", "jm", "h:mm" + std::string(kNarrowNbsp) + "a"},
      {"en", "Cm", "h:mm" + std::string(kNarrowNbsp) + "a"},
      {"en", "Jm", "HH:mm"},
      {"en-GB", "jm", "HH:mm"},
      {"en", "yMMMMEEEEdjm", "EEEE, MMMM d, y 'at' h:mm" + std::string(kNarrowNbsp) + "a"},
      {"en", "QQQQ", "QQQQ"},
      // Fields no data pattern has are appended after a space.
      {"en", "yMMMdw", "MMM d, y w"},
      {"en", "HmsSSS", "HH:mm:ss SSS"},
      {"en", "GyMMMd", "MMM d, y G"},
      {"de", "yMMMMEEEEdjm", "EEEE, d. MMMM y 'um' HH:mm"},
      {"ja", "yMMMEd", "y\xE5\xB9\xB4M\xE6\x9C\x88" "d\xE6\x97\xA5(EEE)"},
  };
  for (const Case& c : cases) EXPECT_EQ(patternOf(c.locale, {.Skeleton = c.skeleton}), c.want) << c.locale << " " << c.skeleton;
  std::string wide = patternOf("en", {.Skeleton = "jjjm"});
  EXPECT_NE(wide.find("aaaa"), std::string::npos) << wide;
  // Jm is the locale's Hm pattern everywhere.
  for (const char* loc : {"de", "fr", "ja", "ko", "ar-EG", "zh-Hant"}) {
    EXPECT_EQ(patternOf(loc, {.Skeleton = "Jm"}), patternOf(loc, {.Skeleton = "Hm"})) << loc;
  }
}

TEST(DateFormat, SharedFormatters) {
  auto a = NewDateFormatter("en", DateOptions{.Skeleton = "yMMMd"});
  auto b = NewDateFormatter("en", DateOptions{.Skeleton = "yMMMd"});
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->Format(Time::Utc(k20240305_1407)), "Mar 5, 2024");
}

// Threads that ask for the same new formatters at once all get working formatters over one record:
// the record's number systems and pattern generator are built once.
TEST(DateFormat, ConcurrentFirstUse) {
  const char* locales[] = {"sr-Latn-BA", "ta-SG", "kk-Arab", "fr-HT"};
  std::vector<std::string> got[8];
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      for (const char* loc : locales) {
        got[t].push_back(FormatDate(loc, Time::Utc(k20240305_1407), DateOptions{.Skeleton = "yMMMMEEEEdjm"}));
        got[t].push_back(FormatNumber(loc, "-1234567.125", NumberOptions{.MaxFractionDigits = 2}));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < 8; t++) EXPECT_EQ(got[t], got[0]);
  for (const std::string& s : got[0]) EXPECT_FALSE(s.empty());
}

}  // namespace
}  // namespace navo::i18n
