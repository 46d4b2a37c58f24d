#include "base/large_pages.h"

#include <algorithm>

namespace base {

PopulateAhead::PopulateAhead(void* p, size_t size, size_t threads) {
  auto* at = static_cast<char*>(p);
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
