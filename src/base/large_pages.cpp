#include "base/large_pages.h"

#include <algorithm>

#include "base/file_internal.h"

namespace base {

PopulateAhead::PopulateAhead(void* p, size_t size, size_t threads) {
  auto* at = static_cast<char*>(p);
  // Backed by huge pages where the system gives them on request: a fresh heap buffer of tens of
  // MiB otherwise takes a fault and a mapping per 4 KiB page (15,000 for 60 MiB) wherever the
  // filling thread overtakes the threads below, and the filling and every later pass over the
  // buffer miss the address cache 512 times as often. Inflating the 60 MiB blob of a review
  // beside the read of its working file took 40-60 ms with small pages, 27-33 ms with huge ones.
  internal::PreferHugePages(p, size);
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
