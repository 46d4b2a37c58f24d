/*
 * Runs real git in throwaway repositories and checks what the runner's functions return: output,
 * error text, and the environment and index git worked with. Each fixture test starts from a
 * repository with two committed files, so a listing that differs from those two names shows that
 * git looked at another folder, repository or index. The remote script is tested here too, under a
 * local shell, so its argument order and exit status are checked without a host. Tests that change
 * the process environment must put it back before their first fatal assertion.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "support/git_repo.h"
#include "workspace/git_runner.h"

namespace workspace {
namespace {

class GitRunnerTest : public ::testing::Test {
 protected:
  // The second name holds both a space and a non-ASCII letter, so quoting or splitting of paths
  // would show in every listing.
  void SetUp() override { repo.Init().Write("a.txt", "a\n").Write("d/ü b.txt", "u\n").CommitAll("first"); }
  support::GitRepo repo;
};

TEST_F(GitRunnerTest, RunsInTheFolderWithFixedOptions) {
  auto out = Git(repo.Join("d"), "ls-files");
  ASSERT_TRUE(out) << out.error().Message();
  // core.quotepath=false: non-ASCII names come out as they are.
  EXPECT_EQ(*out, "ü b.txt\n");
  auto color = Git(repo.Dir(), "config", "--get", "color.ui");
  ASSERT_TRUE(color);
  EXPECT_EQ(*color, "false\n");
}

TEST_F(GitRunnerTest, LocationVariablesOfAnyCaseAreDropped) {
  // This repository has no commits and an empty index: if one of the variables below reached git,
  // ls-files would not print the two names expected at the end.
  support::GitRepo other;
  other.Init();
  ::setenv("GIT_DIR", other.Join(".git").c_str(), 1);
  ::setenv("git_dir", other.Join(".git").c_str(), 1);
  ::setenv("Git_Index_File", "/nonexistent/index", 1);
  ::setenv("GIT_TERMINAL_PROMPT", "1", 1);
  // An alias that starts with "!" is run by a shell, so this prints the environment as git's own
  // child processes see it.
  auto env = Git(repo.Dir(), "-c", "alias.envdump=!env", "envdump");
  auto files = Git(repo.Dir(), "ls-files");
  ::unsetenv("GIT_DIR");
  ::unsetenv("git_dir");
  ::unsetenv("Git_Index_File");
  ::unsetenv("GIT_TERMINAL_PROMPT");
  ASSERT_TRUE(env) << env.error().Message();
  auto lines = base::Split(*env, "\n");
  for (const auto& l : lines) {
    // Folding the name to upper case catches each spelling, for example "git_dir=/x" becomes
    // GIT_DIR.
    std::string name = base::ToUpperASCII(l.substr(0, l.find('=')));
    EXPECT_NE(name, "GIT_DIR") << l;
    EXPECT_NE(name, "GIT_INDEX_FILE") << l;
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GIT_TERMINAL_PROMPT=0"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GIT_OPTIONAL_LOCKS=0"), lines.end());
  // One entry exactly: the inherited value 1 has to be replaced, since with two entries it would
  // be open which one a program reads.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("GIT_TERMINAL_PROMPT="); }),
            1);
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, "a.txt\nd/ü b.txt\n");
}

TEST_F(GitRunnerTest, TemporaryIndexAndInput) {
  std::string gitDir(base::TrimSpace(*Git(repo.Dir(), "rev-parse", "--absolute-git-dir")));
  std::string tmp = base::filepath::Join(gitDir, "index.pelko-0011223344556677");
  // Fills the temporary index from HEAD. Without this step it would hold only new.txt after the
  // update below.
  ASSERT_TRUE(gitInput(repo.Dir(), std::nullopt, tmp, {"read-tree", "HEAD"}));
  auto blob = gitInput(repo.Dir(), std::string("staged text\n"), tmp,
                       {"hash-object", "-w", "--stdin"});
  ASSERT_TRUE(blob) << blob.error().Message();
  std::string id(base::TrimSpace(*blob));
  ASSERT_TRUE(gitInput(repo.Dir(), std::nullopt, tmp,
                       {"update-index", "--add", "--cacheinfo", "100644," + id + ",new.txt"}));
  EXPECT_EQ(*gitInput(repo.Dir(), std::nullopt, tmp, {"ls-files"}), "a.txt\nd/ü b.txt\nnew.txt\n");
  // The object went into the shared object store, but the entry for new.txt only into the
  // temporary index, so the repository's own listing stays at two files.
  EXPECT_EQ(*Git(repo.Dir(), "ls-files"), "a.txt\nd/ü b.txt\n");
}

TEST_F(GitRunnerTest, FailuresNameOnlyTheCallersArguments) {
  auto r = Git(repo.Dir(), "rev-parse", "--verify", "nosuch");
  ASSERT_FALSE(r);
  // The whole text is compared, so an option the runner adds by itself, such as core.quotepath,
  // would fail the test. The final line end belongs to git's error output.
  EXPECT_EQ(r.error().Message(),
            "git rev-parse --verify nosuch: exit status 128: fatal: Needed a single revision\n");
}

TEST_F(GitRunnerTest, ExitStatusOneIsMarkedForCallers) {
  // git's "no" answer: the work tree differs from the index.
  repo.Write("a.txt", "changed\n");
  auto differs = Git(repo.Dir(), "diff", "--quiet");
  ASSERT_FALSE(differs);
  EXPECT_TRUE(base::Is(differs.error(), oskel::git::kExitStatus1)) << differs.error().Message();
  // With --quiet git prints nothing, so nothing follows the last colon.
  EXPECT_EQ(differs.error().Message(), "git diff --quiet: exit status 1: ");
  auto other = Git(repo.Dir(), "rev-parse", "--verify", "nosuch");
  ASSERT_FALSE(other);
  // This failure has exit status 128, which must not be taken for a "no" answer.
  EXPECT_FALSE(base::Is(other.error(), oskel::git::kExitStatus1));
}

TEST_F(GitRunnerTest, RootOfAFolder) {
  auto root = Root(repo.Join("d"));
  ASSERT_TRUE(root) << root.error().Message();
  EXPECT_EQ(*root, repo.Dir());
  support::TempDir plain;
  EXPECT_FALSE(Root(plain.Path()));
}

// Needs no fixture: the two locations differ in their host name, and the expected message is about
// that difference, not an error from git or ssh.
TEST(GitRunnerRemote, IndexOnAnotherHostIsRefused) {
  auto r = gitInput("/ssh:alpha/srv/repo", std::nullopt, "/ssh:beta/srv/repo/.git/index.pelko-1",
                    {"status"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "index belongs to another host");
}

// The script the remote branch sends, run here by a local shell: it enters the folder, drops the
// location variables and honours the index argument.
TEST_F(GitRunnerTest, RemoteScriptRunsUnderALocalShell) {
  support::GitRepo other;
  other.Init();
  base::Command cmd;
  // After the script, sh takes "pelko-git" as $0, the folder as $1 and the index file as $2; git's
  // own arguments follow.
  cmd.argv = {"sh", "-c", std::string(kRemoteGitScript), "pelko-git", repo.Join("d"), "", "ls-files"};
  cmd.env = base::Environ();
  // If the script kept this variable, git would list the other repository's empty index instead of
  // the file in d.
  base::EnvSet(*cmd.env, "GIT_DIR", other.Join(".git"));
  auto r = base::Run(cmd);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0) << r->err;
  EXPECT_EQ(r->out, "ü b.txt\n");

  // Nothing has created this index file, and git reads a missing index as one without entries.
  cmd.argv = {"sh", "-c", std::string(kRemoteGitScript), "pelko-git", repo.Dir(),
              repo.Join(".git/index.pelko-00000000000000ff"), "ls-files"};
  r = base::Run(cmd);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "");  // the new index file is empty
  cmd.argv = {"sh", "-c", std::string(kRemoteGitScript), "pelko-git", repo.Join("missing"), "", "status"};
  r = base::Run(cmd);
  ASSERT_TRUE(r);
  // Git ends with 128 on a fatal error, so 1 points to the script stopping when it cannot enter
  // the folder.
  EXPECT_EQ(r->exit_code, 1);
}

TEST_F(GitRunnerTest, ChmodOfALocalFile) {
  ASSERT_TRUE(fileChmod(repo.Join("a.txt"), 0755));
  EXPECT_EQ(base::Stat(repo.Join("a.txt"))->mode & 0777, 0755u);
}

TEST_F(GitRunnerTest, StatusOfAHostileRepositoryExecutesNothing) {
  std::string marker = repo.Root() + "/executed";
  std::string evil = repo.Root() + "/evil.sh";
  ASSERT_TRUE(base::WriteFile(evil, "#!/bin/sh\necho x >> '" + marker + "'\n", 0755));
  // core.fsmonitor can name a program that git status runs to ask which files changed; this one
  // would leave the marker.
  repo.Git("config", "core.fsmonitor", evil);
  repo.Write("a.txt", "changed\n");
  // The status has to succeed, or a missing marker could just mean that git stopped early.
  ASSERT_TRUE(Git(repo.Dir(), "status", "--porcelain"));
  EXPECT_FALSE(base::Exists(marker));
}

// One run of git gives what Root and a verification of HEAD give apart: from the top, from a
// subfolder, in a repository whose folder name holds a line end and spaces; nothing when HEAD has
// no commit yet or the folder is in no repository.
TEST_F(GitRunnerTest, RootAndHeadFromOneRun) {
  // The trailing space would be lost if the path were trimmed like other output, and the line end
  // would break a split into lines.
  std::string odd = repo.Join("nested/odd\nname ");
  ASSERT_TRUE(base::MakeDirAll(odd));
  // This repository lies inside the first one's work tree, so the search for a top must stop at
  // the inner folder.
  repo.GitIn(odd, {"init", "-q"});
  repo.GitIn(odd, {"-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m", "x"});
  for (const std::string& folder : {repo.Dir(), repo.Join("d"), odd}) {
    auto both = rootAndHead(folder);
    ASSERT_TRUE(both) << folder;
    auto top = Root(folder);
    ASSERT_TRUE(top) << top.error().Message();
    EXPECT_EQ(both->top, *top);
    // The suffix ^{commit} makes git resolve HEAD to a commit and fail if it cannot.
    auto head = Git(folder, "rev-parse", "--verify", "HEAD^{commit}");
    ASSERT_TRUE(head) << head.error().Message();
    EXPECT_EQ(both->commit, base::TrimSpace(*head));
  }
  support::GitRepo unborn;
  unborn.Init();
  EXPECT_FALSE(rootAndHead(unborn.Dir()));
  EXPECT_FALSE(rootAndHead(base::filepath::Dir(repo.Root())));
}

}  // namespace
}  // namespace workspace
