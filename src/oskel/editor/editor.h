// The document path checks, disk reads and guarded saves that search and replace in files share
// with the code editor. A save never replaces a file whose bytes changed since they were read:
// locally the SHA-256 is compared right before an atomic, flushed write that keeps the file's
// mode; on a host the write is refused unless the file still has the stamp read with it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/error.h"

namespace oskel::editor {

inline constexpr int64_t kMaxDocumentBytes = 64LL << 20;

struct Checked {
  std::string root;  // the physical root (locally) or the root as given (remote)
  std::string path;  // the physical path (locally) or the checked location (remote)
};

// Whether a path relative to the root climbs out of it: ".." itself, or ".." and a separator first
// ("/" by POSIX rules; "\\" or "/" by Windows rules). The build uses its own platform's rules.
bool ClimbsOut(std::string_view rel, bool windows);
// Whether two resolved paths are the same disk path: both cleaned, then compared byte for byte
// (POSIX rules) or ignoring case (Windows rules).
bool SameDiskPath(std::string_view a, std::string_view b, bool windows);

// The path must be a regular file below the root, outside .git, reached without links on a host
// and, locally, not itself a link.
base::Result<Checked> ValidatePath(const std::string& root, const std::string& path);
// The same check for many files of one local root whose physical path the caller resolved once
// (search in files checks every candidate against the same root).
base::Result<Checked> ValidatePathIn(const std::string& physical_root, const std::string& path);

// ValidatePath for many local files below one root, for one task: the root and each folder are
// resolved once; a file that is not a link has its folder's physical path joined with its name,
// which is its physical path. Not shared between threads.
class LocalChecker {
 public:
  explicit LocalChecker(std::string physical_root) : root_(std::move(physical_root)) {}
  ~LocalChecker();
  LocalChecker(const LocalChecker&) = delete;
  LocalChecker& operator=(const LocalChecker&) = delete;

  base::Result<Checked> Check(const std::string& path);

  // Check, then the file's bytes into `out` (its storage reused from call to call). The error is
  // Check's refusal; false means the file passed the check but cannot be read or holds more than
  // `limit` bytes. Locally the folder is opened once and the file opened relative to it without
  // following a link, its kind and size taken from the open file: an open, a stat, a read and a
  // close per file. Anything unusual (a link, a special file, a failed open) takes Check's path.
  base::Result<bool> ReadChecked(const std::string& path, int64_t limit, std::string& out);

 private:
  struct Folder {
    std::string physical;
    std::optional<base::Error> refused;  // why every file directly in it is refused
  };
  base::Result<const Folder*> folderOf(const std::string& folder);
  // Check, then a read by path under the path's read lock (the general case of ReadChecked).
  base::Result<bool> checkThenRead(const std::string& path, int64_t limit, std::string& out);

  std::string root_;
  std::map<std::string, Folder> folders_;  // folder as given -> its physical path and verdict
  std::string dir_folder_;                 // the folder last read from
  const Folder* dir_ = nullptr;            // its entry in folders_, when it resolved
  int dir_fd_ = -1;                        // its descriptor, when it opened
};

// The file's bytes (64 MiB at most) after the path check; with `expected_path`, the resolved path
// must still be that one. A file that is gone fails as base::kNotExist, on a host too (there with
// the host check's refusal as its words).
base::Result<std::string> ReadDisk(const std::string& root, const std::string& path,
                                   const std::string& expected_path = {});

struct SaveRequest {
  std::string Root;
  std::string Path;
  std::string Data;      // written byte for byte
  std::string Expected;  // lower-case hexadecimal SHA-256 the file must still have
  std::string Snapshot;  // the buffer's text, or empty
  bool CRLF = false;
  std::string expectedPath;  // the resolved path the document was opened at, or empty
};

// Writes a prepared request, refusing to replace a file another program changed: locally the
// file's SHA-256 must still be `Expected`, and right before the rename its identity, size and
// modification time must still be those of the bytes that were checked; on a host the write is
// refused unless the file still has the stamp read with it. A rename refused with Windows error 5
// or 32 is tried again after 20, 40, 60, 80 and 100 ms; six attempts at most.
base::Status WriteSave(const SaveRequest& req);

// Seams of a save, for tests: the clock of the retry pauses, a step between the digest check and
// the write (locally and on a host), and a failure to report in place of attempt n's rename.
struct SaveHooks {
  base::Clock* clock = nullptr;
  std::function<void()> afterDigestCheck;
  std::function<base::Status(int attempt)> renameFault;
};
base::Status WriteSave(const SaveRequest& req, const SaveHooks& hooks);

}  // namespace oskel::editor
