// The POSIX halves of the archive code: local files through descriptors, names as the bytes they
// are, and extraction through descriptors of opened folders (base/beneath.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/beneath.h"
#include "base/file.h"
#include "base/path.h"
#include "oskel/remote/transfer_archive_local.h"

namespace oskel::remote::archive_local {
namespace {

constexpr size_t kCopyChunk = 256 * 1024;

// The process's umask, read without changing it where the kernel tells it (Linux 4.7 and later);
// elsewhere set and restored at once.
mode_t processUmask() {
  if (auto status = base::ReadFile("/proc/self/status")) {
    size_t at = status->find("\nUmask:");
    if (at != std::string::npos) {
      unsigned mask = 0;
      if (std::sscanf(status->c_str() + at + 7, " %o", &mask) == 1) return static_cast<mode_t>(mask & 0777);
    }
  }
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Writes all of `data` at `offset`.
base::Status pwriteAll(int fd, const char* data, size_t size, off_t offset, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    ssize_t w = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return base::Fail(base::PathError("write", path, errno));
    done += static_cast<size_t>(w);
  }
  return base::Ok();
}

// Copies the whole of `in` into `out` (both at their start), in the kernel where it can.
base::Status copyContents(int in, int out, const std::string& path) {
  while (true) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return base::Ok();
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      return base::Fail(base::PathError("copy", path, errno));
    }
    break;  // the kernel cannot: by hand, from where it stopped
  }
  std::string buf(kCopyChunk, '\0');
  while (true) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::PathError("read", path, errno));
    if (n == 0) return base::Ok();
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return base::Fail(base::PathError("write", path, errno));
      off += w;
    }
  }
}

// Every entry is created relative to the opened folder that holds the target, and every folder
// on its way is opened without following links: a name that the file system resolves through a
// link (a link this archive made, or one that a file system ignoring letter case matches to
// another name) is refused at that step, whatever the names compare as.
class PosixTarget : public Target {
 public:
  PosixTarget(base::UniqueFd root, std::string target) : root_(std::move(root)), target_(std::move(target)) {
    umask_ = processUmask();
  }

  base::Result<Placed> File(archive* a, archive_entry* e, const std::string& rel,
                            const std::function<base::Status()>& failed) override {
    int dir = -1;
    if (!TRY(Parent(rel, dir))) return Placed::kLeftOut;
    std::string path = Path(rel);
    std::string leaf(base::SplitLast(rel).second);
    int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return base::Fail(base::PathError("open", path, errno));
    base::UniqueFd out(fd);
    // The data blocks as libarchive holds them (no copy); a sparse entry's holes stay holes.
    int64_t end = 0;
    while (true) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int rr = archive_read_data_block(a, &block, &size, &offset);
      if (rr == ARCHIVE_EOF) break;
      if (rr < ARCHIVE_WARN) return base::Fail(failed().error());
      TRY(pwriteAll(fd, static_cast<const char*>(block), size, static_cast<off_t>(offset), path));
      end = std::max<int64_t>(end, offset + static_cast<int64_t>(size));
    }
    if (end < archive_entry_size(e) && ::ftruncate(fd, archive_entry_size(e)) != 0) {
      return base::Fail(base::PathError("truncate", path, errno));
    }
    // The entry's permission bits less the umask, as tar gives them to a user other than root.
    uint32_t perm = archive_entry_perm(e) & 0777;
    if (::fchmod(fd, perm & ~umask_) != 0) return base::Fail(base::PathError("chmod", path, errno));
    int64_t mtime = archive_entry_mtime(e);
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::futimens(fd, times);
    TRY(out.Close(path));
    return Placed::kMade;
  }

  base::Result<Placed> HardLink(const std::string& rel, const std::string& source_rel) override {
    int dir = -1;
    if (!TRY(Parent(rel, dir))) return Placed::kLeftOut;
    std::string path = Path(rel);
    base::UniqueFd in = TRY(base::OpenBeneath(root_.Get(), source_rel, O_RDONLY));
    struct stat st {};
    if (::fstat(in.Get(), &st) != 0) return base::Fail(base::PathError("stat", Path(source_rel), errno));
    std::string leaf(base::SplitLast(rel).second);
    int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return base::Fail(base::PathError("open", path, errno));
    base::UniqueFd out(fd);
    TRY(copyContents(in.Get(), fd, path));
    // The same file under another name: its mode and time.
    if (::fchmod(fd, st.st_mode & 0777) != 0) return base::Fail(base::PathError("chmod", path, errno));
    struct timespec times[2] = {st.st_mtim, st.st_mtim};
    ::futimens(fd, times);
    TRY(out.Close(path));
    return Placed::kMade;
  }

  base::Result<Placed> Symlink(const std::string& rel, const std::string& link, int64_t mtime) override {
    int dir = -1;
    if (!TRY(Parent(rel, dir))) return Placed::kLeftOut;
    std::string leaf(base::SplitLast(rel).second);
    if (::symlinkat(link.c_str(), dir, leaf.c_str()) != 0) {
      return base::Fail(base::PathError("symlink", Path(rel), errno));
    }
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(dir, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return Placed::kMade;
  }

  base::Result<Placed> Folder(const std::string& rel, uint32_t perm, int64_t mtime) override {
    int dir = -1;
    if (!TRY(Parent(rel, dir))) return Placed::kLeftOut;
    std::string path = Path(rel);
    std::string leaf(base::SplitLast(rel).second);
    if (::mkdirat(dir, leaf.c_str(), 0700) != 0 && errno != EEXIST) {
      return base::Fail(base::PathError("mkdir", path, errno));
    }
    // An existing entry must be a real folder; a link there is refused, not followed.
    int fd = ::openat(dir, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return base::Fail(base::PathError("mkdir", path, errno == ELOOP ? ENOTDIR : errno));
    base::UniqueFd folder(fd);
    // Its own permission bits less the umask, and always the owner's, so that its contents can
    // follow.
    if (::fchmod(fd, ((perm & 0777) & ~umask_) | 0700) != 0)
      return base::Fail(base::PathError("chmod", path, errno));
    folders_.emplace_back(rel, mtime);
    return Placed::kMade;
  }

  void Finish() override {
    parent_fd_.Reset();
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      auto folder = base::OpenBeneath(root_.Get(), it->first, O_RDONLY | O_DIRECTORY);
      if (!folder) continue;
      struct timespec times[2] = {{it->second, 0}, {it->second, 0}};
      ::futimens(folder->Get(), times);
    }
  }

 private:
  // The target's path of a rel, for messages.
  std::string Path(std::string_view rel) const {
    return base::filepath::Join(base::filepath::Dir(target_), std::string(rel));
  }

  // Sets `dir` to the opened folder that holds `rel`, its missing folders made (0700); false when
  // a folder on the way is a link (or leads out): the entry is then left out, nothing followed.
  base::Result<bool> Parent(std::string_view rel, int& dir) {
    std::string_view folder = base::SplitLast(rel).first;
    if (!parent_fd_ || folder != parent_rel_) {
      parent_fd_.Reset();
      auto opened = base::MakeDirsBeneath(root_.Get(), folder, 0700);
      if (!opened) {
        if (base::IsRefusedStep(opened.error())) return false;
        return base::Fail(opened.error());
      }
      parent_fd_ = std::move(*opened);
      parent_rel_ = std::string(folder);
    }
    dir = parent_fd_.Get();
    return true;
  }

  base::UniqueFd root_;  // the folder that holds the target
  std::string target_;   // the target's path, for messages
  mode_t umask_ = 022;
  std::vector<std::pair<std::string, int64_t>> folders_;  // rels, times set once their contents are in
  // The folder of the last entry, kept open: the entries of a folder come one after the other.
  std::string parent_rel_;
  base::UniqueFd parent_fd_;
};

}  // namespace

base::Result<SourceFile> SourceFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  struct stat now {};
  if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
    ::close(fd);
    return base::Fail(base::PathError("open", path, EINVAL));
  }
  return SourceFile(fd, now.st_size, path);
}

SourceFile::SourceFile(SourceFile&& other) noexcept
    : h_(std::exchange(other.h_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

SourceFile::~SourceFile() {
  if (h_ >= 0) ::close(static_cast<int>(h_));
}

base::Result<size_t> SourceFile::Read(char* buf, size_t n) {
  while (true) {
    ssize_t got = ::read(static_cast<int>(h_), buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return base::Fail(base::PathError("read", path_, errno));
  }
}

void setPath(archive_entry* e, const std::string& name) { archive_entry_set_pathname(e, name.c_str()); }
void setSymlink(archive_entry* e, const std::string& target) { archive_entry_set_symlink(e, target.c_str()); }

std::optional<std::string> path(archive_entry* e) {
  const char* s = archive_entry_pathname(e);
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}
std::optional<std::string> hardlink(archive_entry* e) {
  const char* s = archive_entry_hardlink(e);
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}
std::optional<std::string> symlink(archive_entry* e) {
  const char* s = archive_entry_symlink(e);
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}

void prepareReader(archive*) {}

base::Error nothingFor(std::string_view base) { return base::PathError("copy", base, ENOENT); }

base::Result<std::unique_ptr<Target>> Target::Open(const std::string& target) {
  std::string parent = base::filepath::Dir(target);
  int root = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return base::Fail(base::PathError("open", parent, errno));
  return std::unique_ptr<Target>(new PosixTarget(base::UniqueFd(root), target));
}

}  // namespace oskel::remote::archive_local
