/*
 * Checks the GitRepo test helper by building repositories with it and comparing what it returns
 * with what git itself or the files on disk report. Each test makes its own GitRepo and calls Init
 * before anything else; most then write a file and commit it, so that branches, remotes, merges,
 * submodules and worktrees have a commit to start from. Hashes returned by CommitAll serve as the
 * expected values for later rev-parse calls. Git's output ends in a newline, so it is trimmed
 * before it is compared with a hash or a name.
 */
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/strings.h"
#include "support/git_repo.h"

namespace support {
namespace {

std::string trim(const std::string& s) { return std::string(base::TrimSpace(s)); }

TEST(GitRepo, CommitsAreDeterministicAndBranchesWork) {
  // Round 0 stores its hash here, and round 1 must reproduce it in a fresh repository; in round 0
  // the comparison holds trivially.
  std::string first_hash;
  for (int round = 0; round < 2; ++round) {
    GitRepo repo;
    repo.Init();
    repo.Write("a.txt", "one\n");
    std::string c1 = repo.CommitAll("first");
    if (round == 0) first_hash = c1;
    EXPECT_EQ(c1, first_hash) << "fixed identity and dates give the same hash";
    EXPECT_EQ(repo.CurrentBranch(), "main");
    EXPECT_EQ(trim(repo.Git("log", "-1", "--format=%an <%ae> %at")),
              "Pelko Test <pelko-test@example.com> 1700000000");

    repo.Branch("feature").Checkout("feature");
    repo.Write("b.txt", "two\n");
    std::string c2 = repo.CommitAll("second");
    EXPECT_NE(c1, c2);
    EXPECT_EQ(trim(repo.Git("rev-parse", "HEAD")), c2) << "the hash of the commit just made";
    EXPECT_EQ(trim(repo.Git("rev-parse", "main")), c1);
    // The first commit was dated 1700000000, so the date moves on one second per commit here, and
    // it starts again with each new GitRepo, or round 1 would give another hash.
    EXPECT_EQ(trim(repo.Git("log", "-1", "--format=%ct")), "1700000001");
    repo.Checkout("main");
    EXPECT_FALSE(base::Exists(repo.Join("b.txt")));
    // On a detached HEAD the hash comes from HEAD itself.
    repo.Git("checkout", "-q", "--detach");
    // No file has changed since c1, yet a new commit must appear. It moves only HEAD, so main
    // still names c1 afterwards.
    std::string c3 = repo.Commit("detached");
    EXPECT_EQ(trim(repo.Git("rev-parse", "HEAD")), c3);
    EXPECT_NE(c3, c1);
    repo.Checkout("main");
    repo.Remove("a.txt");
    // Compared untrimmed, because the leading space carries meaning: the deletion is in the work
    // tree but not staged.
    EXPECT_EQ(repo.Git("status", "--porcelain"), " D a.txt\n");
  }
}

TEST(GitRepo, UserConfigurationDoesNotLeak) {
  GitRepo repo;
  repo.Init();
  EXPECT_EQ(repo.Run({"config", "--global", "--get", "user.name"}).out, "Pelko Test\n");
  // The repository's own settings, read by git as it reads those it wrote itself.
  EXPECT_EQ(repo.Git("config", "--local", "--get", "user.email"), "pelko-test@example.com\n");
  EXPECT_EQ(repo.Git("config", "--local", "--get", "commit.gpgsign"), "false\n");
  // Only the private global file and the repository's own are read.
  std::string origins = repo.Git("config", "--list", "--show-origin");
  for (const auto& line : base::Split(origins, "\n")) {
    // The output ends in a newline, so the split can leave an empty last piece that names no
    // origin.
    if (line.empty()) continue;
    EXPECT_TRUE(line.find(repo.Home()) != std::string::npos || line.find(".git/config") != std::string::npos)
        << line;
  }
}

TEST(GitRepo, FailingGitCommandFailsTheTest) {
  GitRepo repo;
  repo.Init();
  // Run reports the exit status without failing; Git would fail the test.
  auto r = repo.Run({"rev-parse", "--verify", "no-such-branch"});
  EXPECT_NE(r.exit_code, 0);
}

TEST(GitRepo, BareRemoteCloneAndPush) {
  GitRepo repo;
  repo.Init();
  repo.Write("a.txt", "one\n");
  std::string c1 = repo.CommitAll("first");
  std::string bare = repo.AddBareRemote();
  EXPECT_EQ(trim(repo.GitIn(bare, {"rev-parse", "main"})), c1);
  EXPECT_EQ(trim(repo.Git("rev-parse", "--abbrev-ref", "main@{upstream}")), "origin/main");

  // Cloned before the second commit, so the later pull has something to fetch and can
  // fast-forward.
  std::string clone = repo.Clone(bare, "clone");
  EXPECT_EQ(base::ReadFile(clone + "/a.txt").value_or(""), "one\n");
  repo.Write("a.txt", "two\n");
  std::string c2 = repo.CommitAll("second");
  // Names no remote or branch: it relies on the upstream checked above.
  repo.Git("push", "-q");
  repo.GitIn(clone, {"pull", "-q", "--ff-only"});
  EXPECT_EQ(trim(repo.GitIn(clone, {"rev-parse", "HEAD"})), c2);
}

TEST(GitRepo, MergeConflict) {
  GitRepo repo;
  repo.Init();
  repo.Write("a.txt", "one\n");
  repo.CommitAll("first");
  repo.MakeConflict("c.txt");
  EXPECT_TRUE(base::Exists(repo.Join(".git/MERGE_HEAD")));
  // The U filter lists unmerged paths only, so the conflict must be confined to this file.
  EXPECT_EQ(repo.Git("diff", "--name-only", "--diff-filter=U"), "c.txt\n");
  std::string text = base::ReadFile(repo.Join("c.txt")).value_or("");
  EXPECT_NE(text.find("<<<<<<<"), std::string::npos) << text;
  EXPECT_NE(text.find("theirs"), std::string::npos) << text;
}

TEST(GitRepo, Submodule) {
  GitRepo repo;
  repo.Init();
  repo.Write("a.txt", "one\n");
  repo.CommitAll("first");
  GitRepo& origin = repo.AddSubmodule("libs/sub");
  EXPECT_EQ(base::ReadFile(repo.Join("libs/sub/sub.txt")).value_or(""), "submodule file\n");
  std::string status = repo.Git("submodule", "status");
  // Git puts a state character before the hash, so the test searches for hash and path instead of
  // comparing the whole line.
  EXPECT_NE(status.find(trim(origin.Git("rev-parse", "HEAD")) + " libs/sub"), std::string::npos) << status;
  // Empty output means that the submodule and its .gitmodules entry are already committed.
  EXPECT_EQ(repo.Git("status", "--porcelain"), "");
}

TEST(GitRepo, LinkedWorktree) {
  GitRepo repo;
  repo.Init();
  repo.Write("a.txt", "one\n");
  std::string c1 = repo.CommitAll("first");
  std::string wt = repo.AddWorktree("wt", "side");
  EXPECT_EQ(base::ReadFile(wt + "/a.txt").value_or(""), "one\n");
  EXPECT_EQ(trim(repo.GitIn(wt, {"rev-parse", "--abbrev-ref", "HEAD"})), "side");
  EXPECT_EQ(trim(repo.GitIn(wt, {"rev-parse", "HEAD"})), c1);
  std::string list = repo.Git("worktree", "list", "--porcelain");
  EXPECT_NE(list.find("worktree " + wt), std::string::npos) << list;
}

}  // namespace
}  // namespace support
