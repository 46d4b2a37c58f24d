/*
 * Keeps an exclusively created file open on POSIX. Creation records the descriptor with the file's
 * device and inode numbers, and later writes, mode changes and syncs go through that descriptor,
 * failing with EBADF once it is closed. Only StillAt looks at a path again.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/created_file.h"

namespace base {

Result<CreatedFile> CreatedFile::CreateNew(const std::string& path, uint32_t mode) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
  if (fd < 0) return Fail(PathError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, since close and unlink may overwrite errno.
    int code = errno;
    ::close(fd);
    (void)::unlink(path.c_str());
    return Fail(PathError("stat", path, code));
  }
  return CreatedFile(path, fd,
                     FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
}

bool CreatedFile::StillAt(const std::string& path) const {
  auto now = Lstat(path);
  return now && now->IsRegular() && now->identity == id_;
}

Status CreatedFile::Rewrite(std::string_view data) {
  if (!IsOpen()) return Fail(PathError("write", path_, EBADF));
  int fd = static_cast<int>(handle_);
  if (::ftruncate(fd, 0) != 0) return Fail(PathError("truncate", path_, errno));
  for (size_t done = 0; done < data.size();) {
    // A short write moves done forward: with 4 of 10 bytes written, the next call writes 6 at
    // offset 4. After a failure the old content is already gone.
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(PathError("write", path_, errno));
    done += static_cast<size_t>(n);
  }
  return Ok();
}

Status CreatedFile::SetMode(uint32_t mode) {
  if (!IsOpen()) return Fail(PathError("chmod", path_, EBADF));
  if (::fchmod(static_cast<int>(handle_), mode & 0777) != 0) return Fail(PathError("chmod", path_, errno));
  return Ok();
}

Status CreatedFile::Sync() {
  if (!IsOpen()) return Fail(PathError("sync", path_, EBADF));
  if (::fsync(static_cast<int>(handle_)) != 0) return Fail(PathError("sync", path_, errno));
  return Ok();
}

Status CreatedFile::Close() {
  if (!IsOpen()) return Ok();
  // Marked closed before the call, so a failed close is never repeated on a number the system may
  // have reused.
  int fd = static_cast<int>(std::exchange(handle_, kClosed));
  if (::close(fd) != 0) return Fail(PathError("close", path_, errno));
  return Ok();
}

void CreatedFile::Reset() {
  if (IsOpen()) ::close(static_cast<int>(std::exchange(handle_, kClosed)));
}

}  // namespace base
