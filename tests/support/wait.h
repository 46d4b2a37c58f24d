// Waiting in tests for something another thread or process brings about.
#pragma once

#include <chrono>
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

}  // namespace support
