// Framework file watchers: a folder watched through the platform's notification source, its
// changes handed to a callback on the watch's own thread. Every watcher is registered while it
// runs; the application's finish closes them all and waits for each, and refuses new ones.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "navo/internal/platform/records.h"

namespace navo {

namespace watchdriver {
class Watch;
}

class FileWatcher {
 public:
  // Watches the folder root (not recursive); "navo: the event loop has stopped" after the finish.
  static base::Result<std::shared_ptr<FileWatcher>> New(const std::string& root,
                                                        std::function<void(platform::FileWatchNotice)> notify);
  ~FileWatcher();
  // Stops watching and waits for the watch's thread; later calls do nothing.
  void Close();
  bool Done() const;
  const std::string& Root() const { return root_; }

 private:
  FileWatcher() = default;
  std::string root_;
  mutable std::mutex mu_;
  std::unique_ptr<watchdriver::Watch> watch_;
  bool done_ = false;
};

// The application's finish: closes every registered watcher, in registration order, and refuses
// new ones from then on.
void stopFileWatches();

}  // namespace navo
