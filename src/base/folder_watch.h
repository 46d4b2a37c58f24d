// Change notification for the files of one folder: inotify on Linux, ReadDirectoryChangesW on
// Windows. The folder watcher of base/watcher.h and the settings store's file watch stand on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"

namespace base {

// What happened to a name in the folder (bits; one event may carry several).
enum FolderOp : uint32_t {
  kFolderCreate = 1,  // created, or moved in
  kFolderWrite = 2,   // content written
  kFolderRemove = 4,  // removed
  kFolderRename = 8,  // moved away
  kFolderChmod = 16,  // attributes changed
};

struct FolderEvent {
  std::string path;  // the folder joined with the entry's name
  uint32_t ops = 0;
};

// Watches one folder until closed. Events are delivered on the watcher's own thread.
class FolderWatch {
 public:
  using Handler = std::function<void(const FolderEvent&)>;
  virtual ~FolderWatch() = default;
  // Stops the watcher and waits for its thread; no event is delivered after it returns. Must not
  // be called from the handler.
  virtual void Close() = 0;

  static base::Result<std::unique_ptr<FolderWatch>> Open(const std::string& folder, Handler handler);
};

}  // namespace base
