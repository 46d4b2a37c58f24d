// The one entry through which the program reads, writes and lists files and starts programs in a
// folder. Every operation takes a local path or a remote location ("/ssh:host/path"); local paths go
// to the operating system, remote locations to the host's connection.
//
// Local whole-file writes, renames and removals take the write lock of the path's stripe (one of
// 64 process-wide readers-writer locks), reads take its read lock, so inside the process a reader
// never sees a half-written file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/remote/conn.h"

namespace oskel::vfs {

// One folder entry: its name and whether it is a folder (a link to a folder counts as one).
struct Entry {
  std::string name;
  bool dir = false;
  bool operator==(const Entry&) const = default;
};

enum class FileKind { kRegular, kDir, kSymlink, kNamedPipe, kDevice, kCharDevice, kSocket, kOther };

// File information of a local or remote path. Remote information carries the stamp that
// identifies one version of the file for write-if-unchanged.
struct FileInfo {
  std::string name;  // last element of the path
  int64_t size = 0;
  uint32_t perm = 0;  // the nine permission bits
  FileKind kind = FileKind::kRegular;
  int64_t mtime_ns = 0;              // nanoseconds since the Unix epoch
  std::optional<std::string> stamp;  // remote files only
  bool IsDir() const { return kind == FileKind::kDir; }
};

bool IsRemote(std::string_view path);

base::Result<FileInfo> Stat(const std::string& path);
base::Result<FileInfo> Lstat(const std::string& path);

// Paths that cannot be stat'ed are left out. On a failing host the paths gathered so far are
// returned together with the error.
struct StatManyResult {
  std::map<std::string, FileInfo> infos;
  std::optional<base::Error> err;
};
StatManyResult StatMany(const std::vector<std::string>& paths);

// Reads at most `limit` bytes (0 or less: no limit); a larger file fails with base::kTooLarge
// ("file is too large to open"), checked by size before anything is opened and again while reading.
// With `scan`, the text's base::ScanText goes there (a local file's made as it is read).
base::Result<std::string> ReadFileLimit(const std::string& path, int64_t limit,
                                        base::TextScan* scan = nullptr);
base::Result<std::string> ReadFile(const std::string& path);

// Replaces the whole file through a temporary sibling (".<name>.oskel-*" locally). An existing
// local file keeps its permission bits; a new one gets `perm`. Returns the written file's
// information. Locally, `before_rename` runs right before the temporary file replaces the target
// (see base::AtomicWriteOptions); its failure is the write's.
base::Result<FileInfo> WriteFile(const std::string& path, std::string_view data, uint32_t perm,
                                 std::function<base::Status()> before_rename = {});

// Creates an empty file (and its missing parents); fails with "create <path>: file already
// exists" when anything is there, even a dangling link.
base::Status Create(const std::string& path);
base::Status MkdirAll(const std::string& path);
// Renames without replacing: an existing target fails with "rename <to>: file already exists".
base::Status Rename(const std::string& from, const std::string& to);
// Removes one file; a folder is refused.
base::Status RemoveFile(const std::string& path);
// Removes a path and everything below it; a missing path is no error.
base::Status RemoveAll(const std::string& path);

// Entries sorted by name locally, in the host's order remotely.
base::Result<std::vector<Entry>> ReadDir(const std::string& folder);

struct DirsResult {
  std::map<std::string, std::vector<Entry>> entries;
  std::map<std::string, base::Error> errors;
  std::optional<base::Error> err;  // a host that failed as a whole
};
DirsResult ReadDirs(const std::vector<std::string>& folders);

struct LookResult {
  std::map<std::string, std::vector<Entry>> entries;
  std::map<std::string, base::Error> errors;
  std::map<std::string, FileInfo> infos;
  std::optional<base::Error> err;
};
// Lists folders and stats paths; one ssh process when everything is on one host.
LookResult Look(const std::vector<std::string>& folders, const std::vector<std::string>& paths);

// A prepared child process (not started) and the clean-up to run once it has ended, whatever
// the outcome. Run it with base::Run or base::Start.
struct Process {
  base::Command command;
  std::function<void()> cleanup;
};

// Builds a program run in `folder`: locally with the program found on PATH and no console window;
// on a host through one ssh process that enters the folder first. For git the inherited git
// location variables (GIT_DIR, GIT_WORK_TREE, ...) are removed. `extra_env` entries are
// "NAME=value". A remote folder whose host is not connected fails with "not connected".
base::Result<Process> CommandContext(std::stop_token stop, const std::string& folder,
                                     const std::vector<std::string>& extra_env,
                                     std::optional<std::string> input, const std::string& program,
                                     const std::vector<std::string>& args);
base::Result<Process> Command(const std::string& folder, const std::string& program,
                              const std::vector<std::string>& args);
// Runs the program to its end and returns its standard output; standard error is discarded; a
// non-zero exit fails with "exit status N". A stop request kills the program (kCanceled).
base::Result<std::string> Output(const std::string& folder, const std::string& program,
                                 const std::vector<std::string>& args, std::stop_token stop = {});

base::Result<std::string> ReadlinkContext(std::stop_token stop, const std::string& path);
base::Result<std::string> Readlink(const std::string& path);

// Containment of remote workspaces. A path lies in a workspace root when it is the root or below it
// on the same host entry, its relative part is a plain relative path by Windows rules (no colon,
// no reserved device name, no climbing out), and no component is ".git" in any letter case.
// RemoteWithin is that lexical test alone; nothing is sent to the host.
bool RemoteWithin(std::string_view root, std::string_view path);
// The lexical test, then one script on the host: the root is an existing folder whose physical path
// is the root itself, and no entry from the path up to the root is a symbolic link; unless
// `missing_allowed`, the path must be an existing regular file. Returns the path's location.
base::Result<std::string> ResolveUnder(const std::string& root, const std::string& path,
                                       bool missing_allowed);
// What ResolveUnder(root, path, false) and then ReadFileLimit of the accepted path give.
struct CheckedRead {
  std::optional<base::Error> refused;  // ResolveUnder's refusal; then nothing was read
  base::Result<std::string> data = base::Fail("not read");
};
// ReadManyUnder calls `each` once per index of `paths`, on the calling thread and in any order,
// with the CheckedRead of that path, refusals and messages being those of the one-path calls. The
// paths below one remote root cost one ssh process together (the names travel as data, never as
// shell text); only a file that changed between its check and its read costs one more. A stop
// request ends it with "canceled", leaving the remaining paths without an answer.
base::Status ReadManyUnder(std::stop_token stop, const std::string& root,
                           const std::vector<std::string>& paths, int64_t limit,
                           const std::function<void(size_t, CheckedRead)>& each);
// ResolveUnder(root, path, true), then the lstat facts and, for a regular file of at most `limit`
// bytes, its bytes, for many locations below one remote root in one ssh process (the names travel
// as data). `each` is called once per index of `paths`, in order, on the calling thread, with the
// refusals of ResolveUnder; kUnread leaves a file to a read of its own (also every file past
// `total` bytes of contents). The whole call fails, with no answer given, when the host's answer
// is malformed or the process fails.
base::Status LookManyUnder(std::stop_token stop, const std::string& root,
                           const std::vector<std::string>& paths, int64_t limit, int64_t total,
                           const std::function<void(size_t, remote::Conn::LookedItem)>& each);
// The same for an entry that may itself be a link (or missing): its parent folder is checked.
base::Result<std::string> ResolveLeafUnder(const std::string& root, const std::string& path);

// Whether a program name (with or without a folder) is git: "git" or "git.exe", any case.
bool IsGitProgram(std::string_view program);

// Whether an environment entry ("NAME=value", or a bare name) is one that would point a git child
// at another repository, index or object store than the folder's own, or "git config" at another
// file than the ones every other git command reads (GIT_CONFIG would hide the repository's filter
// keys from the reading rule's listing while status and diff still ran those filters). Git
// children started locally leave these out of their environment.
bool IsGitLocationVar(std::string_view entry);

// The same variables as one shell line that unsets them on a host, for scripts that start git
// there. A literal, so that scripts can be put together at compile time; command.cpp checks that
// it names exactly the variables IsGitLocationVar knows.
#define OSKEL_VFS_UNSET_GIT_LOCATION                                                \
  "unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_COMMON_DIR GIT_OBJECT_DIRECTORY " \
  "GIT_ALTERNATE_OBJECT_DIRECTORIES GIT_CONFIG\n"

// The stripe (0..63) of a local path: FNV-1a over its code points after cleaning and making it
// absolute, with "/" read as "\" and letters lower-cased, so spellings that differ only in case
// or separator share a stripe.
int PathStripe(std::string_view path);

// Holds the read lock of a local path's stripe for the life of the object.
class ReadLock {
 public:
  explicit ReadLock(std::string_view path);
  ~ReadLock();
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;

 private:
  int stripe_;
};

// Holds the write locks of one or two local paths' stripes (lower index first, released in
// reverse order; one stripe is taken once).
class WriteLock {
 public:
  explicit WriteLock(std::string_view path);
  WriteLock(std::string_view a, std::string_view b);
  ~WriteLock();
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  int first_;
  int second_;  // -1 when one stripe
};

}  // namespace oskel::vfs
