// Closing a folder or a project on real files: at once when nothing is unsaved, the prompt band
// with its counts otherwise, "Save and close" with a failing save, state writes that fail at the
// layouts and at the close, and the whole-project close.
#include "workbench/frames/scope_close.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "oskel/editor/document.h"
#include "oskel/settings/settings.h"
#include "support/temp_dir.h"
#include "support/workbench/window.h"
#include "workbench/app/application.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

// A window over a temporary project with a state folder.
struct ScopeRig {
  // Members are initialised in the order they are declared: the paths are built from `root`, which
  // needs `dir`, and `app` refers into `win`. Reordering them would read members not yet built.
  support::TempDir dir{"scope-*"};
  std::string root = support::RealPath(dir.Path());
  std::string state = root + "/state";
  std::string a = root + "/alpha";
  std::string b = root + "/beta";
  support::workbench::Window win;
  Application& app = win.app;

  ScopeRig() {
    fs::create_directories(state);
    fs::create_directories(a + "/sub");
    fs::create_directories(b);
    // The harness's window read its settings at its first frame: it gets ones on the state folder.
    app.prefs().shareSettings(
        std::shared_ptr<oskel::settings::Settings>(oskel::settings::Load(state + "/settings.json")));
  }
  // Opens the files in the project's workspace and types into the first `dirty` of them.
  std::vector<DocumentPtr> open(const std::string& project, std::vector<std::string> rels, size_t dirty) {
    FolderWorkspace& ws = app.columns().openFolder(project);
    std::vector<DocumentPtr> out;
    for (size_t i = 0; i < rels.size(); ++i) {
      std::string p = project + "/" + rels[i];
      EXPECT_TRUE(base::WriteFileAtomic(p, "text\n"));
      auto doc = app.columns().openFile(ws, p);
      EXPECT_TRUE(doc.has_value());
      // The text goes in at the start, so a dirty file holds "edit text" in the buffer while the
      // disk still has "text". Saved and unsaved contents can be told apart by this.
      if (i < dirty) (*doc)->InsertText("edit ");
      out.push_back(*doc);
    }
    return out;
  }
  oskel::settings::State& st() { return app.prefs().settings()->state(); }
  // The content is not valid JSON, and the state writes that follow fail on it. Tests call this
  // after their set-up, so that only the close meets the failure.
  void breakStateFile() { ASSERT_TRUE(base::WriteFileAtomic(state + "/state.json", "{broken")); }
};

TEST(ScopeClose, ACleanFolderClosesAtOnce) {
  ScopeRig r;
  r.app.frames().activateFolder(r.a, true);
  r.open(r.a, {"f.txt"}, 0);
  ASSERT_TRUE(r.app.commands().commandAvailable("file.closeFolder"));
  ASSERT_TRUE(r.app.commands().runCommand("file.closeFolder"));
  EXPECT_EQ(r.app.frames().scopeClose(), nullptr);
  EXPECT_EQ(r.app.status(), "Closed folder · alpha");
  EXPECT_EQ(r.app.project(), "");
  EXPECT_FALSE((r.app.columns().findFolder(r.a) != nullptr));
  // The closed mark is checked in the shared state here and again in the file below, since a close
  // that stayed in memory would be lost at the next start.
  EXPECT_TRUE(r.st().Sessions[r.a].Closed);
  EXPECT_EQ(r.st().ActiveProject, std::optional<std::string>(""));
  EXPECT_TRUE(r.app.workspaceClosed(r.a, r.a));
  oskel::settings::State disk;
  ASSERT_TRUE(oskel::settings::DecodeState(base::ReadFile(r.state + "/state.json").value_or(""), disk));
  EXPECT_TRUE(disk.Sessions[r.a].Closed);
  // With no active folder left there is nothing to close, so the command is off.
  EXPECT_FALSE(r.app.commands().commandAvailable("file.closeFolder"));
  // Opening it again takes the closed mark off.
  r.app.frames().activateFolder(r.a, true);
  EXPECT_FALSE(r.app.workspaceClosed(r.a, r.a));
}

// Two of the three files are edited and one of the two running sessions is in alpha, which gives
// the 2 and the 1 of the summary. The session in beta must be neither counted nor stopped.
TEST(ScopeClose, UnsavedDocumentsAndRunningTerminalsShowTheBand) {
  ScopeRig r;
  r.app.frames().activateFolder(r.a, true);
  auto docs = r.open(r.a, {"one.txt", "two.txt", "three.txt"}, 2);
  SessionViewPtr agent = r.app.addSession(workspace::Session{.ID = "s1", .Project = r.a, .Dir = r.a});
  agent->running = true;
  SessionViewPtr other = r.app.addSession(workspace::Session{.ID = "s2", .Project = r.b, .Dir = r.b});
  other->running = true;
  // Adding a session selects it: back to the folder's files.
  r.app.selectSession(-1);
  r.app.frames().activateFolder(r.a, true);
  r.app.frames().requestScopeClose(false);
  ASSERT_NE(r.app.frames().scopeClose(), nullptr);
  // The band has to be drawn before its texts can be found or its buttons clicked; the same holds
  // for the second request below.
  r.win.frames(900, 600);
  EXPECT_TRUE(r.win.shows("Close folder: " + r.a));
  EXPECT_TRUE(r.win.shows(
      "2 unsaved files · 1 running terminals will stop. Worktrees and checkpoints stay on disk."));
  // A second request is ignored; closing commands wait.
  r.app.frames().requestScopeClose(true);
  // The second request asked for the whole project. That `whole` is still false shows that the
  // first request was kept and not replaced.
  EXPECT_FALSE(r.app.frames().scopeClose()->whole);
  EXPECT_FALSE(r.app.commands().commandAvailable("file.closeFolder"));
  // "Keep open".
  ASSERT_TRUE(r.win.clickText("Keep open"));
  EXPECT_EQ(r.app.frames().scopeClose(), nullptr);
  EXPECT_EQ(r.app.project(), r.a);
  // "Discard and close": the edits are lost, the files on disk unchanged, the agent stopped.
  r.app.frames().requestScopeClose(false);
  r.win.frames(900, 600);
  ASSERT_TRUE(r.win.clickText("Discard and close"));
  EXPECT_EQ(r.app.status(), "Closed folder · alpha");
  // The edits were only in the buffer, so the file still has the text written when it was set up.
  EXPECT_EQ(base::ReadFile(r.a + "/one.txt").value_or(""), "text\n");
  EXPECT_FALSE(agent->running);
  EXPECT_TRUE(other->running);
}

TEST(ScopeClose, SaveAndCloseKeepsTheFolderOpenWhenASaveFails) {
  ScopeRig r;
  r.app.frames().activateFolder(r.a, true);
  auto docs = r.open(r.a, {"top.txt", "sub/inner.txt"}, 2);
  r.app.frames().requestScopeClose(false);
  ASSERT_NE(r.app.frames().scopeClose(), nullptr);
  fs::remove_all(r.a + "/sub");  // inner.txt cannot be written back
  // The counter is read after the set-up and just before the save, so the later comparison sees
  // only failures of this attempt.
  uint64_t failures = r.app.failures();
  r.app.frames().saveScopeAndClose();
  ASSERT_NE(r.app.frames().scopeClose(), nullptr);
  EXPECT_EQ(r.app.frames().scopeClose()->message,
            "Files remain open: a save failed or the buffer changed. Review conflicts and try again.");
  EXPECT_GT(r.app.failures(), failures);
  EXPECT_EQ(r.app.project(), r.a);
  // The files are saved one by one and a failure undoes none of them: top.txt is written and
  // clean, inner.txt keeps its edit, and the folder stays open for it.
  EXPECT_FALSE(docs[0]->Dirty());
  EXPECT_TRUE(docs[1]->Dirty());
  EXPECT_EQ(base::ReadFile(r.a + "/top.txt").value_or(""), "edit text\n");
  // The buttons work again: discarding closes the folder.
  r.app.frames().finishScopeClose(true);
  EXPECT_EQ(r.app.frames().scopeClose(), nullptr);
  EXPECT_EQ(r.app.status(), "Closed folder · alpha");
}

// A close writes state twice, first for the layouts and then for the close itself. Both cases
// break the same file; which write meets it first depends on whether the folder's layout counts as
// loaded.
TEST(ScopeClose, FailingStateWritesCloseNothing) {
  struct Case {
    const char* name;
    bool layoutLoaded;
    std::string message;
    std::string statusPrefix;
  };
  const Case cases[] = {
      {"at the layouts", true, "Could not save layout; folders remain open.", "File layout: "},
      {"at the close", false, "Could not save close state; folders remain open.", "Close: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopeRig r;
    r.app.frames().activateFolder(r.a, true);
    r.open(r.a, {"f.txt"}, 1);
    r.app.frames().requestScopeClose(false);
    FolderWorkspace& ws = *r.app.columns().findFolder(r.a);
    FileLayout& l = r.app.columns().layoutState(ws);
    // A loaded layout is written before the close, so the failure comes from there. With `loaded`
    // false that write is passed over, and the close's own write is the first to fail.
    l.loaded = c.layoutLoaded;
    l.restoring = false;
    l.failed = false;
    r.breakStateFile();
    uint64_t failures = r.app.failures();
    r.app.frames().finishScopeClose(true);
    ASSERT_NE(r.app.frames().scopeClose(), nullptr);
    EXPECT_EQ(r.app.frames().scopeClose()->message, c.message);
    EXPECT_TRUE(r.app.status().starts_with(c.statusPrefix)) << r.app.status();
    // One failure and not two: the close stops at the first write that fails.
    EXPECT_EQ(r.app.failures(), failures + 1);
    EXPECT_EQ(r.app.project(), r.a);
    EXPECT_TRUE((r.app.columns().findFolder(r.a) != nullptr));
    // The state in memory must match the folder that stayed open, so neither the closed mark nor
    // the emptied active project may remain after the failed write.
    EXPECT_FALSE(r.st().Sessions[r.a].Closed);
    EXPECT_EQ(r.st().ActiveProject, std::optional<std::string>(r.a));
  }
}

TEST(ScopeClose, AWholeProjectCloseShowsTheNextProject) {
  ScopeRig r;
  // beta is opened first and alpha second, so alpha is the active project that the command closes
  // and beta is the one left to show.
  r.app.frames().activateFolder(r.b, true);
  r.app.frames().activateFolder(r.a, true);
  r.open(r.a, {"f.txt"}, 0);
  r.st().ProjectOrder = {r.a, r.b};
  ASSERT_TRUE(r.app.commands().runCommand("file.closeProject"));
  EXPECT_EQ(r.app.status(), "Closed project · alpha");
  EXPECT_EQ(r.app.projects(), std::vector<std::string>{r.b});
  EXPECT_EQ(r.app.project(), r.b);
  // The closed project moves from the saved order to the closed list, and the active project in
  // the state follows the one now shown.
  EXPECT_EQ(r.st().ClosedProjects, std::vector<std::string>{r.a});
  EXPECT_EQ(r.st().ProjectOrder, std::vector<std::string>{r.b});
  EXPECT_EQ(r.st().ActiveProject, std::optional<std::string>(r.b));
}

TEST(ScopeCloseTexts, TitlesAndSummary) {
  ScopeClose s;
  s.project = "/p";
  s.dir = "/p/wt";
  EXPECT_EQ(s.title(), "Close folder: /p/wt");
  s.whole = true;
  EXPECT_EQ(s.title(), "Close project: /p");
  // `owner` is set on top of `whole` here, and the group title takes precedence over the project
  // title.
  s.owner = true;
  EXPECT_EQ(s.title(), "Close project group: /p");
  EXPECT_EQ(scopeCloseSummary(2, 1),
            "2 unsaved files · 1 running terminals will stop. Worktrees and checkpoints stay on disk.");
  ScopeClose f;
  f.project = "/p";
  f.dir = "/p/wt";
  // A folder close owns a session only if its directory matches, so /p/other is not affected. With
  // `whole` set the project alone decides: /p/other now belongs, while /q does not, even with the
  // same directory.
  EXPECT_TRUE(f.ownsSession("/p", "/p/wt"));
  EXPECT_FALSE(f.ownsSession("/p", "/p/other"));
  f.whole = true;
  EXPECT_TRUE(f.ownsSession("/p", "/p/other"));
  EXPECT_FALSE(f.ownsSession("/q", "/p/wt"));
}

}  // namespace
}  // namespace pelko
