#include "navo/ui/frame/host_timer.h"

#include <algorithm>
#include <vector>

namespace navo::ui {

namespace {

// Set on a timer thread while its callback runs; the destructor, when that callback destroys its
// own timer, raises it so the thread leaves without touching the timer again.
thread_local bool* destroyedByCallback = nullptr;

// Threads of timers their own callback destroyed. A thread cannot join itself, so it is handed
// here: one that has left is joined when the next timer is made or destroyed elsewhere, and
// every one at exit.
class Orphans {
 public:
  ~Orphans() {
    std::vector<std::jthread> all;
    {
      std::lock_guard lock(mu_);
      for (Orphan& o : orphans_) all.push_back(std::move(o.thread));
      orphans_.clear();
    }
  }  // `all` joins them

  void adopt(std::jthread thread) {
    std::lock_guard lock(mu_);
    orphans_.push_back({std::move(thread), false});
  }
  // Called by an adopted thread as the last thing before it returns.
  void left(std::thread::id id) {
    std::lock_guard lock(mu_);
    for (Orphan& o : orphans_)
      if (o.thread.get_id() == id) o.left = true;
  }
  // Joins the adopted threads that have left (they hold no lock any more, so this is quick).
  void reap() {
    std::vector<std::jthread> done;
    {
      std::lock_guard lock(mu_);
      if (orphans_.empty()) return;
      for (Orphan& o : orphans_)
        if (o.left) done.push_back(std::move(o.thread));
      std::erase_if(orphans_, [](const Orphan& o) { return !o.thread.joinable(); });
    }
  }  // `done` joins them

 private:
  struct Orphan {
    std::jthread thread;
    bool left = false;
  };
  std::mutex mu_;
  std::vector<Orphan> orphans_;
};

Orphans& orphans() {
  static Orphans o;
  return o;
}

}  // namespace

HostTimer::HostTimer(base::Clock& clock, std::function<void()> fire) : clock_(clock), fire_(std::move(fire)) {
  orphans().reap();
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
    // Destroyed by its own callback: the thread goes on after this returns, so it is handed to
    // the orphans to be joined, and told not to touch this timer again.
    if (destroyedByCallback != nullptr) *destroyedByCallback = true;
    orphans().adopt(std::move(thread_));
    return;
  }
  thread_.join();
  orphans().reap();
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
    bool destroyed = false;
    destroyedByCallback = &destroyed;
    fire_();
    destroyedByCallback = nullptr;
    if (destroyed) {
      orphans().left(std::this_thread::get_id());
      return;
    }
    lock.lock();
    running_ = false;
    cv_.notify_all();
  }
}

}  // namespace navo::ui
