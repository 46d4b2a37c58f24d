#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "base/file.h"
#include "oskel/remote/transfer.h"
#include "oskel/vfs/remote_ops.h"

namespace oskel::vfs::detail {

base::Status RenameNoReplace(const std::string& from, const std::string& to) {
  // The transfer code's rename never replaces an entry, also where the file system cannot refuse
  // one itself (a file is linked under its new name, a folder refused); only the message differs.
  auto moved = remote::renameNoReplace(from, to);
  if (!moved && base::Is(moved.error(), base::kExist)) {
    return base::Fail(base::Error(fmt::format("rename {}: file already exists", to), base::kExist));
  }
  return moved;
}

}  // namespace oskel::vfs::detail

namespace oskel::vfs::detail {

base::Status CreateExclusive(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  ::close(fd);
  return {};
}

}  // namespace oskel::vfs::detail
