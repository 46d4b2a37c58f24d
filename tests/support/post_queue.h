// A stand-in for the UI thread's queue: code under test posts functions to it from any thread, and
// the test runs what was posted, on its own thread, when it chooses.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "support/wait.h"

namespace support {

class PostQueue {
 public:
  // The function that posts to this queue; it must not outlive the queue.
  std::function<void(std::function<void()>)> post() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mu_);
      fns_.push_back(std::move(fn));
    };
  }
  // The same, for callers told whether the function was taken (it always is).
  std::function<bool(std::function<void()>)> queue() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mu_);
      fns_.push_back(std::move(fn));
      return true;
    };
  }
  // How many functions wait to run.
  size_t pending() {
    std::lock_guard lock(mu_);
    return fns_.size();
  }
  // Runs what was posted before the call; what those functions post waits for the next call, as
  // a UI thread's queue would run it a turn later.
  void runPosted() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mu_);
      now.swap(fns_);
    }
    for (auto& fn : now) fn();
  }
  // Runs everything posted, including what the functions run post in turn.
  void Drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu_);
        if (fns_.empty()) return;
        fn = std::move(fns_.front());
        fns_.pop_front();
      }
      fn();
    }
  }
  // Runs posted functions until pred holds (see WaitFor for the limit).
  template <typename F>
  bool Until(F pred) {
    return WaitFor([&] {
      Drain();
      return pred();
    });
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> fns_;
};

}  // namespace support
