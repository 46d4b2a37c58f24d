#include "base/block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/large_pages.h"

namespace base {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPassthrough = true;
#else
constexpr bool kPassthrough = false;
#endif

// Blocks of an odd size, so that a stride that ignored the alignment would show.
constexpr size_t kSize = 1400, kAlign = 64;

TEST(BlockPool, BlocksAreAlignedAndDoNotOverlap) {
  BlockPool pool(kSize, kAlign);
  // Enough blocks for several spans.
  std::vector<unsigned char*> blocks;
  for (int i = 0; i < 5000; i++) {
    auto* p = static_cast<unsigned char*>(pool.Take());
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % kAlign, 0u) << i;
    std::memset(p, i & 0xFF, kSize);
    blocks.push_back(p);
  }
  // Every block still holds its own bytes: none was handed out twice or overlaps another.
  for (size_t i = 0; i < blocks.size(); i++) {
    const auto want = static_cast<unsigned char>(i & 0xFF);
    ASSERT_TRUE(std::all_of(blocks[i], blocks[i] + kSize, [&](unsigned char c) { return c == want; })) << i;
  }
  if (!kPassthrough) {
    EXPECT_GE(pool.Spans(), 3u);
  }
  for (unsigned char* p : blocks) pool.Give(p);
}

TEST(BlockPool, EmptySpansAreGivenBackButOne) {
  if (kPassthrough) GTEST_SKIP() << "sanitizer builds take every block from the heap";
  BlockPool pool(kSize, kAlign);
  std::vector<void*> blocks;
  for (int i = 0; i < 5000; i++) blocks.push_back(pool.Take());
  const size_t spans = pool.Spans();
  ASSERT_GE(spans, 3u);
  // Half back, every other block: every span still holds some.
  for (size_t i = 0; i < blocks.size(); i += 2) pool.Give(blocks[i]);
  EXPECT_EQ(pool.Spans(), spans);
  // The freed blocks are handed out again before any new span is mapped: the spans' untouched
  // room holds fewer blocks than were given back.
  std::set<void*> freed;
  for (size_t i = 0; i < blocks.size(); i += 2) freed.insert(blocks[i]);
  size_t reused = 0;
  for (size_t i = 0; i < blocks.size(); i += 2) {
    blocks[i] = pool.Take();
    reused += freed.count(blocks[i]);
  }
  EXPECT_EQ(pool.Spans(), spans);
  EXPECT_GT(reused, 0u);
  for (void* p : blocks) pool.Give(p);
  EXPECT_EQ(pool.Spans(), 1u);
  // The kept span serves the next block; one more block at its edge does not map another.
  void* again = pool.Take();
  EXPECT_EQ(pool.Spans(), 1u);
  pool.Give(again);
  EXPECT_EQ(pool.Spans(), 1u);
}

TEST(BlockPool, ThreadsTakeAndGiveDistinctBlocks) {
  BlockPool pool(kSize, kAlign);
  constexpr int kThreads = 4, kRounds = 200, kHeld = 40;
  std::vector<std::thread> threads;
  std::vector<int> bad(kThreads, 0);
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      std::vector<unsigned char*> held;
      for (int r = 0; r < kRounds; r++) {
        for (int i = 0; i < kHeld; i++) {
          auto* p = static_cast<unsigned char*>(pool.Take());
          std::memset(p, t + 1, kSize);
          held.push_back(p);
        }
        for (unsigned char* p : held) {
          if (!std::all_of(p, p + kSize, [&](unsigned char c) { return c == t + 1; })) bad[t]++;
          pool.Give(p);
        }
        held.clear();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

TEST(LargePages, SpansAreZeroedAlignedAndMarkedForLargePages) {
  const size_t size = kLargePage * 2 + 100;
  auto* p = static_cast<unsigned char*>(MapLargePages(size));
  ASSERT_NE(p, nullptr);
#if defined(__linux__)
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kLargePage, 0u);
#endif
  EXPECT_TRUE(std::all_of(p, p + size, [](unsigned char c) { return c == 0; }));
  std::memset(p, 0xAB, size);
#if defined(__linux__)
  // Where the system offers large pages on request, the span carries the request: its mapping
  // in smaps is eligible for them.
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes((std::istreambuf_iterator<char>(mode)), {});
  if (modes.find("[never]") == std::string::npos && !modes.empty()) {
    std::ifstream smaps("/proc/self/smaps");
    char start[32];
    std::snprintf(start, sizeof start, "%lx-", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    std::string line;
    bool inSpan = false, eligible = false;
    while (std::getline(smaps, line)) {
      if (line.rfind(start, 0) == 0) {
        inSpan = true;
      } else if (inSpan && line.rfind("THPeligible:", 0) == 0) {
        eligible = line.find('1') != std::string::npos;
        break;
      }
    }
    EXPECT_TRUE(inSpan);
    EXPECT_TRUE(eligible);
  }
#endif
  UnmapLargePages(p, size);
}

}  // namespace
}  // namespace base
