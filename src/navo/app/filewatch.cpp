/*
 * Wraps one driver-backed folder watch per FileWatcher and keeps a process-wide registry of weak
 * references to them. New registers the watcher, then creates the watch and adds the folder as its
 * single target. Closing happens through Close, the destructor or stopFileWatches, and done_ makes
 * it happen once. The registry never keeps a watcher alive, so its owner must hold the shared
 * pointer.
 */
#include "navo/app/filewatch.h"

#include <vector>

#include "navo/internal/watchdriver/watchdriver.h"

namespace navo {
namespace {

struct WatchRegistry {
  std::mutex mu;
  std::vector<std::weak_ptr<FileWatcher>> active;
  bool closed = false;
};

WatchRegistry& watchRegistry() {
  static WatchRegistry r;
  return r;
}

}  // namespace

base::Result<std::shared_ptr<FileWatcher>> FileWatcher::New(const std::string& root,
                                                             std::function<void(platform::FileWatchNotice)> notify) {
  auto driver = TRY(watchdriver::NewSystemDriver());
  std::shared_ptr<FileWatcher> w(new FileWatcher());
  w->root_ = root;
  {
    std::lock_guard lock(watchRegistry().mu);
    if (watchRegistry().closed) return base::Fail("navo: the event loop has stopped");
    watchRegistry().active.push_back(w);
  }
  w->watch_ = watchdriver::Watch::New(std::move(driver), std::move(notify));
  platform::FileWatchTarget target;
  target.ID = 1;
  target.Path = root;
  target.Directory = true;
  if (auto st = w->watch_->Add(target); !st) {
    // The watcher is already registered and has a watch by now, so a failed Add shuts it down
    // before the error is returned.
    w->Close();
    return base::Fail(st.error());
  }
  return w;
}

FileWatcher::~FileWatcher() { Close(); }

void FileWatcher::Close() {
  std::unique_ptr<watchdriver::Watch> watch;
  {
    std::lock_guard lock(mu_);
    if (done_) return;
    done_ = true;
    // The watch is moved out under the lock and closed after it is released. Otherwise a callback
    // calling Done on the watch's thread would block while Close waits for that thread.
    watch = std::move(watch_);
  }
  if (watch) watch->Close();
}

bool FileWatcher::Done() const {
  std::lock_guard lock(mu_);
  return done_;
}

void stopFileWatches() {
  std::vector<std::shared_ptr<FileWatcher>> watchers;
  {
    std::lock_guard lock(watchRegistry().mu);
    watchRegistry().closed = true;
    for (auto& weak : watchRegistry().active) {
      // Strong references keep the watchers alive while they are closed outside the registry lock;
      // those already destroyed are skipped.
      if (auto w = weak.lock()) watchers.push_back(std::move(w));
    }
    watchRegistry().active.clear();
  }
  // Close waits for each watch's thread to end.
  for (auto& w : watchers) w->Close();
}

}  // namespace navo
