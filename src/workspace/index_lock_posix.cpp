/*
 * Holds the lock through a raw descriptor plus the device and inode taken at creation. Fill ends
 * with the descriptor closed, Publish renames by path, and the destructor compares identities
 * before removing anything.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "workspace/index_lock.h"

namespace workspace {

base::Result<std::unique_ptr<IndexLock>> IndexLock::Create(const std::string& path, uint32_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first because close and unlink may overwrite errno.
    int code = errno;
    ::close(fd);
    (void)::unlink(path.c_str());
    return base::Fail(base::PathError("stat", path, code));
  }
  base::FileIdentity id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return std::unique_ptr<IndexLock>(new IndexLock(path, fd, id));
}

void IndexLock::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

IndexLock::~IndexLock() {
  close();
  if (!published_ && Ours()) (void)base::Remove(path_);
}

base::Status IndexLock::Fill(std::string_view data) {
  int fd = static_cast<int>(handle_);
  // A write may take only part: if 4 of 10 bytes go out, the next pass sends the other 6.
  for (size_t off = 0; off < data.size();) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::PathError("write", path_, errno));
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return base::Fail(base::PathError("sync", path_, errno));
  // Cleared before closing, so that even when close fails the destructor cannot close a descriptor
  // number since reused elsewhere.
  handle_ = -1;
  if (::close(fd) != 0) return base::Fail(base::PathError("close", path_, errno));
  return base::Ok();
}

bool IndexLock::Ours() const {
  auto now = base::Lstat(path_);
  return now && now->IsRegular() && now->identity == id_;
}

base::Status IndexLock::Publish(const std::string& index) {
  TRY(base::Rename(path_, index));
  published_ = true;
  return base::Ok();
}

}  // namespace workspace
