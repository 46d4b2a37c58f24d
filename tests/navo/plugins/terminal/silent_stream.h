// A connection for the terminal tests and benchmarks that feed the emulator themselves.
#pragma once

#include <condition_variable>
#include <mutex>
#include <span>
#include <string_view>

#include "navo/plugins/terminal/terminal.h"

namespace navo::plugins::terminal::testing {

// A stream that delivers nothing until it is closed and takes every write.
class SilentStream : public Stream {
 public:
  base::Result<size_t> Read(std::span<char>) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_; });
    return size_t{0};
  }
  base::Status Write(std::string_view) override { return base::Ok(); }
  base::Status Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
    return base::Ok();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

}  // namespace navo::plugins::terminal::testing
