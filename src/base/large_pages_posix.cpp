#include "base/large_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

PageMove::PageMove(void* to, size_t lead, size_t size)
    : to_(static_cast<char*>(to)), lead_(lead), size_(size) {
#if defined(__linux__) && defined(MREMAP_FIXED)
  if (size == 0) return;
  mapped_ = wholePages(lead + size) + 2 * kLargePage;
  void* m = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    mapped_ = 0;
    return;
  }
  map_ = m;
  // No huge pages are asked for (PopulateAhead's reason: after a rest a fresh huge page costs
  // 512 faults in this virtual machine's host). The span's bytes after the lead share `to`'s
  // offsets within a large page all the same, so that the remap moves whole page tables.
  const auto base = reinterpret_cast<uintptr_t>(m);
  const uintptr_t body = reinterpret_cast<uintptr_t>(to) - lead;
  fill_ = reinterpret_cast<char*>(base + ((body - base) & (kLargePage - 1)));
#endif
}

PageMove::~PageMove() {
  if (map_ == nullptr) return;
  // Only what is still the span's: the range its pages left is no longer mapped by it, and
  // another thread may have mapped something there since (a thread's stack was seen there).
  auto* begin = static_cast<char*>(map_);
  if (moved_ == nullptr) {
    ::munmap(begin, mapped_);
    return;
  }
  if (moved_ > begin) ::munmap(begin, static_cast<size_t>(moved_ - begin));
  char* rest = moved_ + movedSize_;
  if (rest < begin + mapped_) ::munmap(rest, static_cast<size_t>(begin + mapped_ - rest));
}

void PageMove::moveInto() {
  if (fill_ == nullptr) return;
  const char* from = fill_ + lead_;
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<uintptr_t>(to_);
  const uintptr_t first = (at + page - 1) & ~(page - 1), last = (at + size_) & ~(page - 1);
  bool moved = false;
#if defined(__linux__) && defined(MREMAP_FIXED)
  if (last > first) {
    void* src = const_cast<char*>(from) + (first - at);
    void* dst = reinterpret_cast<void*>(first);
    moved = ::mremap(src, last - first, last - first, MREMAP_MAYMOVE | MREMAP_FIXED, dst) == dst;
    if (moved) {
      moved_ = static_cast<char*>(src);
      movedSize_ = last - first;
    }
  }
#endif
  if (!moved) {
    std::memcpy(to_, from, size_);
    return;
  }
  std::memcpy(to_, from, first - at);
  std::memcpy(reinterpret_cast<char*>(last), from + (last - at), at + size_ - last);
}

namespace {

// The store of kept pages: a reserved, inaccessible range of kKeepSlots large pages, each slot
// holding one kept large page or nothing. Pages move in and out with mremap and
// MREMAP_DONTUNMAP, which leaves the range they left mapped, so that no other mapping can take
// its place: a slot stays the store's, and a buffer's range stays its owner's until it is freed.
// Beside the pages, the things at rest (RestBytes), within the same budget: one budget, one rest
// and one thread for both, so that a process holds at most kBudget for its next large reads.
// Set while the things whose rest is over are freed: their pages go back to the system with
// them instead of into the store for another rest.
thread_local bool givingBack = false;

class KeptStore {
 public:
  using Clock = std::chrono::steady_clock;

  size_t keep(char* p, size_t size) {
    std::lock_guard lock(mu_);
    if (!reserve()) return 0;
    const size_t kept = transfer(p, size, true);
    if (kept != 0) wake();
    return kept;
  }

  size_t reuse(char* p, size_t size) {
    std::lock_guard lock(mu_);
    return transfer(p, size, false);
  }

  size_t held() {
    std::lock_guard lock(mu_);
    return full_.size() * kLargePage;
  }

  void rest(std::shared_ptr<const void> hold, size_t bytes) {
    std::vector<std::shared_ptr<const void>> dropped;  // freed outside the lock
    {
      std::lock_guard lock(mu_);
      for (auto it = resting_.begin(); it != resting_.end(); ++it) {
        if (it->hold != hold) continue;
        restingBytes_ -= it->bytes;
        dropped.push_back(std::move(it->hold));
        resting_.erase(it);
        break;
      }
      // The oldest things at rest let go while the new one would not fit.
      while (!resting_.empty() && full_.size() * kLargePage + restingBytes_ + bytes > kBudget) {
        restingBytes_ -= resting_.front().bytes;
        dropped.push_back(std::move(resting_.front().hold));
        resting_.erase(resting_.begin());
      }
      if (full_.size() * kLargePage + restingBytes_ + bytes > kBudget) {
        dropped.push_back(std::move(hold));
      } else {
        resting_.push_back({std::move(hold), bytes, Clock::now()});
        restingBytes_ += bytes;
        wake();
      }
    }
  }

  std::shared_ptr<const void> take(const void* hold) {
    std::lock_guard lock(mu_);
    for (auto it = resting_.begin(); it != resting_.end(); ++it) {
      if (it->hold.get() != hold) continue;
      std::shared_ptr<const void> out = std::move(it->hold);
      restingBytes_ -= it->bytes;
      resting_.erase(it);
      return out;
    }
    return nullptr;
  }

  size_t restingBytes() {
    std::lock_guard lock(mu_);
    return restingBytes_;
  }

  void giveBack(Clock::time_point now) {
    std::vector<std::shared_ptr<const void>> dropped;
    {
      std::lock_guard lock(mu_);
      giveBackLocked(now, dropped);
    }
    letGo(dropped);
  }

 private:
  static constexpr size_t kKeepSlots = 64;  // 128 MiB
  static constexpr size_t kBudget = kKeepSlots * kLargePage;
  static constexpr std::chrono::seconds kKeepFor{10};

  struct Resting {
    std::shared_ptr<const void> hold;
    size_t bytes = 0;
    Clock::time_point since;
  };

  static char* firstPage(char* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>((at + kLargePage - 1) & ~(kLargePage - 1));
  }

  // One large page's mapping moved from `from` to `to` (both large-page aligned), `from` left
  // mapped and empty.
  static bool move([[maybe_unused]] char* from, [[maybe_unused]] char* to) {
#if defined(MREMAP_DONTUNMAP) && defined(MREMAP_FIXED)
    return ::mremap(from, kLargePage, kLargePage, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, to) == to;
#else
    return false;
#endif
  }

  // Moves the whole large pages inside [p, p + size) into empty slots (`keep`, within the room
  // the things at rest leave), or kept pages out of their slots into them, while there are slots
  // to take from. The bytes moved.
  size_t transfer(char* p, size_t size, bool keep) {
    std::vector<char*>& from = keep ? empty_ : full_;
    std::vector<char*>& to = keep ? full_ : empty_;
    size_t moved = 0;
    for (char* at = firstPage(p); at + kLargePage <= p + size && !from.empty(); at += kLargePage) {
      if (keep && (full_.size() + 1) * kLargePage + restingBytes_ > kBudget) break;
      char* slot = from.back();
      if (!(keep ? move(at, slot) : move(slot, at))) break;
      from.pop_back();
      to.push_back(slot);
      moved += kLargePage;
    }
    if (moved != 0) used_ = Clock::now();
    return moved;
  }

  bool reserve() {
    if (region_ != nullptr) return true;
    if (failed_) return false;
    const size_t span = (kKeepSlots + 1) * kLargePage;
    void* m = ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) {
      failed_ = true;
      return false;
    }
    region_ = firstPage(static_cast<char*>(m));
    for (size_t k = kKeepSlots; k-- > 0;) empty_.push_back(region_ + k * kLargePage);
    return true;
  }

  void wake() {
    if (!reaper_.joinable()) reaper_ = std::jthread([this](std::stop_token stop) { reap(stop); });
    cv_.notify_all();
  }

  // The kept pages' slots emptied once kKeepFor has passed since the last keep or reuse (the
  // slots stay mapped, empty), and the things at rest kKeepFor taken out, into `dropped`.
  void giveBackLocked(Clock::time_point now, std::vector<std::shared_ptr<const void>>& dropped) {
    if (!full_.empty() && now >= used_ + kKeepFor) {
      for (char* slot : full_) {
        (void)::madvise(slot, kLargePage, MADV_DONTNEED);
        empty_.push_back(slot);
      }
      full_.clear();
    }
    std::erase_if(resting_, [&](Resting& r) {
      if (now < r.since + kKeepFor) return false;
      restingBytes_ -= r.bytes;
      dropped.push_back(std::move(r.hold));
      return true;
    });
  }

  static void letGo(std::vector<std::shared_ptr<const void>>& dropped) {
    givingBack = true;
    dropped.clear();
    givingBack = false;
  }

  // The next time something's rest is over; none when nothing rests.
  std::optional<Clock::time_point> due() const {
    std::optional<Clock::time_point> at;
    if (!full_.empty()) at = used_ + kKeepFor;
    for (const Resting& r : resting_) {
      if (!at || r.since + kKeepFor < *at) at = r.since + kKeepFor;
    }
    return at;
  }

  void reap(const std::stop_token& stop) {
    std::unique_lock lock(mu_);
    while (!stop.stop_requested()) {
      const auto at = due();
      if (!at) {
        cv_.wait(lock, stop, [&] { return !full_.empty() || !resting_.empty(); });
        continue;
      }
      if (Clock::now() < *at) {
        cv_.wait_until(lock, stop, *at, [] { return false; });
        continue;
      }
      std::vector<std::shared_ptr<const void>> dropped;
      giveBackLocked(Clock::now(), dropped);
      lock.unlock();
      letGo(dropped);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  char* region_ = nullptr;
  bool failed_ = false;
  std::vector<char*> full_, empty_;
  Clock::time_point used_;
  std::vector<Resting> resting_;  // oldest first
  size_t restingBytes_ = 0;
  std::jthread reaper_;
};

// Never destroyed: a large text may be freed at exit after static destructors ran (a global's, or a
// task's that is still ending), and its pages must find the store whole. The reaper thread ends
// with the process.
KeptStore& keptStore() {
  static KeptStore& store = *new KeptStore;
  return store;
}

}  // namespace

void KeepPages(const void* p, size_t size) {
  if (size >= kLargePage && !givingBack)
    (void)keptStore().keep(static_cast<char*>(const_cast<void*>(p)), size);
}

size_t ReuseKeptPages(void* p, size_t size) {
  return size >= kLargePage ? keptStore().reuse(static_cast<char*>(p), size) : 0;
}

size_t KeptBytes() { return keptStore().held(); }

void RestBytes(std::shared_ptr<const void> hold, size_t bytes) {
  if (hold) keptStore().rest(std::move(hold), bytes);
}

std::shared_ptr<const void> TakeRested(const void* hold) { return keptStore().take(hold); }

size_t RestingBytes() { return keptStore().restingBytes(); }

void GiveBackRested(std::chrono::steady_clock::time_point now) { keptStore().giveBack(now); }

}  // namespace base
