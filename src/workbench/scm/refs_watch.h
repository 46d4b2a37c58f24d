// Change notification on the folders below a repository's refs folder, so that an unchanged
// metadata poll asks the watch "has anything changed since?" instead of stamping every folder.
// It stands on the folder watcher of base/watcher.h (inotify on Linux). The watch only ever
// vouches that nothing changed: whenever it cannot (not set up, an event, a queue overflow or any
// other watcher error, a folder it could not watch, more folders than its limit) the poll stamps
// the folders as it does without it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/watcher.h"

namespace pelko {

class RefsWatch {
 public:
  // Whether changes in the folder's file system reach this machine's watcher: a local file system
  // on Linux. Network and host-shared file systems (NFS, SMB, FUSE, 9p, virtiofs) change without
  // telling the local kernel; on Windows the folder watcher costs a thread a folder, more than the
  // stamps it would save.
  static bool Watches(const std::string& folder);
  // The most folders one repository's watch may take: an eighth of the user's kernel watches
  // (fs.inotify.max_user_watches), so that the refs of one large repository leave the file
  // tree's and the other watchers' share alone. 0 where nothing is watched.
  static size_t Budget();

  RefsWatch() = default;
  ~RefsWatch() { close(); }
  RefsWatch(const RefsWatch&) = delete;
  RefsWatch& operator=(const RefsWatch&) = delete;

  // Watches exactly `folders` from now on and forgets every change reported so far; the caller
  // then checks the folders once by their stamps, and from that check on quiet() vouches for
  // them. Folders watched already keep their watch, a folder created, removed or moved since it
  // was watched is watched again, and after an overflow or an error every watch is set up anew.
  // Fails, leaving nothing watched, when a folder cannot be watched (the kernel's watch limit, a
  // folder gone meanwhile) or there are more than `limit`.
  base::Status arm(const std::vector<std::string>& folders, size_t limit);
  // arm() over the folders of the last arm, cheaply: when no watched folder was created, removed
  // or moved since and no report was lost, forgets the changes reported and vouches again (after
  // the caller's check) without looking at each folder. False, and nothing armed, otherwise: then
  // arm() sets the watches right.
  bool rearm();
  // Stops vouching until the next arm; the watches stay, to be reused by it.
  void suspend() { armed_ = false; }
  // Armed, and no change has been reported since. Reports still on their way are taken in first
  // (the watcher flushed when it is not drained), so a change made just before the call (a
  // `git branch` that has just returned) is counted, not left in the watcher's queue.
  bool quiet() const;
  size_t watched() const { return watched_.size(); }

 private:
  // What the watcher's thread reports, kept apart so that it outlives no one.
  struct Shared {
    std::atomic<bool> changed{true};
    std::mutex mu;                      // guards the two below
    std::vector<std::string> replaced;  // paths created, removed or moved since the last arm
    bool lost = false;                  // an overflow or error: events may be missing
  };
  // Reported paths beyond this many count as lost events (a mass change): every watch is set up
  // again rather than the list growing without bound.
  static constexpr size_t kMaxReplaced = 4096;
  void close();

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::unique_ptr<base::Watcher> watcher_;
  std::unordered_set<std::string> watched_;
  bool armed_ = false;
};

}  // namespace pelko
