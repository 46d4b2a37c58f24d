// A one-shot timer of the window host: fires its callback on a timer thread of its own once the
// injected clock reaches the due time. Reset re-arms it; Stop disarms it and waits for a
// callback that is running on the timer thread, so nothing the callback touches can be released
// while it runs.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/clock.h"

namespace navo::ui {

class HostTimer {
 public:
  HostTimer(base::Clock& clock, std::function<void()> fire);
  ~HostTimer();
  HostTimer(const HostTimer&) = delete;
  HostTimer& operator=(const HostTimer&) = delete;

  // Arms the timer to fire once after d (at least 1 ms); an armed timer moves to the new time.
  void Reset(base::Clock::Duration d);
  // Disarms the timer. When the callback runs on the timer thread, waits until it has returned
  // (unless called from that callback).
  void Stop();
  bool Armed();

 private:
  void run(std::stop_token stop);

  base::Clock& clock_;
  std::function<void()> fire_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool armed_ = false;
  bool running_ = false;
  base::Clock::Instant due_{};
  std::stop_source sleep_;  // ends the current sleep early when the timer is reset or stopped
  std::jthread thread_;
};

}  // namespace navo::ui
