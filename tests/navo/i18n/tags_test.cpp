#include "navo/i18n/tags.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "navo/internal/l10n/tag.h"

namespace navo::i18n {
namespace {

TEST(Normalize, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"  zh-hant  ", "zh-Hant"},
      {"C", ""},
      {"POSIX", ""},
      {"C.UTF-8", ""},
      {"", ""},
      {"und", ""},
      {"en_US.UTF-8", "en-US"},
      {"sr_RS.UTF-8@latin", "sr-Latn-RS"},
      {"sr_RS@latin", "sr-Latn-RS"},
      {"de_DE@euro", "de-DE"},
      {"iw", "he"},
      {"EN-us", "en-US"},
      {"de-CH-u-co-phonebk", "de-CH-u-co-phonebk"},
      {"en-x-private", "en-x-private"},
      {"x-private", ""},
      {"en--US", ""},
      {"e", ""},
      {"toolongtag", ""},
      {"zh-yue", "yue"},
      {"i-klingon", "tlh"},
      {"zh-min-nan", "nan"},
      {"en-UK", "en-GB"},
      {"de-DD", "de-DE"},
      {"ru_RU@cyrillic", "ru-Cyrl-RU"},
      {"haw-US", "haw-US"},
      {"sgn-GB", "bfi"},
      {"zh-sgn-gb", "bfi"},
      {"zh-sgn-gb-gbmin-h-mnn-na", "bfi-gbmin-h-mnn-na"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Normalize(c.in), c.want) << c.in;
    // A normalised tag normalises to itself.
    EXPECT_EQ(Normalize(Normalize(c.in)), Normalize(c.in)) << c.in;
  }
}

TEST(Match, FiveUiLanguages) {
  const std::vector<std::string> ui = {"en", "es", "ja", "zh-Hans", "zh-Hant"};
  struct Case {
    std::vector<std::string> wanted;
    std::vector<std::string> supported;
    const char* want;
  } cases[] = {
      {{"zh-TW"}, ui, "zh-Hant"},
      {{"pt-BR"}, ui, ""},
      {{"es-MX"}, ui, "es"},
      {{"zh-HK"}, ui, "zh-Hant"},
      {{"zh-CN"}, ui, "zh-Hans"},
      {{"zh"}, ui, "zh-Hans"},
      {{"ja-JP"}, ui, "ja"},
      {{"en-GB"}, ui, "en"},
      {{"en_US.UTF-8"}, ui, "en"},
      {{"nb"}, {"no"}, "no"},
      {{"zh-Hans"}, {"zh-Hant"}, ""},
      {{"fr"}, ui, ""},
      {{"not a tag", "es-419"}, {"??", "en", "es"}, "es"},
      {{"fr", "ja"}, ui, "ja"},
      {{}, ui, ""},
      {{"en"}, {}, ""},
      {{"en"}, {"EN-us"}, "EN-us"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Match(c.wanted, c.supported), c.want) << (c.wanted.empty() ? "" : c.wanted[0]);
  }
}

TEST(Match, ConfidenceFromDistance) {
  using l10n::Confidence;
  struct Case {
    const char* desired;
    const char* supported;
    Confidence want;
  } cases[] = {
      {"en", "en-US", Confidence::Exact},
      {"zh-TW", "zh-Hant", Confidence::Exact},
      {"es-MX", "es", Confidence::High},
      {"nb", "no", Confidence::High},
      {"zh-Hans", "zh-Hant", Confidence::None},
      {"sr-Latn", "sr", Confidence::High},
      {"af", "en", Confidence::Low},
      {"pt-BR", "es", Confidence::None},
      {"en", "ja", Confidence::None},
  };
  for (const Case& c : cases) {
    l10n::MatchResult m = l10n::MatchTags({c.desired}, {c.supported});
    EXPECT_EQ(m.Conf, c.want) << c.desired << " " << c.supported << " distance " << m.Distance;
  }
}

// Threads match at once more distinct tags than the matcher keeps maximised, some that do not
// parse: each answer is the one a lone call gives, with the distance of the pair alone.
TEST(Match, ConcurrentCallsBeyondWhatIsKept) {
  const std::vector<std::string> ui = {"en", "ja", "zh-Hans", "zh-Hant", "es"};
  std::vector<std::string> wanted;
  for (const char* base : {"zh-TW", "pt-BR", "es-MX", "en-GB", "ja-JP", "fr", "nb", "sr-Latn"}) {
    for (int i = 0; i < 90; i++) wanted.push_back(std::string(base) + "-x-t" + std::to_string(1000 + i));
  }
  for (int i = 0; i < 20; i++) wanted.push_back("1-bad-" + std::to_string(i));
  std::vector<std::string> want;
  for (const std::string& w : wanted) want.push_back(Match({w.substr(0, w.find("-x-"))}, ui));
  std::vector<std::thread> threads;
  std::vector<int> wrong(6, 0);
  for (int t = 0; t < 6; t++) {
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < wanted.size(); i++) {
        size_t k = (i * 13 + size_t(t) * 97) % wanted.size();
        // Where the first wanted tag finds nothing (or does not parse), the second one decides.
        if (Match({wanted[k], "es-AR"}, ui) != (want[k].empty() ? "es" : want[k])) wrong[size_t(t)]++;
        l10n::MatchResult m = l10n::MatchTags({wanted[k]}, {"zh-Hant"});
        if (wanted[k][0] != '1' && m.Distance != l10n::Distance(wanted[k], "zh-Hant")) wrong[size_t(t)]++;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; t++) EXPECT_EQ(wrong[size_t(t)], 0) << t;
  EXPECT_EQ(Match({"zh-TW-x-t1089"}, ui), "zh-Hant");
  EXPECT_EQ(Match({"1-bad-3"}, ui), "");
}

TEST(Direction, Table) {
  for (const char* rtl : {"ar", "he", "fa", "ur", "az-Arab", "ar-XB", "iw", "pa-PK", "dv"}) EXPECT_TRUE(Direction(rtl)) << rtl;
  for (const char* ltr : {"en", "tr", "az-Latn", "en-XA", "", "C", "pa", "ja"}) EXPECT_FALSE(Direction(ltr)) << ltr;
}

TEST(Parent, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"en-001", "en"},  {"uz-Latn", "uz"},  {"uz-Cyrl", ""},         {"yue-Hant", "yue"},
      {"en-AU", "en-001"}, {"es-MX", "es-419"}, {"zh-Hant", ""},      {"zh-Hant-MO", "zh-Hant-HK"},
      {"en", ""},        {"", ""},          {"nb", "no"},            {"de-CH-u-co-phonebk", "de"},
      {"sr-Latn", ""},   {"az-Arab", ""},   {"pt-AO", "pt-PT"},      {"ht", "fr-HT"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parent(c.in), c.want) << c.in;
}

TEST(Chain, Table) {
  using V = std::vector<std::string>;
  EXPECT_EQ(l10n::Chain("en-AU"), (V{"en-AU", "en-001", "en"}));
  EXPECT_EQ(l10n::Chain("es-MX"), (V{"es-MX", "es-419", "es"}));
  EXPECT_EQ(l10n::Chain("zh-Hant-TW"), (V{"zh-Hant-TW", "zh-Hant"}));
  EXPECT_EQ(l10n::Chain("zh-Hant-MO"), (V{"zh-Hant-MO", "zh-Hant-HK", "zh-Hant"}));
  EXPECT_EQ(l10n::Chain("sr-Latn-RS"), (V{"sr-Latn-RS", "sr-Latn"}));
  EXPECT_EQ(l10n::Chain("zh-Hans"), (V{"zh-Hans", "zh"}));
  EXPECT_EQ(l10n::Chain("de-CH-u-co-phonebk"), (V{"de-CH", "de"}));
  EXPECT_EQ(l10n::Chain("C"), V{});
  EXPECT_LE(l10n::Chain("en-a-bbbbbbbb-cccccccc-dddddddd-eeeeeeee-ffffffff-gggggggg-hhhhhhhh").size(), 8u);
}

TEST(StripExtensions, Table) {
  EXPECT_EQ(l10n::StripExtensions("en-US-u-nu-arab"), "en-US");
  EXPECT_EQ(l10n::StripExtensions("en-x-foo"), "en");
  EXPECT_EQ(l10n::StripExtensions("sr-Latn-RS"), "sr-Latn-RS");
  EXPECT_EQ(l10n::StripExtensions("x-foo"), "x-foo");
}

}  // namespace
}  // namespace navo::i18n
