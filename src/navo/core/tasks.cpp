#include "navo/core/tasks.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace navo {
namespace {

struct TaskThreads {
  std::mutex mu;  // guards running and ended; never held while a thread is joined
  std::list<std::jthread> running;
  std::vector<std::thread::id> ended;  // threads whose task has returned, still to be joined
};

// Kept for the whole process: the tasks of a program that never finishes the application may
// still run at exit.
TaskThreads& taskThreads() {
  static auto* t = new TaskThreads;
  return *t;
}

// Moves the threads whose task has returned out of the running list (under the lock).
std::vector<std::jthread> takeEndedLocked(TaskThreads& t) {
  std::vector<std::jthread> out;
  for (std::thread::id id : t.ended) {
    auto it = std::find_if(t.running.begin(), t.running.end(), [&](const std::jthread& th) { return th.get_id() == id; });
    if (it == t.running.end()) continue;  // already taken by joinTasks
    out.push_back(std::move(*it));
    t.running.erase(it);
  }
  t.ended.clear();
  return out;
}

}  // namespace

void runTask(std::function<void()> fn) {
  TaskThreads& t = taskThreads();
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(t.mu);
    ended = takeEndedLocked(t);
    // The new thread records its end under the lock, so never before it is in the list.
    t.running.emplace_back([&t, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(t.mu);
      t.ended.push_back(std::this_thread::get_id());
    });
  }
  // The ended threads are joined here, outside the lock, as `ended` goes.
}

void joinTasks() {
  TaskThreads& t = taskThreads();
  for (;;) {
    std::list<std::jthread> all;
    {
      std::lock_guard lock(t.mu);
      if (t.running.empty()) return;
      all.swap(t.running);
      t.ended.clear();
    }
    all.clear();  // joins each
  }
}

}  // namespace navo
