// File-change notification for a set of single folders (not recursive): folders are added and
// removed one by one, and events and errors arrive on the watcher's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"

namespace base {

// What happened to a name (bits; one event may carry several).
enum WatchOp : uint32_t {
  kCreate = 1,
  kWrite = 2,
  kRemove = 4,
  kRename = 8,
  kChmod = 16,
};

struct WatchEvent {
  std::string path;  // the folder joined with the entry's name, or the folder itself
  uint32_t ops = 0;
};

class Watcher {
 public:
  struct Sinks {
    std::function<void(WatchEvent)> event;
    std::function<void(base::Error)> error;
  };
  virtual ~Watcher() = default;
  // Starts watching one folder; a missing folder fails with base::kNotExist.
  virtual base::Status Add(const std::string& dir) = 0;
  virtual base::Status Remove(const std::string& dir) = 0;
  // Stops the thread; no callback runs after it returns. Not from a callback.
  virtual void Close() = 0;
  // Waits until the events of every change made before the call have been delivered (inotify:
  // its queue is read to the end on the watcher's thread), so that a caller can ask "did anything
  // change?" without racing the thread. On Windows it returns at once: each folder's thread
  // delivers when ReadDirectoryChangesW completes. Not from a callback.
  virtual void Flush() = 0;
  // True when the events of every change made before the call have been delivered; false when
  // some may still be on their way (Flush delivers them). Never waits for the watcher's thread,
  // so it costs less than a Flush when nothing is pending. On Windows always true, as Flush
  // returns at once there. Not after Close.
  virtual bool Drained() = 0;

  static base::Result<std::unique_ptr<Watcher>> Open(Sinks sinks);
};

}  // namespace base
