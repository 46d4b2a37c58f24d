#include "workbench/selftest/threads.h"

#include <condition_variable>
#include <memory>

#include "navo/queue.h"

namespace pelko {

void CheckThreads::start(std::function<void(std::stop_token)> fn) {
  std::lock_guard lock(mu_);
  threads_.emplace_back(std::move(fn));
}

void CheckThreads::stop() {
  for (;;) {
    std::list<std::jthread> all;
    {
      std::lock_guard lock(mu_);
      if (threads_.empty()) return;
      all.swap(threads_);
    }
    for (std::jthread& t : all) t.request_stop();
    all.clear();  // joins each
  }
}

size_t CheckThreads::size() {
  std::lock_guard lock(mu_);
  return threads_.size();
}

bool sleepFor(std::stop_token stop, std::chrono::steady_clock::duration d) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
}

bool onMainUnless(std::stop_token stop, std::function<void()> fn) {
  if (stop.stop_requested()) return false;
  if (navo::isMainThread()) {
    fn();
    return true;
  }
  // The call's state is shared with the queued function: the waiter may leave before it runs,
  // and it then finds the call cancelled. It runs under the lock, so a waiter that gives up
  // either does so before it starts or waits until it has ended. The queued function's end (run,
  // or dropped unrun) ends the wait.
  struct Call {
    std::mutex mu;
    std::condition_variable_any cv;
    bool cancelled = false, ran = false, ended = false;
    std::function<void()> fn;
  };
  struct End {
    std::shared_ptr<Call> call;
    ~End() {
      {
        std::lock_guard lock(call->mu);
        call->ended = true;
      }
      call->cv.notify_all();
    }
  };
  auto call = std::make_shared<Call>();
  call->fn = std::move(fn);
  auto end = std::make_shared<End>(call);
  bool queued = navo::postMain([end] {
    Call& c = *end->call;
    std::lock_guard lock(c.mu);
    if (c.cancelled) return;
    c.fn();
    c.ran = true;
  });
  end.reset();  // the queue holds the only one now (none when the post was dropped)
  if (!queued) return false;
  std::unique_lock lock(call->mu);
  call->cv.wait(lock, stop, [&] { return call->ended; });
  if (!call->ran) call->cancelled = true;
  return call->ran;
}

}  // namespace pelko
