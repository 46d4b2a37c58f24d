// Exclusive file copies and never-replacing renames on POSIX.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "oskel/filecopy/filecopy.h"

namespace oskel::filecopy {

base::Status copyFile(const std::string& source, const std::string& target, uint32_t perm) {
  int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return base::Fail(base::PathError("open", source, errno));
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm);
  if (out < 0) {
    int code = errno;
    ::close(in);
    return base::Fail(base::PathError("open", target, code));
  }
  base::Status status = base::Ok();
  char buf[256 * 1024];
  while (status) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status = base::Fail(base::PathError("read", source, errno));
      break;
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        status = base::Fail(base::PathError("write", target, errno));
        break;
      }
      off += w;
    }
  }
  // The permission bits as the source has them, whatever the umask.
  if (status && ::fchmod(out, perm) != 0) status = base::Fail(base::PathError("chmod", target, errno));
  if (::close(out) != 0 && status) status = base::Fail(base::PathError("close", target, errno));
  ::close(in);
  // The file was created exclusively by this copy, so a partly written one goes.
  if (!status) ::unlink(target.c_str());
  return status;
}

}  // namespace oskel::filecopy
