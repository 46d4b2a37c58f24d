#include "navo/internal/raster/team.h"

#include <algorithm>
#include <deque>
#include <stop_token>
#include <thread>
#include <vector>

namespace navo::raster {

namespace {

// The work queue: room for 8 shares, a send waits while it is full.
class Queue {
 public:
  void Send(Share* s) {
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] { return items_.size() < kCap; });
    items_.push_back(s);
    not_empty_.notify_one();
  }
  // Takes back the shares of team t that no worker has received yet; returns how many.
  int64_t Reclaim(const Team* t) {
    std::lock_guard lock(mu_);
    int64_t n = 0;
    for (auto it = items_.begin(); it != items_.end();) {
      if ((*it)->t == t) {
        it = items_.erase(it);
        n++;
      } else {
        ++it;
      }
    }
    if (n > 0) not_full_.notify_all();
    return n;
  }
  // The next share; null once stop is requested.
  Share* Receive(std::stop_token stop) {
    std::unique_lock lock(mu_);
    if (!not_empty_.wait(lock, stop, [&] { return !items_.empty(); })) return nullptr;
    Share* s = items_.front();
    items_.pop_front();
    not_full_.notify_one();
    return s;
  }

 private:
  static constexpr size_t kCap = 8;
  std::mutex mu_;
  std::condition_variable not_full_;
  std::condition_variable_any not_empty_;  // also woken by a worker's stop request
  std::deque<Share*> items_;
};

// The process's workers and their queue. Kept for the whole process (never destroyed), so a run
// during the process's end still finds the queue; the workers themselves are stopped and joined
// by StopWorkers.
struct Pool {
  Queue queue;
  std::atomic<int32_t> count{0};  // running workers
  std::mutex hiring;              // guards threads and stopped
  std::vector<std::jthread> threads;
  bool stopped = false;
};

Pool& ThePool() {
  static Pool* p = new Pool();
  return *p;
}

void Help(std::stop_token stop) {
  Queue& q = ThePool().queue;
  while (Share* s = q.Receive(stop)) {
    Team* t = s->t;
    t->DoWork(s->member);
    t->Done();
  }
}

// Stops and joins the workers when the process ends.
struct PoolJoiner {
  ~PoolJoiner() { StopWorkers(); }
} g_pool_joiner;

}  // namespace

void Hire(int64_t n) {
  Pool& p = ThePool();
  if (p.count.load() >= n) return;
  std::lock_guard lock(p.hiring);
  if (p.stopped) return;
  while (p.count.load() < n) {
    p.threads.emplace_back(Help);
    p.count.fetch_add(1);
  }
}

int32_t Workers() { return ThePool().count.load(); }

void StopWorkers() {
  Pool& p = ThePool();
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(p.hiring);
    p.stopped = true;
    threads.swap(p.threads);
    p.count.store(0);
  }
  for (std::jthread& t : threads) t.request_stop();
  // Joined as `threads` goes. Shares a stopped worker never received stay queued until their
  // team takes them back: a run claims every part itself before it waits.
}

void Team::Run(int64_t members, int64_t parts) {
  parts_ = parts;
  next_.store(0);
  int64_t n = std::min(members, parts);
  if (n > kMaxMembers) n = kMaxMembers;
  if (n <= 0) n = 1;
  Hire(n - 1);
  // Without workers (stopped at the process's end) the calling thread does every part.
  if (n - 1 > Workers()) n = 1;
  {
    std::lock_guard lock(mu_);
    pending_ += n - 1;
  }
  for (int64_t i = 1; i < n; i++) {
    shares_[i] = Share{this, i};
    ThePool().queue.Send(&shares_[i]);
  }
  DoWork(0);
  // Every part is claimed now. Shares still waiting in the queue would find nothing to do: take
  // them back instead of waiting for busy or descheduled workers to receive them.
  int64_t reclaimed = n > 1 ? ThePool().queue.Reclaim(this) : 0;
  std::unique_lock lock(mu_);
  pending_ -= reclaimed;
  cv_.wait(lock, [&] { return pending_ == 0; });
}

void Team::DoWork(int64_t member) {
  for (;;) {
    int64_t p = next_.fetch_add(1);
    if (p >= parts_) return;
    do_(member, p);
  }
}

void Team::Done() {
  std::lock_guard lock(mu_);
  if (--pending_ == 0) cv_.notify_all();
}

}  // namespace navo::raster
