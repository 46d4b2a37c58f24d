#include "base/large_pages.h"

#include <windows.h>

namespace base {

// Windows maps large pages only for a process holding the lock-pages privilege, which a desktop
// program does not: the span is mapped with small pages, whole and zeroed all the same.
void* MapLargePages(size_t size) {
  const size_t want = (size + kLargePage - 1) / kLargePage * kLargePage;
  return ::VirtualAlloc(nullptr, want == 0 ? kLargePage : want, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void UnmapLargePages(void* p, size_t) {
  if (p != nullptr) ::VirtualFree(p, 0, MEM_RELEASE);
}

// Windows has no call that maps committed demand-zero pages ahead of their first touch
// (PrefetchVirtualMemory reads in pages that have contents): they fault when first written.
bool PopulatePages(void*, size_t) { return false; }

// Left to the first reads' faults, as above.
bool PopulateReadPages(const void*, size_t) { return false; }

// No remapping of pages between two places: there is no span, and the caller fills its buffer.
PageMove::PageMove(void* to, size_t lead, size_t size)
    : to_(static_cast<char*>(to)), lead_(lead), size_(size) {}

PageMove::~PageMove() = default;

void PageMove::moveInto() {}

// No remapping of pages, as above: nothing is kept.
void KeepPages(const void*, size_t) {}

size_t ReuseKeptPages(void*, size_t) { return 0; }

size_t KeptBytes() { return 0; }

// Nothing rests either: the hold goes at once.
void RestBytes(std::shared_ptr<const void>, size_t) {}

std::shared_ptr<const void> TakeRested(const void*) { return nullptr; }

size_t RestingBytes() { return 0; }

void GiveBackRested(std::chrono::steady_clock::time_point) {}

}  // namespace base
