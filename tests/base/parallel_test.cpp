// The fan-out helpers: every index or range is run exactly once, the work really runs on the
// threads asked for (the calling thread among them), and every thread is joined on return.
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace base {
namespace {

TEST(ParallelTest, ThreadsForCountsItemsAndHoldsTheLimits) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  struct Case {
    size_t items, perThread, most, want;
  } cases[] = {
      {0, 128, 4, 1},    // nothing to do still runs on the caller
      {127, 128, 4, 1},  // under one thread's worth
      {256, 128, 4, std::min<size_t>(2, cores)},
      {100000, 128, 4, std::min<size_t>(4, cores)},  // capped by `most`
      {10, 0, 8, std::min<size_t>(8, cores)},        // no share given: one an item, capped
      {10, 1, 0, 1},                                 // a cap of none is one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThreadsFor(c.items, c.perThread, c.most), c.want)
        << c.items << " / " << c.perThread << " ≤ " << c.most;
  }
}

TEST(ParallelTest, ForEachIndexRunsEveryIndexOnce) {
  struct Case {
    size_t n, threads;
  } cases[] = {{0, 4}, {1, 4}, {7, 3}, {1000, 4}, {5, 1}, {3, 0}};
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> calls(c.n);
    std::mutex mu;
    std::set<std::thread::id> threads;
    ForEachIndex(c.n, c.threads, [&](size_t i) {
      calls[i].fetch_add(1);
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
    });
    for (size_t i = 0; i < c.n; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i << " of " << c.n;
    EXPECT_LE(threads.size(), std::max<size_t>(c.threads, 1)) << c.n;
  }
}

TEST(ParallelTest, ForEachIndexRunsItsThreadsAtOnce) {
  // Each call waits until all four are in flight: only four threads running together end it.
  constexpr size_t kThreads = 4;
  std::latch together(kThreads);
  std::mutex mu;
  std::set<std::thread::id> threads;
  ForEachIndex(kThreads, kThreads, [&](size_t) {
    {
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
    }
    together.arrive_and_wait();
  });
  EXPECT_EQ(threads.size(), kThreads);
  EXPECT_TRUE(threads.contains(std::this_thread::get_id())) << "the caller works too";
}

TEST(ParallelTest, ForChunksSplitsTheRangeInOrder) {
  struct Case {
    size_t n, parts;
  } cases[] = {{0, 3}, {2, 4}, {10, 3}, {1024, 4}, {9, 1}, {5, 0}};
  for (const Case& c : cases) {
    const size_t parts = std::max<size_t>(c.parts, 1);
    std::vector<std::pair<size_t, size_t>> ranges(parts, {SIZE_MAX, SIZE_MAX});
    std::vector<std::atomic<int>> calls(parts);
    std::thread::id first;
    ForChunks(c.n, c.parts, [&](size_t begin, size_t end, size_t part) {
      ASSERT_LT(part, parts);
      calls[part].fetch_add(1);
      ranges[part] = {begin, end};
      if (part == 0) first = std::this_thread::get_id();
    });
    size_t at = 0;
    for (size_t p = 0; p < parts; ++p) {
      EXPECT_EQ(calls[p].load(), 1) << "part " << p << " of " << c.n;
      EXPECT_EQ(ranges[p].first, at) << "part " << p << " of " << c.n << " starts where the last ended";
      EXPECT_LE(ranges[p].second - ranges[p].first, c.n / parts + 1) << "even split";
      at = ranges[p].second;
    }
    EXPECT_EQ(at, c.n) << "the parts cover the range";
    EXPECT_EQ(first, std::this_thread::get_id()) << "part 0 runs on the caller";
  }
}

}  // namespace
}  // namespace base
