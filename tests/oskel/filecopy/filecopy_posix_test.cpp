// Cross-host copies: local folders and the real sshd, reached through two host entries.
#include "oskel/filecopy/filecopy.h"

#include <sys/stat.h>

#include <random>

#include "base/path.h"
#include "oskel/remote/location.h"
#include "transfer_support.h"

namespace oskel::filecopy {
namespace {

using namespace remote::testing;

// The program's temporary files go to a folder of its own, so the checks that a copy leaves no
// temporary file behind see only this program's, not those of tests running beside it.
class OwnTemporaryFolder : public ::testing::Environment {
 public:
  // The folder is made before TMPDIR changes, so it lands in the temporary location the program
  // was started with. A failed ASSERT returns at once, leaving dir_ empty and TMPDIR as it was.
  void SetUp() override {
    auto dir = base::MakeTempDir("", "fc-*");
    ASSERT_TRUE(dir) << dir.error().Message();
    dir_ = *dir;
    ::setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (!dir_.empty()) (void)base::RemoveAll(dir_);
  }

 private:
  // Empty until SetUp succeeds; TearDown tests for that so it never asks for an empty path to be
  // removed.
  std::string dir_;
};
// Initializing this constant registers the environment before main runs the tests. GoogleTest owns
// the object from then on and deletes it, so nothing here may.
const auto* const own_temporary_folder = ::testing::AddGlobalTestEnvironment(new OwnTemporaryFolder);

class FileCopy : public ::testing::Test {
 protected:
  // Tests compare whole path strings, so the root is resolved once here and every path is built
  // from it. A symbolic link in the temporary location then does not show up in them.
  void SetUp() override { root_ = RealPath(dir_.Path()); }
  std::string P(std::string_view rel) const { return root_ + "/" + std::string(rel); }
  // A failed ASSERT only leaves this helper: the test is marked as failed, but its body runs on.
  void Put(std::string_view rel, std::string_view data) { ASSERT_TRUE(base::WriteFile(P(rel), data)); }
  support::TempDir dir_;
  std::string root_;
};

// The cases share one tree and run in order. "application" begins with the same letters as "app"
// without lying inside it, so a bare string prefix check would refuse it wrongly. "alias" looks
// unrelated by name but leads to app/sub.
TEST_F(FileCopy, FolderIntoItselfRefused) {
  ASSERT_TRUE(base::MakeDirAll(P("app/sub")));
  ASSERT_TRUE(base::MakeDir(P("application")));
  ASSERT_TRUE(base::Symlink(P("app/sub"), P("alias")));
  struct Case {
    std::string into;
    std::string message;  // empty: allowed
  };
  std::vector<Case> cases = {
      {P("app"), "a folder cannot be pasted into itself"},
      {P("app/sub"), "a folder cannot be pasted into itself"},
      {P("app/sub/"), "a folder cannot be pasted into itself"},
      {P("alias"), "a folder cannot be pasted into itself through an alias"},
      {P("application"), ""},
      {root_, ""},
  };
  for (const auto& c : cases) {
    auto r = Into({P("app")}, c.into, nullptr);
    if (c.message.empty()) {
      EXPECT_FALSE(r.error) << c.into;
    } else {
      ASSERT_TRUE(r.error) << c.into;
      EXPECT_EQ(r.error->Message(), c.message);
      EXPECT_TRUE(r.paths.empty());
    }
  }
  EXPECT_TRUE(base::Exists(P("application/app/sub")));
  // Pasting app into its own parent finds the name taken, so the copy becomes "app copy" instead
  // of being refused.
  EXPECT_TRUE(base::Exists(P("app copy/sub")));
  // The cases for app/sub, with and without the slash, and for the alias would all have written
  // here; an empty folder shows they were refused before anything was created.
  EXPECT_EQ(Names(P("app/sub")), std::vector<std::string>{});
}

TEST_F(FileCopy, LinksAreCopiedAsLinks) {
  ASSERT_TRUE(base::MakeDir(P("t")));
  ASSERT_TRUE(base::MakeDir(P("d")));
  Put("t/f", "x");
  ASSERT_TRUE(base::Symlink("f", P("t/rel")));
  // The target does not exist, so a copy that followed the link instead of reading it would fail.
  ASSERT_TRUE(base::Symlink("../nowhere", P("t/dangling")));
  // An uncommon mode, set after the file is written so the umask cannot alter it. A copy made with
  // default permissions such as 0644 or 0755 would not match.
  ASSERT_TRUE(base::Chmod(P("t/f"), 0751));
  auto r = Into({P("t"), P("t/dangling")}, P("d"), nullptr);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.paths, (std::vector<std::string>{P("d/t"), P("d/dangling")}));
  EXPECT_EQ(base::ReadLink(P("d/t/rel")).value_or(""), "f");
  EXPECT_EQ(base::ReadLink(P("d/t/dangling")).value_or(""), "../nowhere");
  EXPECT_EQ(base::ReadLink(P("d/dangling")).value_or(""), "../nowhere");
  EXPECT_EQ(base::Lstat(P("d/t/f"))->mode & 0777, 0751u);
}

TEST_F(FileCopy, FailedLocalCopyRemovesWhatItCreated) {
  ASSERT_TRUE(base::MakeDirAll(P("t/a")));
  Put("t/a/one", "1");
  Put("t/b", "2");
  ASSERT_EQ(::mkfifo(P("t/c-fifo").c_str(), 0644), 0);  // copied after a/ and b: fails there
  Put("t/d", "3");
  ASSERT_TRUE(base::MakeDir(P("dst")));
  Put("ok.txt", "ok");
  // Sources are copied one after the other: ok.txt is finished before t fails, so it stays on disk
  // and in r.paths, while a/ and b, already copied for t, are removed.
  auto r = Into({P("ok.txt"), P("t")}, P("dst"), nullptr);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->Message(), "only files, folders and symbolic links can be copied");
  EXPECT_EQ(r.paths, std::vector<std::string>{P("dst/ok.txt")});
  EXPECT_EQ(Names(P("dst")), std::vector<std::string>{"ok.txt"});
  // An existing entry of the same name is never touched by the removal.
  ASSERT_TRUE(base::MakeDir(P("dst/t")));
  Put("dst/t/mine", "mine");
  // The name t is taken now, so this attempt works under a free name and fails at the pipe again.
  // Its removal must hit only that new folder, not dst/t.
  auto again = Into({P("t")}, P("dst"), nullptr);
  ASSERT_TRUE(again.error);
  EXPECT_EQ(Names(P("dst")), (std::vector<std::string>{"ok.txt", "t"}));
  EXPECT_EQ(base::ReadFile(P("dst/t/mine")).value_or(""), "mine");
}

// ---- with hosts ----

class CrossHost : public FileCopy {
 protected:
  // Both connections reach an sshd that sees this machine's files, so a test can prepare and check
  // "remote" files through plain local paths. The two must be different Conn objects, or copies
  // between them would not count as host to host.
  void SetUp() override {
    FileCopy::SetUp();
    dest_ = ConnectTo(support::SshServer::kAlias);
    ASSERT_NE(dest_, nullptr) << "the sshd fixture is not reachable";
    // The same server through another host entry: another Conn.
    other_host_ = support::SshServer::Shared().User() + "@" + std::string(support::SshServer::kAlias);
    other_ = ConnectTo(other_host_);
    ASSERT_NE(other_, nullptr);
    ASSERT_NE(other_, dest_);
  }
  // Polls for up to 20 seconds, since ssh processes may still be exiting when the test body ends.
  void TearDown() override {
    EXPECT_TRUE(WaitFor([] { return SshChildren().empty(); }, 20s));
  }
  std::string On(const remote::Conn* c, std::string_view rel) const {
    return remote::Path(c->Host(), P(rel));
  }
  // No temporary folder of a copy is left anywhere.
  void ExpectNoTemporaries(const std::string& folder) {
    for (const auto& name : Names(folder)) {
      EXPECT_FALSE(name.starts_with(".pelko-paste-") || name.starts_with(".oskel-paste.") ||
                   name.starts_with(".pelko-download-"))
          << folder << "/" << name;
    }
    for (const auto& name : Names(base::TempDir())) {
      EXPECT_FALSE(name.starts_with("pelko-paste-")) << name;
    }
  }
  remote::Conn* dest_ = nullptr;
  remote::Conn* other_ = nullptr;
  std::string other_host_;
};

TEST_F(CrossHost, MixedSourcesComeBackInOrder) {
  ASSERT_TRUE(base::MakeDir(P("dst")));
  ASSERT_TRUE(base::MakeDir(P("o1")));
  ASSERT_TRUE(base::MakeDir(P("o2")));
  Put("local.txt", "local");
  Put("onhost.txt", "on host");
  Put("o1/same.txt", "other 1");
  Put("o2/same.txt", "other 2");
  ASSERT_TRUE(base::MakeDir(P("tree")));
  ASSERT_TRUE(base::Symlink("../o1", P("tree/up")));
  // The sources from other_ are first, fourth and fifth, with a local one and one already on the
  // target host between them. Paths and free names must still follow the order given: the first
  // same.txt keeps its name, the later one becomes "same copy.txt".
  auto r = Into({On(other_, "o1/same.txt"), P("local.txt"), On(dest_, "onhost.txt"),
                 On(other_, "o2/same.txt"), On(other_, "tree")},
                On(dest_, "dst"), nullptr);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.paths, (std::vector<std::string>{On(dest_, "dst/same.txt"), On(dest_, "dst/local.txt"),
                                               On(dest_, "dst/onhost.txt"), On(dest_, "dst/same copy.txt"),
                                               On(dest_, "dst/tree")}));
  EXPECT_EQ(base::ReadFile(P("dst/same.txt")).value_or(""), "other 1");
  EXPECT_EQ(base::ReadFile(P("dst/same copy.txt")).value_or(""), "other 2");
  // The link text is kept as it is, although from dst/tree it now points to dst/o1, which does not
  // exist.
  EXPECT_EQ(base::ReadLink(P("dst/tree/up")).value_or(""), "../o1");
  ExpectNoTemporaries(P("dst"));

  // Into a local folder from a host.
  ASSERT_TRUE(base::MakeDir(P("local-dst")));
  // The same file given twice is not merged: the second gets a free name of its own.
  auto down = Into({On(dest_, "tree"), On(other_, "o1/same.txt"), On(other_, "o1/same.txt")}, P("local-dst"),
                   nullptr);
  ASSERT_FALSE(down.error) << down.error->Message();
  EXPECT_EQ(down.paths, (std::vector<std::string>{P("local-dst/tree"), P("local-dst/same.txt"),
                                                  P("local-dst/same copy.txt")}));
  ExpectNoTemporaries(P("local-dst"));
}

// One file's three names in a tree from a host arrive as three files, locally and on another
// host; a named pipe, which no transfer carries, is counted in the result, never a silent
// success. The same for a local tree uploaded to a host.
TEST_F(CrossHost, HardLinksArriveAndWhatIsLeftOutIsCounted) {
  ASSERT_TRUE(base::MakeDirAll(P("t/sub")));
  Put("t/b.txt", "shared");
  ASSERT_EQ(::link(P("t/b.txt").c_str(), P("t/a.txt").c_str()), 0);
  ASSERT_EQ(::link(P("t/b.txt").c_str(), P("t/sub/c.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo(P("t/pipe").c_str(), 0644), 0);
  ASSERT_TRUE(base::MakeDir(P("local-dst")));
  ASSERT_TRUE(base::MakeDir(P("host-dst")));
  struct Case {
    std::string what;
    std::string source;
    std::string into;
    std::string arrived;  // the local path of the copy
  };
  // The order matters: the second case creates host-dst/t, so the third finds that name taken and
  // arrives as "t copy".
  std::vector<Case> cases = {
      {"host to here", On(other_, "t"), P("local-dst"), P("local-dst/t")},
      {"host to another host", On(other_, "t"), On(dest_, "host-dst"), P("host-dst/t")},
      {"here to a host", P("t"), On(dest_, "host-dst"), P("host-dst/t copy")},
  };
  for (const auto& c : cases) {
    auto r = Into({c.source}, c.into, nullptr);
    ASSERT_FALSE(r.error) << c.what << ": " << r.error->Message();
    // Only the pipe counts as skipped; the extra hard links do not. A purely local copy treats a
    // pipe as an error instead, as FailedLocalCopyRemovesWhatItCreated shows.
    EXPECT_EQ(r.skipped, 1) << c.what;
    for (const char* name : {"a.txt", "b.txt", "sub/c.txt"}) {
      EXPECT_EQ(base::ReadFile(c.arrived + "/" + name).value_or("missing"), "shared")
          << c.what << ": " << name;
    }
    EXPECT_FALSE(base::Lstat(c.arrived + "/pipe")) << c.what;
  }
  ExpectNoTemporaries(P("local-dst"));
  ExpectNoTemporaries(P("host-dst"));
}

TEST_F(CrossHost, RefusalsAndFailuresLeaveNothing) {
  ASSERT_TRUE(base::MakeDirAll(P("app/sub")));
  auto self = Into({On(dest_, "app")}, On(dest_, "app/sub"), nullptr);
  ASSERT_TRUE(self.error);
  EXPECT_EQ(self.error->Message(), "a folder cannot be pasted into itself");
  ASSERT_TRUE(base::MakeDir(P("dst")));
  auto failed = Into({On(other_, "missing")}, P("dst"), nullptr);
  ASSERT_TRUE(failed.error);
  EXPECT_TRUE(base::Is(*failed.error, base::kNotExist)) << failed.error->Message();
  EXPECT_EQ(Names(P("dst")), std::vector<std::string>{});
  // The same missing source, now from host to host, where the failure must not leave an entry on
  // the target host either.
  auto failed_up = Into({On(other_, "missing")}, On(dest_, "dst"), nullptr);
  ASSERT_TRUE(failed_up.error);
  EXPECT_TRUE(failed_up.paths.empty());
  EXPECT_EQ(Names(P("dst")), std::vector<std::string>{});
  ExpectNoTemporaries(P("dst"));
}

TEST_F(CrossHost, CancelAtRandomPointsLeavesNothing) {
  ASSERT_TRUE(base::MakeDir(P("src")));
  // One file of 48 MiB and 200 tiny ones let a cancel fall inside a long transfer as well as
  // between files.
  ASSERT_TRUE(base::WriteFile(P("src/big"), std::string(48 << 20, 'q')));
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(base::WriteFile(P("src/f" + std::to_string(i)), "f"));
  // The fixed seed gives the same delays on each run, though where a cancel lands still depends on
  // the machine's speed.
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> delay_ms(0, 400);
  int canceled = 0;
  for (int round = 0; round < 8; ++round) {
    std::string into = "dst" + std::to_string(round);
    ASSERT_TRUE(base::MakeDir(P(into)));
    remote::Progress progress;
    int delay = delay_ms(rng);
    // The thread uses progress and delay by reference, so it must be joined before the round ends.
    // No ASSERT may stand between here and the join: returning early would destroy a running
    // thread and terminate the program.
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      progress.Cancel();
    });
    // Odd rounds: host to host through this machine; even rounds: host to a local folder.
    std::string dest = round % 2 ? On(dest_, into) : P(into);
    auto r = Into({On(other_, "src")}, dest, &progress);
    canceller.join();
    // Both outcomes are valid: a copy that finishes before the cancel must be complete, a canceled
    // one must leave nothing.
    if (r.error) {
      ++canceled;
      EXPECT_EQ(r.error->Message(), "canceled");
      EXPECT_TRUE(base::Is(*r.error, base::kCanceled));
      EXPECT_TRUE(r.paths.empty());
      // Waits rather than checking once, as the removal may still be going on when Into returns.
      EXPECT_TRUE(WaitFor([&] { return Names(P(into)).empty(); }, 30s)) << round;
    } else {
      EXPECT_EQ(Names(P(into)), std::vector<std::string>{"src"});
    }
    ExpectNoTemporaries(P(into));
    EXPECT_TRUE(WaitFor([] { return SshChildren().empty(); }, 20s));
  }
  // At least three of the eight rounds must really be canceled; otherwise the copies were too fast
  // for the test to show anything.
  EXPECT_GT(canceled, 2);
}

}  // namespace
}  // namespace oskel::filecopy
