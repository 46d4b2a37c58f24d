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
    cacheDir = base::posixpath::Join(
        {conn->Info().home, ".cache/pelko-code", base::Sha256Hex(store->Root()).substr(0, 16)});
    repo.Init().Write("a.txt", "l1\nl2\nl3\n").Write("run.sh", "#!/bin/sh\n").Write("d/b.txt", "b\n");
    ASSERT_TRUE(base::Chmod(repo.Join("run.sh"), 0755));
    repo.CommitAll("base");
    auto s = store->Create(oskel::remote::Path(support::SshServer::kAlias, support::RealPath(repo.Dir())),
                           "remote");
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

TEST_F(RemoteRollbackTest, CaptureTakesTheSameSshProcessesHoweverManyFiles) {
  // Every name is checked, looked at and read by one process on the host: forty more files cost
  // no more ssh processes than two (each used to cost three).
  auto countFor = [&](int files) {
    for (int i = 0; i < files; ++i) {
      EXPECT_TRUE(base::WriteFile(host + "/many/f" + std::to_string(i) + ".txt", std::to_string(i) + "\n"));
    }
    support::SshCounter counter;
    Snapshot s = capture();
    EXPECT_EQ(s.Files.size(), static_cast<size_t>(3 + files));
    const std::string last = std::to_string(files - 1);
    EXPECT_EQ(s.Files["many/f" + last + ".txt"].Data, last + "\n");
    return counter.Count();
  };
  ASSERT_TRUE(base::MakeDirAll(host + "/many"));
  const int64_t few = countFor(2);
  const int64_t many = countFor(42);
  RecordProperty("sshProcessesForTwoMore", std::to_string(few));
  RecordProperty("sshProcessesForFortyTwoMore", std::to_string(many));
  EXPECT_EQ(few, many);
  EXPECT_LE(many, 6);
}

TEST_F(RemoteRollbackTest, HostileNamesAndBytesRoundTrip) {
  // Names a shell would split, read as options or as several lines, and bytes that look like the
  // answer's own records.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"sp ace.txt", "one two\n"},
      {"-dash.txt", "-n\n"},
      {"new\nline.txt", "E\n"},
      {"d/ lead and trail .txt", "F 3 1.0 81a4\nabc\nT 0 3 1.0 81a4\n"},
      {"pipe|bar*.txt", std::string("\0\n\xff", 3)},
      {"empty", ""},
  };
  for (const auto& [name, data] : files) ASSERT_TRUE(base::WriteFile(host + "/" + name, data));
  ASSERT_TRUE(base::Chmod(host + "/-dash.txt", 0700));
  Snapshot work = capture();
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(work.Files.count(name));
    EXPECT_EQ(work.Files[name].Data, data);
  }
  EXPECT_EQ(work.Files["-dash.txt"].Mode & 0777, 0700u);
  EXPECT_EQ(work.Files["run.sh"].Mode & 0777, 0755u);

  auto p = store->Preview(*session, false);
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_TRUE(store->Apply(*session, *p));
  for (const auto& [name, data] : files) EXPECT_FALSE(base::Exists(host + "/" + name)) << name;
  ASSERT_TRUE(restore());
  EXPECT_EQ(capture(), work);
  for (const auto& [name, data] : files)
    EXPECT_EQ(base::ReadFile(host + "/" + name).value_or("?"), data) << name;
  EXPECT_EQ(base::Lstat(host + "/-dash.txt")->mode & 0777, 0700u);
}

TEST_F(RemoteRollbackTest, CaptureRefusesLinksAndLargeFiles) {
  // A link is refused on the host, never followed; a file past the limit is named.
  ASSERT_TRUE(base::Symlink("/etc/passwd", host + "/ln"));
  auto linked = Capture(session->Dir);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().Message(), "remote symlink refused");
  ASSERT_TRUE(base::Remove(host + "/ln"));
  ASSERT_TRUE(base::WriteFile(host + "/big.bin", std::string((16 << 20) + 1, 'x')));
  auto big = Capture(session->Dir);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Message(), "checkpoint file exceeds 16 MB: big.bin");
  // Exactly the limit is read.
  ASSERT_TRUE(base::WriteFile(host + "/big.bin", std::string(16 << 20, 'y')));
  Snapshot s = capture();
  EXPECT_EQ(s.Files["big.bin"].Data.size(), size_t{16} << 20);
}

TEST_F(RemoteRollbackTest, RollbackRefusesAFolderWhereAFileGoes) {
  // The base's file is a folder now (gone from the index too, so that the capture sees only the
  // folder's file): refused on the host before any file is written.
  repo.GitIn(host, {"rm", "-q", "--cached", "d/b.txt"});
  ASSERT_TRUE(base::Remove(host + "/d/b.txt"));
  ASSERT_TRUE(base::MakeDirAll(host + "/d/b.txt"));
  ASSERT_TRUE(base::WriteFile(host + "/d/b.txt/inner", "x"));
  ASSERT_TRUE(base::WriteFile(host + "/a.txt", "changed\n"));
  Snapshot withFolder = capture();
  auto p = store->Preview(*session, false);
  ASSERT_TRUE(p) << p.error().Message();
  auto folder = store->Apply(*session, *p);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().Message().ends_with(": refusing to overwrite non-file d/b.txt"))
      << folder.error().Message();
  EXPECT_EQ(capture(), withFolder);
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
       [&] {
         EXPECT_EQ(repo.GitIn(host, {"show", ":a.txt"}), "l1\nL2\nl3\n");
       }},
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
  EXPECT_TRUE(busy.error().Message().starts_with("remote index busy or unavailable: "))
      << busy.error().Message();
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
      if (e.name.starts_with("index.pelko-") && !e.name.ends_with(".lock"))
        blocker = gitDir + "/" + e.name + ".lock";
    }
    ASSERT_TRUE(base::MakeDirAll(blocker + "/x"));  // rm -f cannot remove a folder
  });
  auto cleanup = store->ApplyHunk(*session, *p);
  store->SetStepHook({});
  ASSERT_FALSE(cleanup);
  EXPECT_TRUE(cleanup.error().Message().starts_with("SSH lock cleanup incomplete ("))
      << cleanup.error().Message();
  EXPECT_TRUE(cleanup.error().Message().ends_with(": <nil>")) << cleanup.error().Message();
  EXPECT_EQ(repo.GitIn(host, {"show", ":a.txt"}), "l1\nl2\nl3\n");  // published all the same
  ASSERT_TRUE(base::RemoveAll(blocker));
}

}  // namespace
}  // namespace workspace
