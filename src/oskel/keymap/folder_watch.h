// Change notification for the files of one folder (base/folder_watch.h) and a debounce that
// runs an action once a burst of events has settled. The settings store watches settings.json
// with these too.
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
#include "base/folder_watch.h"

namespace oskel::keymap {

// The folder watch lives in base; keymap and the settings store use it under these names.
using base::FolderEvent;
using base::FolderOp;
using base::FolderWatch;
using base::kFolderChmod;
using base::kFolderCreate;
using base::kFolderRemove;
using base::kFolderRename;
using base::kFolderWrite;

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
