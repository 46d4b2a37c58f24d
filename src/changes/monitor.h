// The change monitor keeps the diff of one folder (an agent session's worktree) up to date. For
// a local folder it watches the folder's directories and the repository's state files, waits
// until a burst of changes has settled, and recomputes; for a folder on an ssh host it
// recomputes on request and every 3 seconds. A result is delivered only when it differs from the
// last one delivered, numbered by a revision. The monitor knows nothing of what it computes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/watcher.h"
#include "oskel/review/review.h"

namespace changes {

// One delivery.
struct Result {
  std::string Diff;
  std::optional<base::Error> Err;
  uint64_t Revision = 0;  // set by the monitor: 1 for its first delivery, then one more each
  std::vector<oskel::review::Input> Review;
  std::map<std::string, std::vector<oskel::review::Input>> Layers;
  std::string Key;
  // The caller's own mark of when its computation began; the monitor passes it through. It lets
  // the caller tell a reading begun before something else it read from one begun after.
  uint64_t Stamp = 0;
};

// One reading. The token is the monitor's: a Close (or the caller's context ending) requests a
// stop, and a reading that honours it ends early; its result is not delivered.
using Compute = std::function<Result(std::stop_token)>;
using Deliver = std::function<void(Result)>;

// What a local monitor saw change in its folder since it last called the compute callback, so
// that a reading can tell what it need not read again. `known` is false when the monitor cannot
// tell: for the first computation, after a request, a watcher error or a listing of the folders
// to watch (an entry made in a new folder before it was watched has no event), after any event in
// the git directory, past kSincePaths paths, and always for a remote folder.
struct Since {
  static constexpr size_t kSincePaths = 256;
  bool known = false;
  std::vector<std::string> paths;  // the relevant events' paths, each once, in byte order
};
// A reading that is told what changed since the one before.
using ComputeSince = std::function<Result(const Since&, std::stop_token)>;

class Monitor {
 public:
  // Starts a monitor of `folder` (a local path or a remote location). Locally it fails when the
  // file watcher cannot be created. The monitor ends when `ctx` or Close cancels it.
  static base::Result<std::unique_ptr<Monitor>> StartDetailed(std::stop_token ctx, const std::string& folder,
                                                              Compute compute, Deliver deliver,
                                                              base::Clock& clock = base::RealClock());
  static base::Result<std::unique_ptr<Monitor>> StartDetailed(std::stop_token ctx, const std::string& folder,
                                                              ComputeSince compute, Deliver deliver,
                                                              base::Clock& clock = base::RealClock());
  // The same for a folder whose reading the caller knows already and has shown itself as revision
  // 1 (a session just made from HEAD: nothing changed yet). The first computation still runs at
  // once, to confirm it; it is delivered, as revision 2, only when it differs from `seen`.
  static base::Result<std::unique_ptr<Monitor>> StartSeeded(std::stop_token ctx, const std::string& folder,
                                                            Compute compute, Deliver deliver, Result seen,
                                                            base::Clock& clock = base::RealClock());
  static base::Result<std::unique_ptr<Monitor>> StartSeeded(std::stop_token ctx, const std::string& folder,
                                                            ComputeSince compute, Deliver deliver,
                                                            Result seen,
                                                            base::Clock& clock = base::RealClock());
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // How many times the folders to watch have been listed (each listing runs git three times and
  // walks the tree).
  uint64_t Listings() const { return listings_.load(); }

  // The layers' key of the last reading, when it began after every change the monitor was told of
  // and nothing is waiting to be read (no event, request or error queued, no reading due or under
  // way); none otherwise, and always none for a remote folder. A caller that shows that reading
  // knows from it what a new reading would say, without reading again.
  std::optional<std::string> SettledKey() const;
  // Asks for a recomputation; never waits. A request made while one is pending is dropped.
  void Request();

  // Holds the monitor's readings while it lives: no reading begins (one under way ends as usual),
  // and a local monitor stops watching its folders, so that writes there cost the writer no file
  // events. When the last hold ends, a local monitor lists the folders to watch again and one
  // reading begins at once, told nothing of what changed: it covers every write made meanwhile,
  // whoever made it. A caller about to write many files itself (a rollback) holds the readings
  // those writes would start beside it, and gets exactly one reading of the result. A hold may
  // outlive the monitor.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&&) noexcept = default;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { reset(); }
    // Ends the hold now (once; later calls do nothing).
    void reset();

   private:
    friend class Monitor;
    struct Link;
    explicit Hold(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    std::shared_ptr<Link> link_;
  };
  Hold HoldReadings();
  // Cancels the monitor; a computation in progress is asked to stop through its token and is not
  // delivered.
  void Close();
  // Whether the monitor's task has ended.
  bool Done() const;
  // Waits until the task has ended or the time has passed; true when it ended.
  bool WaitDone(std::chrono::milliseconds timeout) const;

 private:
  Monitor(std::string folder, ComputeSince compute, Deliver deliver, base::Clock& clock);
  static base::Result<std::unique_ptr<Monitor>> start(std::stop_token ctx, const std::string& folder,
                                                      ComputeSince compute, Deliver deliver,
                                                      std::optional<Result> seen, base::Clock& clock);
  void runLocal(std::stop_token stop);
  void runRemote(std::stop_token stop);
  void publish(Result r, const std::stop_token& stop);
  void publishError(base::Error err, const std::stop_token& stop);
  void finish();
  void release();

  const std::string folder_;
  ComputeSince compute_;
  Deliver deliver_;
  base::Clock& clock_;
  std::unique_ptr<base::Watcher> watcher_;

  // Shared with other tasks: request flag, watcher queues, the done flag; guarded by mu_.
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  bool requested_ = false;
  std::deque<base::WatchEvent> events_;
  std::deque<base::Error> errors_;
  bool done_ = false;
  int holds_ = 0;                          // live holds (HoldReadings)
  bool released_ = false;                  // the last hold ended: one reading is due at once
  std::shared_ptr<Hold::Link> holdLink_;   // lets a hold that outlives the monitor end harmlessly
  std::optional<std::string> settledKey_;  // set by a local reading that succeeded, see SettledKey
  bool judging_ = false;                   // the local task holds events or a request taken from here
  std::stop_source wake_;                  // remote variant: ends the current wait early on a request

  // The task's own state.
  bool delivered_ = false;
  std::string lastDiff_, lastErr_, lastKey_;
  Result last_;
  uint64_t revision_ = 0;
  std::atomic<uint64_t> listings_{0};

  std::stop_source cancel_;
  std::optional<std::stop_callback<std::function<void()>>> link_;
  std::jthread thread_;
};

// ---- the local variant's rules, exposed for tests ----
// Whether an event schedules work: not for a change of attributes alone; in the git directory
// only for HEAD, index and packed-refs; elsewhere when the path lies inside the folder.
bool relevant(const std::string& folder, const std::string& gitDir, const std::string& path, uint32_t ops);
// Whether an entry that appeared, went or was renamed at `path` can change the directories to
// watch (a folder, a watched folder, an ignore file, the git directory's index); `gitDir` empty
// (not known yet) answers yes. HEAD and packed-refs cannot: the tracked files are the index's.
bool changesWatchSet(const std::string& gitDir, const std::string& path,
                     const std::set<std::string>& watched);
// Whether `path` is the index file of `gitDir`.
bool isIndex(const std::string& gitDir, const std::string& path);
// A digest of the paths the index of `gitDir` lists, read in process; none when it cannot be read
// that way (no index, a split or sparse index, an unexpected file). Git rewrites the index for
// much besides adding or removing a path (refreshed file stamps, a staged edit, a commit): while
// this digest stays the same, the tracked files, and so the folders to watch, are the same.
std::optional<std::string> indexPaths(const std::string& gitDir);
// The directories to watch: the folder, the git directory, every folder holding a tracked or
// untracked file, and every folder of the tree except ".git" and ignored ones.
struct WatchDirs {
  std::set<std::string> dirs;
  std::string gitDir;
};
base::Result<WatchDirs> watchDirs(const std::string& folder);

}  // namespace changes
