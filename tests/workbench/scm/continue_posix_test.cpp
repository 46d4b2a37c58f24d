// Continue and abort of paused git operations on real repositories with real conflicts: a merge
// continued at the root, the confirmation from a subfolder, abort, a rebase that stops again, the
// titles of the box, a stale plan and an agent session's repository.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "workbench/scm/scm_rig.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

// Real git operations are left paused on a conflict, then continued or aborted through the window,
// and both git's files and the window's state are checked. The path is prepare, then either an
// immediate run or a plan held in st().operationPreview, then apply, started by a button or called
// directly. Work runs as a background job, so results are read after finishJobs; a refused call is
// checked with busy() straight away. The loaded status is a snapshot: what a test changes through
// g reaches op() with the next read().
struct OperationWindow : scmtest::ScmRig {
  OperationWindow() : ScmRig("pelko-scm-operation-*", {{"a.txt", "a\n"}, {"sub/in.txt", "in\n"}}) {}
  // Opens the folder (relative to the work tree; empty: the root) and reads its status.
  void open(std::string_view folder = "") {
    attach(folder);
    read();
  }
  // Resolves the merge conflict of MakeConflict and stages it.
  void resolve(std::string_view rel = "conflict.txt", std::string_view text = "resolved\n") {
    // Writing the file is not enough: the index keeps its unmerged entries until the path is
    // added, and git refuses to continue while they remain.
    g.Write(rel, text);
    g.Add({std::string(rel)});
  }
  // The marker keeps "nothing loaded" apart from the empty string that means no operation is
  // paused, so a comparison with "" can't pass by accident.
  std::string op() { return st().status ? st().status->Op : std::string("<no status>"); }
  // Cuts the path out of the status line. The marker is 11 characters long, so in "Merge complete.
  // Recovery: /x" it is found at 15 and the path starts at 26. Without a marker the result is
  // empty, which fails the caller's is_absolute check.
  std::string recovery() {
    const std::string& s = app.status();
    size_t at = s.find(" Recovery: ");
    return at == std::string::npos ? std::string() : s.substr(at + 11);
  }
};

// With the root opened, the operation reaches nothing outside the folder, and the click runs it
// without the confirmation that the subfolder test gets.
TEST(ScmOperation, AMergeContinuedAtTheRootRunsAtOnceWithTheTypedMessage) {
  OperationWindow f;
  f.g.MakeConflict();
  f.open();
  ASSERT_EQ(f.op(), "merge");
  f.show();
  EXPECT_TRUE(f.w.shows("Merge in progress"));
  EXPECT_TRUE(f.w.shows("Resolve conflicts, save and stage the files, then continue."));
  EXPECT_TRUE(f.w.shows("Commit Message"));  // the message field
  // This passes while "Commit Message" is on screen, so shows matches a whole label and not a part
  // of one.
  EXPECT_FALSE(f.w.shows("Commit"));         // the commit box gave way

  f.resolve();
  // The status read by open() predates the resolution, so it is read again before the button is
  // used.
  f.read();
  // The padding must not reach the commit: the subject below has no leading blanks, and its line
  // feed is the one git log prints.
  f.st().message = "  Merged by hand\n";
  ASSERT_TRUE(f.w.clickText("Continue Git operation"));
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("Merge complete. Recovery: ")) << f.app.status();
  EXPECT_TRUE(fs::path(f.recovery()).is_absolute()) << f.recovery();
  EXPECT_TRUE(fs::exists(f.recovery())) << f.recovery();
  EXPECT_EQ(f.g.Git("log", "-1", "--format=%s"), "Merged by hand\n");
  // The output is the commit and its parents, each 40 hex digits and one separator. Two parents
  // give 3 * 41 = 123 bytes; an ordinary commit would give 82.
  EXPECT_EQ(f.g.Git("rev-list", "--parents", "-n1", "HEAD").size(), 3 * 41u);  // a merge commit
  EXPECT_EQ(f.st().message, "");
  EXPECT_FALSE(f.st().operationPreview.has_value());
  EXPECT_TRUE(f.st().stale);
  EXPECT_TRUE(f.st().forceHistory);
  EXPECT_EQ(f.app.failures(), 0u);
  f.read();
  EXPECT_EQ(f.op(), "");
}

// The conflict lies outside "sub", yet continuing commits the whole repository. It is resolved
// before open(), so the single read already sees the staged result.
TEST(ScmOperation, FromASubfolderContinueWaitsForConfirmation) {
  OperationWindow f;
  f.g.MakeConflict();
  f.resolve();
  f.open("sub");
  ASSERT_EQ(f.op(), "merge");
  f.scm().prepareSourceOperation(f.root, false);
  f.finishJobs();
  ASSERT_TRUE(f.st().operationPreview.has_value()) << f.app.status();
  EXPECT_EQ(f.app.status(), "Review the repository-wide Git operation.");
  // Git keeps MERGE_HEAD until the merge is concluded or aborted, so its presence shows that the
  // preview alone ran nothing.
  EXPECT_TRUE(fs::exists(f.g.Join(".git/MERGE_HEAD")));
  f.show();
  EXPECT_TRUE(f.w.shows("Affects the entire repository: " + f.g.Dir()));
  EXPECT_FALSE(
      f.w.shows("Abort lets Git restore HEAD, index and files to before this operation; conflict resolutions "
                "may be lost."));
  EXPECT_TRUE(f.w.shows("Confirm continue operation"));

  // Typing drops the confirmation; a new preview brings it back.
  f.st().message = "typed";
  // The preview is dropped while a frame is drawn, not by the assignment, so the check needs this
  // call.
  f.w.frames(1400, 1000);
  EXPECT_FALSE(f.st().operationPreview.has_value());
  f.scm().prepareSourceOperation(f.root, false);
  f.finishJobs();
  ASSERT_TRUE(f.st().operationPreview.has_value());
  // The confirm button has to be drawn again before it can be clicked. The new plan was made with
  // "typed" in the box, which becomes the subject.
  f.w.frames(1400, 1000);
  ASSERT_TRUE(f.w.clickText("Confirm continue operation"));
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("Merge complete. Recovery: ")) << f.app.status();
  EXPECT_FALSE(fs::exists(f.g.Join(".git/MERGE_HEAD")));
  EXPECT_EQ(f.g.Git("log", "-1", "--format=%s"), "typed\n");
}

// The root is opened here, where a continue would run at once, so the preview comes from aborting
// and not from the folder.
TEST(ScmOperation, AbortAlwaysConfirmsAndWarns) {
  OperationWindow f;
  f.g.MakeConflict();
  const std::string head = f.g.Git("rev-parse", "HEAD");
  f.open();
  f.scm().prepareSourceOperation(f.root, true);
  f.finishJobs();
  ASSERT_TRUE(f.st().operationPreview.has_value()) << f.app.status();
  EXPECT_TRUE(f.st().operationPreview->Aborting());
  EXPECT_TRUE(fs::exists(f.g.Join(".git/MERGE_HEAD")));
  f.show();
  EXPECT_TRUE(
      f.w.shows("Abort lets Git restore HEAD, index and files to before this operation; conflict resolutions "
                "may be lost."));
  ASSERT_TRUE(f.w.clickText("Confirm abort operation"));
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("Merge aborted. Recovery: ")) << f.app.status();
  EXPECT_FALSE(fs::exists(f.g.Join(".git/MERGE_HEAD")));
  EXPECT_EQ(f.g.Git("rev-parse", "HEAD"), head);
  // The checked-out side is back without conflict markers. HEAD alone would not prove it, since a
  // paused merge hasn't moved HEAD.
  EXPECT_EQ(*base::ReadFile(f.g.Join("conflict.txt")), "ours\n");
}

TEST(ScmOperation, CancelDropsTheConfirmation) {
  OperationWindow f;
  f.g.MakeConflict();
  f.open();
  f.scm().prepareSourceOperation(f.root, true);
  f.finishJobs();
  ASSERT_TRUE(f.st().operationPreview.has_value());
  f.show();
  ASSERT_TRUE(f.w.clickText("Cancel Git operation action"));
  EXPECT_FALSE(f.st().operationPreview.has_value());
  // Cancelling touches only the window's state: the merge is still paused and can be prepared
  // again.
  EXPECT_TRUE(fs::exists(f.g.Join(".git/MERGE_HEAD")));
}

// Both topic commits rewrite the line that main changed. Replaying "topic one" conflicts first;
// once that is settled as "resolved one", "topic two" expects "topic one" there and conflicts
// again.
TEST(ScmOperation, ARebaseThatStopsAgainKeepsTheBoxAndTheTypedMessage) {
  OperationWindow f;
  f.g.Write("c.txt", "base\n");
  f.g.CommitAll("c base");
  f.g.Checkout("topic", true);
  f.g.Write("c.txt", "topic one\n");
  f.g.CommitAll("topic one");
  f.g.Write("c.txt", "topic two\n");
  f.g.CommitAll("topic two");
  f.g.Checkout("main");
  f.g.Write("c.txt", "main\n");
  f.g.CommitAll("main change");
  f.g.Checkout("topic");
  EXPECT_NE(f.g.Run({"rebase", "main"}).exit_code, 0);
  f.open();
  ASSERT_EQ(f.op(), "rebase");
  f.show();
  EXPECT_TRUE(f.w.shows("Rebase in progress"));
  EXPECT_FALSE(f.w.shows("Commit Message"));  // no message field

  f.st().message = "not for the rebase";
  f.resolve("c.txt", "resolved one\n");
  f.scm().prepareSourceOperation(f.root, false);
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with(
      "Rebase stopped again for conflicts. Resolve and stage them, then continue. Recovery: "))
      << f.app.status();
  EXPECT_EQ(f.st().message, "not for the rebase");
  // A second stop is progress, not an error, so the failure count stays at zero.
  EXPECT_EQ(f.app.failures(), 0u);
  f.read();
  EXPECT_EQ(f.op(), "rebase");
  f.w.frames(1400, 1000);
  EXPECT_TRUE(f.w.shows("Rebase in progress"));

  f.resolve("c.txt", "resolved two\n");
  f.scm().prepareSourceOperation(f.root, false);
  f.finishJobs();
  EXPECT_TRUE(f.app.status().starts_with("Rebase complete. Recovery: ")) << f.app.status();
  EXPECT_EQ(f.g.Git("log", "-1", "--format=%s"), "topic two\n");
  // The replayed commits keep their own messages, so the typed text is neither used nor cleared,
  // unlike after a merge.
  EXPECT_EQ(f.st().message, "not for the rebase");
}

TEST(ScmOperation, TitlesOfTheOperations) {
  struct Case {
    const char* command;
    const char* title;
  };
  for (const Case& c :
       {Case{"cherry-pick", "Cherry-Pick in progress"}, Case{"revert", "Revert in progress"}}) {
    SCOPED_TRACE(c.command);
    OperationWindow f;
    f.g.Write("c.txt", "base\n");
    f.g.CommitAll("c base");
    f.g.Checkout("other", true);
    f.g.Write("c.txt", "other\n");
    std::string other = f.g.CommitAll("other change");
    f.g.Checkout("main");
    f.g.Write("c.txt", "main\n");
    std::string mine = f.g.CommitAll("main change");
    // The revert needs this commit: undoing "main change" at the tip would apply cleanly, while
    // here the line no longer reads "main" and git stops.
    f.g.Write("c.txt", "main again\n");
    f.g.CommitAll("main again");
    std::string pick = std::string(c.command) == "revert" ? mine : other;
    // Strips the trailing line feed or blanks so that the hash is a usable argument.
    pick.erase(pick.find_last_not_of(" \n") + 1);
    EXPECT_NE(f.g.Run({c.command, pick}).exit_code, 0);
    f.open();
    f.show();
    EXPECT_TRUE(f.w.shows(c.title));
    EXPECT_TRUE(f.scm().sourceOperationAllowed());
    f.scm().prepareSourceOperation(f.root, true);
    f.finishJobs();
    ASSERT_TRUE(f.st().operationPreview.has_value()) << f.app.status();
    f.scm().applySourceOperation(f.root, *f.st().operationPreview);
    f.finishJobs();
    // Takes the part before " in progress", so "Cherry-Pick in progress" gives "Cherry-Pick" for
    // the status text.
    std::string title = std::string(c.title).substr(0, std::string(c.title).find(" in progress"));
    EXPECT_TRUE(f.app.status().starts_with(title + " aborted. Recovery: ")) << f.app.status();
    EXPECT_EQ(*base::ReadFile(f.g.Join("c.txt")), "main again\n");
  }
}

TEST(ScmOperation, AStalePlanIsNotRun) {
  OperationWindow f;
  f.g.MakeConflict();
  f.resolve();
  f.open("sub");
  f.st().message = "first words";
  f.scm().prepareSourceOperation(f.root, false);
  f.finishJobs();
  ASSERT_TRUE(f.st().operationPreview.has_value());
  // A copy, so the plan made for "first words" stays at hand whatever becomes of the stored
  // preview.
  sourcecontrol::OperationPlan plan = *f.st().operationPreview;
  f.st().message = "other words";
  f.scm().applySourceOperation(f.root, plan);
  // No frame was drawn since the text changed, so it is apply itself that turns the plan down,
  // before a job starts.
  EXPECT_FALSE(f.app.busy());
  EXPECT_TRUE(fs::exists(f.g.Join(".git/MERGE_HEAD")));
}

TEST(ScmOperation, AnAgentSessionsRepositoryDisablesContinueAndAbort) {
  OperationWindow f;
  f.g.MakeConflict();
  f.open();
  ASSERT_TRUE(f.scm().sourceOperationAllowed());
  // The session's directory is the repository itself, which is enough to turn the permission off
  // with no new status read.
  f.app.addSession(workspace::Session{.ID = "s1", .Project = f.g.Dir(), .Dir = f.g.Dir()});
  EXPECT_FALSE(f.scm().sourceOperationAllowed());
  f.scm().prepareSourceOperation(f.root, false);
  EXPECT_FALSE(f.app.busy());
  EXPECT_EQ(f.app.status(),
            "Save repository buffers, stop its terminals and wait for file IO before continuing or aborting. "
            "Managed agent sessions stay protected.");
  // The refusal is given as a plain status and is not counted as a failure.
  EXPECT_EQ(f.app.failures(), 0u);
  EXPECT_TRUE(fs::exists(f.g.Join(".git/MERGE_HEAD")));
}

}  // namespace
}  // namespace pelko
