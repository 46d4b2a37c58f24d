#include "navo/internal/raster/team.h"

#include <algorithm>
#include <deque>
#include <thread>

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
  Share* Receive() {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return !items_.empty(); });
    Share* s = items_.front();
    items_.pop_front();
    not_full_.notify_one();
    return s;
  }

 private:
  static constexpr size_t kCap = 8;
  std::mutex mu_;
  std::condition_variable not_full_, not_empty_;
  std::deque<Share*> items_;
};

Queue& WorkQueue() {
  static Queue* q = new Queue();  // lives as long as the worker threads: until the process ends
  return *q;
}

std::atomic<int32_t> g_workers{0};
std::mutex g_hiring;

void Help() {
  Queue& q = WorkQueue();
  for (;;) {
    Share* s = q.Receive();
    Team* t = s->t;
    t->DoWork(s->member);
    t->Done();
  }
}

}  // namespace

void Hire(int64_t n) {
  if (g_workers.load() >= n) return;
  std::lock_guard lock(g_hiring);
  WorkQueue();
  while (g_workers.load() < n) {
    g_workers.fetch_add(1);
    std::thread(Help).detach();
  }
}

int32_t Workers() { return g_workers.load(); }

void Team::Run(int64_t members, int64_t parts) {
  parts_ = parts;
  next_.store(0);
  int64_t n = std::min(members, parts);
  if (n > kMaxMembers) n = kMaxMembers;
  if (n <= 0) n = 1;
  Hire(n - 1);
  {
    std::lock_guard lock(mu_);
    pending_ += n - 1;
  }
  for (int64_t i = 1; i < n; i++) {
    shares_[i] = Share{this, i};
    WorkQueue().Send(&shares_[i]);
  }
  DoWork(0);
  // Every part is claimed now. Shares still waiting in the queue would find nothing to do: take
  // them back instead of waiting for busy or descheduled workers to receive them.
  int64_t reclaimed = n > 1 ? WorkQueue().Reclaim(this) : 0;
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
