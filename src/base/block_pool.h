// Fixed-size blocks packed into large pages.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace base {

// Hands out blocks of one size, carved from spans mapped with MapLargePages. For many records of
// one kind that a program walks again and again (a UI's per-element records): packed side by side
// into 2 MiB pages they cost a few address translations per walk, where the same records spread
// over the heap's small pages cost one or more each. A span whose blocks all came back is given
// back to the system, except one kept for the next blocks. Thread-safe; taking and giving are
// meant for growth and shrinkage, not for every use of a record.
//
// In builds with the address or thread sanitizer every block is a heap allocation of its own, so
// that the sanitizers see each one.
class BlockPool {
 public:
  // Blocks of size bytes starting on align bytes (a power of two up to 4096).
  BlockPool(size_t size, size_t align);
  ~BlockPool();  // gives every span back: each block must have come back before
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // A block of uninitialised memory; throws std::bad_alloc when the system has none to give.
  void* Take();
  // Gives back a block Take handed out.
  void Give(void* p) noexcept;

  // The spans mapped now (none in sanitizer builds).
  size_t Spans() const;

 private:
  struct Span {
    char* base;
    size_t carved;  // blocks handed out at least once: the rest of the span is untouched
    size_t used;    // blocks out now
    void* free;     // blocks given back, linked through their first word
  };
  Span* spanOf(void* p);

  size_t size_, align_, stride_, perSpan_, spanBytes_;
  mutable std::mutex mu_;
  std::vector<Span> spans_;  // by address
  size_t hint_ = 0;          // a span that had room at the last take
  size_t empty_ = 0;         // spans with no block out
};

}  // namespace base
