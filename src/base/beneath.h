// Paths opened beneath a folder handle without following any symbolic link (POSIX only).
//
// Code that writes into a folder whose entries someone else named (an archive from an ssh host,
// a tree being rewritten) must not be led out of that folder by a link, and a check that compares
// names cannot promise that: on a file system that ignores letter case, "a/x" goes through a link
// named "A". These functions resolve every step against an opened folder and refuse a link at any
// step, so what they reach does not depend on how the file system compares names.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace base {

// A file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset();
  // Closes now and reports close's own error (a failed write can show only there).
  Status Close(std::string_view path);

 private:
  int fd_ = -1;
};

// Whether an error of these functions refused a step: through a symbolic link (ELOOP) or out of
// the folder (EXDEV: an absolute path, an empty, "." or ".." element).
bool IsRefusedStep(const Error& err);

// Opens `rel` beneath the folder `dir`. `rel` is relative and "/"-separated with no empty, "." or
// ".." element. No element, the last one included, may be a symbolic link: such a step fails with
// ELOOP ("<rel>: a symbolic link on the way"). `flags` are open(2) flags, to which O_NOFOLLOW and
// O_CLOEXEC are added; O_CREAT creates only the last element, with `mode` (the umask applies).
// Uses openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else opens one
// folder after the other with O_NOFOLLOW.
Result<UniqueFd> OpenBeneath(int dir, std::string_view rel, int flags, unsigned mode = 0);

// Opens the folder `rel` beneath `dir` as OpenBeneath does, creating every missing folder on the way
// with `mode` (the umask applies). An existing element must be a real folder: a link is refused
// with ELOOP, anything else fails with ENOTDIR. An empty `rel` opens `dir` itself again.
Result<UniqueFd> MakeDirsBeneath(int dir, std::string_view rel, unsigned mode);

// Opens the folder `rel` beneath `dir` for reading as OpenBeneath does; an empty `rel` opens `dir`
// itself again. Nothing is created.
Result<UniqueFd> OpenFolderBeneath(int dir, std::string_view rel);

// Replaces the entry `name` of the opened folder `dir` by a new file holding `data` with exactly the
// bits `mode` (whatever the umask): a temporary "<temp_prefix><12 hex digits>" is created in that
// folder (exclusively, never through a link), written, flushed and closed; `before_rename` runs
// (its failure is the call's); then the temporary is renamed over `name` within the same folder,
// and the folder is flushed. On any failure the temporary is removed and `name` is untouched.
// `path` names the file in messages.
Status ReplaceInFolder(int dir, const std::string& name, std::string_view data, unsigned mode,
                       std::string_view temp_prefix, const std::string& path,
                       const std::function<Status()>& before_rename = {});

// The steps of ReplaceInFolder one at a time, for a caller that replaces many files and flushes
// them together rather than one after the other: Write creates and fills the temporary, Sync
// flushes and closes it (the calls of several temporaries may run at once on other threads), and
// Commit runs `before_rename` and renames it over `name`. The folder is not flushed: the caller
// flushes each folder once after its last Commit. A temporary that was not committed is removed
// when its FolderTemp goes. `dir` must stay open until then.
class FolderTemp {
 public:
  static Result<FolderTemp> Write(int dir, std::string_view data, unsigned mode, std::string_view temp_prefix,
                                  const std::string& path);
  FolderTemp(FolderTemp&& other) noexcept;
  FolderTemp& operator=(FolderTemp&& other) noexcept;
  FolderTemp(const FolderTemp&) = delete;
  FolderTemp& operator=(const FolderTemp&) = delete;
  ~FolderTemp();

  // Has the system start writing the data to disk now (Linux), so that Sync has less to wait
  // for; only a request, whose failure leaves Sync to write everything.
  void StartWriteback();
  // Flushes the data to disk and closes the temporary; on failure the temporary is removed.
  Status Sync();
  // After Sync: `before_rename` (its failure is the call's), then the rename over `name` in the
  // same folder. On failure the temporary is removed and `name` is untouched.
  Status Commit(const std::string& name, const std::function<Status()>& before_rename = {});
  // The temporary's name in the folder ("" once committed or removed).
  const std::string& Name() const { return temp_; }

 private:
  FolderTemp(int dir, std::string temp, UniqueFd out, std::string path)
      : dir_(dir), temp_(std::move(temp)), out_(std::move(out)), path_(std::move(path)) {}
  Error discard(Error err);

  int dir_ = -1;
  std::string temp_;
  UniqueFd out_;
  std::string path_;
};

// `rel` split at its last "/": the folder part ("" at the top) and the last element.
std::pair<std::string_view, std::string_view> SplitLast(std::string_view rel);

// For tests: OpenBeneath walks folder by folder as it does on a kernel without openat2.
void ForceBeneathWalkForTests(bool on);

}  // namespace base
