#include "navo/plugins/terminal/internal/tasks/tasks.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace navo::plugins::terminal::tasks {

namespace {

struct Task {
  std::jthread thread;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

// Made at the first Go, after the statics the tasks use, so it is destroyed (and joins every
// task) before them.
class Registry {
 public:
  ~Registry() {
    std::list<Task> all;
    {
      std::lock_guard lock(mu_);
      all.swap(tasks_);
    }
    for (Task& t : all) t.thread.request_stop();
    all.clear();  // joins
  }

  void Go(std::function<void(std::stop_token)> fn) {
    std::list<Task> finished = Reap();
    Task t;
    auto done = t.done;
    t.thread = std::jthread([fn = std::move(fn), done](std::stop_token st) {
      fn(st);
      done->store(true, std::memory_order_release);
    });
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(t));
  }

  size_t Live() {
    std::list<Task> finished = Reap();
    finished.clear();  // joins outside the lock
    std::lock_guard lock(mu_);
    return tasks_.size();
  }

 private:
  // Takes the finished tasks out; the caller's list joins them when it goes (without the lock,
  // so a task that starts another one never waits for it).
  std::list<Task> Reap() {
    std::list<Task> finished;
    std::lock_guard lock(mu_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      auto next = std::next(it);
      if (it->done->load(std::memory_order_acquire)) finished.splice(finished.end(), tasks_, it);
      it = next;
    }
    return finished;
  }

  std::mutex mu_;
  std::list<Task> tasks_;
};

Registry& Tasks() {
  static Registry r;
  return r;
}

}  // namespace

void Go(std::function<void(std::stop_token)> task) { Tasks().Go(std::move(task)); }

size_t Live() { return Tasks().Live(); }

}  // namespace navo::plugins::terminal::tasks
