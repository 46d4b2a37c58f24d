// Sessions of a project on an ssh host: a real sshd on 127.0.0.1 serving this machine's folders.
#include <climits>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "support/git_repo.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "workspace/git_runner.h"
#include "workspace/store.h"

namespace workspace {
namespace {

using namespace std::chrono_literals;

// The ssh alias leads back to this machine, so a test reaches the same folders two ways: through
// remote locations handed to the store, and straight through base file calls on the host paths.
class RemoteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(support::ConnectFixtureHost(), nullptr);
    conn = &oskel::remote::For(support::SshServer::kAlias);
    store = std::move(*Store::New(state.Join("state")));
    // The session worktrees go below the host's home; this store's folder there is removed after.
    cacheDir = base::posixpath::Join({conn->Info().home, ".cache/pelko-code",
                                      base::Sha256Hex(store->Root()).substr(0, 16)});
    repo.Init().Write("a.txt", "a\n").Write("d/b.txt", "b\n").CommitAll("first");
  }
  void TearDown() override {
    // TearDown also runs when the fatal check at the top of SetUp fails; cacheDir is still empty
    // then and there is nothing to remove.
    if (!cacheDir.empty()) {
      (void)base::RemoveAll(cacheDir);
      // Deleting the worktree folders leaves git's entries for them in the repository; prune drops
      // those whose folder is gone.
      repo.Run({"worktree", "prune"});
    }
  }
  std::string loc(const std::string& p) { return oskel::remote::Path(support::SshServer::kAlias, p); }

  oskel::remote::Conn* conn = nullptr;
  support::TempDir state{"pelko-rstore-*"};
  support::GitRepo repo;
  std::unique_ptr<Store> store;
  std::string cacheDir;
};

TEST_F(RemoteStoreTest, CreateReadAndOwnership) {
  // Create is given the subfolder d, yet Project must come out as the repository's top folder and
  // the worktree must hold the whole commit, a.txt included.
  auto s = store->Create(loc(support::RealPath(repo.Join("d"))), "remote task");
  ASSERT_TRUE(s) << s.error().Message();
  Session& ses = **s;
  EXPECT_EQ(ses.Project, loc(support::RealPath(repo.Dir())));
  EXPECT_EQ(ses.Dir, loc(cacheDir + "/worktrees/" + ses.ID));
  EXPECT_TRUE(base::Exists(cacheDir + "/worktrees/" + ses.ID + "/d/b.txt"));
  EXPECT_EQ(ses.Base.Files.size(), 2u);
  EXPECT_EQ(ses.Base.Files.at("d/b.txt"), (File{"b\n", 0644}));
  EXPECT_TRUE(store->owned(ses)) << store->owned(ses).error().Message();
  EXPECT_EQ(store->SessionFor(ses.Dir + "/d"), *s);

  // An untracked name that the remote path check refuses is shown as omitted; the rest stays.
  std::string host = cacheDir + "/worktrees/" + ses.ID;
  ASSERT_TRUE(base::WriteFile(host + "/a:b.txt", "odd\n"));
  ASSERT_TRUE(base::WriteFile(host + "/a.txt", "changed\n"));
  ASSERT_TRUE(base::WriteFile(host + "/ok.txt", "ok\n"));
  auto l = store->ReadLayers(ses);
  ASSERT_TRUE(l) << l.error().Message();
  const auto& session = l->layers.at("Session");
  // Entries come in byte order of their paths: a.txt precedes a:b.txt because '.' (0x2E) sorts
  // before ':' (0x3A).
  ASSERT_EQ(session.size(), 3u);
  EXPECT_EQ(session[0].Path, "a.txt");
  EXPECT_EQ(session[0].New, "changed\n");
  EXPECT_EQ(session[1].Path, "a:b.txt");
  EXPECT_EQ(session[1].Note, "unsafe remote path");
  EXPECT_EQ(session[2].New, "ok\n");
  EXPECT_NE(l->diff.find("\n+++ New file: a:b.txt\n[preview omitted: unsafe remote path]\n"), std::string::npos)
      << l->diff;
  // The new text ends in a newline, and the empty piece after it shows as the bare + line.
  EXPECT_NE(l->diff.find("\n+++ New file: ok.txt\n+ok\n+\n"), std::string::npos);
  EXPECT_EQ(l->layers.at("Unstaged").size(), 3u);

  // Capturing such a name on a host is refused.
  auto cap = Capture(ses.Dir);
  ASSERT_FALSE(cap);
  EXPECT_EQ(cap.error().Message(), "unsafe remote path");

  // The copy keeps the old Dir, so its ID and its folder no longer belong together.
  Session moved = ses;
  moved.ID = ID();
  EXPECT_EQ(store->owned(moved).error().Message(), "remote session is not managed by this store");
  // This comes last because it moves the worktree's HEAD off the detached commit, after which
  // owned refuses the genuine session too.
  repo.GitIn(host, {"checkout", "-q", "-b", "named"});
  EXPECT_EQ(store->owned(ses).error().Message(), "remote session switched to a named branch");
}

}  // namespace
}  // namespace workspace
