// Change notification for the files of one folder (inotify on Linux, ReadDirectoryChangesW on
// Windows), and a debounce that runs an action once a burst of events has settled. The settings
// store watches settings.json with these too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/error.h"

namespace oskel::keymap {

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

// Runs `action` on its own thread once `delay` has passed since the last Trigger. A Trigger
// during the wait moves the deadline; a Trigger during the action schedules it again.
class Debouncer {
 public:
  Debouncer(base::Clock& clock, base::Clock::Duration delay, std::function<void()> action);
  ~Debouncer();
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  void Trigger();
  // Stops the thread; a pending action is dropped. From inside the action it only marks the
  // thread to end once the action returns (the Debouncer must outlive that action).
  void Stop();

 private:
  void Run(std::stop_token stop);

  base::Clock& clock_;
  const base::Clock::Duration delay_;
  std::function<void()> action_;
  std::mutex mu_;  // guards pending_ and deadline_
  std::condition_variable_any cv_;
  bool pending_ = false;
  base::Clock::Instant deadline_{};
  std::jthread thread_;
};

}  // namespace oskel::keymap
