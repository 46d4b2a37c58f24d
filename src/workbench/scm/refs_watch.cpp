// The refs folders' change watch over the shared folder watcher.
#include "workbench/scm/refs_watch.h"

#include <fmt/format.h>

namespace pelko {

void RefsWatch::close() {
  armed_ = false;
  if (watcher_) {
    watcher_->Close();  // joins its thread: no report arrives after this
    watcher_.reset();
  }
  watched_.clear();
}

bool RefsWatch::quiet() const {
  if (!armed_ || !watcher_) return false;
  // Nothing pending in the watcher (the usual poll): no round trip to its thread. The flag is
  // read after the check, so a report delivered before it is seen.
  if (!watcher_->Drained()) watcher_->Flush();
  return !shared_->changed.load(std::memory_order_acquire);
}

bool RefsWatch::rearm() {
  armed_ = false;
  if (!watcher_) return false;
  watcher_->Flush();
  std::lock_guard lock(shared_->mu);
  if (shared_->lost) return false;
  for (const std::string& path : shared_->replaced) {
    if (watched_.contains(path)) return false;  // arm() watches it again
  }
  shared_->replaced.clear();  // paths of entries that are not watched folders (lock files, refs)
  shared_->changed.store(false, std::memory_order_release);
  armed_ = true;
  return true;
}

base::Status RefsWatch::arm(const std::vector<std::string>& folders, size_t limit) {
  armed_ = false;
  if (folders.size() > limit) {
    close();
    return base::Failf("refs watch: {} folders, more than {}", folders.size(), limit);
  }
  // The reports of changes made before now are taken in first, so that they are not counted as
  // changes after the arm.
  if (watcher_) watcher_->Flush();
  std::vector<std::string> replaced;
  bool lost = false;
  {
    std::lock_guard lock(shared_->mu);
    replaced.swap(shared_->replaced);
    lost = shared_->lost;
    shared_->lost = false;
    // Reports from here on are of changes after this arm (or racing it: then the watch answers
    // "changed" once too often, never too seldom).
    shared_->changed.store(false, std::memory_order_release);
  }
  if (lost) close();
  if (!watcher_) {
    std::shared_ptr<Shared> shared = shared_;
    base::Watcher::Sinks sinks;
    sinks.event = [shared](base::WatchEvent e) {
      shared->changed.store(true, std::memory_order_release);
      if ((e.ops & (base::kCreate | base::kRemove | base::kRename)) == 0) return;
      std::lock_guard lock(shared->mu);
      if (shared->replaced.size() < kMaxReplaced) {
        shared->replaced.push_back(std::move(e.path));
      } else {
        shared->lost = true;
      }
    };
    sinks.error = [shared](base::Error) {
      std::lock_guard lock(shared->mu);
      shared->lost = true;
      shared->changed.store(true, std::memory_order_release);
    };
    auto opened = base::Watcher::Open(std::move(sinks));
    if (!opened) return base::Fail(opened.error());
    watcher_ = std::move(*opened);
  }
  // A folder at a reported path may be another folder than the one watched there (removed and
  // made again, or moved in): it is watched again below when it is still wanted.
  for (const std::string& path : replaced) watched_.erase(path);
  const std::unordered_set<std::string> wanted(folders.begin(), folders.end());
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (wanted.contains(*it)) {
      ++it;
      continue;
    }
    (void)watcher_->Remove(*it);  // a folder gone already dropped its watch
    it = watched_.erase(it);
  }
  for (const std::string& folder : folders) {
    if (watched_.contains(folder)) continue;
    if (auto added = watcher_->Add(folder); !added) {
      close();
      return added;
    }
    watched_.insert(folder);
  }
  armed_ = true;
  return base::Ok();
}

}  // namespace pelko
