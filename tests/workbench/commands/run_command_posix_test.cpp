// runCommand and the shared operations on a window whose settings live in a real state folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "oskel/settings/records.h"
#include "support/temp_dir.h"
#include "workbench/app/application.h"
#include "workbench/commands/commands.h"

namespace pelko {
namespace {

namespace settings = oskel::settings;

// A window whose store is a temporary folder, so that each test can compare the preferences in
// memory with those saved. The folder is declared first and therefore outlives the application.
struct StoreWindow {
  support::TempDir dir{"pelko-commands-*"};
  Application app;
  StoreWindow() {
    app.prefs().setStoreRoot(dir.Path());
    app.prefs().ensureSettings();
  }
  Commands& cmds() { return app.commands(); }
  // The preferences as settings.json holds them now.
  settings::Prefs onDisk() const {
    settings::Prefs p;
    auto text = base::ReadFile(dir.Join("settings.json"));
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one. A missing file is recorded as a failure and default
    // preferences are returned.
    EXPECT_TRUE(text) << "settings.json missing";
    if (text) {
      EXPECT_TRUE(settings::DecodePrefs(*text, p));
    }
    return p;
  }
};

TEST(RunCommand, TwoCallsGiveOneTableAndTwoWindowsTwo) {
  Application a, b;
  // Compares addresses, not contents: the table is kept by its window and handed out by reference,
  // and a second window has a table of its own although the rows are the same.
  const auto* first = &a.commands().commands();
  EXPECT_EQ(first, &a.commands().commands());
  EXPECT_EQ(a.commands().commands().size(), 142u);
  EXPECT_NE(first, &b.commands().commands());
  // Each table acts on its own window.
  ASSERT_TRUE(a.commands().runCommand("view.sessions"));
  EXPECT_TRUE(a.sessionsVisible());
  EXPECT_FALSE(b.sessionsVisible());
  // The command toggles. One call in b and a second in a leave them in opposite states, which a
  // shared flag could not do.
  ASSERT_TRUE(b.commands().runCommand("view.sessions"));
  ASSERT_TRUE(a.commands().runCommand("view.sessions"));
  EXPECT_FALSE(a.sessionsVisible());
  EXPECT_TRUE(b.sessionsVisible());
}

TEST(RunCommand, RefusesUnknownAndUnavailableIdsWithoutRunningThem) {
  StoreWindow w;
  auto unknown = w.cmds().runCommand("no.such.command");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "unknown command: no.such.command");
  // An alias is not an id: the dispatcher resolves aliases before it runs.
  EXPECT_FALSE(w.cmds().runCommand("workbench.action.togglePanel"));

  // Busy: the picker is unavailable and does not open; a command without a test still runs.
  w.app.setBusy(true);
  auto refused = w.cmds().runCommand("file.openRecent");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "command unavailable: file.openRecent");
  EXPECT_FALSE(w.cmds().recents().open);
  EXPECT_TRUE(w.cmds().runCommand("view.zoomIn"));
  EXPECT_EQ(w.app.prefs().current().FontSize, 14);
  w.app.setBusy(false);
  EXPECT_TRUE(w.cmds().runCommand("file.openRecent"));
  EXPECT_TRUE(w.cmds().recents().open);

  // A row whose operation is still a least form is refused, never a silent success.
  uint64_t failures = w.app.failures();
  // Shows that the id is known, so the refusals below cannot come from the unknown-command check.
  // A refusal is returned to the caller and does not raise the failure count.
  ASSERT_NE(w.cmds().find("review.next"), nullptr);
  EXPECT_FALSE(w.cmds().runCommand("review.next"));
  EXPECT_FALSE(w.cmds().runCommand("review.previous"));
  EXPECT_EQ(w.app.failures(), failures);
}

TEST(RunCommand, AppearancesAreOffUnderTheMatrixThemeAndThemesStayOn) {
  StoreWindow w;
  ASSERT_TRUE(w.cmds().runCommand("view.theme.matrix"));
  EXPECT_EQ(w.app.prefs().current().Theme, "matrix");
  EXPECT_FALSE(w.cmds().commandAvailable("view.appearance.light"));
  EXPECT_FALSE(w.cmds().runCommand("view.appearance.light"));
  // The refused command has not written its own value: the saved appearance reads dark and not
  // light.
  EXPECT_EQ(w.onDisk().Appearance, "dark");
  EXPECT_TRUE(w.cmds().commandAvailable("view.theme.claude"));
  ASSERT_TRUE(w.cmds().runCommand("view.theme.oskel"));
  EXPECT_EQ(w.onDisk().Theme, "");
  // Works again as soon as another theme is active, so the block depends on the current theme and
  // leaves nothing behind.
  ASSERT_TRUE(w.cmds().runCommand("view.appearance.system"));
  EXPECT_EQ(w.onDisk().Appearance, "");
  ASSERT_TRUE(w.cmds().runCommand("view.appearance.light"));
  EXPECT_EQ(w.onDisk().Appearance, "light");
}

TEST(RunCommand, LanguagesAndPreferenceTogglesAreSavedAndApplied) {
  StoreWindow w;
  ASSERT_TRUE(w.cmds().runCommand("view.language.ja"));
  EXPECT_EQ(w.onDisk().Language, "ja");
  EXPECT_EQ(w.app.menuLocale(), "ja");
  ASSERT_TRUE(w.cmds().runCommand("view.language.system"));
  EXPECT_EQ(w.onDisk().Language, "system");
  struct Case {
    std::string_view id;
    // A pointer to a member lets one loop read the same switch from the live preferences and from
    // the decoded file.
    bool settings::Prefs::*field;
  };
  const Case cases[] = {
      {"file.autoSave", &settings::Prefs::AutoSave},
      {"view.projectTabs", &settings::Prefs::ProjectTabs},
      {"view.projectIcons", &settings::Prefs::ProjectIcons},
      {"view.sidebarRight", &settings::Prefs::SidebarRight},
      {"view.wordWrap", &settings::Prefs::WordWrap},
      {"view.vim", &settings::Prefs::Vim},
  };
  for (const Case& c : cases) {
    // Read before the command runs, so the check holds whatever the default of the switch is.
    bool before = w.app.prefs().current().*c.field;
    ASSERT_TRUE(w.cmds().runCommand(c.id)) << c.id;
    EXPECT_EQ(w.onDisk().*c.field, !before) << c.id;
    EXPECT_EQ(w.app.prefs().current().*c.field, !before) << c.id;
  }
  EXPECT_TRUE(w.app.prefs().vimEnabled());
}

TEST(ZoomFont, StopsAt28And9AndResetsTo13) {
  struct Case {
    float start;
    std::string_view id;
    float want;
  };
  const Case cases[] = {
      {28, "view.zoomIn", 28},    {27, "view.zoomIn", 28},   {9, "view.zoomOut", 9},  {10, "view.zoomOut", 9},
      {28, "view.zoomReset", 13}, {9, "view.zoomReset", 13}, {13, "view.zoomIn", 14},
  };
  for (const Case& c : cases) {
    // A fresh window and folder for each case, so no size saved by an earlier case can affect the
    // next.
    StoreWindow w;
    w.cmds().changePreference([&](settings::Prefs& p) { p.FontSize = c.start; });
    ASSERT_EQ(w.app.prefs().current().FontSize, c.start);
    // At a limit the command still succeeds and just leaves the size alone: 28 stays 28, while 27
    // reaches it. Small whole numbers are exact in a float, so the equality checks are reliable.
    ASSERT_TRUE(w.cmds().runCommand(c.id));
    EXPECT_EQ(w.app.prefs().current().FontSize, c.want) << c.id << " from " << c.start;
    EXPECT_EQ(w.onDisk().FontSize, c.want) << c.id << " from " << c.start;
  }
}

TEST(ChangePreference, AFailedSaveReportsSettingsAndKeepsThePreferences) {
  StoreWindow w;
  ASSERT_TRUE(w.cmds().runCommand("view.zoomIn"));  // settings.json now exists with size 14
  // settings.json cannot be written: a folder stands in its place (root ignores file modes).
  std::filesystem::remove(w.dir.Join("settings.json"));
  // The file has to be removed first, since a folder cannot be created under a name that a file
  // holds.
  std::filesystem::create_directory(w.dir.Join("settings.json"));
  uint64_t failures = w.app.failures();
  // The command itself reports success even though the save fails. The failure shows in the count
  // and the status text instead.
  ASSERT_TRUE(w.cmds().runCommand("view.zoomIn"));
  EXPECT_EQ(w.app.failures(), failures + 1);
  EXPECT_TRUE(w.app.status().starts_with("Settings: ")) << w.app.status();
  // The size stays at 14 and does not become 15, so a change that could not be saved is not kept
  // in memory either.
  EXPECT_EQ(w.app.prefs().current().FontSize, 14);
}

}  // namespace
}  // namespace pelko
