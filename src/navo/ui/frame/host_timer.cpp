#include "navo/ui/frame/host_timer.h"

namespace navo::ui {

HostTimer::HostTimer(base::Clock& clock, std::function<void()> fire) : clock_(clock), fire_(std::move(fire)) {
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

HostTimer::~HostTimer() {
  Stop();
  thread_.request_stop();
  {
    std::lock_guard lock(mu_);
    sleep_.request_stop();
  }
  cv_.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  thread_.join();
}

void HostTimer::Reset(base::Clock::Duration d) {
  if (d < std::chrono::milliseconds(1)) d = std::chrono::milliseconds(1);
  {
    std::lock_guard lock(mu_);
    armed_ = true;
    due_ = clock_.Monotonic() + d;
    sleep_.request_stop();
  }
  cv_.notify_all();
}

void HostTimer::Stop() {
  std::unique_lock lock(mu_);
  armed_ = false;
  sleep_.request_stop();
  cv_.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) return;
  cv_.wait(lock, [&] { return !running_; });
}

bool HostTimer::Armed() {
  std::lock_guard lock(mu_);
  return armed_;
}

void HostTimer::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, stop, [&] { return armed_; })) return;
    base::Clock::Duration left = due_ - clock_.Monotonic();
    if (left > base::Clock::Duration::zero()) {
      // Sleep until the due time; Reset, Stop and the destructor end the sleep early, and the
      // loop then looks at the timer again.
      sleep_ = std::stop_source();
      std::stop_token token = sleep_.get_token();
      lock.unlock();
      std::stop_callback onStop(stop, [this] {
        std::lock_guard l(mu_);
        sleep_.request_stop();
      });
      clock_.SleepFor(left, token);
      continue;
    }
    armed_ = false;
    running_ = true;
    lock.unlock();
    fire_();
    lock.lock();
    running_ = false;
    cv_.notify_all();
  }
}

}  // namespace navo::ui
