// A start reduced to its allocator settings: with "tune" it sets them as the workbench's start
// does (base::TuneAllocator), with "leave" it does not; then eight threads allocate at once, each
// taking an arena while the arenas there are are busy, and, all still running, it prints
// "arenas=<made> arenaMax=<set> userSet=<0|1>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "base/allocator.h"

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "tune") != 0 && std::strcmp(argv[1], "leave") != 0)) {
    std::fputs("usage: base_allocator_child tune|leave\n", stderr);
    return 2;
  }
  base::AllocatorTuning tuning;
  if (std::strcmp(argv[1], "tune") == 0) tuning = base::TuneAllocator();
  constexpr int kThreads = 8;
  std::latch allocated(kThreads);
  std::latch counted(1);
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // A thread's first allocation attaches it to an arena: a new one while under the limit.
      void* block = std::malloc(4096);
      std::memset(block, 1, 4096);
      allocated.count_down();
      counted.wait();
      std::free(block);
    });
  }
  allocated.wait();
  const int arenas = base::AllocatorArenas();
  counted.count_down();
  threads.clear();
  std::printf("arenas=%d arenaMax=%d userSet=%d\n", arenas, tuning.arenaMax, tuning.userSet ? 1 : 0);
  return 0;
}
