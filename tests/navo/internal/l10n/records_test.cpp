#include "navo/internal/l10n/records.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "navo/i18n/week.h"
#include "navo/internal/l10n/data.h"

namespace navo::l10n {
namespace {

std::string_view TagOf(const LocaleKey& k) { return DataAt(k.Data).Tag; }

TEST(Records, LocaleTable) {
  auto tags = LocaleTags();
  ASSERT_EQ(tags.size(), 430u);
  EXPECT_EQ(tags[0], "");
  EXPECT_EQ(tags[1], "af");
  EXPECT_EQ(tags[429], "zu");
  for (size_t i = 2; i < tags.size(); i++) EXPECT_LT(tags[i - 1], tags[i]);
  EXPECT_EQ(IndexOf("en"), int(std::find(tags.begin(), tags.end(), "en") - tags.begin()));
  EXPECT_EQ(IndexOf("en-US"), -1);
  EXPECT_EQ(IndexOf(""), 0);
}

TEST(Records, Inheritance) {
  struct Case {
    const char* tag;
    const char* parent;
  } cases[] = {
      {"en-150", "en-001"}, {"en-AU", "en-001"}, {"en-DE", "en-150"}, {"es-US", "es-419"}, {"es-419", "es"},
      {"pt-AO", "pt-PT"},   {"nb", "no"},        {"nn", "no"},        {"ca-ES-valencia", "ca"}, {"hi-Latn", "en-IN"},
      {"ht", "fr-HT"},      {"zh-Hant-MO", "zh-Hant-HK"}, {"kk-Arab", ""}, {"sr-Latn", ""}, {"yue-Hans", ""},
      {"zh-Hant", ""},      {"en", ""},          {"de-AT", "de"},     {"sr-Latn-BA", "sr-Latn"}, {"en-001", "en"},
  };
  for (const Case& c : cases) {
    int i = IndexOf(c.tag);
    ASSERT_GT(i, 0) << c.tag;
    EXPECT_EQ(LocaleTags()[ParentIndex(i)], c.parent) << c.tag;
  }
}

TEST(Records, TellingValues) {
  LocaleData& root = WithDates(DataAt(0));
  EXPECT_EQ(root.Tag, "");
  EXPECT_EQ(root.V[kGmtFormat], "GMT{0}");
  EXPECT_EQ(root.V[kGmtZeroFormat], "GMT");
  EXPECT_EQ(root.V[kHourFormat], "+HH:mm;-HH:mm");
  EXPECT_EQ(root.V[kUtcShort], "UTC");
  EXPECT_EQ(root.V[kDigits], "0123456789");
  EXPECT_EQ(root.V[kMinusSign], "-");
  EXPECT_EQ(root.V[kPlusSign], "+");
  EXPECT_EQ(root.V[kPercentSign], "%");
  EXPECT_EQ(root.V[kDecimalPattern], "#,##0.###");
  EXPECT_EQ(root.V[kPercentPattern], "#,##0%");
  EXPECT_EQ(root.V[kMinGrouping], "1");

  LocaleData& en = Dates(KeyOf("en"));
  EXPECT_EQ(en.Tag, "en");
  EXPECT_EQ(en.V[0], "Jan");
  EXPECT_EQ(en.V[24], "January");
  EXPECT_EQ(en.V[72], "Sun");
  EXPECT_EQ(en.V[128], "AM");
  EXPECT_EQ(en.V[129], "PM");
  EXPECT_EQ(en.V[140], "a");
  EXPECT_EQ(en.V[141], "p");
  EXPECT_EQ(en.V[170], "EEEE, MMMM d, y");
  EXPECT_EQ(en.V[173], "M/d/yy");
  EXPECT_EQ(en.V[177], "h:mm\u202Fa");
  for (int s = 178; s <= 181; s++) EXPECT_EQ(en.V[s], "{1}, {0}") << s;
  EXPECT_EQ(en.V[182], "{1} 'at' {0}");
  EXPECT_EQ(en.V[183], "{1} 'at' {0}");
  EXPECT_EQ(en.V[192], ".");
  EXPECT_EQ(en.V[193], ",");
  EXPECT_EQ(en.V[kLatnDigits], "");

  LocaleData& eg = Dates(KeyOf("ar-EG"));
  EXPECT_EQ(eg.Tag, "ar-EG");
  EXPECT_EQ(eg.V[kDigits], "٠١٢٣٤٥٦٧٨٩");
  EXPECT_EQ(eg.V[kLatnDigits], "0123456789");
  EXPECT_EQ(eg.V[kLatnDecimalSep], ".");
  EXPECT_EQ(eg.V[24], Dates(KeyOf("ar")).V[24]);  // names inherited from ar
  EXPECT_FALSE(eg.V[24].empty());

  auto sk = Skeletons();
  ASSERT_EQ(sk.size(), size_t(kSkeletonCount));
  EXPECT_EQ(sk[0], "E");
  EXPECT_EQ(sk[61], "yMd");
  EXPECT_EQ(en.V[kSkeletonPatterns + 0], "ccc");
}

TEST(Keys, Resolution) {
  struct Case {
    const char* locale;
    const char* record;
    const char* lang;
    const char* region;
  } cases[] = {
      {"zh-TW", "zh-Hant", "zh", "TW"},
      {"zh-HK", "zh-Hant-HK", "zh", "HK"},
      {"sr-ME", "sr-Latn-ME", "sr", "ME"},
      {"en-US", "en", "en", "US"},
      {"en-AU", "en-AU", "en", "AU"},
      {"en-XA", "en", "en", "US"},
      {"ar-XB", "en", "en", "US"},
      {"haw-US", "en", "en", "US"},
      {"", "en", "en", "US"},
      {"C", "en", "en", "US"},
      {"und", "en", "en", "US"},
      {"not a locale", "en", "en", "US"},
      {"de-CH-u-co-phonebk", "de-CH", "de", "CH"},
      {"zh", "zh", "zh", "CN"},
      {"pt-BR", "pt", "pt", "BR"},
      {"es-MX", "es-MX", "es", "MX"},
      {"es-CR", "es-CR", "es", "CR"},
      {"uz-Cyrl", "en", "en", "UZ"},
      {"ja", "ja", "ja", "JP"},
      {"en-AQ", "en", "en", "AQ"},
  };
  for (const Case& c : cases) {
    const LocaleKey& k = KeyOf(c.locale);
    EXPECT_EQ(TagOf(k), c.record) << c.locale;
    EXPECT_EQ(k.Lang, c.lang) << c.locale;
    EXPECT_EQ(k.Region, c.region) << c.locale;
  }
  std::vector<std::string_view> chain;
  for (int i = KeyOf("en-AU").Data;; i = ParentIndex(i)) {
    chain.push_back(LocaleTags()[i]);
    if (i == 0) break;
  }
  EXPECT_EQ(chain, (std::vector<std::string_view>{"en-AU", "en-001", "en", ""}));
}

TEST(Keys, Keywords) {
  EXPECT_EQ(KeyOf("ar-XB-u-hc-h23").HourCycle, 'H');
  EXPECT_EQ(KeyOf("en-u-hc-h11").HourCycle, 'K');
  EXPECT_EQ(KeyOf("en-u-hc-h24").HourCycle, 'k');
  EXPECT_EQ(KeyOf("en-u-hc-h99").HourCycle, 0);
  EXPECT_EQ(KeyOf("de-u-fw-sun").FirstDay, 0);
  EXPECT_EQ(KeyOf("de-u-fw-sat").FirstDay, 6);
  EXPECT_EQ(KeyOf("en-u-fw-xyz").FirstDay, -1);
  EXPECT_TRUE(KeyOf("ar-EG-u-nu-latn").Latn);
  EXPECT_FALSE(KeyOf("ar-EG-u-nu-arab").Latn);
  EXPECT_FALSE(KeyOf("ar-EG-u-nu-latn-nu-arab").Latn);
  EXPECT_EQ(KeyOf("ar-EG-u-nu-latn").Data, IndexOf("ar-EG"));
  EXPECT_EQ(&KeyOf("en-GB"), &KeyOf("en-GB"));
}

TEST(Preferences, FirstWeekdayAndHourCycle) {
  struct Case {
    const char* locale;
    int first;
    int hours;
  } cases[] = {
      {"de-u-fw-sun", 0, 24}, {"en-u-fw-xyz", 0, 12}, {"en-US", 0, 12},   {"en-GB", 1, 24},
      {"ja", 0, 24},          {"en-u-hc-h23", 0, 24}, {"fr-u-hc-h11", 1, 12}, {"en-AQ", 1, 24},
      {"de", 1, 24},          {"pt-PT", 0, 24},       {"ar-SA", 0, 12},   {"dv-MV", 5, 24},
      {"fr-CA", 0, 24},       {"ar-XB-u-hc-h23", 0, 24}, {"", 0, 12},
      // ku has no record: the key takes English and keeps the region, so the ku-SY row does not apply.
      {"ku-SY", 6, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(i18n::FirstWeekday(c.locale), c.first) << c.locale;
    EXPECT_EQ(i18n::HourCycle(c.locale), c.hours) << c.locale;
  }
}

TEST(Tables, WeekAndHour) {
  EXPECT_EQ(WeekData("001").FirstDay, 1);
  EXPECT_EQ(WeekData("001").MinDays, 1);
  EXPECT_EQ(WeekData("US").FirstDay, 0);
  EXPECT_EQ(WeekData("GB").MinDays, 4);
  EXPECT_EQ(WeekData("PT").FirstDay, 0);
  EXPECT_EQ(WeekData("PT").MinDays, 4);
  EXPECT_EQ(WeekData("AE").FirstDay, 1);  // Monday since CLDR 42
  EXPECT_EQ(WeekData("AF").FirstDay, 6);
  EXPECT_EQ(WeekData("MV").FirstDay, 5);
  EXPECT_EQ(WeekData("AQ").FirstDay, 1);
  EXPECT_EQ(PreferredHour("xx", "001"), 'H');
  EXPECT_EQ(PreferredHour("en", "US"), 'h');
  EXPECT_EQ(PreferredHour("es", "419"), 'h');
  EXPECT_EQ(PreferredHour("ar", "001"), 'h');
  EXPECT_EQ(PreferredHour("en", "001"), 'h');
  EXPECT_EQ(PreferredHour("fr", "CA"), 'H');
  EXPECT_EQ(PreferredHour("en", "CA"), 'h');
  EXPECT_EQ(PreferredHour("ku", "SY"), 'H');
  EXPECT_EQ(PreferredHour("ar", "SY"), 'h');
  EXPECT_EQ(PreferredHour("xx", "ZZ"), 'H');
}

// Many threads resolving the same new locale and building the same record see one of each.
TEST(Concurrency, FirstUseGivesOneKeyAndOneRecord) {
  constexpr int kThreads = 8;
  std::vector<const LocaleKey*> keys(kThreads);
  std::vector<const LocaleData*> records(kThreads);
  std::vector<std::string_view> names(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; t++) {
      threads.emplace_back([&, t] {
        keys[t] = &KeyOf("fr-CH-u-fw-tue");
        LocaleData& d = Dates(*keys[t]);
        records[t] = &d;
        names[t] = d.V[kMonthsFormatWide];
      });
    }
  }
  for (int t = 1; t < kThreads; t++) {
    EXPECT_EQ(keys[t], keys[0]);
    EXPECT_EQ(records[t], records[0]);
    EXPECT_EQ(names[t], names[0]);
  }
  EXPECT_EQ(records[0]->Tag, "fr-CH");
  EXPECT_EQ(names[0], "janvier");
}

// The same from a fresh process, so the threads also race to inflate both blocks.
TEST(Concurrency, FirstUseOfTheBlocksInAFreshProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kThreads = 8;
        std::vector<const LocaleData*> records(kThreads);
        std::vector<const LocaleKey*> keys(kThreads);
        {
          std::vector<std::jthread> threads;
          for (int t = 0; t < kThreads; t++) {
            threads.emplace_back([&, t] {
              keys[t] = &KeyOf("ja-JP-u-hc-h12");
              records[t] = &Dates(*keys[t]);
            });
          }
        }
        bool same = true;
        for (int t = 1; t < kThreads; t++) same = same && keys[t] == keys[0] && records[t] == records[0];
        std::exit(same && records[0]->Tag == "ja" && records[0]->V[kMonthsFormatWide] == "1\u6708" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace navo::l10n

namespace navo::l10n::data {
namespace {

TEST(Blocks, InflateWholeAndRefuseDamage) {
  std::string out, err;
  ASSERT_TRUE(Inflate(kTablesBlock, kTablesBlockSize, kTablesInflated, out, err)) << err;
  size_t sum = 0;
  for (uint32_t n : kTablesSections) sum += n;
  EXPECT_EQ(sum, out.size());
  ASSERT_TRUE(Inflate(kDatesBlock, kDatesBlockSize, kDatesInflated, out, err)) << err;
  sum = 0;
  for (uint32_t n : kDatesSections) sum += n;
  EXPECT_EQ(sum, out.size());
  EXPECT_EQ(kTablesOffsets[430] * 3u, kTablesSections[2]);
  EXPECT_EQ(kDatesOffsets[430] * 3u, kDatesSections[0]);

  // A cut stream and a flipped header byte fail with the inflater's reason.
  EXPECT_FALSE(Inflate(kDatesBlock, kDatesBlockSize / 2, kDatesInflated, out, err));
  EXPECT_FALSE(err.empty());
  std::string bad(reinterpret_cast<const char*>(kTablesBlock), kTablesBlockSize);
  bad[0] = char(0xFF);
  EXPECT_FALSE(Inflate(reinterpret_cast<const unsigned char*>(bad.data()), bad.size(), kTablesInflated, out, err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(Inflate(kTablesBlock, kTablesBlockSize, kTablesInflated + 1, out, err));
  EXPECT_EQ(err, "unexpected length");
  EXPECT_FALSE(Inflate(kTablesBlock, kTablesBlockSize, kTablesInflated - 1, out, err));
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace navo::l10n::data
