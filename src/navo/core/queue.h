// The main-thread queue: the one way in to the UI thread from other threads.
//
// post appends a function to a process-wide FIFO; the transition from empty to non-empty asks the
// back end for one Dispatch (Signal), and Dispatch drains the queue on the main thread. onMain
// runs a function there and waits for it; onMainValue returns its value; await/deliver pass one
// asynchronous platform result to a waiter without stopping the main thread's loop. After the
// application's finish the queue is closed: posts are dropped, onMain returns without running its
// function and onMainValue returns the type's zero value.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace navo {

class MainLoop {
 public:
  // Appends fn; false (fn dropped) once the queue is closed. Any thread.
  bool post(std::function<void()> fn);
  // Runs queued functions, oldest first, until the queue is empty. Main thread.
  void drain();
  // Runs what is queued, then closes the queue for good. Main thread.
  void shutdown();
  bool closed() const;

 private:
  mutable std::mutex mu_;  // guards queue_ and closed_ only; never held while a function runs
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
};

// The process's queue.
MainLoop& mainLoop();
inline bool postMain(std::function<void()> fn) { return mainLoop().post(std::move(fn)); }

// Whether the caller runs on the main thread (the back end decides).
bool isMainThread();

// Runs fn on the main thread and returns once it has run: at once on the main thread (also before
// Run); otherwise queued and waited for, without a time limit. After shutdown it returns at once
// and fn never runs.
void onMain(std::function<void()> fn);
inline void RunOnMain(std::function<void()> fn) { onMain(std::move(fn)); }

// onMain with a result; the zero value of T when the queue is closed.
template <class T>
T onMainValue(std::function<T()> fn) {
  T slot{};
  onMain([&] { slot = fn(); });
  return slot;
}

// One asynchronous result: deliver puts the value (once), await takes it.
template <class T>
class ResultQueue {
 public:
  void put(T value) {
    {
      std::lock_guard lock(mu_);
      value_ = std::move(value);
    }
    cv_.notify_all();
  }
  std::optional<T> tryTake() {
    std::lock_guard lock(mu_);
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }
  T take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return value_.has_value(); });
    T out = std::move(*value_);
    value_.reset();
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

// Makes a waiting Step of the back end return.
void wakeMain();
// Keeps the main thread's loop running for up to 500 ms (one Step of the back end).
void stepMain();

// Waits for the result: on the main thread by stepping the back end's loop until it is there
// (queued functions and input keep running), elsewhere by blocking.
template <class T>
T await(ResultQueue<T>& q) {
  if (isMainThread()) {
    for (;;) {
      if (std::optional<T> v = q.tryTake()) return std::move(*v);
      stepMain();
    }
  }
  return q.take();
}

// Hands the result to its waiter and wakes the main thread's Step.
template <class T>
void deliver(ResultQueue<T>& q, T value) {
  q.put(std::move(value));
  wakeMain();
}

// Stops the program when an operation that needs the running application is called on the main
// thread before Run initialised the back end: "navo: <operation> called before App.Run; call it
// once the application is ready (App.WhenReady)". Does nothing on other threads.
void needsApp(std::string_view operation);

}  // namespace navo
