#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "workspace/read_local.h"

namespace workspace {

// open, fstat, one read of the expected size plus one byte, close: a short read of a regular
// file is its end. Anything unusual (a growing file, a special file) goes to base's reader.
base::Result<std::string> readLocalLimit(const std::string& path, int64_t limit,
                                         std::optional<base::FileIdentity> expect) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (expect) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (expect && errno == ELOOP) return base::Fail(std::string(kFileSwapped));
    return base::ReadFileLimit(path, limit);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int code = errno;
    ::close(fd);
    return base::Fail(base::PathError("stat", path, code));
  }
  if (expect && (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != expect->device ||
                 static_cast<uint64_t>(st.st_ino) != expect->inode)) {
    ::close(fd);
    return base::Fail(std::string(kFileSwapped));
  }
  if (!S_ISREG(st.st_mode) || (limit > 0 && st.st_size > limit)) {
    ::close(fd);
    return base::ReadFileLimit(path, limit);
  }
  std::string out;
  size_t want = static_cast<size_t>(st.st_size) + 1;
  ssize_t n = 0;
  out.resize_and_overwrite(want, [&](char* buf, size_t) -> size_t {
    do {
      n = ::read(fd, buf, want);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : static_cast<size_t>(n);
  });
  if (n < 0 || static_cast<size_t>(n) == want) {
    // A growing file: read the rest from the same open file, within the limit.
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return base::Fail(base::PathError("read", path, code));
    }
    out.resize(static_cast<size_t>(n));
    char buf[65536];
    for (;;) {
      ssize_t m = ::read(fd, buf, sizeof buf);
      if (m < 0 && errno == EINTR) continue;
      if (m < 0) {
        int code = errno;
        ::close(fd);
        return base::Fail(base::PathError("read", path, code));
      }
      if (m == 0) break;
      out.append(buf, static_cast<size_t>(m));
      if (limit > 0 && static_cast<int64_t>(out.size()) > limit) {
        ::close(fd);
        return base::Fail(base::Error(
            fmt::format("{}: file is too large to open (limit {} bytes)", path, limit), base::kTooLarge));
      }
    }
  }
  ::close(fd);
  return out;
}

}  // namespace workspace
