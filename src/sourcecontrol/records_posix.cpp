#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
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

base::Status PointLatest(const std::string& latest, const std::string& checkpoint, std::string_view data) {
  (void)data;
  const std::string folder = base::filepath::Dir(latest);
  const std::string temp = base::filepath::Join(folder, ".index-" + base::ID());
  TRY(base::Symlink(base::filepath::Base(checkpoint), temp));
  if (auto st = base::Rename(temp, latest); !st) {
    (void)::unlink(temp.c_str());
    return st;
  }
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathError("open", folder, errno));
  // Some file systems refuse to flush a folder; its entries are in place all the same.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
    base::Error err = base::PathError("sync", folder, errno);
    ::close(fd);
    return base::Fail(err);
  }
  ::close(fd);
  return base::Ok();
}

}  // namespace sourcecontrol::detail
