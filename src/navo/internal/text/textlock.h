// The text System's mutex: an uncontended lock and unlock are one atomic instruction each, inline,
// which matters on the glyph path where every glyph request takes the lock. A contended lock spins
// briefly and then sleeps on the lock word until an unlock wakes it.
#pragma once

#include <atomic>
#include <thread>

namespace navo::text {

class TextMutex {
 public:
  TextMutex() = default;
  TextMutex(const TextMutex&) = delete;
  TextMutex& operator=(const TextMutex&) = delete;

  void lock() {
    int expected = kFree;
    if (state.compare_exchange_strong(expected, kLocked, std::memory_order_acquire)) [[likely]]
      return;
    lockContended();
  }

  bool try_lock() {
    int expected = kFree;
    return state.compare_exchange_strong(expected, kLocked, std::memory_order_acquire);
  }

  void unlock() {
#if defined(_WIN32)
    state.store(kFree, std::memory_order_release);  // waiters yield and look again (see below)
#else
    // A holder that saw waiters (or came through the contended path) wakes one of them.
    if (state.exchange(kFree, std::memory_order_release) == kWaiting) [[unlikely]]
      state.notify_one();
#endif
  }

 private:
  static constexpr int kFree = 0, kLocked = 1, kWaiting = 2;

  [[gnu::noinline]] void lockContended() {
    for (int i = 0; i < 64; i++) {
      int expected = kFree;
      if (state.load(std::memory_order_relaxed) == kFree &&
          state.compare_exchange_weak(expected, kLocked, std::memory_order_acquire))
        return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    // From here the word says someone may wait, so the holder's unlock wakes a sleeper; the lock
    // is ours when the exchange finds it free.
    while (state.exchange(kWaiting, std::memory_order_acquire) != kFree) {
#if defined(_WIN32)
      // The mingw standard library has no futex to wait on, and its fallback for atomic waits
      // lost wake-ups here (a glyph test hung under Wine); a contended waiter yields instead.
      std::this_thread::yield();
#else
      state.wait(kWaiting, std::memory_order_relaxed);
#endif
    }
  }

  std::atomic<int> state{kFree};
};

}  // namespace navo::text
