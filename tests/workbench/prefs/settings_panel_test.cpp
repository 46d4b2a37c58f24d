// The settings panel: its rules as a table, and the panel in a head-less window driven with the
// pointer and through the copies its controls edit.
#include "workbench/prefs/settings_panel.h"

#include <gtest/gtest.h>

#include "support/workbench/window.h"

namespace pelko {
namespace {

using PanelWindow = support::workbench::Window;

TEST(SettingsPanelRules, Language) {
  struct Case {
    std::string stored, shown, chosenBack;
  };
  // The way back is not always the stored value: an empty language shows English and comes back as
  // "en", and an unknown one shows the system default and comes back as "system".
  const Case cases[] = {
      {"", "English", "en"},   {"system", "System default", "system"},
      {"ja", "日本語", "ja"},  {"zh-Hant", "繁體中文", "zh-Hant"},
      {"es", "Español", "es"}, {"klingon", "System default", "system"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(languageShown(c.stored, "System default"), c.shown) << c.stored;
    // languageChosen() is not given the system label, so a name that is none of the listed
    // languages has to mean "system".
    EXPECT_EQ(languageChosen(c.shown), c.chosenBack) << c.stored;
  }
  EXPECT_EQ(languageOptions("Par défaut"),
            (std::vector<std::string>{"Par défaut", "English", "日本語", "简体中文", "繁體中文", "Español"}));
}

TEST(SettingsPanelRules, FeaturesWeightAndDiffLayout) {
  // The split keeps the blank after the comma and the join adds none, so a text passes through
  // both unchanged while it is being typed.
  EXPECT_EQ(splitFontFeatures("calt=0, ss01"), (std::vector<std::string>{"calt=0", " ss01"}));
  EXPECT_EQ(splitFontFeatures(""), (std::vector<std::string>{""}));
  EXPECT_EQ(splitFontFeatures("a,,b,"), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(joinFontFeatures({"calt=0", " ss01"}), "calt=0, ss01");
  // The fraction is cut off, not rounded: 899.999 gives 899.
  EXPECT_EQ(fontWeightOf(450.7), 450);
  EXPECT_EQ(fontWeightOf(899.999), 899);
  const std::array<std::string, 3> labels = {"Auto", "In", "Side"};
  EXPECT_EQ(diffLayoutShown("split", labels), "Side");
  // An unknown stored layout falls back to the first label, and an unknown label to the empty
  // value.
  EXPECT_EQ(diffLayoutShown("odd", labels), "Auto");
  EXPECT_EQ(diffLayoutChosen("In", labels), "inline");
  EXPECT_EQ(diffLayoutChosen("nothing", labels), "");
}

TEST(SettingsPanel, OpensFromTheHeaderOnTheStoredPreferences) {
  PanelWindow w;
  ASSERT_TRUE(w.clickText("Settings"));
  w.frames(800);
  EXPECT_EQ(w.app.mainArea(), Application::MainArea::Settings);
  EXPECT_TRUE(w.shows("APPEARANCE"));
  EXPECT_TRUE(w.shows("English"));  // an empty language shows English
  EXPECT_FALSE(w.shows("Your attention, in the right place."));
  EXPECT_EQ(w.app.failures(), 0u);
}

TEST(SettingsPanel, MatrixDisablesAppearanceUntilAnotherThemeIsChosen) {
  PanelWindow w;
  ASSERT_TRUE(w.app.openSettings());
  w.frames(800);
  auto& draft = w.app.prefs().settingsDraft();
  ASSERT_TRUE(w.clickText("Matrix"));
  EXPECT_EQ(draft.Theme, "matrix");
  w.frames(800);
  // The text can still be found and clicked while disabled, so the click succeeds and only the
  // draft shows that it had no effect.
  ASSERT_TRUE(w.clickText("Light"));
  EXPECT_EQ(draft.Appearance, "");  // disabled
  ASSERT_TRUE(w.clickText("Oskel"));
  EXPECT_EQ(draft.Theme, "");
  w.frames(800);
  ASSERT_TRUE(w.clickText("Light"));
  EXPECT_EQ(draft.Appearance, "light");
  // Nothing is in force before it is applied.
  EXPECT_EQ(w.app.prefs().current().Appearance, "");
}

TEST(SettingsPanel, ControlsReachTheDraftAndApplyStoresIt) {
  PanelWindow w;
  ASSERT_TRUE(w.app.openSettings());
  w.frames(800);
  SettingsPanelState& panel = w.app.prefs().settingsPanel();
  // Setting a control's copy stands in for the user's edit. The frames below carry it into the
  // draft.
  panel.language.now = "System default";
  panel.features.now = "calt=0, ss01";
  panel.fontWeight.now = 450.7;
  panel.fontSize.now = 15;
  panel.diffLayout.now = "Side by side";
  w.frames(800);
  const auto& draft = w.app.prefs().settingsDraft();
  EXPECT_EQ(draft.Language, "system");
  EXPECT_EQ(draft.FontFeatures, (std::vector<std::string>{"calt=0", " ss01"}));
  EXPECT_EQ(draft.FontWeight, 450);
  EXPECT_EQ(draft.FontSize, 15.0f);
  EXPECT_EQ(draft.DiffLayout, "split");
  // 450.7 was entered, the draft took 450, and the control was then set back to that value.
  EXPECT_EQ(panel.fontWeight.now, 450.0);  // the copy follows the draft
  ASSERT_TRUE(w.clickText("Apply settings"));
  EXPECT_EQ(w.app.status(), "Settings saved");
  EXPECT_EQ(w.app.prefs().current().Language, "system");
  EXPECT_EQ(w.app.prefs().current().FontWeight, 450);
  EXPECT_EQ(w.app.prefs().current().DiffLayout, "split");
  EXPECT_EQ(w.app.failures(), 0u);
}

TEST(SettingsPanel, ClosingDropsEditsThatWereNeverApplied) {
  PanelWindow w;
  ASSERT_TRUE(w.app.openSettings());
  w.frames(800);
  ASSERT_TRUE(w.clickText("Matrix"));
  // Closed without applying, so the draft is dropped.
  ASSERT_TRUE(w.clickText("Close settings"));
  w.frames(800);
  EXPECT_FALSE(w.app.settingsOpen());
  EXPECT_TRUE(w.shows("Your attention, in the right place."));
  ASSERT_TRUE(w.app.openSettings());
  // Opening the panel again fills the draft from the stored preferences, so the Matrix choice is
  // gone.
  EXPECT_EQ(w.app.prefs().settingsDraft().Theme, "");
  EXPECT_EQ(w.app.prefs().current().Theme, "");
}

}  // namespace
}  // namespace pelko
