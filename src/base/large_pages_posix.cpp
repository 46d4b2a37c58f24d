#include "base/large_pages.h"

#include <sys/mman.h>
#include <unistd.h>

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

namespace {

// madvise of the whole pages that hold [p, p + size); the page size is asked once.
bool populateSpan(const void* p, size_t size, [[maybe_unused]] int advice) {
  if (advice < 0) return false;
  if (size == 0) return true;
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t first = at & ~(page - 1), last = (at + size + page - 1) & ~(page - 1);
  return ::madvise(reinterpret_cast<void*>(first), last - first, advice) == 0;
}

}  // namespace

bool PopulatePages(void* p, size_t size) {
#if defined(MADV_POPULATE_WRITE)
  return populateSpan(p, size, MADV_POPULATE_WRITE);
#else
  return populateSpan(p, size, -1);
#endif
}

bool PopulateReadPages(const void* p, size_t size) {
#if defined(MADV_POPULATE_READ)
  return populateSpan(p, size, MADV_POPULATE_READ);
#else
  return populateSpan(p, size, -1);
#endif
}

}  // namespace base
