// Local file helpers: reads with limits, atomic writes, identity. Errors from the system carry
// Go-style text ("open /x: no such file or directory"), the system code (Error::Code) and, where
// one applies, an identity: kNotExist, kExist, kPermission.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/strings.h"

namespace base {

// A system error of operation `op` on `path` ("<op> <path>: <strerror>"), with the kind that
// matches the code.
Error PathError(std::string_view op, std::string_view path, int code);

Result<std::string> ReadFile(const std::string& path);
// Reads at most `limit` bytes: a file larger than `limit` fails with kTooLarge. A limit of zero or
// less means no limit. Special files (FIFOs, devices, sockets) are opened without blocking and
// refused ("<path>: not a regular file"). With `scan`, the bytes read are scanned there as
// ScanText would scan them, each piece as it is read while it is still in cache (TextScanner)
// instead of in a second pass over the whole text (a text that is not one is found as such,
// its other findings partial); unspecified when the read fails.
Result<std::string> ReadFileLimit(const std::string& path, int64_t limit, TextScan* scan = nullptr);

struct AtomicWriteOptions {
  // Temporary sibling name: a pattern with one "*" replaced by random characters
  // (".pelko-settings-*"); empty means the target's name with ".tmp" added.
  std::string temp_pattern;
  // Permission bits of a new file; an existing target keeps its own unless `force_mode`.
  uint32_t mode = 0644;
  bool force_mode = false;
  // fsync the data before the rename (and the folder after it on POSIX).
  bool sync = true;
  // With `sync`, also fsync the folder after the rename (POSIX). A caller that renames several
  // files into one folder turns it off and flushes the folder once after the last rename.
  bool sync_folder = true;
  // Have the system start writing each piece to disk as soon as it is written (Linux), so that a
  // file written piece by piece over a while has little left to write when it is flushed.
  bool write_early = false;
  // Without `sync`: swap the complete temporary file with an existing regular target in one step
  // (Linux's exchanging rename) and then remove the old file under the temporary name, instead of
  // renaming over the target. ext4 starts writing a file at once when it is renamed over another
  // (its replace-by-rename heuristic): with thousands of small files that forced writeback, and
  // freeing the just-allocated blocks when they are replaced again, is most of the cost. The
  // target still never shows a partial file, but after a crash it may be empty, as after git's
  // checkout: only for callers that keep the content durably elsewhere. Where the exchange is not
  // available it is a plain rename.
  bool lazy_replace = false;
  // Runs once the temporary file is complete, right before it is renamed over the target; its
  // failure is the write's (the temporary file is removed, the target untouched). A caller that
  // must not replace a file changed since it looked re-checks the target here.
  std::function<Status()> before_rename;
};
// Writes data to a temporary sibling, flushes it, and renames it over `path`. On any failure the
// temporary file is removed and the original is untouched.
Status WriteFileAtomic(const std::string& path, std::string_view data,
                       const AtomicWriteOptions& options = {});
// The same for content made a piece at a time: `produce` hands each piece to the writer it is
// given, so a large file is never held in memory whole. A failure of `produce` or of a write
// removes the temporary file and leaves the original untouched.
using ChunkWriter = std::function<Status(std::string_view)>;
Status WriteFileAtomicWith(const std::string& path, const std::function<Status(const ChunkWriter&)>& produce,
                           const AtomicWriteOptions& options = {});

// The temporary sibling that operation `op` (an id kept in the operation's durable record) writes
// for `path`: a temp_pattern ".<name>.pelko-<op>-*", the star becoming 12 hexadecimal digits. A
// file so named that a crash left behind is known as the operation's own (RemoveOperationTemps).
std::string OperationTempPattern(const std::string& path, std::string_view op);
// Removes what operation `op` killed mid-write left: in each folder, the regular files named
// ".<name>.pelko-<op>-<12 hex digits>" for the names listed with it. Links, folders and every other
// name are left alone; failures are ignored. Each folder is listed once.
void RemoveOperationTemps(const std::map<std::string, std::set<std::string>>& folders, std::string_view op);

// For files that must never be overwritten while they hold something the program cannot read:
// when `path` exists and `parses(content)` fails, returns
// "cannot save <name>: existing file cannot be loaded; repair it first (original preserved): <err>".
// A missing file is fine.
Status CheckOverwritable(const std::string& path, std::string_view name,
                         const std::function<Status(std::string_view)>& parses);

// Creates a new file at `path` holding data, with the permission bits `mode`; fails with kExist
// when anything (a link too) is there already, so a concurrent creator always wins. A failed
// write removes the half-written file.
Status CreateExclusive(const std::string& path, std::string_view data, uint32_t mode = 0600);

// Plain writes (not atomic), for tests and scratch files.
Status WriteFile(const std::string& path, std::string_view data, uint32_t mode = 0644);

struct FileIdentity {
  uint64_t device = 0;  // POSIX st_dev; Windows volume serial number
  uint64_t inode = 0;   // POSIX st_ino; Windows file index
  bool operator==(const FileIdentity&) const = default;
};

enum class FileType { kRegular, kDirectory, kSymlink, kOther };

struct FileStat {
  FileType type = FileType::kOther;
  int64_t size = 0;
  uint32_t mode = 0;     // permission bits (POSIX mode & 07777)
  int64_t mtime_ns = 0;  // modification time, nanoseconds since the Unix epoch
  int64_t ctime_ns = 0;  // status change time (POSIX), the same unit; 0 where none is kept
  FileIdentity identity;
  bool IsDir() const { return type == FileType::kDirectory; }
  bool IsRegular() const { return type == FileType::kRegular; }
};

// Follows symbolic links.
Result<FileStat> Stat(const std::string& path);
// Does not follow a final symbolic link.
Result<FileStat> Lstat(const std::string& path);
Result<FileIdentity> IdentityOf(const std::string& path);
bool Exists(const std::string& path);

// A reading of a file system's clock: the change time it stamps on a file made in `dir` just now
// (an unnamed file, gone at once), and the volume. Its stamps follow the file system's own clock
// and granularity (a coarse kernel tick, whole seconds, two seconds on FAT), so a comparison with
// another stamp on the same volume needs no guess at either. Fails where no unnamed file can be
// made (kNotSupported off Linux or on a file system without them).
struct FileClock {
  uint64_t Device = 0;
  int64_t Ns = 0;
};
Result<FileClock> ReadFileClock(const std::string& dir);

// What one look (a stat) at a path saw, and when: the answer to whether an earlier read of the
// file still holds its bytes. A later look that sees the same shows the file unchanged since,
// provided the file's last change lay well before this look: a write within the same tick of the
// file system's clock as the look would leave the times as they were (git's racily clean rule,
// with the coarsest tick of common file systems). The change time is part of the rule: setting a
// file's modification time back (touch -d, a restore keeping times) sets its change time to now.
//
// A look can also carry a reading of the file system's own clock taken before it (FileClock): a
// file whose last change is stamped strictly before that reading changed before the look, and any
// later change gets a stamp no earlier than the reading, so it shows. That settles a file changed
// moments before the look, with no wall clock window at all (git's racily clean rule, with a new
// file in place of the index file).
struct FileLook {
  static constexpr int64_t kRacyNs = 2'000'000'000;
  bool Exists = false;
  FileStat Stat;       // when it exists
  int64_t SeenNs = 0;  // the wall clock just before the look, nanoseconds since the Unix epoch
  // A FileClock of the file's own volume read before the look (same device), 0 when none.
  int64_t ClockNs = 0;

  // Whether `now`, a later look at the same path, shows the file unchanged since this one.
  bool Vouches(const FileLook& now) const;
  // Whether any later look can: the path is absent, or its last change lay well before this look.
  // Never where the system keeps no change time.
  bool Settled() const;
};
// A look at `path`, following symbolic links (Stat) or not (Lstat); an absent path is a look that
// saw no file, any other failure fails. With `clock`, read before this call, a look at a file on
// the clock's volume carries it.
Result<FileLook> LookAt(const std::string& path, bool follow, const FileClock* clock = nullptr);

// LookAt (not following a final link) of many paths in turn, for paths that come a folder at a
// time: the folder of the last path stays open, and each path in it is looked at by its name
// there (POSIX: fstatat on the open folder; the kernel walks one name instead of the whole path,
// most of a look's cost with deep paths). A path of another folder opens that one. Elsewhere,
// or when the folder cannot be opened, each path is a LookAt. One per thread.
class FolderLooker {
 public:
  FolderLooker() = default;
  FolderLooker(const FolderLooker&) = delete;
  FolderLooker& operator=(const FolderLooker&) = delete;
  ~FolderLooker();
  Result<FileLook> Look(const std::string& path, const FileClock* clock = nullptr);
  // ReadFileLimit of `path`, opened by its name in the open folder in the same way.
  Result<std::string> ReadLimit(const std::string& path, int64_t limit);

 private:
  // Opens the folder of `path` unless it is the open one; the offset of the name in `path`, or 0
  // when it is to be taken whole (no folder part, or the folder cannot be opened).
  size_t enter(const std::string& path);

  std::string folder_;
  int fd_ = -1;
};

struct DirEntry {
  std::string name;
  FileType type = FileType::kOther;  // of the entry itself (a link is kSymlink)
};
// Entries of a folder, sorted by name, without "." and "..".
Result<std::vector<DirEntry>> ReadDir(const std::string& path);

Status MakeDir(const std::string& path, uint32_t mode = 0755);
Status MakeDirAll(const std::string& path, uint32_t mode = 0755);
// Removes a file or an empty folder.
Status Remove(const std::string& path);
// Removes a path and everything below it; a missing path is fine.
Status RemoveAll(const std::string& path);
Status Rename(const std::string& from, const std::string& to);
Status Chmod(const std::string& path, uint32_t mode);
Status Symlink(const std::string& target, const std::string& link);
// Gives the file at `existing` a second name `link` (a hard link: both name one file). Fails where
// the file system has no such links, and when `link` exists.
Status HardLink(const std::string& existing, const std::string& link);
Result<std::string> ReadLink(const std::string& path);

// A new folder under `parent` (the system temporary folder when empty) named from `pattern`
// ("*" replaced by random characters, or appended when there is none).
Result<std::string> MakeTempDir(const std::string& parent, std::string_view pattern);
std::string TempDir();
Result<std::string> WorkingDir();
Result<std::string> HomeDir();

// Optional environment lookup.
std::optional<std::string> GetEnv(const std::string& name);

}  // namespace base
