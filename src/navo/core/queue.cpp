#include "navo/core/queue.h"

#include <condition_variable>
#include <memory>

#include "navo/core/backend.h"
#include "navo/core/fatal.h"

namespace navo {

MainLoop& mainLoop() {
  static MainLoop loop;
  return loop;
}

bool MainLoop::post(std::function<void()> fn) {
  size_t n;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    queue_.push_back(std::move(fn));
    n = queue_.size();
  }
  // One wake-up per transition from empty to non-empty: a burst of posts costs one dispatch.
  if (n == 1) CurrentBackend().Signal();
  return true;
}

void MainLoop::drain() {
  for (;;) {
    std::function<void()> fn;
    bool more;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
      more = !queue_.empty();
    }
    // A function that enters a nested loop (a modal dialog, await) leaves a pending dispatch
    // behind, so the nested loop drains the rest; entries are taken one at a time under the lock.
    if (more) CurrentBackend().Signal();
    fn();
  }
}

void MainLoop::shutdown() {
  for (;;) {
    drain();
    std::lock_guard lock(mu_);
    if (queue_.empty()) {
      closed_ = true;
      return;
    }
  }
}

bool MainLoop::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

bool isMainThread() { return CurrentBackend().IsMainThread(); }

void onMain(std::function<void()> fn) {
  if (isMainThread()) {
    fn();
    return;
  }
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  // Closes the completion signal on every way out of the function.
  struct Closer {
    std::shared_ptr<Done> d;
    ~Closer() {
      {
        std::lock_guard lock(d->mu);
        d->done = true;
      }
      d->cv.notify_all();
    }
  };
  bool posted = postMain([done, fn = std::move(fn)] {
    Closer closer{done};
    fn();
  });
  if (!posted) return;
  std::unique_lock lock(done->mu);
  done->cv.wait(lock, [&] { return done->done; });
}

void wakeMain() { CurrentBackend().Wake(); }

void stepMain() { CurrentBackend().Step(); }

void needsApp(std::string_view operation) {
  if (!isMainThread() || backendInitialized()) return;
  std::string message = "navo: ";
  message += operation;
  message += " called before App.Run; call it once the application is ready (App.WhenReady)";
  Fatal(message);
}

}  // namespace navo
