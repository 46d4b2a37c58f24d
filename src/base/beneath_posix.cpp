// Opening beneath a folder handle: openat2 where the kernel has it, else a walk of O_NOFOLLOW opens.
#include "base/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/crypto.h"
#include "base/file.h"
#include "base/file_at.h"
#include "base/path.h"

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace base {
namespace {

#if defined(__linux__) && defined(SYS_openat2)
// Cleared once the kernel answers that it has no openat2 (before Linux 5.6).
std::atomic<bool> have_openat2{true};
#endif
std::atomic<bool> force_walk{false};

#if defined(O_PATH)
// A folder on the way is only a handle to resolve from: it needs search permission, not read.
constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kStepFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

Error refused(std::string_view rel, int code) {
  std::string why = code == ELOOP ? "a symbolic link on the way" : "leaves the folder";
  return Error(fmt::format("open {}: {}", rel, why)).WithCode(code);
}

// Whether `rel` names something beneath a folder in the one form these functions take.
bool validRel(std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return false;
  size_t at = 0;
  while (at <= rel.size()) {
    size_t end = rel.find('/', at);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view part = rel.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

int openRetry(int dir, const std::string& name, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), flags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The error of a failed open of `name` in `dir` that was asked not to follow a link: a link there
// (open answers ELOOP, or ENOTDIR when a folder was asked for) is a refused step.
Error openError(int dir, const std::string& name, std::string_view rel, int code) {
  if (code == ENOTDIR) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) code = ELOOP;
  }
  if (code == ELOOP) return refused(rel, ELOOP);
  return PathError("open", rel, code);
}

// One step: the folder `name` in `dir`, created with `mode` first when `create` is set and it is
// missing.
Result<UniqueFd> step(int dir, const std::string& name, std::string_view rel, bool create, unsigned mode) {
  int fd = openRetry(dir, name, kStepFlags, 0);
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(dir, name.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      return Fail(PathError("mkdir", rel, errno));
    }
    fd = openRetry(dir, name, kStepFlags, 0);
  }
  if (fd < 0) return Fail(openError(dir, name, rel, errno));
  return UniqueFd(fd);
}

// Walks `rel` from `dir` one folder at a time; the last element is opened with `flags` unless
// `last_is_dir`, when it is a step like the others.
Result<UniqueFd> walk(int dir, std::string_view rel, bool create, unsigned dir_mode, bool last_is_dir,
                      int flags, unsigned mode) {
  UniqueFd held;
  int cur = dir;
  size_t at = 0;
  while (true) {
    size_t end = rel.find('/', at);
    bool last = end == std::string_view::npos;
    if (last) end = rel.size();
    std::string name(rel.substr(at, end - at));
    std::string_view so_far = rel.substr(0, end);
    if (last && !last_is_dir) {
      int fd = openRetry(cur, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0) return Fail(openError(cur, name, so_far, errno));
      return UniqueFd(fd);
    }
    held = TRY(step(cur, name, so_far, create, dir_mode));
    cur = held.Get();
    if (last) return held;
    at = end + 1;
  }
}

}  // namespace

void UniqueFd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status UniqueFd::Close(std::string_view path) {
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return Fail(PathError("close", path, errno));
  return Ok();
}

bool IsRefusedStep(const Error& err) {
  int code = CodeOf(err);
  return code == ELOOP || code == EXDEV;
}

std::pair<std::string_view, std::string_view> SplitLast(std::string_view rel) {
  size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

void ForceBeneathWalkForTests(bool on) { force_walk.store(on); }

Result<UniqueFd> OpenBeneath(int dir, std::string_view rel, int flags, unsigned mode) {
  if (!validRel(rel)) return Fail(refused(rel, EXDEV));
#if defined(__linux__) && defined(SYS_openat2)
  if (!force_walk.load(std::memory_order_relaxed) && have_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    std::string path(rel);
    long fd;
    do {
      fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    int code = errno;
    if (code == ENOSYS || code == E2BIG) {
      have_openat2.store(false, std::memory_order_relaxed);
    } else if (code != EPERM) {
      // EPERM may be a sandbox that filters the call rather than the file's answer: the walk
      // below asks again. Every other answer is the file's (a link asked to be a folder answers
      // ENOTDIR; no link came before it, or the answer would have been ELOOP).
      if (code == EXDEV) return Fail(refused(rel, code));
      return Fail(openError(dir, path, rel, code));
    }
  }
#endif
  return walk(dir, rel, false, 0, false, flags, mode);
}

Result<UniqueFd> MakeDirsBeneath(int dir, std::string_view rel, unsigned mode) {
  if (rel.empty()) {
    int fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Fail(PathError("dup", ".", errno));
    return UniqueFd(fd);
  }
  if (!validRel(rel)) return Fail(refused(rel, EXDEV));
  return walk(dir, rel, true, mode, true, 0, 0);
}

Result<UniqueFd> OpenFolderBeneath(int dir, std::string_view rel) {
  if (rel.empty()) {
    UniqueFd top(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top) return Fail(PathError("open", ".", errno));
    return top;
  }
  return OpenBeneath(dir, rel, O_RDONLY | O_DIRECTORY);
}

Result<FolderTemp> FolderTemp::Write(int dir, std::string_view data, unsigned mode,
                                     std::string_view temp_prefix, const std::string& path) {
  const std::string folder = filepath::Dir(path);
  std::string temp;
  UniqueFd out;
  for (int attempt = 0; attempt < 100 && !out; ++attempt) {
    temp = std::string(temp_prefix) + HexEncode(RandomBytes(6));
    int fd;
    do {
      fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      out = UniqueFd(fd);
    } else if (errno != EEXIST) {
      return Fail(PathError("open", filepath::Join(folder, temp), errno));
    }
  }
  if (!out) return Failf("open {}: too many attempts", filepath::Join(folder, temp));
  FolderTemp t(dir, std::move(temp), std::move(out), path);
  const std::string temp_path = filepath::Join(folder, t.temp_);
  // fchmod sets the bits exactly, whatever the process's umask.
  if (::fchmod(t.out_.Get(), mode) != 0) return Fail(t.discard(PathError("chmod", temp_path, errno)));
  if (auto w = WriteAllFd(t.out_.Get(), data, temp_path); !w) return Fail(t.discard(w.error()));
  return t;
}

FolderTemp::FolderTemp(FolderTemp&& other) noexcept
    : dir_(other.dir_),
      temp_(std::move(other.temp_)),
      out_(std::move(other.out_)),
      path_(std::move(other.path_)) {
  other.temp_.clear();
}

FolderTemp& FolderTemp::operator=(FolderTemp&& other) noexcept {
  if (this != &other) {
    if (!temp_.empty()) (void)discard(Error(""));
    dir_ = other.dir_;
    temp_ = std::move(other.temp_);
    other.temp_.clear();
    out_ = std::move(other.out_);
    path_ = std::move(other.path_);
  }
  return *this;
}

FolderTemp::~FolderTemp() {
  if (!temp_.empty()) (void)discard(Error(""));
}

Error FolderTemp::discard(Error err) {
  out_.Reset();
  if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
  temp_.clear();
  return err;
}

void FolderTemp::StartWriteback() {
#if defined(__linux__)
  if (out_) ::sync_file_range(out_.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

Status FolderTemp::Sync() {
  if (temp_.empty() || !out_) return Failf("sync {}: no temporary file to flush", path_);
  const std::string temp_path = filepath::Join(filepath::Dir(path_), temp_);
  if (::fsync(out_.Get()) != 0) return Fail(discard(PathError("sync", temp_path, errno)));
  if (auto c = out_.Close(temp_path); !c) return Fail(discard(c.error()));
  return Ok();
}

Status FolderTemp::Commit(const std::string& name, const std::function<Status()>& before_rename) {
  if (temp_.empty() || out_) return Failf("rename {}: temporary file not flushed", path_);
  if (before_rename) {
    if (auto ok = before_rename(); !ok) return Fail(discard(ok.error()));
  }
  const std::string temp_path = filepath::Join(filepath::Dir(path_), temp_);
  if (::renameat(dir_, temp_.c_str(), dir_, name.c_str()) != 0) {
    return Fail(discard(PathError("rename", fmt::format("{} {}", temp_path, path_), errno)));
  }
  temp_.clear();
  return Ok();
}

Status ReplaceInFolder(int dir, const std::string& name, std::string_view data, unsigned mode,
                       std::string_view temp_prefix, const std::string& path,
                       const std::function<Status()>& before_rename) {
  FolderTemp temp = TRY(FolderTemp::Write(dir, data, mode, temp_prefix, path));
  TRY(temp.Sync());
  TRY(temp.Commit(name, before_rename));
  // Makes the rename itself durable; a file system that refuses fsync on folders still has the data.
  ::fsync(dir);
  return Ok();
}

}  // namespace base
