#include <gtest/gtest.h>

#include "base/process.h"
#include "oskel/hunks/hunks.h"
#include "support/git_repo.h"

namespace oskel::hunks {
namespace {

// A runner over the real git, bound to the repository and to one index file.
GitRunner RunnerFor(const support::GitRepo& repo, const std::string& index_file, int* calls = nullptr) {
  return [&repo, index_file, calls](std::optional<std::string> input,
                                    const std::vector<std::string>& args) -> base::Result<std::string> {
    if (calls) ++*calls;
    base::Command cmd;
    cmd.argv = {"git"};
    cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
    cmd.dir = repo.Dir();
    cmd.env = repo.Env();
    base::EnvSet(*cmd.env, "GIT_INDEX_FILE", index_file);
    cmd.stdin_data = std::move(input);
    auto r = base::Run(cmd);
    if (!r) return base::Fail(r.error());
    if (r->exit_code != 0) return base::Failf("git {}: exit status {}: {}", args.front(), r->exit_code, r->err);
    return r->out;
  };
}

TEST(StageText, KeepsTheEntryModeAndStagesNewPathsAsPlainFiles) {
  support::GitRepo repo;
  repo.Init().Write("run.sh", "echo old\n").Write("plain.txt", "a\n");
  repo.Git("add", "run.sh", "plain.txt");
  repo.Git("update-index", "--chmod=+x", "run.sh");
  repo.Commit("start");
  std::string index = repo.Dir() + "/.git/index";
  GitRunner git = RunnerFor(repo, index);

  ASSERT_TRUE(StageText(git, "run.sh", "echo new\n"));
  ASSERT_TRUE(StageText(git, "new dir/added.txt", "fresh\n"));
  std::string staged = repo.Git("ls-files", "-s");
  EXPECT_NE(staged.find("100755"), std::string::npos) << staged;
  EXPECT_EQ(repo.Git("show", ":run.sh"), "echo new\n");
  EXPECT_EQ(repo.Git("show", ":new dir/added.txt"), "fresh\n");
  EXPECT_NE(repo.Git("ls-files", "-s", "--", "new dir/added.txt").find("100644 "), std::string::npos);
  // Only the index changed: the working tree still has the old script and no new file.
  EXPECT_EQ(repo.Git("diff", "--name-only"), "new dir/added.txt\nrun.sh\n");
}

TEST(StageText, KeepsASymlinkEntry) {
  support::GitRepo repo;
  repo.Init().Write("target.txt", "t\n");
  repo.Git("add", "target.txt");
  // A symbolic link entry made without touching the file system (its blob is any text).
  std::string link_blob = repo.Git("hash-object", "-w", "target.txt");
  link_blob.pop_back();
  repo.Git("update-index", "--add", "--cacheinfo", "120000," + link_blob + ",link");
  GitRunner git = RunnerFor(repo, repo.Dir() + "/.git/index");
  ASSERT_TRUE(StageText(git, "link", "other.txt"));
  std::string entry = repo.Git("ls-files", "-s", "--", "link");
  EXPECT_EQ(entry.substr(0, 7), "120000 ") << entry;
  EXPECT_EQ(repo.Git("show", ":link"), "other.txt");
}

TEST(StageText, PathsAreLiteralNotPatterns) {
  // "notes[1].md" as a pattern matches "notes1.md", a symbolic link; the new file must not take
  // the link's mode. The runner's environment has no literal-pathspec setting of its own.
  support::GitRepo repo;
  repo.Init().Write("t.txt", "t\n");
  repo.Git("add", "t.txt");
  std::string link_blob = repo.Git("hash-object", "-w", "t.txt");
  link_blob.pop_back();
  repo.Git("update-index", "--add", "--cacheinfo", "120000," + link_blob + ",notes1.md");
  GitRunner git = RunnerFor(repo, repo.Dir() + "/.git/index");
  ASSERT_TRUE(StageText(git, "notes[1].md", "plain text\n"));
  EXPECT_EQ(repo.Git("ls-files", "-s", "--", ":(literal)notes[1].md").substr(0, 7), "100644 ");
  EXPECT_EQ(repo.Git("ls-files", "-s", "--", "notes1.md").substr(0, 7), "120000 ");
}

TEST(StageText, ReturnsTheRunnersErrorAndRunsNoFurther) {
  support::GitRepo repo;
  repo.Init();
  int calls = 0;
  // An index path inside a missing folder: git cannot write the entry.
  GitRunner git = RunnerFor(repo, repo.Dir() + "/missing/index", &calls);
  auto r = StageText(git, "f.txt", "x\n");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("update-index"), std::string::npos) << r.error().Message();
  EXPECT_EQ(calls, 3);

  calls = 0;
  GitRunner failing = [&calls](std::optional<std::string>, const std::vector<std::string>& args)
      -> base::Result<std::string> {
    ++calls;
    if (args.front() == "hash-object") return base::Fail("blob refused");
    return std::string();
  };
  auto blob = StageText(failing, "f.txt", "x\n");
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().Message(), "blob refused");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace oskel::hunks
