// Transfers between this machine and ssh hosts: byte progress and cancellation shared by every
// transfer of one user-visible copy. The transfers themselves are methods of Conn (conn.h):
// Upload, Download and CopyOnHost. None of them ever replaces an existing entry, and a transfer
// that fails or is cancelled leaves no partial entry behind under a real name.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "base/error.h"
#include "oskel/remote/conn.h"

namespace oskel::remote {

// Byte progress of a transfer, read by the user interface from any thread without locks, and its
// cancellation. Cancelling is final: every transfer using the progress ends with base::kCanceled
// ("canceled") and its ssh process dies, except one that has already allowed the host to move its
// last entry into place: that one completes and is reported as made.
class Progress {
 public:
  Progress() = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Cancel() { stop_.request_stop(); }
  bool Canceled() const { return stop_.stop_requested(); }
  // Archive bytes carried so far (headers and block filler included, so it can exceed Total).
  int64_t Done() const { return done_.load(std::memory_order_relaxed); }
  // The expected number of bytes, 0 while nobody has set it.
  int64_t Total() const { return total_.load(std::memory_order_relaxed); }
  void SetTotal(int64_t total) { total_.store(total, std::memory_order_relaxed); }
  void Add(int64_t n) { done_.fetch_add(n, std::memory_order_relaxed); }
  std::stop_token Token() const { return stop_.get_token(); }

 private:
  std::atomic<int64_t> done_{0};
  std::atomic<int64_t> total_{0};
  std::stop_source stop_;
};

// An error of a transfer as the caller sees it: any error after the progress was cancelled is
// base::kCanceled; no error stays no error.
base::Status stopped(base::Status status, const Progress* progress);
base::Error stoppedError(base::Error error, const Progress* progress);

// Renames `from` to `to` only while nothing exists at `to`; an existing entry there is a
// base::kExist error and stays untouched. Where the kernel or the file
// system cannot rename without replacing (EINVAL, ENOSYS), a file or link gets the new name as a
// hard link, which never replaces either, and loses the old one (a failure to unlink the old name
// leaves both names and is no error: the entry is in place); a folder has no such form and is
// refused rather than risk replacing an entry.
base::Status renameNoReplace(const std::string& from, const std::string& to);
// For tests: renameNoReplace acts as if the kernel refused a rename without replacing.
void forceRenameFallbackForTests(bool on);

// For tests: called when a transfer is about to let the host move finished entries into place,
// before the decision (`allowed` false), and after the move was allowed (true). CopyOnHost calls
// it on its copying thread each time the host asks to move a finished copy; Upload calls it once,
// on its archive thread, when every source is in the archive. An empty function removes the hook.
void onMoveForTests(std::function<void(bool allowed)> hook);

// For tests: shell lines that the upload and copy scripts and Conn::Rename made from now on run on
// the host once the free name is picked (or the new name found free), right before the entry is
// moved to it ("$dir/$name"). An empty text removes them.
void onPlaceForTests(std::string shell);

// The shell function `free NAME FOLDER-FLAG` of the transfer scripts: sets "name" to NAME when
// "$dir/NAME" neither exists nor is a link, else to the first free " copy" name.
extern const std::string_view kFreeNameShell;

// The shell functions `put` and `place STAGED` of the transfer scripts and of Conn::Rename. `put`
// moves the entry staged as "$stage/p/$name" to "$dir/$name" ("$stage" being on the file system
// of "$dir"), never into a folder and never over an entry that took that name after it was
// picked; such a name fails with "<target>: file exists" and leaves the entry staged. `place`
// first moves the entry STAGED to "$stage/p/$name", then puts it.
std::string placeShell();

}  // namespace oskel::remote
