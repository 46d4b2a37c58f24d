/*
 * Take serves a block from the hinted span, else from the lowest-addressed span with room, and
 * maps a new span only when all are full. Give finds the owning span by address, which works
 * because spans_ stays sorted by base, and links the block into that span's free list. Both run
 * under mu_ and keep empty_ in step, which decides whether an emptied span is unmapped.
 */
#include "base/block_pool.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "base/large_pages.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BASE_POOL_PASSTHROUGH 1
#endif

namespace base {

// A block is at least pointer-sized and pointer-aligned because a returned one stores the
// free-list link in its first word.
BlockPool::BlockPool(size_t size, size_t align)
    : size_(std::max(size, sizeof(void*))), align_(std::max(align, alignof(void*))) {
  assert((align_ & (align_ - 1)) == 0 && align_ <= 4096);
  // Rounds the size up to the alignment: size 100 with align 64 gives a stride of 128.
  stride_ = (size_ + align_ - 1) / align_ * align_;
  // A span holds at least 32 blocks, in whole large pages.
  spanBytes_ = (stride_ * 32 + kLargePage - 1) / kLargePage * kLargePage;
  perSpan_ = spanBytes_ / stride_;
}

BlockPool::~BlockPool() {
  for (const Span& s : spans_) UnmapLargePages(s.base, spanBytes_);
}

size_t BlockPool::Spans() const {
  std::lock_guard lock(mu_);
  return spans_.size();
}

// The last span starting at or below p is the only candidate; null means p lies in no span.
BlockPool::Span* BlockPool::spanOf(void* p) {
  const char* c = static_cast<const char*>(p);
  auto it = std::upper_bound(spans_.begin(), spans_.end(), c, [](const char* q, const Span& s) { return q < s.base; });
  if (it == spans_.begin()) return nullptr;
  --it;
  return c < it->base + spanBytes_ ? &*it : nullptr;
}

void* BlockPool::Take() {
#if defined(BASE_POOL_PASSTHROUGH)
  return ::operator new(size_, std::align_val_t{align_});
#else
  std::lock_guard lock(mu_);
  auto hasRoom = [&](const Span& s) { return s.free != nullptr || s.carved < perSpan_; };
  if (hint_ >= spans_.size() || !hasRoom(spans_[hint_])) {
    auto it = std::find_if(spans_.begin(), spans_.end(), hasRoom);
    if (it == spans_.end()) {
      auto* base = static_cast<char*>(MapLargePages(spanBytes_));
      if (base == nullptr) throw std::bad_alloc();
      auto at = std::upper_bound(spans_.begin(), spans_.end(), base,
                                 [](const char* q, const Span& s) { return q < s.base; });
      it = spans_.insert(at, Span{base, 0, 0, nullptr});
      empty_++;
    }
    hint_ = static_cast<size_t>(it - spans_.begin());
  }
  Span& s = spans_[hint_];
  void* p;
  // Returned blocks go out before new ones are carved, so untouched memory stays untouched as long
  // as possible.
  if (s.free != nullptr) {
    p = s.free;
    s.free = *static_cast<void**>(p);
  } else {
    p = s.base + s.carved++ * stride_;
  }
  if (s.used++ == 0) empty_--;
  return p;
#endif
}

void BlockPool::Give(void* p) noexcept {
  if (p == nullptr) return;
#if defined(BASE_POOL_PASSTHROUGH)
  ::operator delete(p, std::align_val_t{align_});
#else
  std::lock_guard lock(mu_);
  Span* s = spanOf(p);
  assert(s != nullptr);
  *static_cast<void**>(p) = s->free;
  s->free = p;
  if (--s->used != 0) return;
  if (empty_ == 0) {
    // Kept for the next blocks, so that a record made and dropped at the edge of a span does not
    // map and unmap it each time.
    empty_++;
    return;
  }
  UnmapLargePages(s->base, spanBytes_);
  spans_.erase(spans_.begin() + (s - spans_.data()));
  // Erasing shifted the later indexes, so the old hint could name another span.
  hint_ = 0;
#endif
}

}  // namespace base
