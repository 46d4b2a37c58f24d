// The commit box's flows on real repositories: nothing staged and stage-all, staged paths outside
// the folder held for confirmation, push on a detached HEAD, a refused push, undo and amend.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

#include "base/file.h"
#include "support/git_counter.h"
#include "workbench/scm/scm_rig.h"

namespace pelko {
namespace {

struct CommitWindow : scmtest::ScmRig {
  explicit CommitWindow(std::string_view folder = "")
      : ScmRig("pelko-scm-commit-*", {{"a.txt", "a\n"}, {"sub/in.txt", "in\n"}}) {
    attach(folder);
  }
  std::string subject() { return g.Git("log", "-1", "--format=%s"); }
};

TEST(ScmCommit, NothingStagedOffersStageAllWhichStagesOnlyInsideTheFolder) {
  CommitWindow f("sub");
  f.g.Write("sub/in.txt", "changed\n");
  f.g.Write("a.txt", "outside change\n");
  f.read();
  f.st().message = "Inside only";
  f.scm().prepareSourceCommitMode(f.root, false, false);
  f.finishJobs();
  EXPECT_TRUE(f.st().needsStage);
  EXPECT_EQ(f.app.status(), "No staged changes. Review the stage-all choice.");
  EXPECT_EQ(f.app.failures(), 0u);

  f.scm().prepareSourceCommitMode(f.root, true, false);
  f.finishJobs();
  EXPECT_EQ(f.app.status(), "Git commit complete. Recovery record saved.");
  EXPECT_EQ(f.subject(), "Inside only\n");
  EXPECT_EQ(f.g.Git("show", "--name-only", "--format=", "HEAD"), "sub/in.txt\n");
  EXPECT_EQ(f.g.Git("status", "--porcelain"), " M a.txt\n");
  EXPECT_EQ(f.st().message, "");
  EXPECT_FALSE(f.st().needsStage);
  EXPECT_TRUE(f.st().stale);
  EXPECT_TRUE(f.st().forceHistory);
}

TEST(ScmCommit, StagedPathsOutsideTheFolderWaitForConfirmation) {
  CommitWindow f("sub");
  f.g.Write("sub/in.txt", "changed\n");
  for (int i = 0; i < 12; ++i) f.g.Write("out" + std::to_string(i) + ".txt", "o\n");
  f.g.Add();
  f.read();
  f.st().message = "Everything\n";  // a final line feed still matches the trimmed plan
  f.scm().prepareSourceCommitMode(f.root, false, false);
  f.finishJobs();
  ASSERT_TRUE(f.st().commitPreview.has_value()) << f.app.status();
  EXPECT_EQ(f.app.status(), "Review staged changes outside the opened folder before committing.");
  EXPECT_EQ(f.st().commitPreview->Outside(), 12);
  EXPECT_EQ(f.st().commitPreview->Count(), 13);
  EXPECT_EQ(f.subject(), "first\n");

  ASSERT_TRUE(f.app.openSCM());
  f.w.frames(1400, 1000);
  ASSERT_TRUE(f.st().commitPreview.has_value());
  EXPECT_TRUE(f.w.shows("Commit includes 12 staged paths outside this folder (13 total)."));
  EXPECT_TRUE(f.w.shows("… and 4 more paths"));
  EXPECT_TRUE(f.w.shows("out0.txt"));

  // Typing drops the confirmation.
  f.st().message += "x";
  f.w.frames(1400, 1000);
  EXPECT_FALSE(f.st().commitPreview.has_value());
  f.st().message = "Everything";
  f.scm().prepareSourceCommitMode(f.root, false, false);
  f.finishJobs();
  ASSERT_TRUE(f.st().commitPreview.has_value());
  f.scm().applySourceCommit(f.root, *f.st().commitPreview);
  f.finishJobs();
  EXPECT_EQ(f.app.status(), "Git commit complete. Recovery record saved.");
  EXPECT_EQ(f.subject(), "Everything\n");
  EXPECT_EQ(f.g.Git("status", "--porcelain"), "");
}

TEST(ScmCommit, PushOnADetachedHeadFailsBeforeStaging) {
  CommitWindow f;
  f.g.Git("checkout", "--detach");
  f.g.Write("a.txt", "changed\n");
  f.read();
  std::string index = *base::ReadFile(f.g.Join(".git/index"));
  f.st().message = "Detached";
  f.scm().prepareSourceCommitMode(f.root, true, true);
  f.finishJobs();
  EXPECT_EQ(f.app.status(), "Commit: a detached session cannot push a branch; open the source folder");
  EXPECT_EQ(f.app.failures(), 1u);
  EXPECT_EQ(*base::ReadFile(f.g.Join(".git/index")), index);
  EXPECT_EQ(f.subject(), "first\n");
  EXPECT_FALSE(f.st().commitPush);
}

TEST(ScmCommit, ARefusedPushKeepsTheCommit) {
  CommitWindow f;
  std::string bare = f.g.AddBareRemote();
  std::string hook = bare + "/hooks/pre-receive";
  {
    std::ofstream out(hook);
    out << "#!/bin/sh\necho refused by policy >&2\nexit 1\n";
  }
  ASSERT_EQ(::chmod(hook.c_str(), 0755), 0);
  f.g.Write("a.txt", "changed\n");
  f.g.Add({"a.txt"});
  f.read();
  f.st().message = "Pushed?";
  f.scm().prepareSourceCommitMode(f.root, false, true);
  ASSERT_TRUE(f.settle([&] {
    return !f.app.busy() && f.app.status().starts_with("Commit saved locally. Push: ");
  })) << f.app.status();
  EXPECT_NE(f.app.status().find("refused by policy"), std::string::npos) << f.app.status();
  EXPECT_EQ(f.app.failures(), 1u);
  EXPECT_EQ(f.subject(), "Pushed?\n");
}

// Without staging first, a Commit & Push on a detached HEAD is refused by the commit's own reading
// of HEAD, before anything is written.
TEST(ScmCommit, PushOfStagedChangesOnADetachedHeadFailsBeforeCommitting) {
  CommitWindow f;
  f.g.Git("checkout", "--detach");
  f.g.Write("a.txt", "changed\n");
  f.g.Add({"a.txt"});
  f.read();
  std::string index = *base::ReadFile(f.g.Join(".git/index"));
  f.st().message = "Detached";
  f.scm().prepareSourceCommitMode(f.root, false, true);
  f.finishJobs();
  EXPECT_EQ(f.app.status(), "Commit: a detached session cannot push a branch; open the source folder");
  EXPECT_EQ(f.app.failures(), 1u);
  EXPECT_EQ(*base::ReadFile(f.g.Join(".git/index")), index);
  EXPECT_EQ(f.subject(), "first\n");
  EXPECT_FALSE(f.st().commitPush);
}

// The git processes of one Commit & Push, counted by a wrapper on PATH: the commit's checks are
// asked once (side by side; the repository, HEAD and the branch read from their files with no
// child, conflicts looked for in the index's bytes), the push's first reads once, beside the commit (the
// branch's settings in one reading, the remotes only without an upstream, a plain branch name checked without
// a child), with HEAD as the commit read it right after git committed, its checks once after the push (the
// settings again in one reading), and a branch without upstream gets it from the one fetch refspec. HEAD on
// the expected branch, after the commit and after the push, is read from the plain ref files: no child. A
// repeated check shows up as a count above the pinned one, with the calls listed.
TEST(ScmCommit, CommitAndPushRunsEachGitCheckOnce) {
  struct Case {
    const char* name;
    bool upstream;  // the branch tracks the remote already
    size_t processes;
  };
  for (const Case& c : {Case{"first push sets the upstream", false, 6u}, Case{"tracked branch", true, 4u}}) {
    SCOPED_TRACE(c.name);
    CommitWindow f;
    std::string bare = f.g.AddBareRemote();
    if (!c.upstream) f.g.Git("branch", "--unset-upstream");
    f.g.Write("a.txt", "changed\n");
    f.g.Add({"a.txt"});
    f.read();
    f.st().message = "Counted";
    support::GitCounter counter;
    f.scm().prepareSourceCommitMode(f.root, false, true);
    ASSERT_TRUE(f.settle([&] { return !f.app.busy(); }));
    EXPECT_EQ(f.app.status(), "Commit & Push complete. Recovery record saved.");
    const std::vector<std::string> calls = counter.Calls();
    EXPECT_EQ(calls.size(), c.processes) << counter.Listing();
    // Each kind of question once: no call line repeats, and HEAD is never asked of git.
    std::map<std::string, int> seen;
    for (const std::string& call : calls) ++seen[call];
    for (const auto& [call, n] : seen) {
      EXPECT_FALSE(call.starts_with("rev-parse HEAD --symbolic-full-name HEAD")) << counter.Listing();
      EXPECT_EQ(n, 1) << call << "\n" << counter.Listing();
    }
    EXPECT_EQ(f.g.GitIn(bare, {"rev-parse", "main"}), f.g.Git("rev-parse", "HEAD"));
    EXPECT_EQ(f.g.Git("rev-parse", "--abbrev-ref", "main@{upstream}"), "origin/main\n");
  }
}

TEST(ScmCommit, UndoAndAmendFillTheBoxOnlyWhenItIsEmpty) {
  CommitWindow f;
  f.g.Write("a.txt", "changed\n");
  f.g.CommitAll("Second commit\n\nwith a body");
  f.read();
  f.st().message = "keep me";
  f.scm().prepareSourceUndoCommit(f.root);
  f.finishJobs();
  ASSERT_TRUE(f.st().undoCommitPreview.has_value());
  f.st().message.clear();  // typing drops the undo preview at the next frame
  ASSERT_TRUE(f.app.openSCM());
  f.w.frames(1200, 800);
  EXPECT_FALSE(f.st().undoCommitPreview.has_value());

  f.scm().prepareSourceUndoCommit(f.root);
  f.finishJobs();
  ASSERT_TRUE(f.st().undoCommitPreview.has_value());
  f.scm().applySourceUndoCommit(f.root, *f.st().undoCommitPreview);
  f.finishJobs();
  EXPECT_EQ(f.app.status(), "Latest commit undone; index and working files preserved.");
  EXPECT_EQ(f.subject(), "first\n");
  EXPECT_EQ(f.st().message, "Second commit\n\nwith a body");
  EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "a.txt\n");

  // Amend with an empty box reads the last message; with text nothing is read.
  f.read();
  f.st().message.clear();
  ASSERT_TRUE(f.scm().sourceCommitCommandMode("amend"));
  f.finishJobs();
  EXPECT_TRUE(f.st().amend);
  EXPECT_EQ(f.st().message, "first");
}

TEST(ScmCommit, CommandsNeedALoadedRepositoryAndAMessage) {
  CommitWindow f;
  ASSERT_TRUE(f.scm().sourceCommitCommandMode("commit"));
  EXPECT_EQ(f.app.status(), "Wait for source control to load, then prepare the commit.");
  EXPECT_EQ(f.app.failures(), 1u);
  f.read();
  f.st().message = "  \n ";
  ASSERT_TRUE(f.scm().sourceCommitCommandMode("commit"));
  EXPECT_EQ(f.app.status(), "Write a commit message in Source Control.");
  EXPECT_EQ(f.app.failures(), 2u);
  EXPECT_FALSE(f.app.busy());
  // A blank message leaves the Commit button inert.
  f.w.frames(1200, 800);
  EXPECT_TRUE(f.w.clickText("Commit"));
  EXPECT_FALSE(f.app.busy());
  EXPECT_EQ(f.subject(), "first\n");
}

}  // namespace
}  // namespace pelko
