#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "workspace/read_local.h"

namespace workspace {

// open, fstat, one read of the expected size plus one byte, close: a short read of a regular
// file is its end. Anything unusual (a growing file, a special file) goes to base's reader.
base::Result<std::string> readLocalLimit(const std::string& path, int64_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return base::ReadFileLimit(path, limit);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (limit > 0 && st.st_size > limit)) {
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
  ::close(fd);
  if (n < 0 || static_cast<size_t>(n) == want) return base::ReadFileLimit(path, limit);
  return out;
}

}  // namespace workspace
