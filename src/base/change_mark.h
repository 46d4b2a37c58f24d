// A change mark: a revision that the writers of some shown state raise whenever they change it,
// drawn from one process-wide counter. A reader that remembers Latest() knows that no marked state
// anywhere changed while Latest() still answers the same value, without looking at any marked
// object; when it moved on, the reader compares each object's Revision() with the one it kept and
// redoes only what was marked since.
#pragma once

#include <atomic>
#include <cstdint>

namespace base {

class ChangeMark {
 public:
  ChangeMark() = default;
  // A copy starts with the original's revision: it shows what the original showed.
  ChangeMark(const ChangeMark& o) : rev_(o.Revision()) {}
  ChangeMark& operator=(const ChangeMark& o) {
    rev_.store(o.Revision(), std::memory_order_release);
    return *this;
  }

  // Gives the mark a new revision, later than every revision handed out before. Any thread.
  void Mark() {
    rev_.store(counter().fetch_add(1, std::memory_order_acq_rel) + 1, std::memory_order_release);
  }
  // The revision of the last Mark, 0 before the first.
  uint64_t Revision() const { return rev_.load(std::memory_order_acquire); }
  // The latest revision handed out by any mark of the process, 0 before the first.
  static uint64_t Latest() { return counter().load(std::memory_order_acquire); }

 private:
  static std::atomic<uint64_t>& counter() { return counter_; }
  static inline std::atomic<uint64_t> counter_{0};
  std::atomic<uint64_t> rev_{0};
};

}  // namespace base
