// A bounded, lock-free memo from strings to values that never change once computed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace navo::l10n {

// An open-addressed table of entries written once and never removed: a lookup is a hash, a few
// acquire loads and one string compare, with no lock and no allocation. Once `Limit` entries are
// kept (or the probe run is long), further keys are computed each time without being kept. Meant
// for objects with static storage duration (constant-initialised).
template <typename Value, size_t Slots = 1024, size_t Limit = 512, size_t Probes = 8>
class StringMemo {
  static_assert((Slots & (Slots - 1)) == 0, "Slots must be a power of two");

 public:
  struct Entry {
    uint64_t Hash;
    std::string Key;
    Value Val;
  };

  constexpr StringMemo() = default;

  // The kept value of `key`, or null.
  const Value* Find(std::string_view key) const { return Lookup(key, HashOf(key)).first; }

  // The kept value of `key`, computing and keeping it when absent and there is room. `compute`
  // fills a Value; when the value cannot be kept, it is written to `scratch` and that is returned.
  template <typename Compute>
  const Value* Get(std::string_view key, Value& scratch, Compute&& compute) {
    const uint64_t h = HashOf(key);
    auto [found, probe] = Lookup(key, h);
    if (found) return found;
    if (probe == Probes || count_.fetch_add(1, std::memory_order_relaxed) >= Limit) {
      compute(scratch);
      return &scratch;
    }
    auto fresh = std::make_unique<Entry>(Entry{h, std::string(key), Value{}});
    compute(fresh->Val);
    const size_t at = size_t(h) & (Slots - 1);
    for (; probe < Probes; probe++) {
      const Entry* expected = nullptr;
      auto& slot = slots_[(at + probe) & (Slots - 1)];
      if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
        return &fresh.release()->Val;  // lives for the process
      }
      // Another thread filled this slot first, perhaps with the same key.
      if (expected->Hash == h && expected->Key == key) return &expected->Val;
    }
    scratch = std::move(fresh->Val);
    return &scratch;
  }

 private:
  static uint64_t HashOf(std::string_view s) {
    uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
  }

  // The entry of `key` and the probe count at which the search stopped.
  std::pair<const Value*, size_t> Lookup(std::string_view key, uint64_t h) const {
    const size_t at = size_t(h) & (Slots - 1);
    size_t probe = 0;
    for (; probe < Probes; probe++) {
      const Entry* e = slots_[(at + probe) & (Slots - 1)].load(std::memory_order_acquire);
      if (e == nullptr) break;
      if (e->Hash == h && e->Key == key) return {&e->Val, probe};
    }
    return {nullptr, probe};
  }

  std::atomic<const Entry*> slots_[Slots]{};
  std::atomic<size_t> count_{0};
};

}  // namespace navo::l10n
