// Git line marks against HEAD in temporary repositories made with the real git.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.h"
#include "oskel/gitmarks/gitmarks.h"
#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace oskel::gitmarks {
namespace {

using linediff::Kind;
using K = std::vector<Kind>;
constexpr Kind U = linediff::Unchanged, C = linediff::Changed, A = linediff::Added;

Snapshot snap(uint64_t version, std::string text) {
  return Snapshot{version, [text] { return text; }};
}

// Refreshes until a diff of `version` has been stored (or HEAD turned out to have nothing).
void refreshed(Marks& m, support::PostQueue& q, const std::string& path, const Snapshot& s) {
  ASSERT_TRUE(q.Until([&] {
    m.Refresh(path, s, q.post());
    return !m.Loading() && !m.Running() && !m.Waiting() && (m.Version() == s.version || m.Base().empty());
  }));
}

TEST(Marks, AgainstHead) {
  support::GitRepo repo;
  repo.Init();
  repo.Write("two.txt", "x\na\nb\ny\n");
  repo.Write("crlf.txt", "a\r\nb\r\n");
  repo.Write("nul.txt", std::string("a\0b\n", 4));
  repo.Write("bad.txt", "a\xff\n");
  repo.Write("del.txt", "1\n2\n3\n");
  repo.CommitAll("files");
  repo.Write("new.txt", "untracked\n");
  support::TempDir outside;
  std::string loose = outside.Write("loose.txt", "a\n");
  struct Case {
    std::string path, buffer;
    K want;
    size_t hunks;
  } cases[] = {
      {repo.Join("two.txt"), "x\nA\nB\nC\ny\n", {U, C, C, A, U, U}, 1},  // 2 -> 3 lines
      {repo.Join("crlf.txt"), "a\nb\n", {U, U, U}, 0},                   // CR LF at HEAD: no change
      {repo.Join("del.txt"), "1\n3\n", {U, U, U}, 1},                    // a deletion marks nothing
      {repo.Join("nul.txt"), "changed\n", {}, 0},                        // NUL at HEAD: no marks
      {repo.Join("bad.txt"), "changed\n", {}, 0},                        // invalid UTF-8: no marks
      {repo.Join("new.txt"), "changed\n", {}, 0},                        // untracked
      {loose, "changed\n", {}, 0},                                       // no repository
  };
  for (const auto& c : cases) {
    support::PostQueue q;
    Marks m;
    refreshed(m, q, c.path, snap(7, c.buffer));
    EXPECT_EQ(m.Lines(), c.want) << c.path;
    EXPECT_EQ(m.Hunks().size(), c.hunks) << c.path;
  }
  support::PostQueue q;
  Marks m;
  refreshed(m, q, repo.Join("two.txt"), snap(1, "x\na\nb\ny\n"));
  EXPECT_EQ(m.Root(), support::RealPath(repo.Dir()));
  EXPECT_EQ(m.Base(), (std::vector<std::string>{"x", "a", "b", "y", ""}));
  // An untitled document never starts a load.
  Marks untitled;
  untitled.Refresh("", snap(1, "a"), q.post());
  EXPECT_FALSE(untitled.Loading());
}

TEST(Marks, HeadMovedDropsARunningDiff) {
  support::GitRepo repo;
  repo.Init();
  repo.Write("f.txt", "a\n");
  repo.CommitAll("one");
  base::FakeClock clock;
  support::PostQueue q;
  Marks m(Marks::Options{&clock});
  const std::string path = repo.Join("f.txt");
  refreshed(m, q, path, snap(1, "a\n"));
  ASSERT_EQ(m.Version(), 1u);
  clock.Advance(std::chrono::milliseconds(150));
  // A diff starts; HEAD moves before its result is run: the result is thrown away.
  m.Refresh(path, snap(2, "b\n"), q.post());
  ASSERT_TRUE(m.Running());
  uint64_t rev = m.Revision();
  m.HeadMoved();
  EXPECT_EQ(m.Revision(), rev + 1);
  EXPECT_TRUE(m.Lines().empty());
  ASSERT_TRUE(q.Until([&] { return !m.Running(); }));
  EXPECT_TRUE(m.Lines().empty());
  EXPECT_EQ(m.Revision(), rev + 1);
  // The next refresh loads HEAD again, and the diff follows.
  m.Refresh(path, snap(2, "b\n"), q.post());
  EXPECT_TRUE(m.Loading());
  refreshed(m, q, path, snap(2, "b\n"));
  EXPECT_EQ(m.Lines(), (K{C, U}));
  // After Close nothing more happens.
  m.Close();
  m.Refresh(path, snap(3, "c\n"), q.post());
  EXPECT_FALSE(m.Loading());
  EXPECT_FALSE(m.Running());
}

TEST(Marks, DiffsAreDebouncedOnTheClock) {
  support::GitRepo repo;
  repo.Init();
  repo.Write("f.txt", "a\n");
  repo.CommitAll("one");
  base::FakeClock clock;
  support::PostQueue q;
  Marks m(Marks::Options{&clock});
  const std::string path = repo.Join("f.txt");
  refreshed(m, q, path, snap(1, "a\n"));
  // The load's deadline timer has ended: the only sleeper from here on is the debounce timer.
  ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 0; }));
  // 50 ms after the last diff started: the next waits for the rest of the 150 ms.
  clock.Advance(std::chrono::milliseconds(50));
  m.Refresh(path, snap(2, "b\n"), q.post());
  EXPECT_TRUE(m.Waiting());
  EXPECT_FALSE(m.Running());
  m.Refresh(path, snap(3, "c\n"), q.post());  // still waiting: nothing starts
  EXPECT_FALSE(m.Running());
  ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() == 1; }));
  clock.Advance(std::chrono::milliseconds(99));
  q.Drain();
  EXPECT_TRUE(m.Waiting());
  clock.Advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(q.Until([&] { return !m.Waiting(); }));
  // The post brings the next refresh, which diffs the last edit.
  refreshed(m, q, path, snap(3, "c\n"));
  EXPECT_EQ(m.Lines(), (K{C, U}));
  // Past the interval a diff starts at once.
  clock.Advance(std::chrono::milliseconds(150));
  m.Refresh(path, snap(4, "a\n"), q.post());
  EXPECT_TRUE(m.Running());
  refreshed(m, q, path, snap(4, "a\n"));
  EXPECT_EQ(m.Lines(), (K{U, U}));
}

TEST(Marks, TheDeadlineKillsAHangingGit) {
  // HEAD replaced by a FIFO that nobody writes: git blocks opening it. After the 10-second
  // deadline (on the fake clock) the load is cancelled, its git child killed, and the marks end
  // up loaded without HEAD lines.
  support::GitRepo repo;
  repo.Init();
  repo.Write("f.txt", "a\n");
  repo.CommitAll("one");
  std::string head = repo.Join(".git/HEAD");
  ASSERT_TRUE(base::Remove(head));
  ASSERT_EQ(::mkfifo(head.c_str(), 0600), 0);
  base::FakeClock clock;
  support::PostQueue q;
  Marks m(Marks::Options{&clock});
  m.Refresh(repo.Join("f.txt"), snap(1, "b\n"), q.post());
  ASSERT_TRUE(m.Loading());
  ASSERT_TRUE(support::WaitFor([&] { return clock.Sleepers() > 0; }));
  clock.Advance(std::chrono::milliseconds(9999));
  q.Drain();
  EXPECT_TRUE(m.Loading());
  clock.Advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(q.Until([&] { return !m.Loading(); }));
  m.Refresh(repo.Join("f.txt"), snap(1, "b\n"), q.post());
  EXPECT_FALSE(m.Loading());  // loaded: HEAD is not looked for again in this generation
  EXPECT_TRUE(m.Lines().empty());
  EXPECT_TRUE(m.Base().empty());
}

}  // namespace
}  // namespace oskel::gitmarks
