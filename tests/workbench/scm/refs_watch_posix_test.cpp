// The refs folders' change watch: an unchanged metadata reading is answered by the watch, and
// every change made by git from outside (a branch, a packed-refs rewrite, a ref folder made,
// removed or replaced) still reaches the refs digest exactly as a reading without the cache
// gives it; where the watch cannot vouch the folders are stamped.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "workbench/scm/metadata.h"
#include "workbench/scm/refs_watch.h"

namespace pelko {
namespace {

namespace git = oskel::git;

// A repository whose refs folders are old (set back a minute, as an idle repository's are), so
// that their listings are trusted.
struct WatchedRepo {
  support::GitRepo g;
  std::optional<git::Repo> repo;
  RefsFolderCache cache;

  WatchedRepo() {
    g.Init();
    g.Write("a.txt", "a\n");
    g.CommitAll("first");
    g.Git("branch", "deep/er/one");
    g.Git("branch", "wide/a");
    auto opened = git::Repo::Open(g.Dir());
    EXPECT_TRUE(opened);
    if (opened) repo = *opened;
  }
  void ageRefsFolders() {
    for (const auto& e : std::filesystem::recursive_directory_iterator(g.Join(".git/refs"))) {
      if (!e.is_directory() || e.is_symlink()) continue;
      auto t = std::filesystem::last_write_time(e.path());
      std::filesystem::last_write_time(e.path(), t - std::chrono::minutes(1));
    }
    auto top = std::filesystem::last_write_time(g.Join(".git/refs"));
    std::filesystem::last_write_time(g.Join(".git/refs"), top - std::chrono::minutes(1));
  }
  GitMetadata read() {
    auto m = readGitMetadata({}, *repo, g.Dir(), &cache);
    EXPECT_TRUE(m) << m.error().Message();
    return m ? *m : GitMetadata{};
  }
  GitMetadata readFresh() {
    auto m = readGitMetadata({}, *repo, g.Dir());
    EXPECT_TRUE(m) << m.error().Message();
    return m ? *m : GitMetadata{};
  }
  // Ages the folders and reads until the readings are answered by the watch: one reading lists
  // the aged folders again, the next finds them as listed and watches them.
  void settle() {
    ageRefsFolders();
    read();
    read();
    const uint64_t before = cache.vouched();
    read();
    EXPECT_EQ(cache.vouched(), before + 1) << "the watch answers an unchanged reading";
    EXPECT_TRUE(cache.watching());
  }
  // After a change: the cached reading agrees with a fresh one, the watch did not answer it, and
  // the refs digest moved.
  void expectSeen(const GitMetadata& settled, const char* what) {
    const uint64_t before = cache.vouched();
    GitMetadata cached = read();
    GitMetadata fresh = readFresh();
    EXPECT_EQ(cache.vouched(), before) << what;
    EXPECT_EQ(cached, fresh) << what;
    EXPECT_NE(cached.refs, settled.refs) << what;
  }
  // One change made while the watch answers the readings.
  void step(const char* what, const std::function<void()>& change) {
    settle();
    GitMetadata settled = read();
    EXPECT_EQ(settled, readFresh()) << what;
    change();
    expectSeen(settled, what);
  }
};

TEST(RefsWatchReading, OutsideChangesReachTheDigest) {
  if (!RefsWatch::Watches(support::TempDir("pelko-refs-fs-*").Path())) {
    GTEST_SKIP() << "the temporary folder's file system is not watched";
  }
  WatchedRepo w;
  const std::string fresh = w.g.Join(".git/refs/heads/fresh");
  // A loose ref in a watched folder.
  w.step("a branch", [&] { w.g.Git("branch", "deep/er/two"); });
  // packed-refs rewritten, the loose refs and their folders removed.
  w.step("pack-refs", [&] { w.g.Git("pack-refs", "--all"); });
  w.step("a new ref folder", [&] { w.g.Git("branch", "fresh/x/y"); });
  // The new folders are watched too: a branch in the innermost one is seen.
  w.step("a branch in a new folder", [&] { w.g.Git("branch", "fresh/x/z"); });
  // A folder removed and made again at the same path is watched again.
  w.step("a folder made again", [&] {
    std::filesystem::remove_all(fresh);
    w.g.Git("branch", "fresh/x/again");
  });
  w.step("a branch in the folder made again", [&] { w.g.Git("branch", "fresh/x/later"); });
  w.step("ref folders removed", [&] { w.g.Git("branch", "-D", "fresh/x/again", "fresh/x/later"); });
  w.step("a folder's mode", [&] { ASSERT_TRUE(base::Chmod(w.g.Join(".git/refs/heads"), 0700)); });
  w.settle();
  EXPECT_EQ(w.read(), w.readFresh());
}

// More folders than the watch may take (as when the kernel's watch limit is reached): nothing is
// watched, the folders are stamped at every reading and a change is still seen.
TEST(RefsWatchReading, OverTheLimitTheFoldersAreStamped) {
  WatchedRepo w;
  w.cache.setWatchLimit(2);
  w.ageRefsFolders();
  GitMetadata settled;
  for (int i = 0; i < 3; ++i) settled = w.read();
  EXPECT_EQ(w.cache.vouched(), 0u);
  EXPECT_FALSE(w.cache.watching());
  EXPECT_EQ(w.cache.listed(), 0u);  // the stamps, not listings, found the folders unchanged
  w.g.Git("branch", "deep/er/two");
  w.expectSeen(settled, "a branch while stamping");
}

// The watch itself on real folders.
TEST(RefsWatch, ArmVouchesUntilAnEvent) {
  if (!RefsWatch::Watches(support::TempDir("pelko-refs-fs-*").Path())) {
    GTEST_SKIP() << "the temporary folder's file system is not watched";
  }
  support::TempDir tmp("pelko-refs-watch-*");
  const std::string a = tmp.Path() + "/a", b = tmp.Path() + "/a/b";
  ASSERT_TRUE(base::MakeDirAll(b));
  RefsWatch watch;
  EXPECT_FALSE(watch.quiet());  // never armed
  ASSERT_TRUE(watch.arm({a, b}, 10));
  EXPECT_TRUE(watch.quiet());
  EXPECT_EQ(watch.watched(), 2u);
  ASSERT_TRUE(base::WriteFile(b + "/ref", "x\n"));
  // The event arrives on the watcher's thread: wait for it, it must come.
  while (watch.quiet()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(watch.arm({a, b}, 10));
  EXPECT_TRUE(watch.quiet());
  watch.suspend();
  EXPECT_FALSE(watch.quiet());

  // Too many folders, or one that cannot be watched: nothing stays watched.
  EXPECT_FALSE(watch.arm({a, b}, 1));
  EXPECT_EQ(watch.watched(), 0u);
  EXPECT_FALSE(watch.quiet());
  EXPECT_FALSE(watch.arm({a, tmp.Path() + "/missing"}, 10));
  EXPECT_EQ(watch.watched(), 0u);
  EXPECT_FALSE(watch.quiet());
}

}  // namespace
}  // namespace pelko
