// A team of row-parallel workers: the calling thread is member 0, the others are long-lived
// worker threads shared by the whole process and fed through one bounded queue. The process owns
// the workers: they are stopped and joined when it ends (StopWorkers), after which every run
// stays on its calling thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace navo::raster {

class Team;

struct Share {
  Team* t = nullptr;
  int64_t member = 0;
};

class Team {
 public:
  using Work = std::function<void(int64_t member, int64_t part)>;

  static constexpr int64_t kMaxMembers = 8;

  void SetWork(Work w) { do_ = std::move(w); }
  bool HasWork() const { return static_cast<bool>(do_); }
  // Calls the work function once for every part in [0, parts) with member numbers in
  // [0, min(members, parts, 8)); returns when every call has returned.
  void Run(int64_t members, int64_t parts);
  // Claims and does parts until none is left.
  void DoWork(int64_t member);
  // Marks one worker share of the current run finished.
  void Done();

 private:
  Work do_;
  int64_t parts_ = 0;
  std::atomic<int32_t> next_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t pending_ = 0;  // worker shares of the current run not yet finished (guarded by mu_)
  std::array<Share, kMaxMembers> shares_{};
};

// Makes sure at least n worker threads exist (at most 7 are ever started); nothing once the
// workers are stopped.
void Hire(int64_t n);
// Number of worker threads running.
int32_t Workers();
// Stops every worker and waits for it; later runs use their calling thread alone. The end of the
// process calls it (static destruction); a worker finishes the part it holds first.
void StopWorkers();

}  // namespace navo::raster
