#include "oskel/keymap/folder_watch.h"

namespace oskel::keymap {

Debouncer::Debouncer(base::Clock& clock, base::Clock::Duration delay, std::function<void()> action)
    : clock_(clock), delay_(delay), action_(std::move(action)) {
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

// Joins the thread, which a Stop from inside the action has only told to end. The owner must not
// destroy the Debouncer from inside its own action (a thread cannot join itself).
Debouncer::~Debouncer() { Stop(); }

void Debouncer::Trigger() {
  std::lock_guard lock(mu_);
  deadline_ = clock_.Monotonic() + delay_;
  pending_ = true;
  cv_.notify_all();
}

void Debouncer::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  // Called from the action: the thread ends by itself when the action returns (the loop reads
  // only its stop token then); the destructor joins it.
  if (thread_.get_id() == std::this_thread::get_id()) return;
  cv_.notify_all();
  thread_.join();
}

void Debouncer::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(mu_);
      if (!cv_.wait(lock, stop, [&] { return pending_; })) return;
    }
    // Sleep until the deadline; a Trigger meanwhile moves it, so sleep again for the rest.
    for (;;) {
      base::Clock::Duration left;
      {
        std::lock_guard lock(mu_);
        left = deadline_ - clock_.Monotonic();
        if (left <= base::Clock::Duration::zero()) {
          pending_ = false;
          break;
        }
      }
      if (!clock_.SleepFor(left, stop)) return;
    }
    action_();
  }
}

}  // namespace oskel::keymap
