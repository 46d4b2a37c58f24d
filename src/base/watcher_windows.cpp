// ReadDirectoryChangesW through the folder watch of base/folder_watch.h, one per watched folder.
#include <map>
#include <mutex>

#include "base/file.h"
#include "base/folder_watch.h"
#include "base/watcher.h"

namespace base {
namespace {

// Keeps one FolderWatch for each folder, keyed by the exact string given to Add, so Remove must be
// passed the same spelling. The callbacks translate folder events into WatchEvents and use sinks_
// through this object, which therefore has to outlive every watch.
class DirectoryWatches final : public Watcher {
 public:
  explicit DirectoryWatches(Sinks sinks) : sinks_(std::move(sinks)) {}
  ~DirectoryWatches() override { Close(); }

  base::Status Add(const std::string& dir) override {
    // Checked first so that a missing folder is reported with the error of Stat.
    auto st = base::Stat(dir);
    if (!st) return base::Fail(st.error());
    auto w = FolderWatch::Open(dir, [this](const FolderEvent& fe) {
      WatchEvent e{fe.path, 0};
      if (fe.ops & kFolderCreate) e.ops |= kCreate;
      if (fe.ops & kFolderWrite) e.ops |= kWrite;
      if (fe.ops & kFolderRemove) e.ops |= kRemove;
      if (fe.ops & kFolderRename) e.ops |= kRename;
      if (fe.ops & kFolderChmod) e.ops |= kChmod;
      // An event whose bits match none of the five above is dropped.
      if (e.ops != 0) sinks_.event(std::move(e));
    });
    if (!w) return base::Fail(w.error());
    std::lock_guard lock(mu_);
    watches_[dir] = std::move(*w);
    return base::Ok();
  }

  base::Status Remove(const std::string& dir) override {
    // Taken out of the map under the lock but closed after its release, so mu_ is not held while
    // the watch shuts down.
    std::unique_ptr<FolderWatch> w;
    {
      std::lock_guard lock(mu_);
      auto it = watches_.find(dir);
      if (it == watches_.end()) return base::Failf("remove watch {}: not watched", dir);
      w = std::move(it->second);
      watches_.erase(it);
    }
    w->Close();
    return base::Ok();
  }

  void Flush() override {}
  bool Drained() override { return true; }

  // The swap leaves watches_ empty, so a second call, such as the destructor's after an explicit
  // Close, finds nothing to close.
  void Close() override {
    std::map<std::string, std::unique_ptr<FolderWatch>> all;
    {
      std::lock_guard lock(mu_);
      all.swap(watches_);
    }
    for (auto& [dir, w] : all) w->Close();
  }

 private:
  Sinks sinks_;
  std::mutex mu_;  // guards watches_
  std::map<std::string, std::unique_ptr<FolderWatch>> watches_;
};

}  // namespace

base::Result<std::unique_ptr<Watcher>> Watcher::Open(Sinks sinks) {
  return std::unique_ptr<Watcher>(new DirectoryWatches(std::move(sinks)));
}

}  // namespace base
