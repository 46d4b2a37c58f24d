#include "base/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace base {

namespace {

size_t wholePages(size_t size) { return (size + kLargePage - 1) / kLargePage * kLargePage; }

}  // namespace

void* MapLargePages(size_t size) {
  const size_t want = wholePages(size == 0 ? 1 : size);
  // Mapped with a large page of room to start on a boundary, so that every whole 2 MiB of the
  // span can be one large page; the unused head and tail are given back.
  void* m = ::mmap(nullptr, want + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const auto raw = reinterpret_cast<uintptr_t>(m);
  const uintptr_t start = (raw + kLargePage - 1) & ~(kLargePage - 1);
  if (start > raw) ::munmap(m, start - raw);
  if (const uintptr_t end = raw + want + kLargePage; end > start + want) {
    ::munmap(reinterpret_cast<void*>(start + want), end - (start + want));
  }
  auto* span = reinterpret_cast<void*>(start);
#if defined(MADV_HUGEPAGE)
  (void)::madvise(span, want, MADV_HUGEPAGE);
#endif
  return span;
}

void UnmapLargePages(void* p, size_t size) {
  if (p != nullptr) ::munmap(p, wholePages(size == 0 ? 1 : size));
}

}  // namespace base
