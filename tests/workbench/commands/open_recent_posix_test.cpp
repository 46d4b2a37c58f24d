// The Open Recent picker on real folders and a real state file.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "oskel/settings/records.h"
#include "oskel/settings/settings.h"
#include "support/temp_dir.h"
#include "support/workbench/window.h"
#include "workbench/app/application.h"
#include "workbench/commands/commands.h"

namespace pelko {
namespace {

namespace settings = oskel::settings;

// A window with four remembered folders: two that exist, one that was never created and one
// remote. The temporary folder is declared before the application, so it is destroyed after it and
// the store's path stays valid for the application's whole life.
struct RecentWindow {
  support::TempDir dir{"pelko-recent-*"};
  Application app;
  std::string a, b, gone;
  RecentWindow() {
    a = dir.Join("work/alpha");
    b = dir.Join("work/beta");
    gone = dir.Join("work/gone");
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    // The store root has to be set before ensureSettings, so that the settings are made for the
    // temporary folder and state() below has an object to return.
    app.prefs().setStoreRoot(dir.Join("state"));
    std::filesystem::create_directories(dir.Join("state"));
    app.prefs().ensureSettings();
    state().Recent = {a, gone, "/ssh:build@web/srv/app", b};
  }
  // Returns a reference, so the tests change the live state in memory. Nothing reaches the disk
  // until an operation saves it.
  settings::State& state() { return app.prefs().settings()->state(); }
  Commands& cmds() { return app.commands(); }
};

TEST(OpenRecent, ListsExistingAndRemoteFoldersMostRecentFirst) {
  RecentWindow w;
  ASSERT_TRUE(w.cmds().runCommand("file.openRecent"));
  const RecentPicker& p = w.cmds().recents();
  EXPECT_TRUE(p.open);
  // dirs keeps the stored paths and names holds what is displayed, position by position: the
  // remote path "/ssh:build@web/srv/app" is shown as "build@web:/srv/app". The missing local
  // folder is left out, but the remote one is listed although no such local folder exists.
  EXPECT_EQ(p.dirs, (std::vector<std::string>{w.a, "/ssh:build@web/srv/app", w.b}));
  EXPECT_EQ(p.names, (std::vector<std::string>{w.a, "build@web:/srv/app", w.b}));
  EXPECT_EQ(w.cmds().recentRows(), (std::vector<size_t>{0, 1, 2}));
  w.cmds().setRecentQuery("  beta ");
  // The rows are indexes into dirs and names, not positions in the filtered list. The only match
  // is therefore row 2. Blanks around the query are ignored.
  EXPECT_EQ(w.cmds().recentRows(), (std::vector<size_t>{2}));
}

TEST(OpenRecent, OpeningThePaletteClosesNothingButOpeningThePickerClosesThePalette) {
  RecentWindow w;
  w.cmds().openCommands();
  w.cmds().openRecentPicker();
  EXPECT_FALSE(w.cmds().quickOpen());
  EXPECT_TRUE(w.cmds().recents().open);
}

TEST(OpenRecent, AtMostSixtyMatches) {
  RecentWindow w;
  w.state().Recent.clear();
  // Remote entries are listed without a local folder behind them, so 70 of them can be used
  // without creating anything on disk.
  for (int i = 0; i < 70; ++i) w.state().Recent.push_back("/ssh:host/srv/project" + std::to_string(i));
  w.cmds().openRecentPicker();
  // The limit of 60 applies to the matches of a query. Without a query the full history is listed.
  EXPECT_EQ(w.cmds().recentRows().size(), 70u);
  w.cmds().setRecentQuery("project");
  EXPECT_EQ(w.cmds().recentRows().size(), 60u);
}

TEST(OpenRecent, NoMatchDownGivesMinusOneEnterDoesNothingUpComesBack) {
  RecentWindow w;
  w.cmds().openRecentPicker();
  w.cmds().setRecentQuery("zzzzqqqq");
  EXPECT_TRUE(w.cmds().recentRows().empty());
  w.cmds().recentNext();
  // Moving down is held at the last row, and the last row of an empty list is -1. Code that uses
  // the selection must be ready for that value, while moving up brings it back to 0.
  EXPECT_EQ(w.cmds().recents().sel, -1);
  uint64_t failures = w.app.failures();
  // A row of -1 is ignored: the picker stays open and no failure is counted.
  w.cmds().openRecentRow(w.cmds().recents().sel);
  EXPECT_TRUE(w.cmds().recents().open);
  EXPECT_EQ(w.app.failures(), failures);
  w.cmds().recentPrevious();
  EXPECT_EQ(w.cmds().recents().sel, 0);
  // Busy: a valid row does not open either.
  w.cmds().setRecentQuery("");
  w.app.setBusy(true);
  w.cmds().openRecentRow(0);
  EXPECT_TRUE(w.cmds().recents().open);
}

TEST(ClearRecent, KeepsFoldersOpenInAnyWindowOfTheGroupAndThoseWithNotes) {
  settings::State st;
  st.Recent = {"/a", "/b", "/c"};
  st.Sessions["/noted"].Review.push_back(settings::ReviewNote{});
  st.Sessions["/open-here"] = settings::Session{};
  st.Sessions["/open-in-other-window"] = settings::Session{};
  st.Sessions["/forgotten"] = settings::Session{};
  // Empties the history completely but removes a session only if it has no review notes and its
  // folder is not in the given list. Only "/forgotten" meets both conditions.
  clearRecentState(st, {"/open-here", "/open-in-other-window"});
  EXPECT_TRUE(st.Recent.empty());
  std::vector<std::string> kept;
  for (const auto& [k, v] : st.Sessions) kept.push_back(k);
  // The sessions are compared in the order in which the map yields them, so the expected keys have
  // to be written in that order.
  EXPECT_EQ(kept, (std::vector<std::string>{"/noted", "/open-here", "/open-in-other-window"}));
}

TEST(ClearRecent, WritesTheStateFileAndRefillsAnOpenPicker) {
  RecentWindow w;
  w.state().Sessions[w.a].Review.push_back(settings::ReviewNote{});
  w.state().Sessions[w.b] = settings::Session{};
  // The picker is opened before the command runs, so its own list of three folders has to be
  // refilled and not just the stored history.
  w.cmds().openRecentPicker();
  ASSERT_EQ(w.cmds().recents().dirs.size(), 3u);
  ASSERT_TRUE(w.cmds().runCommand("file.clearRecent"));
  EXPECT_EQ(w.app.status(), "Recent folder history cleared");
  EXPECT_TRUE(w.cmds().recents().open);
  EXPECT_TRUE(w.cmds().recents().dirs.empty());
  EXPECT_TRUE(w.state().Recent.empty());
  EXPECT_TRUE(w.state().Sessions.contains(w.a));
  // The session of b has no notes and its folder is not open, so it goes, while the note keeps the
  // one of a.
  EXPECT_FALSE(w.state().Sessions.contains(w.b));
  // Decodes the file into a fresh state, which shows that the change was written and not only made
  // in memory.
  settings::State onDisk;
  auto text = base::ReadFile(w.app.prefs().settings()->StatePath());
  ASSERT_TRUE(text);
  ASSERT_TRUE(settings::DecodeState(*text, onDisk));
  EXPECT_TRUE(onDisk.Recent.empty());
  EXPECT_TRUE(onDisk.Sessions.contains(w.a));
}

TEST(ClearRecent, AFailedWriteRestoresTheHistoryAndReports) {
  RecentWindow w;
  w.state().Sessions[w.b] = settings::Session{};
  // state.json cannot be written: a folder stands in its place.
  std::filesystem::create_directories(w.app.prefs().settings()->StatePath());
  uint64_t failures = w.app.failures();
  w.cmds().clearRecent();
  EXPECT_EQ(w.app.failures(), failures + 1);
  EXPECT_TRUE(w.app.status().starts_with("Recent folders: ")) << w.app.status();
  // All four entries come back, including the folder that does not exist. The rollback restores
  // the stored history and not the picker's filtered list.
  EXPECT_EQ(w.state().Recent.size(), 4u);
  EXPECT_TRUE(w.state().Sessions.contains(w.b));
}

TEST(OpenRecentView, ShowsTheFoldersFiltersAndClosesWithEscape) {
  support::workbench::Window w;
  support::TempDir dir{"pelko-recent-view-*"};
  std::string a = dir.Join("alpha");
  std::filesystem::create_directories(a);
  w.app.prefs().settings()->state().Recent = {a, "/ssh:build@web/srv/app"};
  w.app.commands().openRecentPicker();
  // What shows() finds comes from drawn frames, so every change of state or input below is
  // followed by frames() before the text is checked.
  w.frames(800, 600);
  EXPECT_TRUE(w.shows("Open Recent"));
  EXPECT_TRUE(w.shows(a));
  EXPECT_TRUE(w.shows("build@web:/srv/app"));
  EXPECT_TRUE(w.shows("Clear recent folder history"));
  navo::ui::EditEvent e;
  e.kind = navo::ui::editInsert;
  e.text = "zzzzqq";
  // The text goes in as an edit event, so this also shows that the picker's query field receives
  // typing as soon as it is open.
  w.h.e.editing.edit(e);
  w.frames(800, 600);
  EXPECT_TRUE(w.shows("No matching recent folders"));
  EXPECT_FALSE(w.shows("build@web:/srv/app"));
  ASSERT_TRUE(w.clickText("Close recent folders"));
  w.frames(800, 600);
  EXPECT_FALSE(w.app.commands().recents().open);
  EXPECT_FALSE(w.shows("Open Recent"));
  // Opened a second time because the click above already closed it, and Escape has to close it on
  // its own.
  w.app.commands().openRecentPicker();
  w.frames(800, 600);
  w.h.e.keyboard.keyDown(navo::ui::Modifiers::kNone, navo::ui::Key::kEscape, navo::ui::Key::kEscape, false);
  w.frames(800, 600);
  EXPECT_FALSE(w.app.commands().recents().open);
}

}  // namespace
}  // namespace pelko
