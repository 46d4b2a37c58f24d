// Captures with a capture cache: files whose stamps have not moved are taken unread (sharing the
// bytes kept), and every write, replacement or change of bits since is seen, including a write in
// the same clock tick as the read; digests name snapshots exactly, with or without the cache.
#include <stdlib.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "support/git_repo.h"
#include "workspace/capture_cache.h"
#include "workspace/read_local.h"
#include "workspace/session_files.h"
#include "workspace/store.h"

namespace workspace {
namespace {

// Whether two captures hold the very same bytes of `name` (one read or one sum shared), not equal
// copies.
bool shared(const Snapshot& a, const Snapshot& b, const std::string& name) {
  return a.Files.at(name).Data.Shares(b.Files.at(name).Data);
}

TEST(CaptureCache, SettledFilesGoUnreadAndEveryChangeIsSeen) {
  support::GitRepo repo;
  repo.Init();
  for (int i = 0; i < 300; ++i)
    repo.Write(fmt::format("d{}/f{:03}.txt", i % 5, i), fmt::format("file {:03}\n", i));
  repo.CommitAll("files");
  repo.Write("untracked.txt", "new\n");
  // Files are kept only once their times lie well before the capture.
  std::this_thread::sleep_for(std::chrono::nanoseconds(CaptureCache::kSettledNs + 100'000'000));
  CaptureCache cache(repo.Dir());
  auto first = Capture(repo.Dir(), &cache);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(*first, *Capture(repo.Dir()));
  auto again = Capture(repo.Dir(), &cache);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, *first);
  for (const auto& [name, f] : first->Files) EXPECT_TRUE(shared(*first, *again, name)) << name;

  // Each change in turn, made after the files settled: the same size and bits, new bits, a new
  // file put in the name's place, a removal.
  struct Case {
    const char* name;
    std::string path;
    std::function<void()> change;
  };
  std::vector<Case> cases = {
      {"rewritten, same size", "d1/f001.txt", [&] { repo.Write("d1/f001.txt", "FILE 001\n"); }},
      {"new bits", "d2/f002.txt", [&] { ASSERT_TRUE(base::Chmod(repo.Join("d2/f002.txt"), 0755)); }},
      {"replaced by rename", "d3/f003.txt",
       [&] {
         repo.Write("other.tmp", "file 999\n");
         ASSERT_TRUE(base::Rename(repo.Join("other.tmp"), repo.Join("d3/f003.txt")));
       }},
      {"removed", "d4/f004.txt", [&] { ASSERT_TRUE(base::Remove(repo.Join("d4/f004.txt"))); }},
  };
  // When each file changed (the clock of file times): one changed within the settling time
  // before a capture is read again by it. A round may take longer than that on a loaded machine,
  // so a file changed in an earlier round may have settled since.
  std::map<std::string, int64_t> changedAt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Snapshot before = *Capture(repo.Dir(), &cache);
    // `before` began no later than this: a file changed after this less the settling time was
    // surely not settled when it was read, however long the capture waited for its clock reading
    // on a loaded machine.
    const int64_t beganBy = CaptureCache::WallNow();
    // Written no earlier than this (less a margin for a coarse file clock).
    changedAt[c.path] = CaptureCache::WallNow() - 100'000'000;
    c.change();
    auto after = Capture(repo.Dir(), &cache);
    ASSERT_TRUE(after) << after.error().Message();
    EXPECT_EQ(*after, *Capture(repo.Dir()));
    EXPECT_NE(*after, before);
    EXPECT_NE(digest(*after, &cache), digest(before, &cache));
    for (const auto& [name, f] : after->Files) {
      auto at = changedAt.find(name);
      if (at == changedAt.end()) {
        EXPECT_TRUE(shared(before, *after, name)) << name;
      } else if (name == c.path || at->second > beganBy - CaptureCache::kSettledNs) {
        EXPECT_FALSE(shared(before, *after, name)) << name;  // changed now, or not settled before
      }
      // A file whose settling may have ended before `before` began may go either way.
    }
  }

  // A kept file swapped for a link is refused as without the cache.
  ASSERT_TRUE(base::Remove(repo.Join("d0/f000.txt")));
  ASSERT_TRUE(base::Symlink("/etc/passwd", repo.Join("d0/f000.txt")));
  auto linked = Capture(repo.Dir(), &cache);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().Message(), Capture(repo.Dir()).error().Message());
}

TEST(CaptureCache, FreshFilesAreReadEveryTime) {
  // Files written just now are never kept: a write in the same clock tick as the read would leave
  // the same stamp. Rewrites of the same size right after each capture are all seen.
  support::GitRepo repo;
  repo.Init().Write("a.txt", "a0\n").Write("b.txt", "b0\n");
  repo.CommitAll("two");
  CaptureCache cache(repo.Dir());
  for (int round = 1; round <= 20; ++round) {
    auto s = Capture(repo.Dir(), &cache);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->Files.at("a.txt").Data, fmt::format("a{}\n", round - 1));
    repo.Write("a.txt", fmt::format("a{}\n", round));
  }
}

TEST(CaptureCache, DigestNamesSnapshotsExactly) {
  Snapshot base{"h", "i", {{"ab", File{"c", 0644}}, {"x", File{"", 0644}}}};
  auto changed = [&](const std::function<void(Snapshot&)>& f) {
    Snapshot s = base;
    f(s);
    return s;
  };
  // Each differs from the base in one way that a plain concatenation of the fields would miss or
  // that touches one field only.
  std::vector<Snapshot> others = {
      changed([](Snapshot& s) {
        s.Head = "hi";
        s.Index = "";
      }),
      changed([](Snapshot& s) {
        s.Files.erase("ab");
        s.Files["a"] = File{"bc", 0644};
      }),
      changed([](Snapshot& s) { s.Files["ab"].Mode = 0755; }),
      changed([](Snapshot& s) { s.Files["ab"].Data = "C"; }),
      changed([](Snapshot& s) { s.Files.erase("x"); }),
      changed([](Snapshot& s) { s.Files["x"].Data = std::string(1, '\0'); }),
  };
  const std::string d = digest(base);
  EXPECT_EQ(d.size(), 64u);
  for (size_t i = 0; i < others.size(); ++i) {
    EXPECT_NE(digest(others[i]), d) << i;
    for (size_t j = i + 1; j < others.size(); ++j)
      EXPECT_NE(digest(others[i]), digest(others[j])) << i << " " << j;
  }
  // Equal snapshots: bytes held apart or shared in a block, with or without a cache.
  auto bytes = std::make_shared<const std::string>("c");
  Snapshot sharing = base;
  sharing.Files["ab"].Data = FileBytes(*bytes, std::shared_ptr<const char>(bytes, bytes->data()));
  EXPECT_EQ(digest(sharing), d);
  CaptureCache cache("/nowhere");
  EXPECT_EQ(digest(sharing, &cache), d);
  EXPECT_EQ(digest(base, &cache), d);
}

// Untracked listings ("ls-files --others") counted through a git on PATH that notes each call.
class CountedGit {
 public:
  CountedGit() : dir_(*base::MakeTempDir(base::TempDir(), "counted-git-*")) {
    log_ = base::filepath::Join(dir_, "calls");
    (void)base::WriteFile(
        base::filepath::Join(dir_, "git"),
        fmt::format("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{}'\nexec /usr/bin/git \"$@\"\n", log_), 0755);
    path_ = base::GetEnv("PATH").value_or("/usr/bin:/bin");
    ::setenv("PATH", (dir_ + ":" + path_).c_str(), 1);
  }
  ~CountedGit() {
    ::setenv("PATH", path_.c_str(), 1);
    (void)base::RemoveAll(dir_);
  }
  int Listings() const {
    std::string calls = base::ReadFile(log_).value_or("");
    int n = 0;
    for (size_t at = calls.find("--others"); at != std::string::npos; at = calls.find("--others", at + 1))
      ++n;
    return n;
  }

 private:
  std::string dir_, log_, path_;
};

TEST(CaptureCache, UntrackedListingIsKeptWhileNothingItDependsOnMoved) {
  support::GitRepo repo;
  repo.Init();
  for (int i = 0; i < 40; ++i) repo.Write(fmt::format("d{}/f{:02}.txt", i % 4, i), "x\n");
  repo.Write(".gitignore", "*.log\n");
  repo.CommitAll("files");
  repo.Git("checkout", "-q", "--detach");
  repo.Write("d1/untracked.txt", "u\n");
  repo.Write("d2/ignored.log", "i\n");
  (void)base::MakeDirAll(repo.Join(".git/info"));
  ASSERT_TRUE(base::WriteFile(repo.Join(".git/info/exclude"), "# none\n"));
  CountedGit git;
  CaptureCache cache(repo.Dir());
  auto settle = [] {
    std::this_thread::sleep_for(std::chrono::nanoseconds(CaptureCache::kSettledNs + 100'000'000));
  };
  settle();
  auto first = Capture(repo.Dir(), &cache);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(git.Listings(), 1);
  auto again = Capture(repo.Dir(), &cache);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(git.Listings(), 1) << "a settled tree is listed once";

  // Each change that moves the listing, made in place where it can be: the capture with the cache
  // lists what git lists.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string listed, gone;
  };
  std::vector<Case> cases = {
      {"new file", [&] { repo.Write("d3/new.txt", "n\n"); }, "d3/new.txt", ""},
      {"new folder", [&] { repo.Write("d0/sub/deep.txt", "n\n"); }, "d0/sub/deep.txt", ""},
      {"removed", [&] { ASSERT_TRUE(base::Remove(repo.Join("d1/untracked.txt"))); }, "", "d1/untracked.txt"},
      {".gitignore rewritten", [&] { repo.Write(".gitignore", "*.txt\n"); }, "d2/ignored.log", "d3/new.txt"},
      {"exclude rewritten", [&] { ASSERT_TRUE(base::WriteFile(repo.Join(".git/info/exclude"), "*.log\n")); },
       "", "d2/ignored.log"},
      {"index paths", [&] { repo.Git("add", "-f", "d0/sub/deep.txt"); }, "d0/sub/deep.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settled first, so that a listing kept before the change is the one at stake.
    settle();
    ASSERT_TRUE(Capture(repo.Dir(), &cache));
    c.change();
    auto after = Capture(repo.Dir(), &cache);
    ASSERT_TRUE(after) << after.error().Message();
    EXPECT_EQ(*after, *Capture(repo.Dir()));
    if (!c.listed.empty()) {
      EXPECT_TRUE(after->Files.contains(c.listed));
    }
    if (!c.gone.empty()) {
      EXPECT_FALSE(after->Files.contains(c.gone));
    }
  }
}

}  // namespace
}  // namespace workspace

namespace workspace {
namespace {

// A worktree of 200 settled files in four folders on a detached HEAD, with an untracked file: the
// shape whose captures a cache holds.
struct HeldTree {
  support::GitRepo repo;
  HeldTree() {
    repo.Init();
    for (int i = 0; i < 200; ++i)
      repo.Write(fmt::format("d{}/f{:03}.txt", i % 4, i), fmt::format("file {:03}\n", i));
    repo.CommitAll("files");
    repo.Git("checkout", "-q", "--detach");
    repo.Write("d0/untracked.txt", "u\n");
    repo.Write("d1/f001.txt", "changed 001\n");
  }
  void settle() {
    std::this_thread::sleep_for(std::chrono::nanoseconds(CaptureCache::kSettledNs + 100'000'000));
  }
  // Changes made after the files settled, each told from the state before it: the same size and
  // bits, new bits, a new file put in the name's place, a removal, the index, HEAD, an untracked
  // file.
  struct Change {
    const char* name;
    std::function<void()> change;
  };
  std::vector<Change> changes() {
    return {
        {"rewritten, same size", [this] { repo.Write("d2/f002.txt", "FILE 002\n"); }},
        {"new bits", [this] { ASSERT_TRUE(base::Chmod(repo.Join("d3/f003.txt"), 0755)); }},
        {"replaced by rename",
         [this] {
           repo.Write("d0/other.tmp", "file 999\n");
           ASSERT_TRUE(base::Rename(repo.Join("d0/other.tmp"), repo.Join("d0/f004.txt")));
         }},
        {"tracked file removed", [this] { ASSERT_TRUE(base::Remove(repo.Join("d1/f005.txt"))); }},
        {"staged", [this] { repo.Git("add", "d1/f001.txt"); }},
        {"new commit", [this] { repo.Git("commit", "-q", "-m", "staged"); }},
        {"untracked file added", [this] { repo.Write("d2/new.txt", "n\n"); }},
    };
  }
  // Once the files settled, the first capture with `cache`, which then holds it.
  Snapshot start(CaptureCache& cache) {
    settle();
    auto first = Capture(repo.Dir(), &cache);
    EXPECT_TRUE(first) << first.error().Message();
    return first.value_or(Snapshot{});
  }
};

TEST(CaptureCache, ForgottenFilesGoWithTheHeldCaptureAndAreReadAgain) {
  HeldTree t;
  CaptureCache cache(t.repo.Dir());
  const Snapshot first = t.start(cache);
  auto stamp = [&](const std::string& name) {
    FileStamp st;
    EXPECT_TRUE(stampLocal(t.repo.Join(name), st)) << name;
    return st;
  };
  const std::string a = "d2/f002.txt", b = "d3/f003.txt";
  ASSERT_TRUE(cache.Find(a, stamp(a)));
  ASSERT_TRUE(cache.Find(b, stamp(b)));
  ASSERT_NE(cache.Held(), nullptr);

  // A name the held capture lacks leaves it and the files kept.
  cache.Forget({"gone.txt"});
  EXPECT_NE(cache.Held(), nullptr);
  EXPECT_TRUE(cache.Find(a, stamp(a)));

  cache.Forget({a});
  EXPECT_FALSE(cache.Find(a, stamp(a)));
  EXPECT_EQ(cache.Held(), nullptr);
  EXPECT_TRUE(cache.Find(b, stamp(b)));

  // The next capture reads the forgotten file again and takes the others as kept.
  auto again = Capture(t.repo.Dir(), &cache);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, *Capture(t.repo.Dir()));
  EXPECT_EQ(*again, first);
  EXPECT_FALSE(shared(first, *again, a));
  EXPECT_TRUE(shared(first, *again, b));
}

TEST(CaptureCache, AHeldCaptureStandsOnlyWhileEveryStampDoes) {
  HeldTree t;
  CaptureCache cache(t.repo.Dir());
  const Snapshot first = t.start(cache);
  std::shared_ptr<const HeldCapture> held = cache.Held();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->files->size(), first.Files.size());
  const std::string d = digest(first, &cache);
  EXPECT_EQ(d, digest(first));

  // Nothing moved: the held files stand, shared, and the digest is the one made before.
  auto again = Capture(t.repo.Dir(), &cache);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, first);
  EXPECT_EQ(cache.Held()->snapFiles, held->snapFiles);
  EXPECT_EQ(digest(*again, &cache), d);

  // Each change made after the files settled: the capture with the cache is the capture without
  // it, and so is its digest.
  for (const HeldTree::Change& c : t.changes()) {
    SCOPED_TRACE(c.name);
    t.settle();
    Snapshot before = *Capture(t.repo.Dir(), &cache);
    c.change();
    auto after = Capture(t.repo.Dir(), &cache);
    ASSERT_TRUE(after) << after.error().Message();
    Snapshot plain = *Capture(t.repo.Dir());
    EXPECT_EQ(*after, plain);
    EXPECT_NE(*after, before);
    EXPECT_EQ(digest(*after, &cache), digest(plain));
    // Taken again from the held capture: the same state, the same digest.
    auto same = Capture(t.repo.Dir(), &cache);
    ASSERT_TRUE(same) << same.error().Message();
    EXPECT_EQ(*same, plain);
    EXPECT_EQ(digest(*same, &cache), digest(plain));
  }
}

TEST(CaptureCache, HeldStillOnlyWhileTheHeldStateStands) {
  HeldTree t;
  CaptureCache cache(t.repo.Dir());
  const Snapshot first = t.start(cache);
  // Nothing moved: told so, and the held files stay the ones held.
  ASSERT_NE(cache.Held(), nullptr);
  std::shared_ptr<const HeldCapture> held = cache.Held();
  EXPECT_TRUE(HeldStill(t.repo.Dir(), "", cache, *held));
  EXPECT_EQ(cache.Held()->snapFiles, held->snapFiles);
  EXPECT_TRUE(HeldStill(t.repo.Dir(), "", cache, *cache.Held()));
  EXPECT_EQ(*Capture(t.repo.Dir(), &cache), first);

  // A file written just now with the very bytes it held (read again and found the same) leaves
  // the state as held; other bytes of the same size, in the same clock tick, do not.
  t.repo.Write("d2/f002.txt", "file 002\n");
  EXPECT_TRUE(HeldStill(t.repo.Dir(), "", cache, *cache.Held()));
  EXPECT_TRUE(HeldStill(t.repo.Dir(), "", cache, *cache.Held()));
  t.repo.Write("d2/f002.txt", "FILE 002\n");
  EXPECT_FALSE(HeldStill(t.repo.Dir(), "", cache, *cache.Held()));
  t.repo.Write("d2/f002.txt", "file 002\n");

  // Each change made after the files settled is told, and so is a capture held in between.
  std::vector<HeldTree::Change> cases = t.changes();
  cases.push_back({"index rewritten, same tree", [&] {
                     // The same bytes written again: the refresh records the file's new stamp.
                     t.repo.Write("d0/f008.txt", "file 008\n");
                     t.repo.Git("update-index", "-q", "--refresh");
                   }});
  cases.push_back({"untracked file removed", [&] { ASSERT_TRUE(base::Remove(t.repo.Join("d2/new.txt"))); }});
  for (const HeldTree::Change& c : cases) {
    SCOPED_TRACE(c.name);
    t.settle();
    ASSERT_TRUE(Capture(t.repo.Dir(), &cache));
    std::shared_ptr<const HeldCapture> was = cache.Held();
    ASSERT_TRUE(HeldStill(t.repo.Dir(), "", cache, *was));
    c.change();
    EXPECT_FALSE(HeldStill(t.repo.Dir(), "", cache, *was));
  }

  // Another capture held since: not the held state any more, whatever the files.
  t.settle();
  ASSERT_TRUE(Capture(t.repo.Dir(), &cache));
  std::shared_ptr<const HeldCapture> was = cache.Held();
  t.repo.Write("d3/f003.txt", "other 003\n");
  ASSERT_TRUE(Capture(t.repo.Dir(), &cache));
  EXPECT_NE(cache.Held()->snapFiles, was->snapFiles);
  EXPECT_FALSE(HeldStill(t.repo.Dir(), "", cache, *was));
  EXPECT_TRUE(HeldStill(t.repo.Dir(), "", cache, *cache.Held()));
  // Another folder's cache, or another index file than the one held: a capture must tell.
  CaptureCache other(t.repo.Dir() + "/d0");
  EXPECT_FALSE(HeldStill(t.repo.Dir(), "", other, *cache.Held()));
  std::string copy = t.repo.Join(".git/index.copy");
  ASSERT_TRUE(base::WriteFile(copy, *base::ReadFile(t.repo.Join(".git/index"))));
  EXPECT_TRUE(HeldStill(t.repo.Dir(), copy, cache, *cache.Held()));
  t.repo.Git("update-index", "--chmod=+x", "d0/f000.txt");
  EXPECT_FALSE(HeldStill(t.repo.Dir(), "", cache, *cache.Held()));
  EXPECT_TRUE(HeldStill(t.repo.Dir(), copy, cache, *cache.Held()));
}

// A capture taken from the held one without a copy: the capture held is handed over with the very
// files a copying capture gives, and its digest is the digest of that snapshot, made once; a
// capture the cache cannot take from what it holds is the snapshot returned.
TEST(CaptureCache, ASharedCaptureIsTheHeldCaptureAndItsDigestTheSnapshots) {
  HeldTree t;
  CaptureCache cache(t.repo.Dir());
  t.start(cache);
  auto capture = [&](std::shared_ptr<const HeldCapture>& held) {
    return captureExpecting(t.repo.Dir(), "", nullptr, false, {}, nullptr, {}, nullptr, &cache, {}, &held);
  };
  int handed = 0;  // changes after which the held capture was handed over
  for (const HeldTree::Change& c : t.changes()) {
    SCOPED_TRACE(c.name);
    c.change();
    std::shared_ptr<const HeldCapture> held;
    auto snap = capture(held);
    ASSERT_TRUE(snap) << snap.error().Message();
    const Snapshot plain = *Capture(t.repo.Dir());
    if (held == nullptr) {
      // Taken the usual way (a new HEAD or listing): the snapshot is the capture.
      EXPECT_EQ(*snap, plain);
      EXPECT_EQ(digest(*snap, &cache), digest(plain));
      continue;
    }
    ++handed;
    EXPECT_TRUE(snap->Files.empty());
    EXPECT_EQ(cache.Held(), held);
    EXPECT_EQ((Snapshot{held->head, held->tree, *held->snapFiles}), plain);
    const std::string named = digest(*held, cache);
    EXPECT_EQ(named, digest(plain));
    EXPECT_EQ(cache.HeldWithDigest().second, named);
  }
  // A file's bytes or bits changed leave the listing as held.
  EXPECT_GE(handed, 2);
  // Nothing moved since a capture held once everything settled: the same capture handed over,
  // its digest known.
  t.settle();
  ASSERT_TRUE(Capture(t.repo.Dir(), &cache));
  std::shared_ptr<const HeldCapture> first, again;
  ASSERT_TRUE(capture(first));
  ASSERT_NE(first, nullptr);
  const std::string named = digest(*first, cache);
  ASSERT_TRUE(capture(again));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->snapFiles, first->snapFiles);
  EXPECT_EQ(digest(*again, cache), named);
  EXPECT_EQ(named, digest(*Capture(t.repo.Dir())));
}

TEST(CaptureCache, AHeldCaptureSeesAnIndexOfItsOwnAndFreshFiles) {
  HeldTree t;
  CaptureCache cache(t.repo.Dir());
  const Snapshot first = t.start(cache);
  std::shared_ptr<const HeldCapture> held = cache.Held();
  ASSERT_NE(held, nullptr);

  // Another index file with the same paths (a staged change): the files are taken by their stamps
  // alone, the tree is the new index's.
  std::string other = t.repo.Join(".git/index.other");
  ASSERT_TRUE(base::WriteFile(other, *base::ReadFile(t.repo.Join(".git/index"))));
  base::Command add;
  add.argv = {"git", "-C", t.repo.Dir(), "add", "d1/f001.txt"};
  add.env = t.repo.Env();
  base::EnvSet(*add.env, "GIT_INDEX_FILE", other);
  ASSERT_TRUE(base::Run(add)->Success());
  auto staged = captureIndex(t.repo.Dir(), other, &cache);
  ASSERT_TRUE(staged) << staged.error().Message();
  EXPECT_EQ(staged->Files, first.Files);
  EXPECT_NE(staged->Index, first.Index);
  EXPECT_EQ(*staged, *captureIndex(t.repo.Dir(), other));
  EXPECT_EQ(cache.Held()->snapFiles, held->snapFiles);

  // A name added and removed again: the folder moved, its names did not, and the held files stand.
  t.repo.Write("d3/scratch.tmp", "s\n");
  ASSERT_TRUE(base::Remove(t.repo.Join("d3/scratch.tmp")));
  auto moved = Capture(t.repo.Dir(), &cache);
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_EQ(*moved, *Capture(t.repo.Dir()));
  EXPECT_EQ(cache.Held()->snapFiles, held->snapFiles);
  // A name added in that folder, which has not settled: seen.
  t.repo.Write("d3/kept.tmp", "k\n");
  auto added = Capture(t.repo.Dir(), &cache);
  ASSERT_TRUE(added) << added.error().Message();
  EXPECT_TRUE(added->Files.contains("d3/kept.tmp"));
  EXPECT_EQ(*added, *Capture(t.repo.Dir()));

  // A file written just now is read again by every capture: rewrites of the same size right
  // after each capture, in the same clock tick as its read, are all seen.
  for (int round = 1; round <= 20; ++round) {
    auto s = Capture(t.repo.Dir(), &cache);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->Files.at("d2/f002.txt").Data,
              round == 1 ? "file 002\n" : fmt::format("fresh {:03}\n", round - 1));
    t.repo.Write("d2/f002.txt", fmt::format("fresh {:03}\n", round));
  }
  auto last = Capture(t.repo.Dir(), &cache);
  ASSERT_TRUE(last) << last.error().Message();
  EXPECT_EQ(*last, *Capture(t.repo.Dir()));
}

// A capture that confirms an earlier one (`like`) shares the earlier bytes of every file still
// holding them, read or not, with or without a cache, and takes what it read of a changed file:
// the second capture holds no second copy of the files, and is still exactly what is there.
TEST(CaptureCache, ACaptureLikeAnEarlierOneSharesItsBytes) {
  support::GitRepo repo;
  repo.Init();
  for (int i = 0; i < 300; ++i)
    repo.Write(fmt::format("d{}/f{:03}.txt", i % 5, i), fmt::format("file {:03}\n", i));
  repo.CommitAll("files");
  repo.Write("untracked.txt", "new\n");
  // Fresh files: no cache keeps them, so every capture reads every file.
  auto first = Capture(repo.Dir());
  ASSERT_TRUE(first) << first.error().Message();
  auto plain = Capture(repo.Dir());
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_FALSE(shared(*first, *plain, "d0/f000.txt"));
  auto like = Capture(repo.Dir(), nullptr, &*first);
  ASSERT_TRUE(like) << like.error().Message();
  EXPECT_EQ(*like, *first);
  for (const auto& [name, f] : first->Files) EXPECT_TRUE(shared(*first, *like, name)) << name;
  // The second of two earlier snapshots serves where the first lacks the file.
  Snapshot empty;
  auto second = Capture(repo.Dir(), nullptr, {&empty, &*first});
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(*second, *first);
  for (const auto& [name, f] : first->Files) EXPECT_TRUE(shared(*first, *second, name)) << name;

  repo.Write("d1/f001.txt", "FILE 001\n");  // the same size
  ASSERT_TRUE(base::Chmod(repo.Join("d2/f002.txt"), 0755));
  repo.Write("d3/added.txt", "added\n");
  CaptureCache cache(repo.Dir());
  auto changed = Capture(repo.Dir(), &cache, &*first);
  ASSERT_TRUE(changed) << changed.error().Message();
  EXPECT_EQ(*changed, *Capture(repo.Dir()));
  EXPECT_EQ(changed->Files.at("d1/f001.txt").Data, "FILE 001\n");
  EXPECT_FALSE(shared(*first, *changed, "d1/f001.txt"));
  EXPECT_EQ(changed->Files.at("d2/f002.txt").Mode, 0755u);
  EXPECT_FALSE(shared(*first, *changed, "d2/f002.txt"));
  EXPECT_EQ(changed->Files.at("d3/added.txt").Data, "added\n");
  EXPECT_TRUE(shared(*first, *changed, "d0/f000.txt"));
  EXPECT_TRUE(shared(*first, *changed, "untracked.txt"));
}

TEST(CaptureCache, ACaptureKeepsSumsAndEveryLaterUseChecksTheFile) {
  support::GitRepo repo;
  repo.Init();
  for (int i = 0; i < 40; ++i)
    repo.Write(fmt::format("d{}/f{:02}.txt", i % 4, i), fmt::format("file {:02}\n", i));
  repo.CommitAll("files");
  repo.Write("d1/f01.txt", "agent 01\n");
  repo.Write("untracked.txt", "new\n");
  CaptureCache cache(repo.Dir());
  auto snap = Capture(repo.Dir(), &cache);
  ASSERT_TRUE(snap) << snap.error().Message();
  const Snapshot plain = *Capture(repo.Dir());
  EXPECT_EQ(*snap, plain);
  // Every file read is held by its size and sum alone, and its sum is the one of its bytes.
  for (const auto& [name, f] : snap->Files) {
    ASSERT_NE(f.Data.Sum(), nullptr) << name;
    EXPECT_EQ(*f.Data.Sum(), hashBytes(plain.Files.at(name).Data.view())) << name;
    EXPECT_EQ(f.Data.size(), plain.Files.at(name).Data.size()) << name;
  }
  const File& kept = snap->Files.at("d1/f01.txt");
  std::string scratch;
  auto bytes = kept.Data.Decode(scratch);
  ASSERT_TRUE(bytes) << bytes.error().Message();
  EXPECT_EQ(*bytes, "agent 01\n");

  // Rewritten after the capture with the same size and bits: reading the bytes for a use is
  // refused, a record of the capture cannot be written, and the file no longer holds the capture.
  repo.Write("d1/f01.txt", "AGENT 01\n");
  auto again = kept.Data.Decode(scratch);
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), kChangedSinceCapture)) << again.error().Message();
  EXPECT_FALSE(kept.Data.Copy());
  TextSink sink;
  writeJournal(sink, *snap, *snap, "session", "2026-01-01T00:00:00Z");
  auto finished = sink.Finish();
  ASSERT_FALSE(finished);
  EXPECT_TRUE(base::Is(finished.error(), kChangedSinceCapture)) << finished.error().Message();
  auto holding = holds(repo.Join("d1/f01.txt"), &kept);
  ASSERT_TRUE(holding) << holding.error().Message();
  EXPECT_FALSE(*holding);
  EXPECT_NE(kept, (File{"AGENT 01\n", kept.Mode}));
  EXPECT_EQ(kept, plain.Files.at("d1/f01.txt"));

  // Removed: refused as well.
  ASSERT_TRUE(base::Remove(repo.Join("d1/f01.txt")));
  auto gone = kept.Data.Decode(scratch);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(base::Is(gone.error(), kChangedSinceCapture)) << gone.error().Message();

  // The captured bytes back in place: the file is used again, and the record is the one the
  // capture's own bytes make.
  repo.Write("d1/f01.txt", "agent 01\n");
  auto back = kept.Data.Decode(scratch);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, "agent 01\n");
  TextSink ours, theirs;
  writeJournal(ours, *snap, *snap, "session", "2026-01-01T00:00:00Z");
  writeJournal(theirs, plain, plain, "session", "2026-01-01T00:00:00Z");
  ASSERT_TRUE(ours.Finish());
  ASSERT_TRUE(theirs.Finish());
  EXPECT_EQ(ours.buf, theirs.buf);
}

}  // namespace
}  // namespace workspace
