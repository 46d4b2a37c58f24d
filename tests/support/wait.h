// Waiting in tests for something another thread or process brings about.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace support {

// Polls pred every interval (2 ms unless a costly pred, such as one starting a process, asks
// for less often) until it holds or the limit passes; the last answer is pred's own.
template <typename F>
bool WaitFor(F pred, std::chrono::milliseconds limit = std::chrono::seconds(10),
             std::chrono::milliseconds interval = std::chrono::milliseconds(2)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(interval);
  }
  return pred();
}

// A one-time gate: wait() blocks until open() was called, on any thread. Tests use it instead
// of std::latch, whose wait is built on std::atomic::wait: the MinGW libstdc++ we cross-build with
// has no native wait on Windows, and under Wine a waiter there can miss the wake-up and sleep
// for good (a test then hangs until ctest's limit). A mutex and condition variable cannot.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace support
