/*
 * Checks how a Repo handle recognises a Git operation under way, continues or aborts it, refuses
 * revisions that look like options, and lists index, tree and changed paths. The fixture commits
 * f.txt on main, and diverge() gives main and side different text in it, so merging, picking or
 * rebasing between them stops on a conflict. Some tests put marker files straight into the git
 * folder, others run real operations. EnsureIdle also blocks on a bisect or a sequencer whose
 * operation cannot be named, so an empty InProgress does not mean idle.
 */
#include <set>

#include "base/path.h"
#include "helpers.h"

namespace oskel::git {
namespace {

using testing::Msg;
using testing::OpenOrFail;

TEST(OpTitle, Titles) {
  EXPECT_EQ(Title(""), "");
  EXPECT_EQ(Title("merge"), "Merge");
  EXPECT_EQ(Title("rebase"), "Rebase");
  EXPECT_EQ(Title("revert"), "Revert");
  EXPECT_EQ(Title("cherry-pick"), "Cherry-Pick");
}

class OperationTest : public ::testing::Test {
 protected:
  void SetUp() override { repo.Init().Write("f.txt", "base\n").CommitAll("base"); }
  // Two branches that change f.txt differently; returns the side branch's commit.
  std::string diverge() {
    // side starts from the base commit; going back to main restores "base" before the other text
    // is written, and the work tree is left on main.
    repo.Checkout("side", true).Write("f.txt", "side\n");
    std::string side = repo.CommitAll("side");
    repo.Checkout("main").Write("f.txt", "main\n").CommitAll("main");
    return side;
  }
  std::string git(std::string_view name) { return base::filepath::Join(r().Dir, name); }
  Repo r() { return OpenOrFail(repo.Dir()); }
  support::GitRepo repo;
};

TEST_F(OperationTest, NamesInTheGitFolder) {
  struct Case {
    std::vector<std::string> files;  // "name" or "name/" for a folder, "name=text" for a file
    std::string current;             // "" none, "!message" an error
    std::string idle;                // EnsureIdle's word, "" when idle
  } cases[] = {
      {{}, "", ""},
      {{"MERGE_HEAD"}, "merge", "merge"},
      {{"MERGE_HEAD", "rebase-merge/"}, "rebase", "merge"},
      {{"rebase-apply/"}, "rebase", "rebase"},
      {{"CHERRY_PICK_HEAD"}, "cherry-pick", "cherry-pick"},
      {{"REVERT_HEAD"}, "revert", "revert"},
      {{"BISECT_START"}, "", "bisect"},
      {{"sequencer/", "sequencer/todo=# comment\n\nrevert abc subject\npick def x\n"},
       "revert",
       "sequencer operation"},
      {{"sequencer/", "sequencer/todo=pick abc subject\n"}, "cherry-pick", "sequencer operation"},
      {{"sequencer/", "sequencer/todo="}, "cherry-pick", "sequencer operation"},
      {{"sequencer/", "sequencer/todo=p abc subject\n"},
       "!unknown Git sequencer operation",
       "sequencer operation"},
      {{"sequencer/"}, "!", "sequencer operation"},
  };
  // One handle serves all rows, so it must look at the git folder again on each call.
  Repo repoHandle = r();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.empty() ? std::string("none") : c.files[0]);
    std::vector<std::string> made;
    for (const auto& f : c.files) {
      auto eq = f.find('=');
      if (f.ends_with("/")) {
        ASSERT_TRUE(base::MakeDirAll(git(f.substr(0, f.size() - 1))));
      } else {
        ASSERT_TRUE(
            base::WriteFile(git(f.substr(0, eq)), eq == std::string::npos ? "x\n" : f.substr(eq + 1)));
      }
      made.push_back(git(f.substr(0, std::min(eq, f.find('/')))));
    }
    auto cur = repoHandle.CurrentOperation();
    if (c.current.starts_with("!")) {
      ASSERT_FALSE(cur);
      if (c.current.size() > 1) {
        EXPECT_EQ(cur.error().Message(), c.current.substr(1));
      }
      // An operation that cannot be named must not fail the whole status; it is left empty there
      // and in InProgress.
      auto st = repoHandle.Status();
      ASSERT_TRUE(st) << Msg(st);
      EXPECT_EQ(st->Op, "");
      EXPECT_EQ(repoHandle.InProgress(), "");
    } else {
      ASSERT_TRUE(cur) << Msg(cur);
      EXPECT_EQ(*cur, c.current);
    }
    auto idle = repoHandle.EnsureIdle();
    if (c.idle.empty()) {
      EXPECT_TRUE(idle) << Msg(idle);
    } else {
      ASSERT_FALSE(idle);
      EXPECT_EQ(idle.error().Message(), c.idle + " is in progress; finish or abort it before this operation");
    }
    for (const auto& m : made) ASSERT_TRUE(base::RemoveAll(m));
  }
}

TEST_F(OperationTest, MergeConflictContinueAndAbort) {
  diverge();
  Repo h = r();
  auto merged = h.Merge("side");
  ASSERT_FALSE(merged);
  EXPECT_EQ(*h.CurrentOperation(), "merge");
  EXPECT_FALSE(h.EnsureIdle());
  EXPECT_NE(h.MergeMessage().find("Merge branch 'side'"), std::string::npos) << h.MergeMessage();
  // The caller names the operation it believes is open; a name that differs from the one on disk
  // is refused, so a stale view cannot continue the wrong one.
  auto wrong = h.Continue("rebase");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "Git operation changed; refresh before continuing or aborting");
  EXPECT_EQ(h.Abort("bisect").error().Message(), "unsupported Git operation");
  // Resolve and continue: the prepared message is taken, no editor opens.
  repo.Write("f.txt", "resolved\n").Add({"f.txt"});
  ASSERT_TRUE(h.Continue("merge")) << Msg(h.Continue("merge"));
  EXPECT_TRUE(h.EnsureIdle());
  EXPECT_EQ(h.LastMessage().substr(0, 19), "Merge branch 'side'");
}

TEST_F(OperationTest, CherryPickRevertRebaseBisect) {
  std::string side = diverge();
  Repo h = r();
  EXPECT_FALSE(h.CherryPick(side, false));
  EXPECT_EQ(h.InProgress(), "cherry-pick");
  ASSERT_TRUE(h.Abort("cherry-pick"));
  EXPECT_EQ(h.InProgress(), "");

  repo.Write("f.txt", "later\n").CommitAll("later");
  // HEAD~1 is the commit that wrote "main"; undoing it conflicts because "later" has since
  // replaced that line.
  EXPECT_FALSE(h.Revert("HEAD~1", false));
  EXPECT_EQ(h.InProgress(), "revert");
  ASSERT_TRUE(h.Abort("revert"));

  EXPECT_FALSE(h.Rebase("side"));
  EXPECT_EQ(h.InProgress(), "rebase");
  EXPECT_EQ(h.EnsureIdle().error().Message(),
            "rebase is in progress; finish or abort it before this operation");
  ASSERT_TRUE(h.Abort("rebase"));
  EXPECT_TRUE(h.EnsureIdle());

  repo.Git("bisect", "start");
  EXPECT_EQ(h.InProgress(), "");
  EXPECT_EQ(h.EnsureIdle().error().Message(),
            "bisect is in progress; finish or abort it before this operation");
  repo.Git("bisect", "reset");

  // HEAD~1 is "main" only if the aborts above brought the branch back to "later" with no commit
  // added or lost.
  ASSERT_TRUE(h.Reset("HEAD~1", "hard"));
  EXPECT_EQ(h.LastMessage(), "main");
}

TEST_F(OperationTest, RevisionsNeverBecomeOptions) {
  Repo h = r();
  // Two of the calls below would create this file if git took their revision as an option; its
  // absence at the end shows that neither did.
  std::string marker = repo.Root() + "/written";
  for (auto st : {h.Merge("--abort"), h.Rebase("--exec=touch " + marker), h.CherryPick("-n", false),
                  h.Revert("--quit", false), h.Reset("--hard", "soft"), h.Checkout("--orphan=x")}) {
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Message().starts_with("invalid revision")) << st.error().Message();
  }
  EXPECT_FALSE(h.Reset("HEAD", "-q"));
  EXPECT_FALSE(h.CommitInfo("--output=" + marker));
  EXPECT_FALSE(h.OperationTreePaths("--full-name"));
  // Count gives no error for a refused revision, just 0.
  EXPECT_EQ(h.Count("--all", "HEAD"), 0);
  EXPECT_FALSE(base::Exists(marker));
}

TEST_F(OperationTest, MergeMessageAndPathLists) {
  Repo h = r();
  EXPECT_EQ(h.MergeMessage(), "");
  ASSERT_TRUE(base::WriteFile(git("MERGE_MSG"), "# only\n# comments\n"));
  EXPECT_EQ(h.MergeMessage(), "");
  // The hint line goes, the blank line between title and body stays, and the final newline is
  // dropped.
  ASSERT_TRUE(base::WriteFile(git("MERGE_MSG"), "Title\n# hint\n\nBody\n"));
  EXPECT_EQ(h.MergeMessage(), "Title\n\nBody");
  repo.Write("d/x y.txt", "x\n").Add();
  // Paths come back unquoted despite the space, and the file that is only staged is missing from
  // HEAD's tree.
  EXPECT_EQ(*h.OperationIndexPaths(), (std::vector<std::string>{"d/x y.txt", "f.txt"}));
  EXPECT_EQ(*h.OperationTreePaths("HEAD"), std::vector<std::string>{"f.txt"});
}

// The changed paths are the paths a status lists: staged, changed, deleted, both sides of a staged
// rename, untracked files below new folders, an untracked repository as its folder, a conflict;
// an ignored file and an unchanged one are not listed.
TEST_F(OperationTest, ChangedPathsAreTheStatusPaths) {
  Repo h = r();
  EXPECT_EQ(*h.OperationChangedPaths(), std::vector<std::string>{});
  diverge();
  repo.Write(".gitignore", "*.ign\n").Write("d/a.txt", "a\n").Write("b.txt", "b\n").Write("gone.txt", "g\n");
  repo.Write("from.txt", "rename me\n").Write("same.txt", "same\n").CommitAll("more");
  EXPECT_FALSE(h.Merge("side"));
  // d/a.txt differs only in the work tree, while b.txt is both staged and changed again and must
  // still be listed once.
  repo.Write("d/a.txt", "a2\n")
      .Write("b.txt", "b2\n")
      .Add({"b.txt"})
      .Write("b.txt", "b3\n")
      .Remove("gone.txt");
  repo.Git("mv", "from.txt", "to.txt");
  repo.Write("u/v/w.txt", "w\n").Write("x.ign", "ignored\n").Write("new file.txt", "n\n");
  repo.Git("init", "-q", "nested");
  repo.Write("nested/n.txt", "n\n");
  auto status = h.Status();
  ASSERT_TRUE(status) << status.error().Message();
  std::set<std::string> listed;
  for (const auto& e : status->Entries) {
    listed.insert(e.Path);
    if (!e.Orig.empty()) listed.insert(e.Orig);
  }
  auto paths = h.OperationChangedPaths();
  ASSERT_TRUE(paths) << paths.error().Message();
  std::set<std::string> changed;
  for (const auto& p : *paths) changed.insert(h.Abs(p));
  EXPECT_EQ(changed, listed);
  // The sets above hide order and duplicates; comparing the vector checks both.
  EXPECT_EQ(*paths, (std::vector<std::string>{"b.txt", "d/a.txt", "f.txt", "from.txt", "gone.txt", "nested/",
                                              "new file.txt", "to.txt", "u/v/w.txt"}));
}

// A caller's own list of the changed files stands for git's; a caller without an answer leaves
// the listing to git.
TEST_F(OperationTest, ChangedPathsTakeTheCallersChangedFiles) {
  Repo h = r();
  repo.Write("kept.txt", "k\n").Write("edited.txt", "e\n").CommitAll("more");
  repo.Write("edited.txt", "e2\n").Write("new.txt", "n\n");
  auto asked = h.OperationChangedPaths([] { return std::optional<std::vector<std::string>>(); });
  ASSERT_TRUE(asked) << asked.error().Message();
  EXPECT_EQ(*asked, (std::vector<std::string>{"edited.txt", "new.txt"}));
  // kept.txt is unchanged yet listed, and edited.txt is left out: the caller's list is taken as it
  // is, while new.txt still comes from the untracked listing.
  auto given = h.OperationChangedPaths([] { return std::optional<std::vector<std::string>>({"kept.txt"}); });
  ASSERT_TRUE(given) << given.error().Message();
  EXPECT_EQ(*given, (std::vector<std::string>{"kept.txt", "new.txt"}));
}

// A listing left out is not asked for: the untracked files alone, or with the staged ones.
TEST_F(OperationTest, ChangedPathsLeaveOutTheListsNotAskedFor) {
  Repo h = r();
  repo.Write("staged.txt", "s\n").Write("edited.txt", "e\n").CommitAll("more");
  repo.Write("staged.txt", "s2\n").Add({"staged.txt"}).Write("edited.txt", "e2\n").Write("new.txt", "n\n");
  bool asked = false;
  auto lister = [&] {
    asked = true;
    return std::optional<std::vector<std::string>>({"edited.txt"});
  };
  auto untracked = h.OperationChangedPaths(lister, ChangedLists{.staged = false, .changed = false});
  ASSERT_TRUE(untracked) << untracked.error().Message();
  EXPECT_EQ(*untracked, std::vector<std::string>{"new.txt"});
  EXPECT_FALSE(asked);
  auto staged = h.OperationChangedPaths({}, ChangedLists{.staged = true, .changed = false});
  ASSERT_TRUE(staged) << staged.error().Message();
  EXPECT_EQ(*staged, (std::vector<std::string>{"new.txt", "staged.txt"}));
  // By default both lists are wanted, so the lister is called now.
  auto all = h.OperationChangedPaths(lister);
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(*all, (std::vector<std::string>{"edited.txt", "new.txt", "staged.txt"}));
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace oskel::git
