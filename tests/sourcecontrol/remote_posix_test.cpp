// The guarded operations on an ssh host: a real sshd on 127.0.0.1 serves this machine's own
// folders, so the fixture repository is reached as a remote location and every lock step runs as
// a shell script on the host.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <thread>

#include "helpers.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "support/temp_dir.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"

namespace sourcecontrol {
namespace {

using namespace std::chrono_literals;
using testing::Msg;
using testing::ReadOr;
namespace remote = oskel::remote;

class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(support::ConnectFixtureHost(), nullptr);
    conn = &remote::For(support::SshServer::kAlias);
    git.Init().Write("a.txt", "one\n").Write("d/e.txt", "e\n").CommitAll("first");
    dir = support::RealPath(git.Dir());
    auto r = oskel::git::Repo::Open(loc());
    ASSERT_TRUE(r) << Msg(r);
    repo = *r;
    manager.Dir = state.Path();
  }
  std::string loc(std::string_view rel = "") {
    return remote::Path(support::SshServer::kAlias,
                        rel.empty() ? dir : dir + "/" + std::string(rel));
  }
  std::string index() { return ReadOr(git.Join(".git/index")); }

  remote::Conn* conn = nullptr;
  support::GitRepo git;
  support::TempDir state{"pelko-state-*"};
  std::string dir;
  oskel::git::Repo repo;
  Manager manager;
};

TEST_F(RemoteTest, StageUndoAndCommit) {
  git.Write("a.txt", "changed\n").Write("d/new file.txt", "n\n");
  auto plan = manager.Preview(&repo, Request{loc(), {}, true, false});
  ASSERT_TRUE(plan) << Msg(plan);
  EXPECT_EQ(plan->Paths(), (std::vector<std::string>{loc("a.txt"), loc("d/new file.txt")}));
  std::string before = index();
  Recorded r = manager.Apply(&repo, *plan);
  ASSERT_TRUE(r.ok()) << Msg(r);
  EXPECT_EQ(git.Git("diff", "--cached", "--name-only"), "a.txt\nd/new file.txt\n");
  EXPECT_FALSE(base::Exists(git.Join(".git/index.lock")));
  EXPECT_TRUE(manager.HasUndo(&repo));

  Recorded undone = manager.Undo(&repo);
  ASSERT_TRUE(undone.ok()) << Msg(undone);
  EXPECT_EQ(index(), before);

  ASSERT_TRUE(manager.Apply(&repo, *manager.Preview(&repo, Request{loc(), {loc("a.txt")}})).ok());
  auto commit = manager.PreviewCommit(&repo, CommitRequest{loc("d"), "remote commit"});
  ASSERT_TRUE(commit) << Msg(commit);
  EXPECT_EQ(commit->Outside(), 1);
  CommitResult c = manager.CommitWithResult(&repo, *commit);
  ASSERT_TRUE(c.ok()) << Msg(c);
  EXPECT_EQ(git.Git("log", "-1", "--format=%s"), "remote commit\n");
  EXPECT_EQ(git.Git("diff", "--cached", "--name-only"), "");
  EXPECT_FALSE(base::Exists(git.Join(".git/index.lock")));
  for (const auto& n : testing::Names(git.Join(".git"))) {
    EXPECT_FALSE(n.starts_with("index.pelko-")) << n;
  }
}

TEST_F(RemoteTest, LockTable) {
  std::string idx = git.Join(".git/index");
  // Busy: the lock exists.
  ASSERT_TRUE(base::WriteFile(idx + ".lock", "git"));
  auto busy = lockIndex(repo, 0644);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().Message().starts_with("Git index busy or unavailable: ")) << Msg(busy);
  EXPECT_EQ(ReadOr(idx + ".lock"), "git");
  ASSERT_TRUE(base::Remove(idx + ".lock"));

  // A leftover temporary index refuses and leaves no lock.
  ASSERT_TRUE(base::WriteFile(idx + ".pelko-00000000000000aa", "stale"));
  auto leftover = lockIndexToken(repo, 0644, "00000000000000aa");
  EXPECT_FALSE(leftover);
  EXPECT_FALSE(base::Exists(idx + ".lock"));
  EXPECT_EQ(ReadOr(idx + ".pelko-00000000000000aa"), "stale");

  // A lock taken over between prepare and publish: not published over, not removed.
  std::string before = index();
  auto tx = lockIndexToken(repo, 0644, "00000000000000bb");
  ASSERT_TRUE(tx) << Msg(tx);
  EXPECT_EQ(ReadOr(idx + ".lock"), "00000000000000bb");
  EXPECT_EQ((*tx)->temp(), loc(".git/index.pelko-00000000000000bb"));
  ASSERT_TRUE((*tx)->prepare(Image{before, true, 0644}));
  EXPECT_EQ(ReadOr(idx + ".pelko-00000000000000bb"), before);
  ASSERT_TRUE(base::Remove(idx + ".lock"));
  ASSERT_TRUE(base::WriteFile(idx + ".lock", "theirs"));
  EXPECT_FALSE((*tx)->publish(Image{"new", true, 0644}));
  auto closed = (*tx)->close();
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().Message().starts_with(
      "owned SSH index lock pelko-test:" + dir + "/.git/index.lock and temporary index pelko-test:" +
      dir + "/.git/index.pelko-00000000000000bb need inspection: "))
      << closed.error().Message();
  EXPECT_EQ(ReadOr(idx + ".lock"), "theirs");
  EXPECT_EQ(index(), before);
  ASSERT_TRUE(base::Remove(idx + ".lock"));
  ASSERT_TRUE(base::Remove(idx + ".pelko-00000000000000bb"));

  // Publish: the index replaced with the mode, nothing of the lock left after close.
  auto ok = lockIndexToken(repo, 0640, "00000000000000cc");
  ASSERT_TRUE(ok);
  ASSERT_TRUE((*ok)->prepare(Image{before, true, 0644}));
  ASSERT_TRUE((*ok)->publish(Image{"published", true, 0640}));
  ASSERT_TRUE((*ok)->close());
  EXPECT_EQ(index(), "published");
  EXPECT_FALSE(base::Exists(idx + ".lock"));
  EXPECT_FALSE(base::Exists(idx + ".pelko-00000000000000cc"));
  EXPECT_FALSE(base::Exists(idx + ".pelko-00000000000000cc.publish"));

  // No index: prepare creates nothing, publish of a missing image removes the index.
  auto none = lockIndexToken(repo, 0, "00000000000000dd");
  ASSERT_TRUE(none);
  ASSERT_TRUE((*none)->prepare(Image{}));
  EXPECT_FALSE(base::Exists(idx + ".pelko-00000000000000dd"));
  ASSERT_TRUE((*none)->publish(Image{}));
  ASSERT_TRUE((*none)->close());
  EXPECT_FALSE(base::Exists(idx));
  EXPECT_FALSE(base::Exists(idx + ".lock"));
}

TEST_F(RemoteTest, DiscardsAndTheirUndoOnTheHost) {
  ASSERT_EQ(::chmod(git.Join("a.txt").c_str(), 0700), 0);
  git.Write("a.txt", "changed\n").Write("d/new.txt", "untracked\n");

  // The untracked regular file is deleted on the host without a Trash function; the tracked one
  // gets the index content with the entry's mode.
  auto plan = manager.PreviewDiscardBatch(&repo, loc(), {loc("a.txt"), loc("d/new.txt")});
  ASSERT_TRUE(plan) << Msg(plan);
  Recorded r = manager.DiscardBatch(&repo, *plan, nullptr);
  ASSERT_TRUE(r.ok()) << Msg(r);
  EXPECT_EQ(ReadOr(git.Join("a.txt")), "one\n");
  struct stat st {};
  ASSERT_EQ(::stat(git.Join("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(base::Exists(git.Join("d/new.txt")));
  EXPECT_FALSE(base::Exists(git.Join(".git/index.lock")));

  Recorded undone = manager.UndoDiscard(&repo, loc());
  ASSERT_TRUE(undone.ok()) << Msg(undone);
  EXPECT_EQ(ReadOr(git.Join("a.txt")), "changed\n");
  EXPECT_EQ(ReadOr(git.Join("d/new.txt")), "untracked\n");
  ASSERT_EQ(::stat(git.Join("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

}

}  // namespace
}  // namespace sourcecontrol
