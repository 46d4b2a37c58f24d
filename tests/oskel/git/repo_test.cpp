#include <cstdlib>
#include <optional>
#include <string>
#include <stop_token>

#include "base/path.h"
#include "base/strings.h"
#include "helpers.h"
#include "support/git_counter.h"
#include "support/scoped_var.h"

namespace oskel::git {
namespace {

using testing::Msg;
using testing::OpenOrFail;

class RepoTest : public ::testing::Test {
 protected:
  void SetUp() override { repo.Init().Write("a/b/c/file.txt", "x\n").CommitAll("first"); }
  support::GitRepo repo;
};

TEST_F(RepoTest, OpensFromTopAndFromDeepFolders) {
  Repo top = OpenOrFail(repo.Dir());
  EXPECT_EQ(top.Root, repo.Dir());
  EXPECT_EQ(top.Dir, repo.Join(".git"));
  EXPECT_EQ(top.Common, repo.Join(".git"));
  Repo deep = OpenOrFail(repo.Join("a/b/c"));
  EXPECT_EQ(deep.Root, repo.Dir());
  EXPECT_EQ(deep.Dir, repo.Join(".git"));
  EXPECT_EQ(deep.Common, repo.Join(".git"));
}

TEST_F(RepoTest, OpensLinkedAndDetachedWorktrees) {
  std::string linked = repo.AddWorktree("linked", "feature");
  Repo l = OpenOrFail(base::filepath::Join(linked, "a/b"));
  EXPECT_EQ(l.Root, linked);
  EXPECT_EQ(l.Dir, repo.Join(".git/worktrees/linked"));
  EXPECT_EQ(l.Common, repo.Join(".git"));

  // A session worktree: detached at HEAD, outside the work tree.
  std::string session = base::filepath::Join(repo.Root(), "state/worktrees/0123456789abcdef");
  repo.Git("worktree", "add", "-q", "--detach", session, "HEAD");
  Repo s = OpenOrFail(session);
  EXPECT_EQ(s.Root, session);
  EXPECT_EQ(s.Common, repo.Join(".git"));
  EXPECT_TRUE(s.Dir.starts_with(repo.Join(".git/worktrees/")));
  auto hb = s.HeadAndBranch();
  ASSERT_TRUE(hb) << Msg(hb);
  EXPECT_EQ(hb->second, "");
  EXPECT_EQ(hb->first, repo.Git("rev-parse", "HEAD").substr(0, 40));
}

// A reopening of `r` gives what the opening's child and HeadAndBranch give.
void expectAsOpened(const Repo& r, const base::Result<Repo::Reopened>& both) {
  ASSERT_TRUE(both) << Msg(both);
  Repo again = OpenOrFail(r.Root);
  EXPECT_EQ(both->Again.Root, again.Root);
  EXPECT_EQ(both->Again.Dir, again.Dir);
  EXPECT_EQ(both->Again.Common, again.Common);
  auto hb = r.HeadAndBranch();
  ASSERT_TRUE(hb) << Msg(hb);
  EXPECT_EQ(both->Head, hb->first);
  EXPECT_EQ(both->Branch, hb->second);
}

// The opening and HEAD read together give what OpenContext and HeadAndBranch give apart: on a
// branch, detached, in a linked worktree and before the first commit.
TEST_F(RepoTest, ReopenWithHeadAnswersAsTheOpeningAndHeadAndBranch) {
  auto same = [](const Repo& r) {
    SCOPED_TRACE(r.Root);
    auto both = r.ReopenWithHead();
    expectAsOpened(r, both);
  };
  Repo top = OpenOrFail(repo.Dir());
  same(top);
  EXPECT_EQ(top.ReopenWithHead()->Branch, "main");
  same(OpenOrFail(repo.AddWorktree("linked", "feature")));
  repo.Git("checkout", "-q", "--detach");
  same(top);
  EXPECT_EQ(top.ReopenWithHead()->Branch, "");

  support::GitRepo unborn;
  unborn.Init();
  Repo fresh = OpenOrFail(unborn.Dir());
  same(fresh);
  auto first = fresh.ReopenWithHead();
  ASSERT_TRUE(first) << Msg(first);
  EXPECT_EQ(first->Head, "");
  EXPECT_EQ(first->Branch, "main");
}

// Where the places are asked of git (here because configuration given in the environment keeps
// the files from vouching for them), the branch comes from the HEAD file where it names a plain
// branch, so the reading is one child; any other HEAD (a name git might spell otherwise, another
// kind of ref) is asked of git beside it, and both answers are git's own.
TEST_F(RepoTest, ReopenWithHeadReadsAPlainBranchFromTheHeadFile) {
  support::ScopedVar noFiles("GIT_CONFIG_COUNT", "0");
  Repo top = OpenOrFail(repo.Dir());
  // The handle's first child lists its reading rule once; it is kept for the readings counted.
  ASSERT_TRUE(top.Run(std::nullopt, {"rev-parse", "HEAD"}).Ok());
  auto reopened = [&](size_t children) {
    support::GitCounter counter;
    auto both = top.ReopenWithHead();
    EXPECT_EQ(counter.Calls().size(), children) << counter.Listing();
    auto symbolic = repo.Git("symbolic-ref", "-q", "HEAD");
    std::string branch(base::TrimPrefix(base::TrimSpace(symbolic), "refs/heads/"));
    if (both) {
      EXPECT_EQ(both->Branch, branch);
    }
    return both;
  };
  {
    SCOPED_TRACE("on main");
    auto both = reopened(1);
    ASSERT_TRUE(both) << Msg(both);
    EXPECT_EQ(both->Branch, "main");
  }
  {
    SCOPED_TRACE("a branch below a folder");
    repo.Git("checkout", "-q", "-b", "feature/x-1_2.3");
    auto both = reopened(1);
    ASSERT_TRUE(both) << Msg(both);
    EXPECT_EQ(both->Branch, "feature/x-1_2.3");
  }
  {
    SCOPED_TRACE("a name with other characters: git's answer");
    repo.Git("checkout", "-q", "-b", "x@y");
    auto both = reopened(2);
    ASSERT_TRUE(both) << Msg(both);
    EXPECT_EQ(both->Branch, "x@y");
  }
  {
    SCOPED_TRACE("detached");
    repo.Git("checkout", "-q", "--detach");
    support::GitCounter counter;
    auto both = top.ReopenWithHead();
    ASSERT_TRUE(both) << Msg(both);
    EXPECT_EQ(both->Branch, "");
    EXPECT_EQ(counter.Calls().size(), 1u) << counter.Listing();
  }
  {
    SCOPED_TRACE("unborn");
    repo.Git("checkout", "-q", "--orphan", "fresh");
    auto both = reopened(1);
    ASSERT_TRUE(both) << Msg(both);
    EXPECT_EQ(both->Head, "");
    EXPECT_EQ(both->Branch, "fresh");
  }
}

// The places of a plain repository and of a linked worktree come from their files with no child
// when HEAD's do too, and equal what the opening's child gives; a branch name git might spell
// otherwise asks git for all of it.
TEST_F(RepoTest, ReopenWithHeadReadsPlainPlacesWithNoChild) {
  Repo top = OpenOrFail(repo.Dir());
  Repo linked = OpenOrFail(repo.AddWorktree("linked", "feature"));
  ASSERT_TRUE(top.Run(std::nullopt, {"rev-parse", "HEAD"}).Ok());
  ASSERT_TRUE(linked.Run(std::nullopt, {"rev-parse", "HEAD"}).Ok());
  auto check = [](const Repo& r, size_t children, const std::string& branch) {
    SCOPED_TRACE(r.Root);
    base::Result<Repo::Reopened> both = base::Fail("not read");
    {
      support::GitCounter counter;
      both = r.ReopenWithHead();
      EXPECT_EQ(counter.Calls().size(), children) << counter.Listing();
    }
    expectAsOpened(r, both);
    if (both) {
      EXPECT_EQ(both->Branch, branch);
    }
  };
  check(top, 0, "main");
  check(linked, 0, "feature");
  repo.Git("checkout", "-q", "--detach");
  check(top, 0, "");
  repo.Git("checkout", "-q", "-b", "x@y");
  check(top, 2, "x@y");
}

// A work tree that core.worktree places, configuration that could move it (an include, an
// extension not known to the reader), a variable of the environment that could lead git
// elsewhere, and a top folder reached through a symbolic link: the places are asked of git, and
// its answer stands.
TEST_F(RepoTest, ReopenWithHeadAsksGitWhereTheFilesCannotVouch) {
  auto viaGit = [](const Repo& r) {
    SCOPED_TRACE(r.Root);
    base::Result<Repo::Reopened> both = base::Fail("not read");
    size_t openings = 0;
    {
      support::GitCounter counter;
      both = r.ReopenWithHead();
      for (const std::string& call : counter.Calls()) {
        if (call.find("--show-cdup") != std::string::npos) ++openings;
      }
    }
    EXPECT_EQ(openings, 1u);
    expectAsOpened(r, both);
    if (both) {
      EXPECT_EQ(both->Branch, "main");
    }
  };
  Repo top = OpenOrFail(repo.Dir());
  {
    SCOPED_TRACE("environment");
    support::ScopedVar env("GIT_DIR", repo.Join(".git").c_str());
    viaGit(top);
  }
  {
    SCOPED_TRACE("an include");
    repo.Git("config", "include.path", "/dev/null");
    viaGit(top);
    repo.Git("config", "--unset", "include.path");
  }
  {
    SCOPED_TRACE("worktree configuration");
    repo.Git("config", "extensions.worktreeConfig", "true");
    viaGit(top);
    repo.Git("config", "--unset", "extensions.worktreeConfig");
  }
  {
    SCOPED_TRACE("a symbolic link");
    std::string link = base::filepath::Join(repo.Root(), "link");
    ASSERT_TRUE(base::Symlink(repo.Dir(), link));
    viaGit(OpenOrFail(link));
  }
  {
    SCOPED_TRACE("core.worktree");
    // The git folder moved beside a work tree it names: the handle names the folder to git.
    std::string dir = base::filepath::Join(repo.Root(), "separate.git");
    ASSERT_TRUE(base::Rename(repo.Join(".git"), dir));
    repo.GitIn(repo.Root(), {"--git-dir=" + dir, "config", "core.worktree", repo.Dir()});
    ASSERT_TRUE(base::WriteFile(repo.Join(".git"), "gitdir: " + dir + "\n"));
    Repo moved = OpenOrFail(repo.Dir());
    viaGit(moved);
  }
}

TEST_F(RepoTest, OpenOutsideARepositoryCarriesGitsMessage) {
  support::TempDir plain;
  auto r = Repo::Open(plain.Path());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("not a git repository"), std::string::npos) << r.error().Message();
}

TEST_F(RepoTest, InheritedGitLocationVariablesAreIgnored) {
  support::GitRepo other;
  other.Init().Write("other.txt", "o\n").CommitAll("other");
  ::setenv("GIT_DIR", other.Join(".git").c_str(), 1);
  ::setenv("GIT_WORK_TREE", other.Dir().c_str(), 1);
  ::setenv("GIT_INDEX_FILE", other.Join(".git/index").c_str(), 1);
  Repo r = OpenOrFail(repo.Join("a"));
  auto st = r.Status();
  auto log = r.Log(10, false);
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_WORK_TREE");
  ::unsetenv("GIT_INDEX_FILE");
  EXPECT_EQ(r.Root, repo.Dir());
  ASSERT_TRUE(log) << Msg(log);
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ((*log)[0].Subject, "first");
  ASSERT_TRUE(st) << Msg(st);
  EXPECT_TRUE(st->Entries.empty());
}

TEST_F(RepoTest, ChildEnvironmentIsFixed) {
  Repo r = OpenOrFail(repo.Dir());
  ::setenv("GIT_TERMINAL_PROMPT", "1", 1);
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  ::unsetenv("GIT_SSH_COMMAND");
  // An alias that runs a shell prints the environment git's children get.
  Output o = r.Run(std::nullopt, {"-c", "alias.envdump=!env", "envdump"});
  ::unsetenv("GIT_TERMINAL_PROMPT");
  ::unsetenv("LC_ALL");
  ASSERT_TRUE(o.Ok()) << o.Err->Message();
  auto lines = base::Split(o.Value, "\n");
  auto has = [&](std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("GIT_TERMINAL_PROMPT=0"));
  EXPECT_TRUE(has("GIT_OPTIONAL_LOCKS=0"));
  EXPECT_TRUE(has("LC_ALL=C"));
  EXPECT_TRUE(has("GIT_EDITOR=true"));
  EXPECT_TRUE(has("GIT_LITERAL_PATHSPECS=1"));
  EXPECT_TRUE(has("GIT_SSH_COMMAND=ssh -oBatchMode=yes -oServerAliveInterval=15 -oServerAliveCountMax=4"));
  // Output read whole: git writes it in blocks, not a flush a record.
  EXPECT_TRUE(has("GIT_FLUSH=0"));
  Output written = r.RunWrite(std::nullopt, {"-c", "alias.envdump=!env", "envdump"});
  ASSERT_TRUE(written.Ok()) << written.Err->Message();
  auto writtenLines = base::Split(written.Value, "\n");
  EXPECT_NE(std::find(writtenLines.begin(), writtenLines.end(), "GIT_FLUSH=0"), writtenLines.end());
  // Extra entries of RunEnv reach the child beside the fixed ones.
  Output extra = r.RunEnv({"PELKO_EXTRA=1"}, std::nullopt, {"-c", "alias.envdump=!env", "envdump"});
  ASSERT_TRUE(extra.Ok()) << extra.Err->Message();
  auto extraLines = base::Split(extra.Value, "\n");
  EXPECT_NE(std::find(extraLines.begin(), extraLines.end(), "PELKO_EXTRA=1"), extraLines.end());
  EXPECT_NE(std::find(extraLines.begin(), extraLines.end(), "GIT_FLUSH=0"), extraLines.end());
}

TEST(ChildEnv, SshCommandRule) {
  struct Case {
    std::string folder;
    base::Env program;
    bool batch;
  } cases[] = {
      {"/work/repo", {"GIT_SSH_COMMAND=ssh -i key"}, false},
      {"/work/repo", {"GIT_SSH_COMMAND="}, true},
      {"/work/repo", {}, true},
      {"/ssh:host/srv/repo", {"GIT_SSH_COMMAND=ssh -i key"}, true},
  };
  for (const auto& c : cases) {
    auto env = ChildEnv(c.folder, {"GIT_INDEX_FILE=/x/.git/index.pelko-1"}, c.program);
    ASSERT_GE(env.size(), 6u);
    EXPECT_EQ(env[0], "GIT_TERMINAL_PROMPT=0");
    EXPECT_EQ(env[1], "GIT_OPTIONAL_LOCKS=0");
    EXPECT_EQ(env[2], "LC_ALL=C");
    EXPECT_EQ(env[3], "GIT_EDITOR=true");
    EXPECT_EQ(env[4], "GIT_LITERAL_PATHSPECS=1");
    EXPECT_EQ(env[5], "GIT_INDEX_FILE=/x/.git/index.pelko-1");
    bool batch =
        env.back() == "GIT_SSH_COMMAND=ssh -oBatchMode=yes -oServerAliveInterval=15 -oServerAliveCountMax=4";
    EXPECT_EQ(batch, c.batch) << c.folder << " " << (c.program.empty() ? "" : c.program[0]);
  }
}

TEST_F(RepoTest, ErrorsCarryStderrOrArgumentsAndCause) {
  Repo r = OpenOrFail(repo.Dir());
  Output quiet = r.Run(std::nullopt, {"rev-parse", "--verify", "-q", "nosuch"});
  ASSERT_FALSE(quiet.Ok());
  EXPECT_EQ(quiet.Err->Message(), "git rev-parse --verify -q nosuch: exit status 1");
  EXPECT_TRUE(IsExitStatus1(quiet.Err->ToError()));

  Output loud = r.Run(std::nullopt, {"rev-parse", "--verify", "nosuch"});
  ASSERT_FALSE(loud.Ok());
  EXPECT_EQ(loud.Err->Message(), "fatal: Needed a single revision");
  EXPECT_FALSE(IsExitStatus1(loud.Err->ToError()));
  EXPECT_EQ(loud.Err->Args, (std::vector<std::string>{"rev-parse", "--verify", "nosuch"}));
}

TEST_F(RepoTest, CanceledContextIsTheCause) {
  std::stop_source src;
  src.request_stop();
  Repo r = OpenOrFail(repo.Dir()).WithContext(src.get_token());
  auto st = r.Status();
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), base::kCanceled)) << st.error().Message();
  EXPECT_TRUE(base::Is(r.EnsureIdle().error(), base::kCanceled));
  // The handle it was copied from is not bound to that context.
  EXPECT_TRUE(OpenOrFail(repo.Dir()).Status());
}

TEST_F(RepoTest, InIndexAcceptsOnlyTemporaryIndexesInTheGitFolder) {
  Repo r = OpenOrFail(repo.Dir());
  std::string good = base::filepath::Join(r.Dir, "index.pelko-0123456789abcdef");
  auto ok = r.InIndex(good);
  ASSERT_TRUE(ok) << Msg(ok);
  EXPECT_EQ(ok->IndexFile(), good);
  EXPECT_EQ(r.IndexFile(), "");
  for (std::string bad : {base::filepath::Join(repo.Root(), "index.pelko-0123456789abcdef"),
                          base::filepath::Join(r.Dir, "index"), base::filepath::Join(r.Dir, "index.other")}) {
    auto b = r.InIndex(bad);
    ASSERT_FALSE(b) << bad;
    EXPECT_EQ(b.error().Message(),
              "alternate index must be a PELKO temporary file in this worktree's Git directory");
  }
}

TEST_F(RepoTest, CommandsOnAnAlternateIndexLeaveTheRealOne) {
  Repo r = OpenOrFail(repo.Dir());
  std::string tmp = base::filepath::Join(r.Dir, "index.pelko-00000000000000aa");
  ASSERT_TRUE(base::WriteFile(tmp, *base::ReadFile(base::filepath::Join(r.Dir, "index"))));
  Repo alt = *r.InIndex(tmp);
  repo.Write("new.txt", "n\n");
  ASSERT_TRUE(alt.Stage({repo.Join("new.txt")}));
  auto altStaged = alt.StagedPaths();
  auto realStaged = r.StagedPaths();
  ASSERT_TRUE(altStaged && realStaged);
  EXPECT_EQ(*altStaged, std::vector<std::string>{repo.Join("new.txt")});
  EXPECT_TRUE(realStaged->empty());
}

TEST(RepoPaths, RelAbsContains) {
  Repo r;
  r.Root = "/work/repo";
  EXPECT_EQ(r.Rel("/work/repo"), ".");
  EXPECT_EQ(r.Rel("/work/repo/a/b.txt"), "a/b.txt");
  EXPECT_EQ(r.Abs("a/b.txt"), "/work/repo/a/b.txt");
  EXPECT_EQ(r.Rels({"/work/repo/x", "/work/repo/y/z"}), (std::vector<std::string>{"x", "y/z"}));
  struct Case {
    std::string path;
    bool in;
  } cases[] = {
      {"/work/repo", true},           {"/work/repo/a", true},         {"/work/repo/..x", true},
      {"/work/repo2", false},         {"/work/repo/../other", false}, {"/work", false},
      {"/ssh:host/work/repo", false},
  };
  for (const auto& c : cases) EXPECT_EQ(r.Contains(c.path), c.in) << c.path;

  Repo remote;
  remote.Root = "/ssh:host/srv/repo";
  EXPECT_EQ(remote.Rel("/ssh:host/srv/repo/x/y"), "x/y");
  EXPECT_EQ(remote.Abs("x/y"), "/ssh:host/srv/repo/x/y");
  EXPECT_TRUE(remote.Contains("/ssh:host/srv/repo/x"));
  EXPECT_FALSE(remote.Contains("/ssh:other/srv/repo/x"));
  EXPECT_FALSE(remote.Contains("/srv/repo/x"));
}

}  // namespace
}  // namespace oskel::git
