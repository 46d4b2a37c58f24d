/*
 * Runs teams of threads over numbered parts and checks what the work function receives: each part
 * arrives once, and no member number is in use on two threads at the same time. Workers() counts
 * for the whole process and carries over between tests, so they compare it with a bound, an
 * earlier reading or the full seven. The last test checks how an area is cut into workers and
 * bands, without running a team.
 */
#include "navo/internal/raster/team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "navo/internal/raster/drawer.h"

namespace navo::raster {
namespace {

// Shared by the threads of one team, hence the atomics. busy has eight slots, so member numbers
// must stay below 8.
struct Counter {
  std::vector<std::atomic<int>> done;
  std::atomic<int64_t> max_member{-1};
  std::vector<std::atomic<int>> busy;  // how many threads use a member number at once

  explicit Counter(int64_t parts) : done(static_cast<size_t>(parts)), busy(8) {}
  void Do(int64_t member, int64_t part) {
    // fetch_add returns the value before the addition, so anything but 0 means another thread is
    // inside Do with this member number.
    EXPECT_EQ(busy[static_cast<size_t>(member)].fetch_add(1), 0) << "member " << member;
    done[static_cast<size_t>(part)].fetch_add(1);
    int64_t m = max_member.load();
    // A failed exchange reloads m, so the loop ends once this member is stored or a number at
    // least as high is already there.
    while (member > m && !max_member.compare_exchange_weak(m, member)) {
    }
    busy[static_cast<size_t>(member)].fetch_sub(1);
  }
};

TEST(TeamTest, EveryPartExactlyOnce) {
  for (int64_t members : {1, 3, 8, 20}) {
    for (int64_t parts : {0, 1, 5, 100}) {
      Counter c(parts);
      Team t;
      t.SetWork([&](int64_t m, int64_t p) { c.Do(m, p); });
      t.Run(members, parts);
      for (int64_t p = 0; p < parts; p++) {
        EXPECT_EQ(c.done[static_cast<size_t>(p)].load(), 1) << members << " " << parts << " " << p;
      }
      // With 3 members and 5 parts the highest number allowed is 2; with 20 members and 100 parts
      // it is 7.
      EXPECT_LT(c.max_member.load(), std::min<int64_t>(std::min(members, parts), 8) + (parts == 0));
    }
  }
  EXPECT_LE(Workers(), 7);
}

TEST(TeamTest, SingleMemberStaysOnTheCallingThread) {
  std::thread::id caller = std::this_thread::get_id();
  int32_t before = Workers();
  Team t;
  // A plain int is enough only because both runs stay on this thread: 10 parts, then 1, make 11.
  int calls = 0;
  t.SetWork([&](int64_t m, int64_t) {
    EXPECT_EQ(m, 0);
    EXPECT_EQ(std::this_thread::get_id(), caller);
    calls++;
  });
  t.Run(1, 10);
  t.Run(5, 1);
  EXPECT_EQ(calls, 11);
  EXPECT_EQ(Workers(), before);
}

TEST(TeamTest, HiresLazilyAndReuses) {
  Team t;
  std::atomic<int> calls{0};
  t.SetWork([&](int64_t, int64_t) { calls++; });
  // The calling thread is one of the eight members, so seven workers are hired; the smaller run
  // that follows lets none go.
  t.Run(8, 64);
  EXPECT_EQ(Workers(), 7);
  t.Run(3, 64);
  EXPECT_EQ(Workers(), 7);
  EXPECT_EQ(calls.load(), 128);
}

TEST(TeamTest, TwoTeamsOnTwoThreads) {
  constexpr int64_t kParts = 2000;
  Counter a(kParts), b(kParts);
  Team ta, tb;
  ta.SetWork([&](int64_t m, int64_t p) { a.Do(m, p); });
  tb.SetWork([&](int64_t m, int64_t p) { b.Do(m, p); });
  std::thread x([&] {
    for (int i = 0; i < 20; i++) ta.Run(8, kParts / 20);
  });
  std::thread y([&] {
    for (int i = 0; i < 20; i++) tb.Run(8, kParts / 20);
  });
  x.join();
  y.join();
  // A run has 2000 / 20 = 100 parts, so only the first 100 counters are used, each once in every
  // one of the 20 runs.
  for (int64_t p = 0; p < kParts / 20; p++) {
    EXPECT_EQ(a.done[static_cast<size_t>(p)].load(), 20);
    EXPECT_EQ(b.done[static_cast<size_t>(p)].load(), 20);
  }
}

TEST(TeamTest, RunFinishesWhileEveryWorkerIsBusyElsewhere) {
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  Team busy;
  busy.SetWork([&](int64_t, int64_t) {
    started++;
    while (!release.load()) std::this_thread::yield();
  });
  std::thread x([&] { busy.Run(8, 8); });
  // Wait until the calling thread of the busy team and all seven workers hold a part.
  while (started.load() < 8) std::this_thread::yield();
  Counter c(100);
  Team t;
  t.SetWork([&](int64_t m, int64_t p) { c.Do(m, p); });
  t.Run(8, 100);  // done by the calling thread alone; its queued shares are taken back
  for (int64_t p = 0; p < 100; p++) EXPECT_EQ(c.done[static_cast<size_t>(p)].load(), 1);
  EXPECT_EQ(c.max_member.load(), 0);
  // The busy parts spin until this is set, so it must come before the join, which would otherwise
  // wait forever.
  release = true;
  x.join();
}

TEST(TeamTest, BandSplit) {
  // 1920 x 1080 on 8 or more processors: 8 workers, 17 bands of 64 rows (the last 56), or 68
  // bands of 16 rows inside an effect's segment.
  EXPECT_EQ(Drawer::Split(1920, 1080, 64, 8), (std::pair<int64_t, int64_t>{8, 17}));
  EXPECT_EQ(Drawer::Split(1920, 1080, 64, 64), (std::pair<int64_t, int64_t>{8, 17}));
  EXPECT_EQ(Drawer::Split(1920, 1080, 16, 8), (std::pair<int64_t, int64_t>{8, 68}));
  // 500 x 500 is one worker's worth; 512 x 512 splits in two on two processors.
  EXPECT_EQ(Drawer::Split(500, 500, 64, 8).first, 1);
  EXPECT_EQ(Drawer::Split(512, 512, 64, 2).first, 2);
  EXPECT_EQ(Drawer::Split(512, 512, 64, 1).first, 1);
  // Ten rows fit in a single band of 64, which leaves one part and so one worker.
  EXPECT_EQ(Drawer::Split(4000, 10, 64, 8), (std::pair<int64_t, int64_t>{1, 1}));
}

}  // namespace
}  // namespace navo::raster
