// Heap allocations counted per thread, for tests showing that a step allocates nothing. The
// counting global operator new lives in alloc_count.cpp, built as the pelko_alloccount library: a
// test program links that library once, and only a program that links it counts.
#pragma once

#include <cstdint>

namespace support {

// The heap allocations the calling thread has made so far. A thread-local count keeps the
// program's background threads (watchers, pollers, Wine's own threads) out of a test's figure.
uint64_t ThreadAllocations();

// The heap allocations the calling thread makes while running fn.
template <typename F>
uint64_t AllocationsIn(F&& fn) {
  uint64_t start = ThreadAllocations();
  fn();
  return ThreadAllocations() - start;
}

}  // namespace support
