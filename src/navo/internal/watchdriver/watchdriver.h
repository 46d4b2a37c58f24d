// The watch driver: a background loop that owns a platform notification source (a Driver),
// serialises adding and removing watch targets with it and hands every notice to a callback.
//
// The driver is called only from the loop's thread, except Wake, which any thread calls to make a
// blocked Wait return. A failing Wait ends the loop: the callback gets one last notice carrying
// only the error, and the driver is closed once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "navo/internal/platform/records.h"

namespace navo::watchdriver {

// Kinds of change a notice reports.
inline constexpr platform::FileWatchKind kCreated = 1;
inline constexpr platform::FileWatchKind kModified = 2;
inline constexpr platform::FileWatchKind kRemoved = 3;
inline constexpr platform::FileWatchKind kRenamedFrom = 4;
inline constexpr platform::FileWatchKind kRenamedTo = 5;
inline constexpr platform::FileWatchKind kAttributes = 6;
inline constexpr platform::FileWatchKind kRootGone = 7;   // the watched path itself went away
inline constexpr platform::FileWatchKind kOverflow = 8;   // notices were lost

// A platform notification source (slot order).
class Driver {
 public:
  virtual ~Driver() = default;
  virtual base::Status Add(const platform::FileWatchTarget& target) = 0;
  virtual void Close() = 0;
  virtual void Remove(uint64_t id) = 0;
  // Blocks until there are notices, a Wake, or a failure.
  virtual base::Result<std::vector<platform::FileWatchNotice>> Wait() = 0;
  virtual void Wake() = 0;
};

class Watch {
 public:
  // Starts the loop over the driver.
  static std::unique_ptr<Watch> New(std::unique_ptr<Driver> driver,
                                    std::function<void(platform::FileWatchNotice)> notify);
  ~Watch();

  // Adds a target through the loop; "file watch closed" once the loop has ended or is closing.
  base::Status Add(const platform::FileWatchTarget& target);
  // Removes a target; nothing after closing.
  void Remove(uint64_t id);
  // Ends the loop and waits for it. Not from inside the callback.
  void Close();
  // Whether the loop has ended.
  bool Done() const;

 private:
  struct Reply {
    std::optional<base::Status> result;  // guarded by mu_
  };
  struct Command {
    platform::FileWatchTarget target;
    uint64_t remove = 0;
    std::shared_ptr<Reply> reply;  // present for an add
  };

  Watch() = default;
  bool send(Command c);
  void run();

  std::unique_ptr<Driver> driver_;
  std::function<void(platform::FileWatchNotice)> notify_;
  mutable std::mutex mu_;  // guards queue_, closed_ and done_
  std::deque<Command> queue_;
  bool closed_ = false;
  bool done_ = false;
  std::condition_variable doneCv_;
  std::thread thread_;
};

// The inotify driver (Linux); "not supported on this platform" elsewhere.
base::Result<std::unique_ptr<Driver>> NewSystemDriver();

}  // namespace navo::watchdriver
