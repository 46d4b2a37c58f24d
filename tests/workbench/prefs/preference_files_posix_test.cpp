// editor.json, seeding preference files and the command-line launcher commands, on real files.
#include <gtest/gtest.h>

#include "base/file.h"
#include "localization/localization.h"
#include "navo/queue.h"
#include "oskel/settings/records.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "workbench/app/application.h"
#include "workbench/files/local_path.h"
#include "workbench/prefs/prefs.h"

namespace pelko {
namespace {

namespace settings = oskel::settings;

// The mask drops the file type bits and leaves the permissions, so the result compares directly
// with 0600. The file must exist, as value() is taken unchecked.
uint32_t modeOf(const std::string& path) { return base::Stat(path).value().mode & 0777; }

// Waits for the window's job to end and runs what it queued for the main thread.
void finishJob(Application& app) {
  // A failed ASSERT leaves only this helper, not the test that called it, so the checks after the
  // call still run.
  ASSERT_TRUE(support::WaitFor([&] {
    // Both queues are emptied on each poll before busy() is asked, so that work handed back to
    // this thread is run and not left waiting.
    navo::mainLoop().drain();
    app.drainPosts();
    return !app.busy();
  }));
}

TEST(EditorJson, ReadingTable) {
  struct Case {
    const char* content;  // nullptr: no file
    bool ok;
    bool vim;
  };
  // No file and an object without the key both read as off, and other keys are ignored. A value of
  // the wrong type, a top level that is no object and a text cut short are errors.
  const Case cases[] = {
      {nullptr, true, false},
      {"{\"Vim\": true}", true, true},
      {"{\"Vim\": false, \"Other\": 3}", true, false},
      {"{}", true, false},
      {"[true]", false, false},
      {"{\"Vim\": \"yes\"}", false, false},
      {"{\"Vim\": tru", false, false},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder, so the file of one case cannot be read by the next, which
    // matters most for the case without a file.
    support::TempDir dir;
    if (c.content) dir.Write("editor.json", c.content);
    auto got = loadEditorPreferences(dir.Path());
    EXPECT_EQ(got.has_value(), c.ok) << (c.content ? c.content : "(none)");
    // After an error there is no value, so the vim column means something only in rows marked ok.
    if (got) {
      EXPECT_EQ(*got, c.vim) << c.content;
    }
  }
}

TEST(EditorJson, StartUpTakesTheSwitchOrReportsTheError) {
  {
    support::TempDir dir;
    Application app;
    // The root has to be set before the read, as it decides which folder is searched for
    // editor.json.
    app.prefs().setStoreRoot(dir.Path());
    app.prefs().loadLegacyEditorPreferences();
    EXPECT_FALSE(app.prefs().vimEnabled());
    EXPECT_EQ(app.failures(), 0u);
  }
  {
    support::TempDir dir;
    dir.Write("editor.json", "{\"Vim\": true}");
    Application app;
    app.prefs().setStoreRoot(dir.Path());
    // The old switch is read before ensureSettings(). There is no settings.json here, so the
    // settings are made from defaults, and those can take the switch only if it is known by then.
    app.prefs().loadLegacyEditorPreferences();
    app.prefs().ensureSettings();
    EXPECT_TRUE(app.prefs().vimEnabled());
    EXPECT_TRUE(app.prefs().current().Vim);  // the workbench defaults take the switch
  }
  {
    support::TempDir dir;
    // 42 is valid JSON but not an object. It counts as a failure and leaves the switch off.
    dir.Write("editor.json", "42");
    Application app;
    app.prefs().setStoreRoot(dir.Path());
    app.prefs().loadLegacyEditorPreferences();
    EXPECT_TRUE(app.status().starts_with("Editor settings: ")) << app.status();
    EXPECT_EQ(app.failures(), 1u);
    EXPECT_FALSE(app.prefs().vimEnabled());
  }
}

TEST(EditorJson, ToggleSavesSettingsThenTheBackup) {
  support::TempDir dir;
  Application app;
  app.prefs().setStoreRoot(dir.Path());
  app.prefs().ensureSettings();
  app.prefs().setVimEnabled(true);
  app.prefs().saveEditorPreferences();
  EXPECT_EQ(app.failures(), 0u) << app.status();
  EXPECT_TRUE(app.prefs().current().Vim);
  // The text is compared exactly: two spaces of indentation and no newline at the end.
  EXPECT_EQ(base::ReadFile(dir.Join("editor.json")).value(), "{\n  \"Vim\": true\n}");
  EXPECT_EQ(modeOf(dir.Join("editor.json")), 0600u);
  // The switch has to arrive in both files, so settings.json is decoded from disk and not taken
  // from memory.
  settings::Prefs onDisk;
  ASSERT_TRUE(settings::DecodePrefs(base::ReadFile(dir.Join("settings.json")).value(), onDisk));
  EXPECT_TRUE(onDisk.Vim);
}

TEST(EditorJson, AFailedSettingsSaveRestoresTheSwitchAndLeavesTheBackup) {
  support::TempDir dir;
  // A settings file that cannot be parsed is not written over, which is what makes the save below
  // fail.
  dir.Write("settings.json", "{broken");
  dir.Write("editor.json", "{\"Vim\": false}");
  Application app;
  app.prefs().setStoreRoot(dir.Path());
  app.prefs().ensureSettings();
  app.prefs().setVimEnabled(true);
  app.prefs().saveEditorPreferences();
  EXPECT_TRUE(app.status().starts_with("Editor settings: ")) << app.status();
  EXPECT_EQ(app.failures(), 1u);
  // The switch was set to true above, so false here shows that the failed save put the old value
  // back.
  EXPECT_FALSE(app.prefs().vimEnabled());
  // The backup is written only after the settings were saved. The other way round, editor.json
  // would now say true while the settings kept the old value.
  EXPECT_EQ(base::ReadFile(dir.Join("editor.json")).value(), "{\"Vim\": false}");
  EXPECT_EQ(base::ReadFile(dir.Join("settings.json")).value(), "{broken");
}

TEST(SettingsLanguage, AKeptTextReadsTheSettingsBeforeAnythingElseDoes) {
  support::TempDir dir;
  dir.Write("settings.json", "{\"Language\": \"es\"}");
  Application app;
  // ensureSettings() is left out on purpose: asking for a text must itself lead to the settings
  // being read.
  app.prefs().setStoreRoot(dir.Path());
  // The first text asked for, before any other read of the settings, is in their language.
  EXPECT_EQ(app.trKept("Process exited (%s)"), localization::Label("es", "Process exited (%s)"));
  // If the text had no Spanish translation, the comparison above could hold with the English text
  // on both sides. This rules that out.
  EXPECT_NE(app.trKept("Process exited (%s)"), "Process exited (%s)");
}

TEST(SettingsSeed, FreshInstallationHasTheNineKeysInFieldOrder) {
  // Key order, spacing and number format all count, because the whole text is compared.
  std::string want =
      "{\n"
      "  \"fontSize\": 13,\n"
      "  \"fontFamily\": \"Consolas\",\n"
      "  \"fontWeight\": 400,\n"
      "  \"lineHeight\": 1.55,\n"
      "  \"terminalCopyOnSelect\": false,\n"
      "  \"autoSave\": false,\n"
      "  \"blame\": true,\n"
      "  \"appearance\": \"dark\",\n"
      "  \"projectTabs\": true\n"
      "}";
  // settingsSeed() gives back a function, and the second pair of parentheses calls it to produce
  // the text.
  EXPECT_EQ(settingsSeed(workbenchDefaults(false))().value(), want);
  // With the switch on, a tenth key appears between blame and appearance. With it off, the key is
  // left out and not written as false.
  std::string withVim = settingsSeed(workbenchDefaults(true))().value();
  EXPECT_NE(withVim.find("\"blame\": true,\n  \"vim\": true,\n  \"appearance\""), std::string::npos)
      << withVim;
}

TEST(SeedPreferenceJson, CreatesOnlyWhereNothingExists) {
  support::TempDir dir;
  int seeded = 0;
  PreferenceSeed seed = [&]() -> base::Result<std::string> {
    // Counts the calls, so that the test can tell a seed that was never asked from one whose text
    // was thrown away.
    ++seeded;
    return std::string("{\"x\": 1}");
  };
  std::string fresh = dir.Join("settings.json");
  ASSERT_TRUE(seedPreferenceJSON(fresh, seed));
  EXPECT_EQ(base::ReadFile(fresh).value(), "{\"x\": 1}");
  EXPECT_EQ(modeOf(fresh), 0600u);

  std::string empty = dir.Write("empty.json", "");
  std::string invalid = dir.Write("invalid.json", "{nope");
  // An empty file and one with invalid JSON count as existing just like the file made above. None
  // is repaired or replaced, and the seed stays at one call.
  for (const std::string& existing : {fresh, empty, invalid}) {
    std::string before = base::ReadFile(existing).value();
    ASSERT_TRUE(seedPreferenceJSON(existing, seed));
    EXPECT_EQ(base::ReadFile(existing).value(), before);
  }
  EXPECT_EQ(seeded, 1);
}

TEST(SeedPreferenceJson, RefusedPathsCreateNothing) {
  support::TempDir dir;
  // The capitals check that the name of the Git folder is matched whatever its case.
  ASSERT_TRUE(base::MakeDirAll(dir.Join("repo/.GIT")));
  ASSERT_TRUE(base::MakeDir(dir.Join("folder.json")));
  // The link points to a file that does not exist. Writing through it would create elsewhere.json,
  // which the last check looks for.
  ASSERT_TRUE(base::Symlink(dir.Join("elsewhere.json"), dir.Join("link.json")));
  PreferenceSeed seed = [] { return base::Result<std::string>(std::string("{}")); };
  struct Case {
    std::string path, error;
  };
  // The second path starts with a slash but names a remote host, so it is refused with the same
  // message as a relative one.
  const Case cases[] = {
      {"relative/settings.json", "choose an absolute local file path"},
      {"/ssh:host/home/settings.json", "choose an absolute local file path"},
      {dir.Join("repo/.GIT/settings.json"), "Git metadata is not editable here"},
      {dir.Join("folder.json"), "only regular files can be saved"},
      {dir.Join("link.json"), "only regular files can be saved"},
  };
  for (const Case& c : cases) {
    auto st = seedPreferenceJSON(c.path, seed);
    ASSERT_FALSE(st) << c.path;
    EXPECT_EQ(st.error().Message(), c.error) << c.path;
  }
  EXPECT_FALSE(base::Exists(dir.Join("repo/.GIT/settings.json")));
  EXPECT_FALSE(base::Exists(dir.Join("elsewhere.json")));
}

TEST(SeedPreferenceJson, AFailingSeedWritesNothing) {
  support::TempDir dir;
  // The path is a good one, so the error can come only from the seed. Its message is passed on
  // unchanged and no empty file is left behind.
  auto st = seedPreferenceJSON(dir.Join("settings.json"),
                               [] { return base::Result<std::string>(base::Fail("no seed")); });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "no seed");
  EXPECT_FALSE(base::Exists(dir.Join("settings.json")));
}

TEST(OpenSettingsJson, CreatesTheFileAsAJobThenAsksToOpenIt) {
  support::TempDir dir;
  Application app;
  app.prefs().setStoreRoot(dir.Path());
  app.prefs().openSettingsJSON();
  // The call returns while the job is still under way, so the file may be looked at only after
  // finishJob().
  EXPECT_TRUE(app.busy());
  EXPECT_EQ(app.status(), "Opening settings JSON…");
  finishJob(app);
  EXPECT_EQ(modeOf(dir.Join("settings.json")), 0600u);
  EXPECT_EQ(base::ReadFile(dir.Join("settings.json")).value(),
            settingsSeed(workbenchDefaults(false))().value());
  // Then it opens as a loose document in the editor columns.
  EXPECT_EQ(app.status(), "Opened " + dir.Join("settings.json"));
  EXPECT_EQ(app.failures(), 0u);
  ASSERT_NE(app.activeDocument(), nullptr);
  EXPECT_EQ(app.activeDocument()->Path(), dir.Join("settings.json"));
}

TEST(CommandLineLauncher, IsNotSupportedOffWindows) {
  Application app;
  app.installCLI();
  // The first job has to end before the second is started, so that each result can be checked on
  // its own.
  finishJob(app);
  EXPECT_EQ(app.status(), "Error: not supported on this platform");
  EXPECT_EQ(app.failures(), 1u);
  app.uninstallCLI();
  finishJob(app);
  EXPECT_EQ(app.status(), "Error: not supported on this platform");
  // Both commands leave the same status text, so only the count shows that the second one reported
  // its own failure.
  EXPECT_EQ(app.failures(), 2u);
}

}  // namespace
}  // namespace pelko
