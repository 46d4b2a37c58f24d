/*
 * Checks how text reaches the user in the chosen language and how little work a repeated request
 * costs. Three small caches are covered: one resolved text with its source and locale, a set of
 * translations kept for one locale, and one joined text. Their tests compare results with the
 * catalogs, and stored pointers and allocation counts show whether the kept text was reused. The
 * remaining tests follow the language preference to the menu and the status line.
 */
#include "workbench/app/language.h"

#include <gtest/gtest.h>

#include "localization/localization.h"
#include "support/alloc_count.h"
#include "workbench/app/application.h"

namespace pelko {
namespace {

TEST(LocalizedViewText, EnglishLeavesTheCacheAlone) {
  LocalizedViewText t;
  EXPECT_EQ(t.resolve("en", "Opened /x"), "Opened /x");
  EXPECT_EQ(t.resolve("", "Opened /x"), "Opened /x");
  // An empty source shows that English and an empty language return the text directly and do not
  // use up the single cache entry.
  EXPECT_EQ(t.source, "");
  EXPECT_EQ(t.locale, "");
}

TEST(LocalizedViewText, PatternsTranslateTheTemplateAndKeepTheRest) {
  struct Case {
    std::string lang, text, want;
  };
  const std::string openedJa = localization::Label("ja", "Opened %s");
  const std::string exitedEs = localization::Label("es", "Process exited (%s)");
  // Both templates must have a real translation, or the rows below would compare English with
  // itself and pass without any pattern at work.
  ASSERT_NE(openedJa, "Opened %s");
  ASSERT_NE(exitedEs, "Process exited (%s)");
  // Replaces the two characters of "%s" with the value. A template without the placeholder would
  // make replace throw, because find would return npos.
  auto put = [](std::string templ, std::string_view v) { return templ.replace(templ.find("%s"), 2, v); };
  const Case cases[] = {
      {"ja", "Opened /home/u/project", put(openedJa, "/home/u/project")},
      {"es", "Process exited (3)", put(exitedEs, "3")},
      {"es", "Process exited (3", "Process exited (3"},  // no closing parenthesis: no pattern
      {"ja", "Something nobody translated", "Something nobody translated"},
      // A text the catalogs translate whole is never taken apart.
      {"ja", "Ready · changes stay isolated in session worktrees",
       localization::Label("ja", "Ready · changes stay isolated in session worktrees")},
  };
  for (const Case& c : cases) {
    // A new object for each row, so that no answer can come from the entry of the row before.
    LocalizedViewText t;
    EXPECT_EQ(t.resolve(c.lang, c.text), c.want) << c.text;
    // The entry is recorded even when the text comes back unchanged, so a text without a
    // translation is not looked up again.
    EXPECT_EQ(t.source, c.text);
    EXPECT_EQ(t.locale, c.lang);
  }
  EXPECT_NE(localization::Label("ja", "Ready · changes stay isolated in session worktrees"),
            "Ready · changes stay isolated in session worktrees");
}

TEST(LocalizedViewText, CachesOneEntry) {
  LocalizedViewText t;
  std::string first(t.resolve("ja", "Saved a.txt"));
  t.value = "cached";  // the same text and language answer the cache without a lookup
  EXPECT_EQ(t.resolve("ja", "Saved a.txt"), "cached");
  // A different language must miss the cache, although the source text is the same.
  EXPECT_NE(t.resolve("es", "Saved a.txt"), "cached");
  EXPECT_EQ(t.locale, "es");
  EXPECT_NE(first, "cached");
}

TEST(KeptTranslations, AskedAgainAnswersTheKeptTextWithoutAllocating) {
  KeptTranslations kept;
  const std::string_view english = "Editor actions · undo, Vim, wrap and Save As";
  // English is the text itself, kept nowhere.
  EXPECT_EQ(kept.get("en", english).data(), english.data());
  EXPECT_TRUE(kept.texts.empty());
  const std::string ja = localization::Label("ja", "Document toolbar");
  ASSERT_NE(ja, "Document toolbar");
  std::string_view first = kept.get("ja", "Document toolbar");
  EXPECT_EQ(first, ja);
  std::string_view again;
  EXPECT_EQ(support::AllocationsIn([&] {
              for (int i = 0; i < 100; ++i) again = kept.get("ja", "Document toolbar");
            }),
            0u);
  // The same address, not just equal text, shows that the kept string itself was returned.
  EXPECT_EQ(again.data(), first.data());
  // Another language drops the kept texts and translates anew.
  EXPECT_EQ(kept.get("es", "Document toolbar"), localization::Label("es", "Document toolbar"));
  EXPECT_EQ(kept.locale, "es");
  // Only the Spanish text is left. The views first and again are not read after this point,
  // because the text they refer to has been dropped.
  EXPECT_EQ(kept.texts.size(), 1u);
}

TEST(KeptJoin, JoinsAgainOnlyWhenAPartChanges) {
  KeptJoin join;
  std::string_view first = join.of("Stopped", " · isolated worktree");
  EXPECT_EQ(first, "Stopped · isolated worktree");
  std::string_view again;
  EXPECT_EQ(support::AllocationsIn([&] {
              for (int i = 0; i < 100; ++i) again = join.of("Stopped", " · isolated worktree");
            }),
            0u);
  // Unchanged parts give back the earlier joined text at the same address, without building it
  // again.
  EXPECT_EQ(again.data(), first.data());
  // Either part changed: joined anew.
  EXPECT_EQ(join.of("Detenida", " · isolated worktree"), "Detenida · isolated worktree");
  EXPECT_EQ(join.of("Detenida", " · worktree aislado"), "Detenida · worktree aislado");
  EXPECT_EQ(join.of("", ""), "");
}

TEST(MenuLanguageToHand, OncePerPreferenceAndOnlyWhenReady) {
  struct Case {
    bool ready;
    // Holds the preference last handed over, not the language code that came out of it. That is
    // why "system" after "system" gives nothing, while "system" after an empty preference gives
    // "".
    std::optional<std::string> handed;
    std::string pref;
    // No value means that nothing is to be handed over, which differs from "", the result for
    // "system".
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {false, std::nullopt, "ja", std::nullopt},
      {true, std::nullopt, "", "en"},
      {true, std::nullopt, "system", ""},
      {true, "system", "system", std::nullopt},  // choosing "system" again hands nothing
      {true, "system", "ja", "ja"},
      {true, "ja", "ja", std::nullopt},
      {true, "", "system", ""},
      {true, "ja", "", "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(menuLanguageToHand(c.ready, c.handed, c.pref), c.want)
        << c.ready << " " << c.handed.value_or("(none)") << " " << c.pref;
  }
}

TEST(MenuLocale, FollowsThePreference) {
  struct Case {
    std::string pref, want;
  };
  // The framework is not running in this test: "system" falls back to English.
  const Case cases[] = {{"", "en"}, {"system", "en"}, {"ja", "ja"}, {"zh-Hant", "zh-Hant"}};
  for (const Case& c : cases) {
    Application app;
    oskel::settings::Prefs p;
    p.Language = c.pref;
    // The preference is adopted before the question is asked, on a new application for each row.
    app.prefs().adopt(p);
    EXPECT_EQ(app.menuLocale(), c.want) << c.pref;
  }
}

TEST(LocalizedStatus, TranslatesTheStatusLine) {
  Application app;
  oskel::settings::Prefs p;
  p.Language = "zh-Hans";
  app.prefs().adopt(p);
  EXPECT_EQ(app.localizedStatus(), localization::Label("zh-Hans", std::string(kStartupStatus)));
  // Without this the test would also pass if the startup text had no translation and both sides
  // were English.
  EXPECT_NE(app.localizedStatus(), kStartupStatus);
}

}  // namespace
}  // namespace pelko
