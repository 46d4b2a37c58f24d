#include "loop_backend.h"

namespace navo::testing {

LoopBackend::LoopBackend() : main_(std::this_thread::get_id()), other_(NewUnsupportedBackend()) {}

base::Status LoopBackend::Init(platform::AppHandler* handler, const platform::AppOptions& options) {
  handler_ = handler;
  options_ = options;
  initialized_ = true;
  return {};
}

void LoopBackend::Inject(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void LoopBackend::Signal() {
  if (!initialized_) return;
  if (pending_.exchange(true)) return;  // one dispatch pending at a time
  if (failNextSignal_.exchange(false)) {
    // The platform refused the event: clear the mark so the next signal tries again.
    pending_ = false;
    return;
  }
  Inject([this] {
    pending_ = false;  // cleared just before Dispatch, so a signal during the drain gives one more
    ++dispatches_;
    handler_->Dispatch();
  });
}

void LoopBackend::Wake() {
  {
    std::lock_guard lock(mu_);
    woken_ = true;
  }
  cv_.notify_all();
}

void LoopBackend::Quit() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
}

void LoopBackend::turn(std::chrono::milliseconds wait) {
  std::deque<std::function<void()>> batch;
  {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, wait, [&] { return !events_.empty() || woken_ || quit_; });
    woken_ = false;
    batch.swap(events_);
  }
  for (auto& fn : batch) fn();
}

uint64_t LoopBackend::AddTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
  uint64_t id = nextTimer_++;
  timers_[id] = {timerClock_ + delay, std::move(fn)};
  return id;
}

void LoopBackend::CancelTimer(uint64_t id) { timers_.erase(id); }

void LoopBackend::AdvanceTimers(std::chrono::milliseconds by) {
  const std::chrono::milliseconds until = timerClock_ + by;
  for (;;) {
    // The earliest due timer (the first made among equals); a timer may add or cancel others.
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.first <= until && (next == timers_.end() || it->second.first < next->second.first)) next = it;
    }
    if (next == timers_.end()) break;
    timerClock_ = next->second.first;
    std::function<void()> fn = std::move(next->second.second);
    timers_.erase(next);
    fn();
  }
  timerClock_ = until;
}

base::Status LoopBackend::Run() {
  // Ready comes from inside the loop, after what was already waiting (the first dispatch).
  Inject([this] { handler_->Ready(); });
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (quit_) return {};
    }
    turn(std::chrono::milliseconds(500));
  }
}

void LoopBackend::Step() {
  ++steps_;
  turn(std::chrono::milliseconds(500));
}

}  // namespace navo::testing
