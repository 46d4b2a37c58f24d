// Reading a repository never runs a program its configuration names.
#include "base/path.h"
#include "helpers.h"

namespace oskel::git {
namespace {

using testing::Msg;
using testing::OpenOrFail;

class HostileRepoTest : public ::testing::Test {
 protected:
  // Both commits are made before the hooks path and the other settings are configured, so building
  // the history does not go through them. Only the reads done by the tests meet the armed
  // configuration.
  void SetUp() override {
    repo.Init().Write("f.txt", "one\ntwo\n").Write("g.txt", "g\n").CommitAll("first");
    repo.Write("f.txt", "one\nthree\n").CommitAll("second");
    marker = repo.Root() + "/executed";
    std::string evil = repo.Root() + "/evil.sh";
    // The script appends its own path and arguments to the marker file, so the file's existence
    // proves a run and its text tells which call caused it. Mode 0755 matters: without the execute
    // bit git could not start it.
    ASSERT_TRUE(base::WriteFile(evil, "#!/bin/sh\necho \"$0 $*\" >> '" + marker + "'\n", 0755));
    std::string hooks = repo.Root() + "/hooks";
    ASSERT_TRUE(base::MakeDirAll(hooks));
    for (auto hook : {"post-index-change", "reference-transaction", "post-checkout", "pre-commit",
                      "post-commit", "post-rewrite", "pre-auto-gc", "post-merge"}) {
      ASSERT_TRUE(base::WriteFile(base::filepath::Join(hooks, hook),
                                  "#!/bin/sh\necho hook >> '" + marker + "'\n", 0755));
    }
    // Binds the .txt files to the diff driver named evil. Without this attribute the diff.evil.*
    // settings below would not apply to f.txt.
    repo.Write(".gitattributes", "*.txt diff=evil\n");
    repo.Git("config", "core.fsmonitor", evil);
    repo.Git("config", "core.hooksPath", hooks);
    repo.Git("config", "diff.external", evil);
    repo.Git("config", "diff.evil.textconv", evil);
    repo.Git("config", "diff.evil.command", evil);
    repo.Git("config", "log.showSignature", "true");
    repo.Git("config", "gpg.program", evil);
    // A change in the work tree, so that status and diff must look at file contents.
    repo.Write("f.txt", "one\nfour\n");
  }
  bool executed() { return base::Exists(marker); }
  void clear() { base::RemoveAll(marker); }

  support::GitRepo repo;
  std::string marker;
};

TEST_F(HostileRepoTest, PlainGitWouldRunTheRepositorysPrograms) {
  // Proof that the configuration is armed: the same reads through git without our options.
  struct Case {
    std::vector<std::string> args;
  } cases[] = {{{"status"}}, {{"diff"}}, {{"blame", "--", "f.txt"}}, {{"log", "-p", "-1"}}};
  for (const auto& c : cases) {
    // Cleared for each command, so that a marker left by the previous one cannot make this one
    // pass.
    clear();
    repo.Run(c.args);
    EXPECT_TRUE(executed()) << c.args[0];
  }
}

TEST_F(HostileRepoTest, ReadsExecuteNothing) {
  clear();
  Repo r = OpenOrFail(repo.Dir());
  // Checked before the first read, so a program started by opening alone is told apart from one
  // started by the reads below.
  ASSERT_FALSE(executed());
  auto st = r.Status();
  ASSERT_TRUE(st) << Msg(st);
  EXPECT_FALSE(st->Entries.empty());
  EXPECT_TRUE(r.StatusWithin(repo.Dir()));
  auto log = r.Log(10, true);
  ASSERT_TRUE(log) << Msg(log);
  EXPECT_EQ(log->size(), 2u);
  auto info = r.CommitInfo("HEAD");
  ASSERT_TRUE(info) << Msg(info);
  EXPECT_TRUE(r.CommitFiles(*info));
  auto blame = r.BlameLine(repo.Join("f.txt"), 1, "one\nfour\n");
  ASSERT_TRUE(blame) << Msg(blame);
  EXPECT_EQ(blame->Commit, "");
  auto shown = r.Show("HEAD", repo.Join("f.txt"));
  EXPECT_EQ(shown.Value.content, "one\nthree\n");
  auto blob = r.ReadBlob("HEAD~1", repo.Join("f.txt"), 100);
  EXPECT_EQ(blob.Value.content, "one\ntwo\n");
  EXPECT_TRUE(r.StagedPaths());
  EXPECT_TRUE(r.HasUnmerged());
  EXPECT_TRUE(r.HeadAndBranch());
  EXPECT_TRUE(r.BranchList());
  EXPECT_TRUE(r.WorkingHash(repo.Join("f.txt")));
  EXPECT_TRUE(r.CheckoutIndexFile(repo.Join("f.txt"), 1024));
  EXPECT_TRUE(r.WorktreeForBranch("main"));
  EXPECT_TRUE(r.CommitMessage());
  EXPECT_EQ(r.Count("HEAD~1", "HEAD"), 1);
  EXPECT_EQ(r.Gitlink("HEAD", repo.Join("f.txt")), "");
  // The streamed text is evaluated only when the expectation fails, so the marker is read only
  // when it exists.
  EXPECT_FALSE(executed()) << *base::ReadFile(marker);
}

}  // namespace
}  // namespace oskel::git
