// Rollback, restore and hunk actions of a session on an ssh host: a real sshd on 127.0.0.1
// serving this machine's folders, so the host's files can be checked directly.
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

class RemoteRollbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(support::ConnectFixtureHost(), nullptr);
    oskel::remote::Conn* conn = &oskel::remote::For(support::SshServer::kAlias);
    store = std::move(*Store::New(state.Join("state")));
    cacheDir = base::posixpath::Join({conn->Info().home, ".cache/pelko-code",
                                      base::Sha256Hex(store->Root()).substr(0, 16)});
    repo.Init().Write("a.txt", "l1\nl2\nl3\n").Write("run.sh", "#!/bin/sh\n").Write("d/b.txt", "b\n");
    ASSERT_TRUE(base::Chmod(repo.Join("run.sh"), 0755));
    repo.CommitAll("base");
    auto s = store->Create(oskel::remote::Path(support::SshServer::kAlias, support::RealPath(repo.Dir())), "remote");
    ASSERT_TRUE(s) << s.error().Message();
    session = *s;
    host = cacheDir + "/worktrees/" + session->ID;
    gitDir = std::string(base::TrimSpace(repo.GitIn(host, {"rev-parse", "--absolute-git-dir"})));
  }
  void TearDown() override {
    if (!cacheDir.empty()) {
      (void)base::RemoveAll(cacheDir);
      repo.Run({"worktree", "prune"});
    }
  }
  Snapshot capture() {
    auto c = Capture(session->Dir);
    EXPECT_TRUE(c) << c.error().Message();
    return c ? *c : Snapshot{};
  }
  base::Status restore() {
    auto p = store->Preview(*session, true);
    if (!p) return base::Fail(p.error());
    return store->Apply(*session, *p);
  }
  HunkRequest req(std::string view, std::string action, std::string path, std::string old_text,
                  std::string new_text, oskel::linediff::Hunk h = {}, bool whole = false) {
    return HunkRequest{session->ID, view, path, action, old_text, new_text, h, whole};
  }
  void expectClean() {
    auto entries = base::ReadDir(gitDir);
    ASSERT_TRUE(entries);
    for (const auto& e : *entries) {
      EXPECT_FALSE(e.name.starts_with("index.pelko-") || e.name == "index.lock") << e.name;
    }
  }

  support::TempDir state{"pelko-rrollback-*"};
  support::GitRepo repo;
  std::unique_ptr<Store> store;
  std::shared_ptr<Session> session;
  std::string cacheDir, host, gitDir;
};

TEST_F(RemoteRollbackTest, RollbackAndRestoreOnTheHost) {
  // Each file costs a few ssh round trips; two changed paths show the removal of a new file, the
  // recreation of a deleted one and the modes.
  ASSERT_TRUE(base::Remove(host + "/d/b.txt"));
  ASSERT_TRUE(base::WriteFile(host + "/new.txt", std::string("bin\0\r\xff", 6)));
  ASSERT_TRUE(base::Chmod(host + "/new.txt", 0600));
  Snapshot work = capture();

  auto p = store->Preview(*session, false);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->Files, 2);
  ASSERT_TRUE(store->Apply(*session, *p));
  EXPECT_FALSE(base::Exists(host + "/new.txt"));
  EXPECT_EQ(base::Lstat(host + "/d/b.txt")->mode & 0777, 0644u);
  EXPECT_EQ(*base::ReadFile(host + "/d/b.txt"), "b\n");

  ASSERT_TRUE(restore());
  EXPECT_EQ(capture(), work);
  EXPECT_EQ(base::Lstat(host + "/new.txt")->mode & 0777, 0600u);
}

TEST_F(RemoteRollbackTest, HunkActionsOnTheHost) {
  ASSERT_TRUE(base::WriteFile(host + "/a.txt", "l1\nL2\nl3\n"));
  struct Case {
    const char* name;
    HunkRequest r;
    std::function<void()> check;
  };
  std::vector<Case> cases = {
      {"stage one hunk", req("Unstaged", "Stage", "a.txt", "l1\nl2\nl3\n", "l1\nL2\nl3\n", {1, 1, 1, 1}),
       [&] { EXPECT_EQ(repo.GitIn(host, {"show", ":a.txt"}), "l1\nL2\nl3\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Snapshot before = capture();
    auto p = store->PreviewHunk(*session, c.r);
    ASSERT_TRUE(p) << p.error().Message();
    auto applied = store->ApplyHunk(*session, *p);
    ASSERT_TRUE(applied) << applied.error().Message();
    c.check();
    expectClean();
    auto j = readCheckpoint(session->Backup);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->Before, before);
    EXPECT_NE(j->After.Index, before.Index);
  }

  // A lock held by another program is left alone.
  // The staged hunk is unstaged from here on.
  HunkRequest stage = req("Staged", "Unstage", "a.txt", "l1\nl2\nl3\n", "l1\nL2\nl3\n", {1, 1, 1, 1});
  auto p = store->PreviewHunk(*session, stage);
  ASSERT_TRUE(p);
  ASSERT_TRUE(base::WriteFile(gitDir + "/index.lock", "someone else"));
  auto busy = store->ApplyHunk(*session, *p);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().Message().starts_with("remote index busy or unavailable: ")) << busy.error().Message();
  EXPECT_EQ(*base::ReadFile(gitDir + "/index.lock"), "someone else");
  ASSERT_TRUE(base::Remove(gitDir + "/index.lock"));

  // A change between preview and apply.
  ASSERT_TRUE(base::WriteFile(host + "/new.txt", "agent\n"));
  auto late = store->ApplyHunk(*session, *p);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), "remote files, HEAD or index changed since preview");
  expectClean();

  // A cleanup that fails after a successful publish is still reported, "<nil>" last.
  p = store->PreviewHunk(*session, stage);
  ASSERT_TRUE(p);
  std::string blocker;
  store->SetStepHook([&](std::string_view step, std::string_view) {
    if (step != "publish") return;
    auto entries = base::ReadDir(gitDir);
    ASSERT_TRUE(entries);
    for (const auto& e : *entries) {
      if (e.name.starts_with("index.pelko-") && !e.name.ends_with(".lock")) blocker = gitDir + "/" + e.name + ".lock";
    }
    ASSERT_TRUE(base::MakeDirAll(blocker + "/x"));  // rm -f cannot remove a folder
  });
  auto cleanup = store->ApplyHunk(*session, *p);
  store->SetStepHook({});
  ASSERT_FALSE(cleanup);
  EXPECT_TRUE(cleanup.error().Message().starts_with("SSH lock cleanup incomplete (")) << cleanup.error().Message();
  EXPECT_TRUE(cleanup.error().Message().ends_with(": <nil>")) << cleanup.error().Message();
  EXPECT_EQ(repo.GitIn(host, {"show", ":a.txt"}), "l1\nl2\nl3\n");  // published all the same
  ASSERT_TRUE(base::RemoveAll(blocker));
}

}  // namespace
}  // namespace workspace
