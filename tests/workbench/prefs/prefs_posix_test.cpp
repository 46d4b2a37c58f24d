// The settings wiring on real files in a temporary state folder: the first reading, the outside
// edit watch, applying, saving the panel's draft, the terminal font and themes.
#include "workbench/prefs/prefs.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "oskel/settings/records.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "workbench/app/application.h"

namespace pelko {
namespace {

namespace settings = oskel::settings;

// A logical window whose settings live in a fresh state folder.
struct StoreWindow {
  // Declared before the application and so destroyed after it: the folder is still there while the
  // application shuts down.
  support::TempDir dir{"pelko-prefs-*"};
  Application app;
  // The root is set before a test can ask for the settings, so the first read already looks in
  // this folder.
  StoreWindow() { app.prefs().setStoreRoot(dir.Path()); }
  std::string settingsFile() const { return dir.Join("settings.json"); }
};

TEST(SettingsFirstRead, MissingFileGivesTheWorkbenchDefaultsAndWritesNothing) {
  StoreWindow w;
  // Kept to show that a missing file is normal: it neither changes the status nor counts as a
  // failure.
  std::string before = w.app.status();
  w.app.prefs().ensureSettings();
  EXPECT_EQ(w.app.prefs().current(), workbenchDefaults(false));
  const settings::Prefs& p = w.app.prefs().current();
  EXPECT_EQ(p.FontFamily, "Consolas");
  EXPECT_EQ(p.FontSize, 13);
  EXPECT_EQ(p.FontWeight, 400);
  EXPECT_FLOAT_EQ(p.LineHeight, 1.55f);
  EXPECT_EQ(p.Appearance, "dark");
  EXPECT_TRUE(p.ProjectTabs);
  EXPECT_TRUE(p.Blame);
  EXPECT_FALSE(p.AutoSave);
  EXPECT_FALSE(p.TerminalCopyOnSelect);
  EXPECT_EQ(w.app.status(), before);
  EXPECT_EQ(w.app.failures(), 0u);
  EXPECT_FALSE(base::Exists(w.settingsFile()));
}

TEST(SettingsFirstRead, EmptyObjectTakesTheSettingsObjectsOwnDefaults) {
  StoreWindow w;
  // An empty object is not the same as no file. Keys it lacks take the settings object's own
  // defaults, so the font is monospace and not Consolas, and AutoSave is on and not off.
  w.dir.Write("settings.json", "{}");
  w.app.prefs().ensureSettings();
  const settings::Prefs& p = w.app.prefs().current();
  EXPECT_EQ(p.FontFamily, "monospace");
  EXPECT_FALSE(p.ProjectTabs);
  EXPECT_TRUE(p.AutoSave);
  EXPECT_TRUE(p.Blame);
  EXPECT_TRUE(p.TerminalCopyOnSelect);
  EXPECT_EQ(w.app.failures(), 0u);
}

TEST(SettingsFirstRead, BrokenJsonKeepsDefaultsTheFileAndCountsNoFailure) {
  StoreWindow w;
  // The text stops after a comma, so it cannot be parsed although its one key is complete.
  std::string broken = "{\"fontSize\": 20,";
  w.dir.Write("settings.json", broken);
  w.app.prefs().ensureSettings();
  EXPECT_EQ(w.app.status(), "Settings: invalid JSON; defaults remain active");
  EXPECT_EQ(w.app.failures(), 0u);
  EXPECT_EQ(w.app.prefs().current().FontFamily, "Consolas");
  EXPECT_EQ(base::ReadFile(w.settingsFile()).value(), broken);

  // A later save from the panel is refused over the broken file, which stays as it was.
  w.app.prefs().settingsDraft() = w.app.prefs().current();
  // 16 differs from the default 13, so the check after the refused save shows that the draft kept
  // the user's edit.
  w.app.prefs().settingsDraft().FontSize = 16;
  w.app.prefs().saveSettings();
  EXPECT_TRUE(w.app.status().starts_with("Settings not saved: cannot save")) << w.app.status();
  EXPECT_EQ(w.app.failures(), 1u);
  EXPECT_EQ(w.app.prefs().settingsDraft().FontSize, 16);
  EXPECT_EQ(base::ReadFile(w.settingsFile()).value(), broken);
}

TEST(SettingsFirstRead, UnreadableFileReportsAFailureAndKeepsDefaults) {
  StoreWindow w;
  // A folder where the file should be cannot be read, whoever runs the test.
  ASSERT_TRUE(base::MakeDir(w.settingsFile()));
  w.app.prefs().ensureSettings();
  EXPECT_TRUE(w.app.status().starts_with("Settings: ")) << w.app.status();
  // A file that cannot be read must not be reported as bad JSON. The two also differ in the count:
  // this one is a failure, bad JSON is not.
  EXPECT_NE(w.app.status(), "Settings: invalid JSON; defaults remain active");
  EXPECT_EQ(w.app.failures(), 1u);
  EXPECT_EQ(w.app.prefs().current().FontFamily, "Consolas");
}

TEST(SettingsFirstRead, WithoutAStateFolderTheDefaultsStayInMemory) {
  // No root is set here, so the settings path is empty and there is nothing for a watch to follow.
  Application app;
  app.prefs().ensureSettings();
  EXPECT_EQ(app.prefs().current(), workbenchDefaults(false));
  EXPECT_EQ(app.prefs().settingsPath(), "");
  app.prefs().startSettingsWatch();
  EXPECT_FALSE(app.prefs().watching());
}

TEST(SettingsSave, DraftIsSavedNormalisedAndApplied) {
  StoreWindow w;
  w.app.prefs().ensureSettings();
  // A reference to the draft itself, so the edits below are what saveSettings() picks up.
  settings::Prefs& draft = w.app.prefs().settingsDraft();
  draft = w.app.prefs().current();
  draft.Theme = "matrix";
  draft.FontSize = 99;  // clamped when normalised
  w.app.prefs().saveSettings();
  EXPECT_EQ(w.app.status(), "Settings saved");
  EXPECT_EQ(w.app.failures(), 0u);
  EXPECT_EQ(w.app.prefs().current().Theme, "matrix");
  // The save writes the clamped size back into the draft. Only "below 99" is checked, so the test
  // does not depend on the exact limit.
  EXPECT_LT(w.app.prefs().settingsDraft().FontSize, 99);
  EXPECT_EQ(w.app.prefs().settingsDraft(), w.app.prefs().current());
  settings::Prefs onDisk;
  ASSERT_TRUE(settings::DecodePrefs(base::ReadFile(w.settingsFile()).value(), onDisk));
  EXPECT_EQ(onDisk.Theme, "matrix");
  EXPECT_EQ(w.app.prefs().themeSource(), "dark");
}

TEST(SettingsWatch, AnOutsideEditReachesTheWindowOnItsUIThread) {
  StoreWindow w;
  w.app.prefs().ensureSettings();
  // No settings.json exists yet, as the first read writes none. The watch has to notice the file
  // being created.
  w.app.prefs().startSettingsWatch();
  ASSERT_TRUE(w.app.prefs().watching());
  settings::Prefs edited = w.app.prefs().current();
  edited.Theme = "matrix";
  edited.DiffLayout = "split";
  // Written straight to disk, past the preferences object, as another program would do it. The
  // atomic write keeps the watcher from reading half a file.
  ASSERT_TRUE(base::WriteFileAtomic(w.settingsFile(), settings::EncodePrefs(edited)));
  // The watcher posts from its own thread; the edit is applied when the window drains its posts.
  EXPECT_TRUE(support::WaitFor([&] {
    // Draining belongs inside the poll: until this thread runs the posts, current() keeps the old
    // theme however long the test waits.
    w.app.drainPosts();
    return w.app.prefs().current().Theme == "matrix";
  }));
  EXPECT_EQ(w.app.prefs().themeSource(), "dark");
  EXPECT_EQ(w.app.prefs().current().DiffLayout, "split");
  w.app.prefs().stopSettingsWatch();
  EXPECT_FALSE(w.app.prefs().watching());
}

TEST(SettingsApply, MatrixWithLightAppearanceIsDarkAndMatrixForTerminals) {
  StoreWindow w;
  settings::Prefs p = workbenchDefaults(false);
  p.Theme = "matrix";
  // The two choices conflict on purpose. The theme wins: the source is dark, and the light and
  // dark terminal themes are the same.
  p.Appearance = "light";
  w.app.prefs().adopt(p);
  w.app.prefs().applyPreferences();
  EXPECT_EQ(w.app.prefs().themeSource(), "dark");
  const TerminalThemes& t = w.app.prefs().terminalThemesInForce();
  EXPECT_EQ(t.light, t.dark);
  EXPECT_EQ(t.dark, oskel::theme::matrixPalette().derive().Terminal());

  // With the theme cleared, the light appearance that was stored all along takes effect again, and
  // the two terminal themes differ.
  p.Theme = "";
  w.app.prefs().adopt(p);
  w.app.prefs().applyPreferences();
  EXPECT_EQ(w.app.prefs().themeSource(), "light");
  EXPECT_NE(w.app.prefs().terminalThemesInForce().light, w.app.prefs().terminalThemesInForce().dark);
}

TEST(SettingsApply, ReviewLayoutIsPushedOncePerChange) {
  StoreWindow w;
  settings::Prefs p = workbenchDefaults(false);
  w.app.prefs().adopt(p);
  w.app.prefs().applyPreferences();
  EXPECT_EQ(w.app.prefs().reviewLayoutPushes(), 1u);  // the first apply always pushes
  w.app.prefs().applyPreferences();
  // The layout did not change between the two calls, so the second one pushes nothing.
  EXPECT_EQ(w.app.prefs().reviewLayoutPushes(), 1u);
  p.DiffLayout = "split";
  w.app.prefs().adopt(p);
  w.app.prefs().applyPreferences();
  w.app.prefs().applyPreferences();
  // Four applies give two pushes: the very first one and the one after the change to "split".
  EXPECT_EQ(w.app.prefs().reviewLayoutPushes(), 2u);
}

TEST(TerminalFont, FollowsTheEditorWhereTheTerminalHasNoValue) {
  struct Case {
    std::string family, terminalFamily;
    float size, terminalSize;
    std::string wantFamily;
    float wantSize;
  };
  // Without a size of its own the terminal takes the editor's less half a point, so 14 gives 13.5,
  // but 9 stays 9 and does not become 8.5. A size that is set, such as 11, is used as it is. A
  // family of blanks counts as none.
  const Case cases[] = {
      {"Consolas", "", 9, 0, "Consolas", 9},
      {"Consolas", "", 14, 0, "Consolas", 13.5f},
      {"Consolas", "  \t", 13, 0, "Consolas", 12.5f},
      {"Consolas", "Iosevka", 13, 11, "Iosevka", 11},
  };
  for (const Case& c : cases) {
    settings::Prefs p;
    p.FontFamily = c.family;
    p.TerminalFontFamily = c.terminalFamily;
    p.FontSize = c.size;
    p.TerminalFontSize = c.terminalSize;
    // Weight and features have no terminal setting in this table, so both are expected to come
    // from the editor's values unchanged.
    p.FontWeight = 500;
    p.FontFeatures = {"calt=0"};
    auto f = terminalFont(p);
    EXPECT_EQ(f.Family, c.wantFamily);
    EXPECT_FLOAT_EQ(f.Size, c.wantSize) << c.size;
    EXPECT_EQ(f.Weight, 500);
    EXPECT_EQ(f.Features, p.FontFeatures);
    EXPECT_EQ(f.LineHeight, 0);
    EXPECT_FALSE(f.Thicken);
  }
}

}  // namespace
}  // namespace pelko
