// The driver on an ssh host: a real sshd on 127.0.0.1 serves this machine's own folders, so the
// fixture repository is reached as a remote location and git runs through the host's connection.
#include <climits>
#include <cstdlib>
#include <thread>

#include "base/path.h"
#include "helpers.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "support/temp_dir.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"

namespace oskel::git {
namespace {

using namespace std::chrono_literals;
using testing::Msg;

// Each test gets a fresh repository with one commit. Tests change its files through local paths,
// while the Repo under test is given the remote paths that loc() builds, so both views must name
// the same folder.
class RemoteRepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(support::ConnectFixtureHost(), nullptr);
    conn = &remote::For(support::SshServer::kAlias);
    repo.Init().Write("f.txt", "one\ntwo\n").Write("d/e.txt", "e\n").CommitAll("first");
    // Expected paths are compared as exact strings, so symbolic links in the temporary folder's
    // path are resolved first.
    dir = support::RealPath(repo.Dir());
  }
  // With no argument this is the top folder without a trailing slash; loc("d/e.txt") appends
  // "/d/e.txt" to dir before the alias is applied.
  std::string loc(std::string_view rel = "") {
    return remote::Path(support::SshServer::kAlias, rel.empty() ? dir : dir + "/" + std::string(rel));
  }
  remote::Conn* conn = nullptr;
  support::GitRepo repo;
  std::string dir;
};

TEST_F(RemoteRepoTest, OpenStatusLogAndBlame) {
  auto r = Repo::Open(loc("d"));
  ASSERT_TRUE(r) << Msg(r);
  EXPECT_EQ(r->Root, loc());
  EXPECT_EQ(r->Dir, loc(".git"));
  EXPECT_EQ(r->Common, loc(".git"));

  // The space in the second name shows that a path with one comes back whole and unquoted.
  repo.Write("f.txt", "one\nchanged\n").Write("new file.txt", "n\n");
  auto st = r->Status();
  ASSERT_TRUE(st) << Msg(st);
  EXPECT_EQ(st->Branch, "main");
  ASSERT_EQ(st->Entries.size(), 2u);
  EXPECT_EQ(st->Entries[0].Path, loc("f.txt"));
  EXPECT_EQ(st->Entries[1].Path, loc("new file.txt"));
  EXPECT_TRUE(st->Entries[1].Untracked());

  auto log = r->Log(10, false);
  ASSERT_TRUE(log) << Msg(log);
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ((*log)[0].Subject, "first");
  auto files = r->CommitFiles((*log)[0]);
  ASSERT_TRUE(files);
  EXPECT_EQ((*files)[0].Path, loc("d/e.txt"));

  // Standard input reaches git on the host: the unsaved buffer is blamed.
  auto blame = r->BlameLine(loc("f.txt"), 0, "one\nunsaved\n");
  ASSERT_TRUE(blame) << Msg(blame);
  EXPECT_EQ(blame->Commit, (*log)[0].Hash);
  auto edited = r->BlameLine(loc("f.txt"), 1, "one\nunsaved\n");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->Commit, "");
}

TEST_F(RemoteRepoTest, WritesOperationsAndObjects) {
  auto r = Repo::Open(loc());
  ASSERT_TRUE(r) << Msg(r);
  // The temporary index starts as a copy of the real one. Starting empty, it would also list f.txt
  // and d/e.txt as staged deletions.
  ASSERT_TRUE(
      base::WriteFile(dir + "/.git/index.pelko-0123456789abcdef", *base::ReadFile(dir + "/.git/index")));
  auto alt = r->InIndex(loc(".git/index.pelko-0123456789abcdef"));
  ASSERT_TRUE(alt) << Msg(alt);
  ASSERT_TRUE(alt->StageText(loc("staged.txt"), "only in the temporary index\n"));
  EXPECT_EQ(*alt->StagedPaths(), std::vector<std::string>{loc("staged.txt")});
  EXPECT_TRUE(r->StagedPaths()->empty());

  // Only the mode changes, which is enough for a second commit and makes HEAD~1 the first one.
  ASSERT_TRUE(base::Chmod(dir + "/f.txt", 0755));
  ASSERT_TRUE(r->Stage({loc("f.txt")}));
  ASSERT_TRUE(r->Commit("exec bit", false));
  auto checkedOut = r->CheckoutIndexFile(loc("f.txt"), 1024);
  ASSERT_TRUE(checkedOut) << Msg(checkedOut);
  EXPECT_EQ(checkedOut->second, 0755u);
  // The content is exactly 8 bytes, so a blob as long as the limit is still read whole.
  auto blob = r->ReadBlob("HEAD~1", loc("f.txt"), 8);
  EXPECT_FALSE(blob.Err);
  EXPECT_EQ(blob.Value.content, "one\ntwo\n");

  std::string linked = repo.AddWorktree("linked", "feature");
  auto wt = r->WorktreeForBranch("feature");
  ASSERT_TRUE(wt) << Msg(wt);
  EXPECT_EQ(*wt, remote::Path(support::SshServer::kAlias, support::RealPath(linked)));

  // The unfinished merge blocks EnsureIdle until Abort ends it.
  repo.MakeConflict();
  EXPECT_EQ(*r->CurrentOperation(), "merge");
  auto idle = r->EnsureIdle();
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error().Message(), "merge is in progress; finish or abort it before this operation");
  ASSERT_TRUE(r->Abort("merge"));
  EXPECT_TRUE(r->EnsureIdle());
}

TEST_F(RemoteRepoTest, ADisconnectedHostIsNotConnected) {
  auto r = Repo::Open(loc());
  ASSERT_TRUE(r) << Msg(r);
  // The handle is opened before the connection drops, so the failure comes from Status itself,
  // which must report the lost connection rather than reconnect.
  conn->Disconnect();
  auto st = r->Status();
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), remote::kNotConnected)) << st.error().Message();
}

}  // namespace
}  // namespace oskel::git
