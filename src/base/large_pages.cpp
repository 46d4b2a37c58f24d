#include "base/large_pages.h"

#include <algorithm>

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
        if (!PopulatePages(at + from, std::min(kLargePage, size - from))) return;
      }
    });
  }
}

}  // namespace base
