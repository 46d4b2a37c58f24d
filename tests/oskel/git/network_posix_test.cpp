// Fetch, pull and push against real bare repositories, reached over file:// and over ssh:// through
// the sshd fixture, and from a work tree that itself lives on the ssh host.
#include <cstdlib>

#include "base/path.h"
#include "base/strings.h"
#include "helpers.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "support/git_counter.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace oskel::git {
namespace {
using testing::Msg;
using testing::OpenOrFail;
using testing::Trim;

std::string SshUrl(const std::string& path) {
  return fmt::format("ssh://127.0.0.1:{}{}", support::SshServer::Shared().Port(), path);
}

// A work tree with a bare "origin" at `url` (file:// or ssh://) and a second clone that moves it.
struct Net {
  support::GitRepo git;
  std::string bare;
  std::string url;
  std::string other;

  explicit Net(bool ssh) {
    git.Init().Write("a.txt", "a\n").CommitAll("first");
    bare = support::RealPath(git.AddBareRemote("origin"));
    url = ssh ? SshUrl(bare) : "file://" + bare;
    git.Git("remote", "set-url", "origin", url);
    other = git.Clone("file://" + bare, "other");
  }
  // Commits in the second clone and pushes it to `branch` of the bare repository.
  std::string Upstream(const std::string& file, const std::string& branch = "main") {
    git.GitIn(other, {"fetch", "-q", "origin"});
    git.GitIn(other, {"checkout", "-q", "-B", branch, "origin/main"});
    (void)base::WriteFile(base::filepath::Join(other, file), file + "\n");
    git.GitIn(other, {"add", "--", file});
    git.GitIn(other, {"commit", "-q", "-m", file});
    git.GitIn(other, {"push", "-q", "origin", "HEAD:refs/heads/" + branch});
    return Trim(git.GitIn(other, {"rev-parse", "HEAD"}));
  }
  std::string BareRef(const std::string& ref) {
    auto r = git.Run({"rev-parse", "--verify", "-q", ref}, bare);
    return Trim(r.out);
  }
};

class NetworkTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      ASSERT_NE(support::ConnectFixtureHost(), nullptr);
    }
  }
};

TEST_P(NetworkTest, FetchAndPull) {
  Net n(GetParam());
  Repo r = OpenOrFail(n.git.Dir());
  // Fetch with prune.
  n.Upstream("gone.txt", "gone");
  ASSERT_TRUE(r.Fetch()) << Msg(r.Fetch());
  EXPECT_NE(Trim(n.git.Git("branch", "-r")).find("origin/gone"), std::string::npos);
  n.git.GitIn(n.other, {"push", "-q", "origin", ":refs/heads/gone"});
  ASSERT_TRUE(r.Fetch());
  EXPECT_EQ(Trim(n.git.Git("branch", "-r")).find("origin/gone"), std::string::npos);

  // A fast-forward pull.
  std::string ahead = n.Upstream("b.txt");
  auto pulled = r.Pull();
  ASSERT_TRUE(pulled) << Msg(pulled);
  EXPECT_EQ(Trim(n.git.Git("rev-parse", "HEAD")), ahead);
  EXPECT_TRUE(base::Exists(n.git.Join("b.txt")));

  // Diverged: refused at the fast-forward, nothing changed.
  n.Upstream("c.txt");
  n.git.Write("mine.txt", "m\n").CommitAll("mine");
  std::string head = Trim(n.git.Git("rev-parse", "HEAD"));
  auto diverged = r.Pull();
  EXPECT_FALSE(diverged);
  EXPECT_NE(Msg(diverged).find("fast-forward"), std::string::npos) << Msg(diverged);
  EXPECT_EQ(Trim(n.git.Git("rev-parse", "HEAD")), head);
  EXPECT_FALSE(base::Exists(n.git.Join("c.txt")));

  // Detached: refused before any network step (the remote is unreachable meanwhile).
  n.git.Git("remote", "set-url", "origin", "file:///nonexistent/repo.git");
  n.git.Git("checkout", "-q", "--detach");
  EXPECT_EQ(Msg(r.Pull()), "Pull requires a named branch");
}

TEST_P(NetworkTest, Push) {
  Net n(GetParam());
  Repo r = OpenOrFail(n.git.Dir());
  // With upstream: to the configured merge ref, also of another name.
  n.git.Checkout("feat", true).Write("f.txt", "f\n").CommitAll("feat");
  n.git.Git("config", "branch.feat.remote", "origin");
  n.git.Git("config", "branch.feat.merge", "refs/heads/remote-feat");
  ASSERT_TRUE(r.Push("feat", true)) << Msg(r.Push("feat", true));
  EXPECT_EQ(n.BareRef("refs/heads/remote-feat"), Trim(n.git.Git("rev-parse", "HEAD")));
  EXPECT_EQ(n.BareRef("refs/heads/feat"), "");
  n.git.Git("config", "branch.feat.merge", "refs/tags/x");
  EXPECT_EQ(Msg(r.Push("feat", true)), "upstream is not a branch");
  EXPECT_EQ(Msg(r.Push("main", true)), "branch changed before push");

  // Without upstream: "origin" chosen when listed second, and the upstream recorded.
  n.git.Checkout("main");
  n.git.Git("remote", "remove", "origin");
  std::string second = n.git.Root() + "/second.git";
  n.git.GitIn(n.git.Root(), {"init", "-q", "--bare", second});
  n.git.Git("remote", "add", "aa", "file://" + second);
  n.git.Git("remote", "add", "origin", n.url);
  ASSERT_EQ(n.git.Git("remote"), "aa\norigin\n");
  n.git.Checkout("solo", true).Write("s.txt", "s\n").CommitAll("solo");
  auto pushed = r.Push("solo", false);
  ASSERT_TRUE(pushed) << Msg(pushed);
  EXPECT_EQ(n.BareRef("refs/heads/solo"), Trim(n.git.Git("rev-parse", "HEAD")));
  EXPECT_EQ(Trim(n.git.Git("config", "branch.solo.remote")), "origin");
}

TEST_P(NetworkTest, PushCommit) {
  Net n(GetParam());
  Repo r = OpenOrFail(n.git.Dir());
  n.git.Checkout("pc", true).Write("p.txt", "p\n").CommitAll("p1");
  n.git.Write("p.txt", "p2\n").CommitAll("p2");
  std::string head = Trim(n.git.Git("rev-parse", "HEAD"));
  struct Case {
    std::string id;
    const char* want;
  } cases[] = {{head.substr(0, 12), "push requires a full commit object ID"},
               {head.substr(0, 39) + "g", "invalid commit object ID"},
               {Trim(n.git.Git("rev-parse", "HEAD~1")), "HEAD changed since commit; push refused"}};
  for (const auto& c : cases) EXPECT_EQ(Msg(r.PushCommit("pc", c.id)), c.want) << c.id;

  // A negative refspec is never the answer; the positive one maps the branch.
  n.git.Git("config", "--add", "remote.origin.fetch", "^refs/heads/secret");
  auto ok = r.PushCommit("pc", head);
  ASSERT_TRUE(ok) << Msg(ok);
  EXPECT_EQ(n.BareRef("refs/heads/pc"), head);
  EXPECT_EQ(Trim(n.git.Git("rev-parse", "--symbolic-full-name", "pc@{upstream}")), "refs/remotes/origin/pc");

  // A fetch configuration that maps no such ref: the push stays, the upstream setup fails.
  n.git.Git("config", "--unset-all", "remote.origin.fetch");
  n.git.Git("config", "remote.origin.fetch", "+refs/heads/main:refs/remotes/origin/main");
  n.git.Checkout("pc2", true).Write("q.txt", "q\n").CommitAll("q");
  std::string q = Trim(n.git.Git("rev-parse", "HEAD"));
  EXPECT_EQ(Msg(r.PushCommit("pc2", q)),
            "push completed, but upstream setup failed: no configured fetched branch can be used "
            "as upstream");
  EXPECT_EQ(n.BareRef("refs/heads/pc2"), q);
  // A branch that gained an upstream meanwhile is left alone.
  n.git.Git("config", "branch.pc2.remote", "origin");
  n.git.Git("config", "branch.pc2.merge", "refs/heads/pc2");
  EXPECT_TRUE(r.PushCommit("pc2", q));
}

// The push of a commit with its first reads made beforehand: the facts of the pushed branch push
// it and set its upstream; HEAD and branch as the caller read them are judged as PushCommit judges
// its own reading; the branch's reads refuse as there (a name git refuses, no remote).
TEST_P(NetworkTest, PushCommitWithFactsReadBeforehand) {
  Net n(GetParam());
  Repo r = OpenOrFail(n.git.Dir());
  n.git.Checkout("pf", true).Write("p.txt", "p\n").CommitAll("p1");
  std::string head = Trim(n.git.Git("rev-parse", "HEAD"));
  Repo::PushFacts facts = r.ReadPushFacts("pf");
  ASSERT_TRUE(facts.Name) << Msg(facts.Name);
  ASSERT_TRUE(facts.Remotes);
  EXPECT_EQ(*facts.Remotes, std::vector<std::string>{"origin"});

  Repo::PushFacts moved = facts;
  moved.Head = Trim(n.git.Git("rev-parse", "HEAD~1"));
  moved.Branch = "pf";
  EXPECT_EQ(Msg(r.PushCommit("pf", head, moved)), "HEAD changed since commit; push refused");
  Repo::PushFacts other = facts;
  other.Head = head;
  other.Branch = "main";
  EXPECT_EQ(Msg(r.PushCommit("pf", head, other)), "branch changed before push");
  EXPECT_EQ(n.BareRef("refs/heads/pf"), "");

  facts.Head = head;
  facts.Branch = "pf";
  auto ok = r.PushCommit("pf", head, facts);
  ASSERT_TRUE(ok) << Msg(ok);
  EXPECT_EQ(n.BareRef("refs/heads/pf"), head);
  EXPECT_EQ(Trim(n.git.Git("rev-parse", "--symbolic-full-name", "pf@{upstream}")), "refs/remotes/origin/pf");

  Repo::PushFacts bad = r.ReadPushFacts("a..b");
  EXPECT_FALSE(bad.Name);
  n.git.Git("remote", "remove", "origin");
  Repo::PushFacts none = r.ReadPushFacts("pf");
  none.Head = head;
  none.Branch = "pf";
  EXPECT_EQ(Msg(r.PushCommit("pf", head, none)), "the repository has no remote to push to");
}

// The branch's settings come from one reading of the configuration: a branch whose name is full
// of pattern characters reads its own remote and merge (never those of a name the pattern would
// also match), a first push sets its upstream from the remote's refspec, and once tracked the
// push goes to its merge ref without the remote list.
TEST(Network, PushFactsReadTheBranchsOwnSettings) {
  Net n(false);
  Repo r = OpenOrFail(n.git.Dir());
  const std::string name = "t.(1)+x";
  n.git.Checkout(name, true).Write("t.txt", "t\n").CommitAll("t1");
  // A decoy the unescaped pattern would match ("." for any character).
  n.git.Git("config", "branch.tX(1)+x.remote", "nowhere");
  n.git.Git("config", "branch.tX(1)+x.merge", "refs/heads/nowhere");
  Repo::PushFacts first = r.ReadPushFacts(name);
  ASSERT_TRUE(first.Name) << Msg(first.Name);
  EXPECT_FALSE(first.ConfigRemote.Ok());
  EXPECT_TRUE(IsExitStatus1(first.ConfigRemote.Err->Err));
  ASSERT_TRUE(first.Remotes);
  EXPECT_EQ(*first.Remotes, std::vector<std::string>{"origin"});
  const std::string head = Trim(n.git.Git("rev-parse", "HEAD"));
  first.Head = head;
  first.Branch = name;
  auto pushed = r.PushCommit(name, head, first);
  ASSERT_TRUE(pushed) << Msg(pushed);
  EXPECT_EQ(n.BareRef("refs/heads/" + name), head);
  EXPECT_EQ(Trim(n.git.Git("rev-parse", "--symbolic-full-name", name + "@{upstream}")),
            "refs/remotes/origin/" + name);

  n.git.Write("t.txt", "t2\n").CommitAll("t2");
  Repo::PushFacts tracked = r.ReadPushFacts(name);
  ASSERT_TRUE(tracked.ConfigRemote.Ok());
  EXPECT_EQ(Trim(tracked.ConfigRemote.Value), "origin");
  ASSERT_TRUE(tracked.ConfigMerge.Ok());
  EXPECT_EQ(Trim(tracked.ConfigMerge.Value), "refs/heads/" + name);
  ASSERT_TRUE(tracked.Remotes);
  EXPECT_EQ(*tracked.Remotes, std::vector<std::string>{"origin"});  // from the same one reading
  const std::string second = Trim(n.git.Git("rev-parse", "HEAD"));
  tracked.Head = second;
  tracked.Branch = name;
  auto again = r.PushCommit(name, second, tracked);
  ASSERT_TRUE(again) << Msg(again);
  EXPECT_EQ(n.BareRef("refs/heads/" + name), second);
}

// The remote list comes from the settings listing the branch's reading makes (one child, no
// "remote"), and it is what "git remote" lists: every remote named by a key of its own, once, in
// byte order, dotted names whole, none for "remote.pushDefault" or a name beginning with "/", and
// none for the legacy files of .git/remotes and .git/branches.
TEST(Network, PushFactsListTheRemotesAsGitDoes) {
  Net n(false);
  Repo r = OpenOrFail(n.git.Dir());
  auto gitRemotes = [&] { return base::Fields(n.git.Git("remote")); };
  // The handle's first reading lists its reading rule once; it is kept for the readings counted.
  (void)r.ReadPushFacts("main");
  auto facts = [&] {
    support::GitCounter counter;
    Repo::PushFacts f = r.ReadPushFacts("main");
    std::vector<std::string> calls = counter.Calls();
    EXPECT_EQ(calls.size(), 1u) << counter.Listing();  // the settings; "main" is checked in process
    for (const std::string& call : calls) EXPECT_FALSE(call.starts_with("remote")) << counter.Listing();
    return f;
  };
  {
    SCOPED_TRACE("origin alone");
    Repo::PushFacts f = facts();
    ASSERT_TRUE(f.Remotes) << Msg(f.Remotes);
    EXPECT_EQ(*f.Remotes, gitRemotes());
    EXPECT_EQ(*f.Remotes, std::vector<std::string>{"origin"});
  }
  n.git.Git("config", "remote.zed.fetch", "+refs/heads/*:refs/remotes/zed/*");
  n.git.Git("config", "remote.Abc.url", n.git.Dir());
  n.git.Git("config", "remote.a.b.url", n.git.Dir());
  n.git.Git("config", "remote.a.b.pushurl", n.git.Dir());
  n.git.Git("config", "remote./slash.url", n.git.Dir());
  n.git.Git("config", "remote.pushDefault", "zed");
  ASSERT_TRUE(base::MakeDirAll(n.git.Join(".git/remotes"), 0700));
  ASSERT_TRUE(base::WriteFile(n.git.Join(".git/remotes/legacy"), "URL: " + n.git.Dir() + "\n", 0600));
  ASSERT_TRUE(base::WriteFile(n.git.Join(".git/branches/old"), n.git.Dir() + "\n", 0600));
  {
    SCOPED_TRACE("several, dotted, odd and legacy");
    Repo::PushFacts f = facts();
    ASSERT_TRUE(f.Remotes) << Msg(f.Remotes);
    EXPECT_EQ(*f.Remotes, gitRemotes());
    EXPECT_EQ(*f.Remotes, (std::vector<std::string>{"Abc", "a.b", "origin", "zed"}));
  }
  for (const char* name : {"origin", "zed", "Abc", "a.b"}) n.git.Git("remote", "remove", name);
  {
    SCOPED_TRACE("none left");
    Repo::PushFacts f = facts();
    ASSERT_TRUE(f.Remotes) << Msg(f.Remotes);
    EXPECT_EQ(*f.Remotes, gitRemotes());
    EXPECT_TRUE(f.Remotes->empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, NetworkTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Ssh" : "File"; });

// The push of a commit succeeds, then a change a hook made while git pushed is found before the
// upstream is set: the commit stays on the remote and the upstream stays unset. A pre-push hook
// runs before the objects are sent; the reference-transaction hook runs once git records the
// pushed commit in the remote-tracking ref, after the remote took it.
TEST(Network, PushCommitRacesFoundAfterThePush) {
  Net n(false);
  Repo r = OpenOrFail(n.git.Dir());
  struct Case {
    std::string branch;
    std::string hook;
    std::string script;
    std::string want;
  } cases[] = {
      {"gains", "pre-push",
       "git config branch.gains.remote origin && git config branch.gains.merge refs/heads/x",
       "push completed, but upstream changed; inspect branch configuration"},
      {"moves", "pre-push", "git symbolic-ref HEAD refs/heads/main",
       "push completed, but branch changed before upstream setup"},
      {"breaks", "reference-transaction", "[ \"$1\" = committed ] && printf 'junk\\n' > .git/HEAD; exit 0",
       "push completed, but branch changed before upstream setup: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.branch);
    n.git.Checkout(c.branch, true).Write(c.branch + ".txt", "x\n").CommitAll(c.branch);
    std::string head = Trim(n.git.Git("rev-parse", "HEAD"));
    std::string hook = n.git.Join(".git/hooks/" + c.hook);
    n.git.Write(".git/hooks/" + c.hook, "#!/bin/sh\n" + c.script + "\n");
    ASSERT_TRUE(base::Chmod(hook, 0755));
    std::string got = Msg(r.PushCommit(c.branch, head));
    ASSERT_TRUE(base::Remove(hook));
    if (c.want.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.want) && got.size() > c.want.size()) << got;
      n.git.Write(".git/HEAD", "ref: refs/heads/" + c.branch + "\n");
    } else {
      EXPECT_EQ(got, c.want);
    }
    EXPECT_EQ(n.BareRef("refs/heads/" + c.branch), head);
    EXPECT_EQ(n.git.Run({"config", "--get", "branch." + c.branch + ".merge"}).out,
              c.branch == "gains" ? "refs/heads/x\n" : "");
    n.git.Checkout("main");
  }
}

TEST(Network, AnSshRemoteThatWantsAPasswordOrHasAnUnknownKeyFailsAtOnce) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  Net n(false);
  std::string url = fmt::format("ssh://nobody@127.0.0.1:{}{}", support::SshServer::Shared().Port(), n.bare);
  n.git.Git("remote", "set-url", "origin", url);
  Repo r = OpenOrFail(n.git.Dir());
  auto st = r.Fetch();
  ASSERT_FALSE(st);
  EXPECT_NE(Msg(st).find("Permission denied"), std::string::npos) << Msg(st);

  // A host key the client does not know: the user's own ssh command names the host otherwise.
  n.git.Git("remote", "set-url", "origin", SshUrl(n.bare));
  ASSERT_EQ(::setenv("GIT_SSH_COMMAND", "ssh -o HostKeyAlias=pelko-unknown-host", 1), 0);
  auto unknown = r.Fetch();
  ::unsetenv("GIT_SSH_COMMAND");
  ASSERT_FALSE(unknown);
  EXPECT_NE(Msg(unknown).find("Host key verification failed"), std::string::npos) << Msg(unknown);
}

TEST(Network, AWorkTreeOnTheSshHost) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  Net n(false);
  std::string dir = support::RealPath(n.git.Dir());
  auto r = Repo::Open(remote::Path(support::SshServer::kAlias, dir));
  ASSERT_TRUE(r) << Msg(r);
  std::string ahead = n.Upstream("b.txt");
  auto pulled = r->Pull();
  ASSERT_TRUE(pulled) << Msg(pulled);
  EXPECT_EQ(Trim(n.git.Git("rev-parse", "HEAD")), ahead);
  ASSERT_TRUE(r->Fetch());
  n.git.Checkout("hostside", true).Write("h.txt", "h\n").CommitAll("h");
  auto pushed = r->Push("hostside", false);
  ASSERT_TRUE(pushed) << Msg(pushed);
  EXPECT_EQ(n.BareRef("refs/heads/hostside"), Trim(n.git.Git("rev-parse", "HEAD")));
}

}  // namespace
}  // namespace oskel::git
