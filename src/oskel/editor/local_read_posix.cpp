// The local checker's reads on POSIX: files opened relative to their folder's descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/beneath.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/editor/editor.h"
#include "oskel/vfs/vfs.h"

namespace oskel::editor {
LocalChecker::~LocalChecker() {
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

base::Result<bool> LocalChecker::ReadChecked(const std::string& path, int64_t limit, std::string& out) {
  std::string folder = base::filepath::Dir(path);
  std::string name = base::filepath::Base(path);
  if (name == "." || name == ".." || name == "/") return checkThenRead(path, limit, out);
  if (folder != dir_folder_ || dir_ == nullptr) {
    if (dir_fd_ >= 0) ::close(dir_fd_);
    dir_fd_ = -1;
    dir_ = nullptr;
    dir_folder_ = folder;
    auto f = folderOf(folder);
    if (!f) return checkThenRead(path, limit, out);  // the full check says why
    dir_ = *f;
    // The folder's physical path holds no link, so the descriptor is the folder that was checked.
    do {
      dir_fd_ = ::open(dir_->physical.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    } while (dir_fd_ < 0 && errno == EINTR);
  }
  if (dir_fd_ < 0) return checkThenRead(path, limit, out);
  base::UniqueFd file;
  // Without following a link (a link fails with ELOOP) and without blocking on a FIFO.
  int fd;
  do {
    fd = ::openat(dir_fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  file = base::UniqueFd(fd);
  if (!file) return checkThenRead(path, limit, out);  // a link, a missing or unreadable file
  struct stat st;
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return checkThenRead(path, limit, out);
  // A regular file, not a link: its physical path is the folder's joined with its name.
  if (dir_->refused) return base::Fail(*dir_->refused);
  if (base::EqualFoldASCII(name, ".git")) return base::Fail("Git metadata is not editable here");
  if (limit >= 0 && st.st_size > limit) return false;
  vfs::ReadLock lock(path);
  // Exactly the size the open file had; a file that shrank meanwhile gives the bytes read.
  size_t size = static_cast<size_t>(st.st_size);
  out.resize(size);
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(file.Get(), out.data() + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return true;
}

}  // namespace oskel::editor
