/*
 * Exercises the calls of Repo that write the index, commit or move HEAD, against real
 * repositories. Each test builds a starting state through the fixture's GitRepo, opens a Repo on
 * that directory and makes its changes through it. Results are then read back, often with git
 * itself or from the file system, so a wrong answer from Repo cannot confirm itself. Several tests
 * are one sequence in which each step relies on the index and HEAD left by the step before.
 */
#include "base/path.h"
#include "helpers.h"

namespace oskel::git {
namespace {

using testing::Msg;
using testing::OpenOrFail;
using testing::Trim;

class IndexWritesTest : public ::testing::Test {
 protected:
  // The mode and path of each index entry, "mode path" per line.
  std::string modeOf(const std::string& rel) {
    // Each output line starts with the mode and a space, as in "100755 <id> 0", so the text before
    // the first space is the mode of the first entry. With no entry the result is empty.
    std::string out = repo.Git("ls-files", "-s", "--", rel);
    return out.substr(0, out.find(' '));
  }
  support::GitRepo repo;
};

TEST_F(IndexWritesTest, StageUnstageDiscard) {
  // A file named "-rf" would be taken for options if its path reached git without a separator.
  repo.Init().Write("gone.txt", "g\n").Write("dir/a.txt", "a\n").Write("-rf", "dash\n");
  repo.CommitAll("first");
  Repo r = OpenOrFail(repo.Dir());
  repo.Remove("gone.txt").Write("dir/a.txt", "a2\n").Write("dir/new [x].txt", "n\n");
  repo.Write("-rf", "dash2\n");
  // One call covers a deletion, a directory holding a changed and an untracked file, and the dash
  // name.
  ASSERT_TRUE(r.Stage({repo.Join("gone.txt"), repo.Join("dir"), repo.Join("-rf")}));
  auto staged = r.StagedPaths();
  ASSERT_TRUE(staged) << Msg(staged);
  // The comparison includes order: "-" sorts before "d", and "d" before "g".
  EXPECT_EQ(*staged, (std::vector<std::string>{repo.Join("-rf"), repo.Join("dir/a.txt"),
                                               repo.Join("dir/new [x].txt"),
                                               repo.Join("gone.txt")}));
  ASSERT_TRUE(r.Unstage({repo.Join("dir/new [x].txt"), repo.Join("gone.txt")}));
  staged = r.StagedPaths();
  EXPECT_EQ(*staged, (std::vector<std::string>{repo.Join("-rf"), repo.Join("dir/a.txt")}));
  // Unstaging puts the committed "a\n" back in the index, so index and HEAD agree on what the
  // discard must restore.
  ASSERT_TRUE(r.Unstage({repo.Join("dir/a.txt")}));
  ASSERT_TRUE(r.Discard({repo.Join("dir/a.txt")}));
  EXPECT_EQ(*base::ReadFile(repo.Join("dir/a.txt")), "a\n");
  // A pattern-looking name is a literal path: "*.txt" matches nothing.
  EXPECT_FALSE(r.Stage({repo.Join("*.txt")}));
}

TEST_F(IndexWritesTest, UnstageWithoutCommits) {
  // Nothing is committed, so there is no HEAD tree to reset entries to; unstaging has to drop them
  // and leave the files.
  repo.Init().Write("a.txt", "a\n").Write("d/b.txt", "b\n").Add();
  Repo r = OpenOrFail(repo.Dir());
  ASSERT_TRUE(r.Unstage({repo.Join("a.txt"), repo.Join("d")}));
  EXPECT_EQ(repo.Git("ls-files"), "");
  EXPECT_TRUE(base::Exists(repo.Join("a.txt")));
  EXPECT_TRUE(base::Exists(repo.Join("d/b.txt")));
}

TEST_F(IndexWritesTest, DiscardRestoresTheIndexMode) {
  repo.Init().Write("run.sh", "#!/bin/sh\n").Write("plain.txt", "p\n");
  ASSERT_TRUE(base::Chmod(repo.Join("run.sh"), 0755));
  repo.CommitAll("first");
  // With the files gone, their modes cannot be taken from disk; the executable bit has to come
  // from git's record.
  repo.Remove("run.sh").Remove("plain.txt");
  Repo r = OpenOrFail(repo.Dir());
  ASSERT_TRUE(r.Discard({repo.Join("run.sh"), repo.Join("plain.txt")}));
  auto exe = base::Stat(repo.Join("run.sh"));
  auto plain = base::Stat(repo.Join("plain.txt"));
  ASSERT_TRUE(exe && plain);
  // The mask 0111 picks the three execute bits: 0755 gives 0111, 0644 gives 0.
  EXPECT_EQ(exe->mode & 0111, 0111u);
  EXPECT_EQ(plain->mode & 0111, 0u);
}

TEST_F(IndexWritesTest, StageTextKeepsModes) {
  repo.Init().Write("run.sh", "#!/bin/sh\n").Write("t.txt", "t\n");
  ASSERT_TRUE(base::Chmod(repo.Join("run.sh"), 0755));
  ASSERT_TRUE(base::Symlink("t.txt", repo.Join("link")));
  repo.CommitAll("first");
  Repo r = OpenOrFail(repo.Dir());
  ASSERT_TRUE(r.StageText(repo.Join("run.sh"), "#!/bin/sh\necho staged\n"));
  ASSERT_TRUE(r.StageText(repo.Join("fresh.txt"), "fresh\n"));
  // For a symlink the staged text is the target itself, hence no newline.
  ASSERT_TRUE(r.StageText(repo.Join("link"), "other-target"));
  EXPECT_EQ(modeOf("run.sh"), "100755");
  EXPECT_EQ(modeOf("fresh.txt"), "100644");
  EXPECT_EQ(modeOf("link"), "120000");
  EXPECT_EQ(repo.Git("show", ":run.sh"), "#!/bin/sh\necho staged\n");
  EXPECT_EQ(repo.Git("show", ":link"), "other-target");
  // The files themselves are untouched.
  EXPECT_EQ(*base::ReadFile(repo.Join("run.sh")), "#!/bin/sh\n");
  EXPECT_FALSE(base::Exists(repo.Join("fresh.txt")));
}

TEST_F(IndexWritesTest, StageSymlink) {
  repo.Init().Write("t.txt", "t\n").CommitAll("first");
  Repo r = OpenOrFail(repo.Dir());
  ASSERT_TRUE(r.StageSymlink(repo.Join("ln"), "t.txt"));
  EXPECT_EQ(modeOf("ln"), "120000");
  EXPECT_EQ(repo.Git("show", ":ln"), "t.txt");
  // The length 3 keeps the NUL byte inside the string; without it the target would be just "a".
  // The second pair has a valid target, so its path is what gets refused.
  for (auto [path, target] : {std::pair{repo.Join("x"), std::string("a\0b", 3)},
                              std::pair{repo.Root() + "/outside", std::string("t.txt")}}) {
    auto st = r.StageSymlink(path, target);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "invalid symlink entry");
  }
  EXPECT_EQ(repo.Git("ls-files", "-s", "--", "x"), "");
}

TEST_F(IndexWritesTest, CommitAmendAndMessages) {
  repo.Init().Write("a.txt", "a\n").Add();
  Repo r = OpenOrFail(repo.Dir());
  ASSERT_TRUE(r.Commit("first message\n\nwith body\n", false));
  EXPECT_EQ(*r.CommitMessage(), "first message\n\nwith body");
  repo.Write("b.txt", "b\n").Add();
  // Amending replaces the root commit and takes in the staged b.txt, so the count stays 1 while
  // the tree lists both files.
  ASSERT_TRUE(r.Commit("amended", true));
  EXPECT_EQ(Trim(repo.Git("rev-list", "--count", "HEAD")), "1");
  EXPECT_EQ(r.LastMessage(), "amended");
  EXPECT_EQ(Trim(repo.Git("ls-tree", "--name-only", "HEAD")), "a.txt\nb.txt");
  auto pm = r.ParentAndMessage();
  ASSERT_TRUE(pm) << Msg(pm);
  // A root commit has no parent, which is reported as an empty id and not as an error.
  EXPECT_EQ(pm->first, "");
  EXPECT_EQ(pm->second, "amended");
  EXPECT_EQ(r.ParentAndMessageAt("").error().Message(), "there is no commit");
}

TEST_F(IndexWritesTest, UndoCommitOfRootAndOfMerge) {
  repo.Init().Write("a.txt", "a\n");
  repo.CommitAll("root");
  Repo r = OpenOrFail(repo.Dir());
  ASSERT_TRUE(r.UndoCommit());
  auto hb = r.HeadAndBranch();
  ASSERT_TRUE(hb);
  // Undoing the root leaves the branch unborn: no commit id, but still the name "main", with a.txt
  // staged for the next commit.
  EXPECT_EQ(hb->first, "");
  EXPECT_EQ(hb->second, "main");
  EXPECT_EQ(*r.StagedPaths(), std::vector<std::string>{repo.Join("a.txt")});

  std::string base = repo.Commit("root again");
  repo.Checkout("side", true).Write("s.txt", "s\n").CommitAll("side");
  // A commit on each side rules out a fast-forward, so the merge creates a commit with two parents
  // and the undo must pick the first.
  repo.Checkout("main").Write("m.txt", "m\n");
  std::string first = repo.CommitAll("main");
  repo.Git("merge", "-q", "--no-edit", "side");
  ASSERT_TRUE(r.UndoCommit());
  EXPECT_EQ(r.Head(), first);
  (void)base;
}

TEST_F(IndexWritesTest, ShallowCloneRefusesToLoseTheBoundary) {
  repo.Init().Write("a.txt", "1\n").CommitAll("one");
  repo.Write("a.txt", "2\n").CommitAll("two");
  std::string shallow = repo.Root() + "/shallow";
  repo.GitIn(repo.Root(), {"clone", "-q", "--depth", "1", "file://" + repo.Dir(), shallow});
  repo.GitIn(shallow, {"config", "user.name", "Pelko Test"});
  repo.GitIn(shallow, {"config", "user.email", "pelko-test@example.com"});
  Repo r = OpenOrFail(shallow);
  auto pm = r.ParentAndMessage();
  // The commit still names a parent whose object was not fetched; this must fail and not look like
  // a root commit.
  ASSERT_FALSE(pm);
  EXPECT_EQ(pm.error().Message(), "the last commit's parent is absent from this shallow clone");
  auto undo = r.UndoCommit();
  ASSERT_FALSE(undo);
  EXPECT_EQ(undo.error().Message(),
            "the last commit's parent is not in this shallow clone, so it cannot be undone");
  // A commit made in the clone has its parent at hand.
  base::WriteFile(shallow + "/b.txt", "b\n");
  ASSERT_TRUE(r.Stage({shallow + "/b.txt"}));
  ASSERT_TRUE(r.Commit("in clone", false));
  ASSERT_TRUE(r.UndoCommit());
  EXPECT_EQ(r.LastMessage(), "two");
}

TEST_F(IndexWritesTest, MoveHeadIsCompareAndSet) {
  repo.Init().Write("a.txt", "1\n");
  std::string one = repo.CommitAll("one");
  std::string two = repo.Write("a.txt", "2\n").CommitAll("two");
  Repo r = OpenOrFail(repo.Dir());
  // The arguments are the expected HEAD, the target and the expected branch. HEAD is at two here,
  // so expecting one is refused.
  auto moved = r.MoveHead(one, one, "main");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().Message(), "HEAD or branch changed; refresh");
  EXPECT_EQ(r.MoveHead(two, one, "other").error().Message(), "HEAD or branch changed; refresh");
  ASSERT_TRUE(r.MoveHead(two, one, "main"));
  EXPECT_EQ(r.Head(), one);
  // HEAD and branch match at this point, so the option-like target is what causes the refusal.
  EXPECT_FALSE(r.MoveHead(one, "--stdin", "main"));

  repo.Git("checkout", "-q", "--detach", "HEAD");
  // An empty branch name stands for a detached HEAD; main must stay at one while HEAD moves.
  ASSERT_TRUE(r.MoveHead(one, two, ""));
  EXPECT_EQ(r.Head(), two);
  EXPECT_EQ(Trim(repo.Git("rev-parse", "main")), one);
  EXPECT_EQ(r.MoveHead(two, "", "").error().Message(), "cannot make a detached HEAD unborn");

  repo.Checkout("main");
  // An empty target makes the branch unborn, which needs a named branch to be on.
  ASSERT_TRUE(r.MoveHead(one, "", "main"));
  EXPECT_EQ(r.Head(), "");
}

TEST_F(IndexWritesTest, HasUnmerged) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  Repo r = OpenOrFail(repo.Dir());
  auto clean = r.HasUnmerged();
  ASSERT_TRUE(clean) << Msg(clean);
  EXPECT_FALSE(*clean);
  repo.MakeConflict();
  EXPECT_TRUE(*r.HasUnmerged());
}

}  // namespace
}  // namespace oskel::git
