// The panel on the head-less window harness over real git repositories: the status worker and its
// re-poll on the injected clock, late results, staging jobs and their undo, the git-write guard
// across two windows of a group, and the commit flows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "oskel/editor/document.h"
#include "workbench/scm/scm_rig.h"
#include "../remote/remote_fixture.h"

namespace pelko {
namespace {

namespace git = oskel::git;

constexpr std::string_view kRefusal =
    "Save buffers, stop the agent and wait for file IO before an SCM index operation.";

struct ScmWindow : scmtest::ScmRig {
  // A repository with one commit; the window shows `folder` (relative; empty: the repository).
  explicit ScmWindow(std::string_view folder = "")
      : ScmRig("pelko-scm-state-*", {{"a.txt", "a\n"}, {"sub/in.txt", "in\n"}}) {
    attach(folder);
  }
  // The plain lines of the panel's review once its loader is ready and has built them.
  bool paneReady() { return st().review && !st().reviewRunning && !st().diff.lines.empty(); }
  // What the pane's loader is doing, for a failure message.
  std::string paneState() {
    ScmState& s = st();
    std::string out = "review=" + std::to_string(s.review != nullptr) +
                      " running=" + std::to_string(s.reviewRunning) +
                      " lines=" + std::to_string(s.diff.lines.size()) +
                      " area=" + std::to_string(static_cast<int>(app.mainArea()));
    if (s.live)
      out += " ready=" + std::to_string(s.live->ready) + " listed=" + std::to_string(s.live->listed) +
             " files=" + std::to_string(s.live->files.size()) + " reads=" + std::to_string(s.live->running);
    if (s.review) out += " loading=" + std::to_string(s.review->reviewLoading);
    return out;
  }
  // Puts this window and another in one window group, the other on the same folder.
  void pair(Application& other) {
    auto group = std::make_shared<WindowGroup>();
    app.attach(group);
    join(other);
    other.attach(group);
  }
  // One status read from start to its result, as the folder follows (not marked stale first).
  void read() { follow(); }
  // The visible row with the key.
  ScmRow row(const std::string& key) {
    for (const ScmRow& r : st().visibleRows()) {
      if (r.key == key) return r;
    }
    ADD_FAILURE() << "no row " << key;
    return {};
  }
};

TEST(ScmWindowStatus, EqualStatusesKeepRowsAndStatusWhilePollingEveryFiveSeconds) {
  ScmWindow f;
  f.g.Write("a.txt", "changed\n");
  f.read();
  ASSERT_TRUE(f.st().rows);
  EXPECT_EQ(f.st().statusRead, 1u);
  EXPECT_TRUE(f.st().err.empty()) << f.st().err;
  const auto* rows = f.st().rows.get();
  const auto* status = f.st().status.get();
  EXPECT_EQ(f.row(scmEntryKey(kScmChanges, f.g.Join("a.txt"))).label, "a.txt");
  EXPECT_EQ(f.row("commits").label, "Commits · 1");

  // Not stale and the re-poll not due: nothing starts.
  f.scm().followSCM(f.root);
  EXPECT_FALSE(f.st().running);
  f.clock.Advance(std::chrono::milliseconds(4999));
  f.scm().followSCM(f.root);
  EXPECT_FALSE(f.st().running);
  f.clock.Advance(std::chrono::milliseconds(1));
  f.read();
  EXPECT_EQ(f.st().statusRead, 2u);
  EXPECT_EQ(f.st().rows.get(), rows);
  EXPECT_EQ(f.st().status.get(), status);

  // A new change rebuilds the rows.
  f.g.Write("new.txt", "n\n");
  f.clock.Advance(std::chrono::seconds(5));
  f.read();
  EXPECT_NE(f.st().rows.get(), rows);
  EXPECT_EQ(f.row(scmEntryKey(kScmUntracked, f.g.Join("new.txt"))).group, kScmUntracked);
}

// The first reading of the folder the panel shows holds the window's redraws until its result is
// applied; a later reading, or one of a folder the panel does not show, holds nothing.
TEST(ScmWindowStatus, TheShownFoldersFirstReadingHoldsTheRedrawsUntilApplied) {
  ScmWindow f;
  f.app.setHeldRedraw(std::chrono::hours(1));
  f.scm().followSCM(f.root);
  ASSERT_TRUE(f.st().running);
  EXPECT_FALSE(f.app.redrawHeld());  // the panel is not shown
  ASSERT_TRUE(f.settle([&] { return !f.st().running; }));
  f.scm().closeFolder(f.root);
  ASSERT_TRUE(f.app.openSCM());
  f.scm().followSCM(f.root);
  ASSERT_TRUE(f.st().running);
  EXPECT_TRUE(f.app.redrawHeld());
  ASSERT_TRUE(f.settle([&] { return !f.st().running; }));
  EXPECT_FALSE(f.app.redrawHeld());
  ASSERT_TRUE(f.st().status);
  f.st().stale = true;
  f.scm().followSCM(f.root);
  ASSERT_TRUE(f.st().running);
  EXPECT_FALSE(f.app.redrawHeld());
  ASSERT_TRUE(f.settle([&] { return !f.st().running; }));
  EXPECT_TRUE(f.st().err.empty()) << f.st().err;
}

TEST(ScmWindowStatus, LateResultsAreDroppedAndReadAgain) {
  ScmWindow f;
  // A repository reset while the read runs drops its result and asks for another read.
  f.scm().followSCM(f.root);
  ASSERT_TRUE(f.st().running);
  f.st().repoGeneration++;
  ASSERT_TRUE(f.settle([&] { return !f.st().running; }));
  EXPECT_FALSE(f.st().rows);
  EXPECT_EQ(f.st().statusRead, 0u);
  EXPECT_TRUE(f.st().stale);
  f.read();
  EXPECT_EQ(f.st().statusRead, 1u);

  // "All branches" changed mid-read: the next frame reads again, with the history of all refs.
  f.st().stale = true;
  f.scm().followSCM(f.root);
  f.st().all = true;
  ASSERT_TRUE(f.settle([&] { return !f.st().running; }));
  EXPECT_FALSE(f.st().historyAll);
  EXPECT_TRUE(f.st().stale);
  f.read();
  EXPECT_TRUE(f.st().historyAll);
}

TEST(ScmWindowStatus, AFailedReadKeepsTheRowsAndShowsTheError) {
  ScmWindow f;
  f.read();
  const auto* rows = f.st().rows.get();
  std::filesystem::rename(f.g.Join(".git"), f.g.Join(".git-away"));
  f.st().stale = true;
  f.read();
  EXPECT_FALSE(f.st().err.empty());
  EXPECT_EQ(f.st().rows.get(), rows);
  ASSERT_TRUE(f.app.openSCM());
  f.w.frames(1200, 800);
  bool shown = false;
  for (const std::string& t : f.w.texts()) shown |= t == "Source control: " + f.st().err;
  EXPECT_TRUE(shown);
  std::filesystem::rename(f.g.Join(".git-away"), f.g.Join(".git"));
}

// While a write of the window holds the folder's index no reading starts: it would be out of date
// when the write ends. The folder stays stale and one reading follows the write.
TEST(ScmWindowStatus, NoReadingWhileAWriteHoldsTheIndex) {
  ScmWindow f;
  f.read();
  const uint64_t reads = f.st().statusRead;
  f.scm().lockSourceIndex(f.root, true);
  f.st().stale = true;
  f.scm().followSCM(f.root);
  EXPECT_FALSE(f.st().running);
  EXPECT_TRUE(f.st().stale);
  f.g.Write("a.txt", "written during the lock\n");
  f.scm().lockSourceIndex(f.root, false);
  f.follow();
  EXPECT_EQ(f.st().statusRead, reads + 1);
  EXPECT_FALSE(f.st().stale);
  EXPECT_EQ(f.row(scmEntryKey(kScmChanges, f.g.Join("a.txt"))).label, "a.txt");
}

TEST(ScmWindowStatus, MoreRowReadsFiftyMoreCommits) {
  ScmWindow f;
  for (int i = 0; i < 50; ++i) {
    f.g.Write("a.txt", std::to_string(i));
    f.g.CommitAll("c" + std::to_string(i));
  }
  f.read();
  ASSERT_EQ(f.st().visibleRows().back().key, "more");
  f.scm().chooseSCMRow(f.root, f.st().visibleRows().back());
  EXPECT_EQ(f.st().limit, 100);
  f.read();
  EXPECT_EQ(f.row("commits").label, "Commits · 51");
  EXPECT_NE(f.st().visibleRows().back().key, "more");
}

TEST(ScmWindowStaging, StageUndoAndUnstageARenameWithItsSource) {
  ScmWindow f;
  f.g.Write("a.txt", "changed\n");
  f.read();
  ScmRow r = f.row(scmEntryKey(kScmChanges, f.g.Join("a.txt")));
  f.scm().runSCMRowIndex(f.root, r);
  EXPECT_TRUE(f.app.busy());
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("Stage complete. Recovery: checkpoint-")) << f.app.status();
  EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "a.txt\n");
  EXPECT_TRUE(f.st().hasIndexUndo);
  EXPECT_TRUE(f.st().stale);

  f.scm().runSourceIndex(f.root, false, false, true);
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("Undo SCM index complete. Recovery: ")) << f.app.status();
  EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "");
  EXPECT_EQ(f.app.failures(), 0u);

  // A staged rename unstaged from its row takes both paths out of the index.
  f.g.Git("checkout", "--", "a.txt");
  f.g.Git("mv", "a.txt", "b.txt");
  f.read();
  ScmRow renamed = f.row(scmEntryKey(kScmStaged, f.g.Join("b.txt")));
  EXPECT_EQ(renamed.entry().Orig, f.g.Join("a.txt"));
  f.scm().runSCMRowIndex(f.root, renamed);
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("Unstage complete. Recovery: ")) << f.app.status();
  EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "");
  EXPECT_EQ(f.g.Git("status", "--porcelain"), " D a.txt\n?? b.txt\n");
}

TEST(ScmWindowStaging, SpaceOnTheCursorRowAndTheChoiceFollowingIt) {
  ScmWindow f;
  f.g.Write("a.txt", "changed\n");
  f.read();
  const auto& vis = f.st().visibleRows();
  int at = -1;
  for (int i = 0; i < static_cast<int>(vis.size()); ++i) {
    if (vis[i].file()) at = i;
  }
  ASSERT_GE(at, 0);
  ASSERT_TRUE(f.app.openSCM());
  f.st().cursorMoved(at);
  f.scm().toggleSelectedSCMStage(f.root);
  f.finishJobs();
  EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "a.txt\n");
  f.read();
  // The choice followed the file to Staged Changes, and the pane's loader shows its diff.
  EXPECT_EQ(f.st().choice.key, scmEntryKey(kScmStaged, f.g.Join("a.txt")));
  ASSERT_TRUE(f.drawn([&] { return f.paneReady(); }));
  EXPECT_EQ(f.st().review->reviewLabel, "HEAD  ←  →  Index");
  auto& lines = f.st().diff.lines;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "-a"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "+changed"), lines.end());
}

TEST(ScmWindowGuard, EachBlockerRefusesWithoutCountingAFailure) {
  struct Case {
    std::string name;
    std::function<void(ScmWindow&, Application&)> block;
  };
  std::vector<Case> cases = {
      {"unsaved untitled document of the folder",
       [](ScmWindow& f, Application&) {
         auto& ws = f.app.columns().openFolder(f.root);
         auto doc = f.app.columns().newUntitled(ws);
         doc->InsertText("draft");
       }},
      {"unsaved document under the folder in the other window",
       [](ScmWindow& f, Application& other) {
         auto& ws = other.columns().openFolder(f.root);
         auto doc = other.columns().openFile(ws, f.g.Join("sub/in.txt"));
         ASSERT_TRUE(doc.has_value());
         (*doc)->InsertText("edit ");
       }},
      {"a terminal running in the repository's parent",
       [](ScmWindow& f, Application&) {
         // A real shell of the repository's folder, above the opened folder.
         testing::ScopedEnv lib{"NAVO_GHOSTTY_VT", PELKO_TEST_VTLIB};
         auto& ws = f.app.columns().openFolder(f.g.Root());
         SessionViewPtr shell = f.app.remote().shellPlaceholder(ws);
         ASSERT_TRUE(shell);
         f.app.remote().startShellWithResult(shell, {});
         ASSERT_TRUE(f.settle([&] { return !f.app.busy() && f.app.runningTerminalIn(f.root); }));
       }},
      {"another window busy",
       [](ScmWindow& f, Application& other) { other.scm().lockSourceIndex(f.g.Root(), true); }},
  };
  for (const Case& tc : cases) {
    ScmWindow f;
    Application other;
    f.pair(other);
    f.g.Write("a.txt", "changed\n");
    f.read();
    ASSERT_TRUE(f.scm().sourceIndexAllowed(f.root)) << tc.name;
    tc.block(f, other);
    EXPECT_FALSE(f.scm().sourceIndexAllowed(f.root)) << tc.name;
    f.scm().runSCMRowIndex(f.root, f.row(scmEntryKey(kScmChanges, f.g.Join("a.txt"))));
    EXPECT_EQ(f.app.status(), kRefusal) << tc.name;
    EXPECT_EQ(f.app.failures(), 0u) << tc.name;
    EXPECT_FALSE(f.app.busy()) << tc.name;
    EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "") << tc.name;
    other.attach(nullptr);
    f.app.attach(nullptr);
  }
}

TEST(ScmWindowGuard, DocumentsAreReadOnlyInBothWindowsDuringAJob) {
  ScmWindow f;
  Application other;
  f.pair(other);
  auto& mine = f.app.columns().openFolder(f.root);
  auto a = f.app.columns().openFile(mine, f.g.Join("sub/in.txt"));
  auto& theirs = other.columns().openFolder(f.root);
  auto b = other.columns().openFile(theirs, f.g.Join("a.txt"));
  ASSERT_TRUE(a && b);
  f.g.Write("a.txt", "changed\n");
  f.read();
  f.scm().runSCMRowIndex(f.root, f.row(scmEntryKey(kScmChanges, f.g.Join("a.txt"))));
  ASSERT_TRUE(f.app.busy());
  EXPECT_TRUE((*a)->ReadOnly());
  EXPECT_TRUE((*b)->ReadOnly());
  EXPECT_TRUE(other.sourcePathLocked(f.g.Join("a.txt")));
  EXPECT_FALSE(other.scm().sourceIndexAllowed(f.root));
  f.finishJobs();
  EXPECT_FALSE((*a)->ReadOnly());
  EXPECT_FALSE((*b)->ReadOnly());
  EXPECT_FALSE(other.sourcePathLocked(f.g.Join("a.txt")));
  other.attach(nullptr);
  f.app.attach(nullptr);
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(ScmWindowDiff, AllChangesAndACommitShowTheirFiles) {
  ScmWindow f;
  f.g.Write("a.txt", "staged\n");
  f.g.Add({"a.txt"});
  f.g.Write("a.txt", "staged\nand more\n");
  f.g.Write("new.txt", "fresh\n");
  f.read();
  ASSERT_TRUE(f.app.openAllSCMChanges());
  EXPECT_EQ(f.st().choice.key, "all");
  ASSERT_TRUE(f.drawn([&] { return f.paneReady(); })) << f.paneState();
  EXPECT_EQ(f.st().review->reviewLabel, "All changes · Staged and unstaged · open editor buffers included");
  const auto& all = f.st().diff.lines;
  auto has = [&](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(all, "+staged")) << "staged layer";
  EXPECT_TRUE(has(all, "+and more")) << "unstaged layer";
  EXPECT_TRUE(has(all, "+fresh")) << "untracked file";

  // The root commit's files are added.
  ScmRow commit;
  for (const ScmRow& r : f.st().visibleRows()) {
    if (r.commit()) commit = r;
  }
  ASSERT_TRUE(commit.commit());
  f.scm().chooseSCMRow(f.root, commit);
  ASSERT_TRUE(f.drawn([&] { return f.paneReady() && f.st().diff.key == commit.key; }));
  EXPECT_TRUE(f.st().review->reviewLabel.starts_with("Commit " + commit.commit()->Hash.substr(0, 7) + " · "))
      << f.st().review->reviewLabel;
  EXPECT_TRUE(has(f.st().diff.lines, "+a")) << "a.txt added by the root commit";
  EXPECT_TRUE(has(f.st().diff.lines, "+in")) << "sub/in.txt added by the root commit";
  EXPECT_FALSE(has(f.st().diff.lines, "-a"));
}

TEST(ScmWindowDiff, ARepositoryWriteElsewhereMarksThePanelStale) {
  ScmWindow f("sub");
  f.read();
  EXPECT_FALSE(f.st().stale);
  f.scm().refreshRepositoryViews(f.g.Dir());
  EXPECT_TRUE(f.st().stale);
  EXPECT_TRUE(f.st().forceHistory);
  // The repository is known and nothing holds it: a repository-wide write may run.
  EXPECT_TRUE(f.scm().repositoryWriteAllowed(f.root));
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(ScmWindowCommands, FileAndAllCommandsStageThroughTheGuard) {
  ScmWindow f;
  f.g.Write("a.txt", "changed\n");
  f.g.Write("sub/in.txt", "changed too\n");
  f.read();
  EXPECT_TRUE(f.app.commands().commandAvailable("git.stageAll"));
  EXPECT_TRUE(f.app.commands().commandAvailable("git.commit"));
  // With the panel hidden the file commands act on the active document.
  auto& ws = f.app.columns().openFolder(f.root);
  ASSERT_TRUE(f.app.columns().openFile(ws, f.g.Join("a.txt")).has_value());
  EXPECT_TRUE(f.app.commands().commandAvailable("git.stageFile"));
  ASSERT_TRUE(f.app.indexFileCommand(true));
  f.finishJobs();
  EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "a.txt\n");
  ASSERT_TRUE(f.app.indexAllCommand(true));
  f.finishJobs();
  EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "a.txt\nsub/in.txt\n");
  ASSERT_TRUE(f.app.indexAllCommand(false));
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("Unstage complete. Recovery: ")) << f.app.status();
  EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "");
  // An edited document below the folder takes every git command away.
  ws.active->InsertText("x");
  EXPECT_FALSE(f.app.commands().commandAvailable("git.stageAll"));
  EXPECT_FALSE(f.app.commands().commandAvailable("git.stageFile"));
  EXPECT_FALSE(f.app.commands().commandAvailable("git.commit"));
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(ScmWindowOpen, OpensTheWorkingFileAndRefusesALinkedParent) {
  ScmWindow f;
  f.g.Write("sub/in.txt", "changed\n");
  f.read();
  ASSERT_TRUE(f.app.openSCM());
  ScmRow r = f.row(scmEntryKey(kScmChanges, f.g.Join("sub/in.txt")));
  f.scm().openSCMEntryPath(f.root, r.entry());
  f.finishJobs();
  EXPECT_FALSE(f.scm().visible());
  FolderWorkspace* ws = f.app.columns().fileSpace();
  ASSERT_NE(ws, nullptr);
  ASSERT_TRUE(ws->active);
  EXPECT_EQ(ws->active->Path(), f.g.Join("sub/in.txt"));

  // A folder replaced by a link is refused by the path check.
  support::TempDir elsewhere;
  elsewhere.Write("in.txt", "secret\n");
  std::filesystem::remove_all(f.g.Join("sub"));
  ASSERT_TRUE(base::Symlink(elsewhere.Path(), f.g.Join("sub")));
  uint64_t failures = f.app.failures();
  f.scm().openSCMEntryPath(f.root, r.entry());
  f.finishJobs();
  EXPECT_EQ(f.app.failures(), failures + 1);
  EXPECT_EQ(f.app.status(), "Error: symlink parent refused");
}

}  // namespace
}  // namespace pelko
