#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "sourcecontrol/records_platform.h"

namespace sourcecontrol::detail {

CreateResult CreateExclusiveSynced(const std::string& path, std::string_view data, uint32_t mode) {
  CreateResult r;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    r.Err = base::PathError("open", path, errno);
    return r;
  }
  r.Value = true;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.Err = base::PathError("write", path, errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!r.Err && ::fsync(fd) != 0) r.Err = base::PathError("sync", path, errno);
  if (::close(fd) != 0 && !r.Err) r.Err = base::PathError("close", path, errno);
  return r;
}

}  // namespace sourcecontrol::detail
