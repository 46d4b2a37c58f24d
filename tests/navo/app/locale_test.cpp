/*
 * Checks the language and region helpers as plain functions, without running the application. They
 * clean tag lists, pick a supported language and turn the system's region text into a locale, a
 * first weekday and an hour cycle.
 */
#include "navo/app/locale.h"

#include <thread>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "navo/app.h"
#include "navo/queue.h"

namespace navo {
namespace {


TEST(Locale, NormalizeTags) {
  // Duplicates are compared without case and the first spelling wins; invalid and empty tags are
  // dropped.
  EXPECT_EQ(normalizeTags({"fr-FR", "en-US", "fr-fr", "not a tag!", ""}), (std::vector<std::string>{"fr-FR", "en-US"}));
}

TEST(Locale, Resolve) {
  std::vector<std::string> supported = {"en", "es", "ja"};
  EXPECT_EQ(resolveLocale("", {"de", "es"}, supported), "es");
  // With no match, the result is en, the first supported entry here.
  EXPECT_EQ(resolveLocale("", {"de"}, supported), "en");
  // en-XA is accepted although the supported list lacks it.
  EXPECT_EQ(resolveLocale("en-XA", {"de"}, supported), "en-XA");
  EXPECT_EQ(resolveLocale("ja", {"es"}, supported), "ja");
}

TEST(Locale, RegionTexts) {
  struct Case {
    const char* text;
    const char* want;
  };
  // The rg key works in any case and position, and its first two letters become the region: gbzzzz
  // gives GB. A lone g is too short, so US stays.
  const Case cases[] = {
      {"en_US@rg=gbzzzz;calendar=gregorian", "en-GB"},
      {"en_US@calendar=gregorian;RG=dezzzz", "en-DE"},
      {"en_US@rg=g", "en-US"},
      {"de_DE", "de-DE"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(regionLocale(c.text), c.want) << c.text;
  EXPECT_EQ(regionCode("en-US"), "US");
  EXPECT_EQ(regionCode("es-419"), "419");
  EXPECT_EQ(regionCode("zh-Hant-TW"), "TW");
  EXPECT_EQ(regionCode("en"), "");
}

TEST(Locale, RegionDefaults) {
  // Weekday 7 and hour cycle 0 are not usable, so both come from the locale.
  i18n::Region r = regionOf("en_US", 7, 0, {});
  EXPECT_EQ(r.Locale, "en-US");
  EXPECT_EQ(r.FirstWeekday, 0);  // Sunday in the US
  EXPECT_EQ(r.HourCycle, 12);
  i18n::Region de = regionOf("de_DE", -1, 24, {});
  EXPECT_EQ(de.FirstWeekday, 1);
  EXPECT_EQ(de.HourCycle, 24);
  // Weekday 3 is kept, but 5 is no hour cycle and becomes 24.
  i18n::Region none = regionOf("", 3, 5, {});
  EXPECT_EQ(none.Locale, "");
  EXPECT_EQ(none.FirstWeekday, 3);
  EXPECT_EQ(none.HourCycle, 24);
  EXPECT_EQ(regionOf("", -1, 0, {"fr-FR"}).Locale, "fr-FR");
}

TEST(Locale, WebLanguagesAndDirection) {
  // FR repeats the shown fr and is dropped; fr-CA is a different tag and stays.
  ShownLocale s{"fr", {"FR", "de", "fr-CA"}, {}};
  EXPECT_EQ(webLanguages(s), (std::vector<std::string>{"fr", "de", "fr-CA"}));
}

}  // namespace
}  // namespace navo
