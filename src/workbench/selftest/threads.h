// The threads of the self test's checks, owned by the object that starts them, and the waits they
// make: every wait ends early when the thread is asked to stop, so tearing the owner down never
// waits for a probe, a tick or a main-thread call that will not come.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace pelko {

class CheckThreads {
 public:
  CheckThreads() = default;
  ~CheckThreads() { stop(); }
  CheckThreads(const CheckThreads&) = delete;
  CheckThreads& operator=(const CheckThreads&) = delete;

  // Starts fn on a thread of its own (any thread); fn's token is set when the owner stops.
  void start(std::function<void(std::stop_token)> fn);
  // Asks every thread to stop and joins each (never from one of these threads). Threads started
  // while it runs are stopped and joined too.
  void stop();
  // The threads started and not yet joined.
  size_t size();

 private:
  std::mutex mu_;  // guards threads_; never held while a thread is joined
  std::list<std::jthread> threads_;
};

// Sleeps for d; false when stop was asked first (at once when it already was).
bool sleepFor(std::stop_token stop, std::chrono::steady_clock::duration d);

// Runs fn on the main thread and waits for it: true once it ran; false when stop was asked before
// it started (it then never runs) or the main-thread queue is closed. On the main thread it runs
// at once.
bool onMainUnless(std::stop_token stop, std::function<void()> fn);

// onMainUnless with a result; the type's zero value when fn did not run.
template <class T>
T onMainValueUnless(std::stop_token stop, std::function<T()> fn) {
  T slot{};
  onMainUnless(stop, [&] { slot = fn(); });
  return slot;
}

}  // namespace pelko
