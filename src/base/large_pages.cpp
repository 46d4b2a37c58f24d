#include "base/large_pages.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace base {

PopulateAhead::PopulateAhead(void* p, size_t size, size_t threads) {
  auto* at = static_cast<char*>(p);
  // Small pages, not huge ones: after a rest, a fresh huge page is a whole free 2 MiB block, the
  // kind this virtual machine's guest hands back to its host, so that its first write costs 512
  // faults in the host, and with huge pages asked for, the kernel may compact memory to make one
  // (defrag "madvise"). Small pages mostly come from memory still backed. A first load of a review
  // with a 60 MiB blob, its pages fresh after a 4 s rest, was ready in 109-119 ms with the blob's
  // pages huge and in 52-54 ms with small ones; a repeated load, which takes kept pages
  // (ReuseKeptPages), is unchanged (10-12 ms either way).
  if (size == 0 || threads == 0 || !PopulatePages(at, 0)) return;
  threads_.reserve(threads);
  for (size_t k = 0; k < threads; ++k) {
    threads_.emplace_back([at, size, k, threads](std::stop_token stop) {
      for (size_t from = k * kLargePage; from < size && !stop.stop_requested();
           from += threads * kLargePage) {
        touchPages(at + from, std::min(kLargePage, size - from), stop);
      }
    });
  }
}

void PopulateAhead::touchPages(char* p, size_t size, const std::stop_token& stop) {
#if defined(__SANITIZE_THREAD__)
  // The sanitizer would see the touch below beside the filling thread's plain writes as a race.
  (void)stop;
  (void)PopulatePages(p, size);
#else
  // Each page is mapped by a write fault of its own: an atomic add of zero to one of its bytes,
  // which the processor makes one indivisible read and write, so that a byte the filling thread
  // writes meanwhile keeps its value whichever comes first. The kernel serves such a fault under
  // the lock of that one mapping, where MADV_POPULATE_WRITE holds the lock of the whole address
  // space (for reading) while it maps and clears the range: on this virtual machine 2 MiB of fresh
  // pages take 5-18 ms after a rest, and every allocation that maps memory (an mmap, a brk)
  // waited behind that lock, and every fault behind the waiting allocation. A first load of a
  // review with a 60 MiB blob beside its 5,000-file listing: listing 34-44 -> 11-14 ms, ready
  // 57-60 -> 41-47 ms.
  // Every 4 KiB, the smallest page there is; the first byte for the page that holds it.
  constexpr uintptr_t kStep = 4096;
  auto touch = [](char* byte) { std::atomic_ref<char>(*byte).fetch_add(0, std::memory_order_relaxed); };
  if (size == 0) return;
  touch(p);
  const auto at = reinterpret_cast<uintptr_t>(p);
  for (uintptr_t q = (at + kStep) & ~(kStep - 1); q < at + size && !stop.stop_requested(); q += kStep)
    touch(reinterpret_cast<char*>(q));
#endif
}

}  // namespace base
