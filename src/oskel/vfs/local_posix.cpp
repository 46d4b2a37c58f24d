#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "base/file.h"
#include "oskel/vfs/remote_ops.h"

namespace oskel::vfs::detail {

base::Status RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  // One system call: no window in which a target created meanwhile could be replaced.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EEXIST) return base::Fail(base::Error(fmt::format("rename {}: file already exists", to), base::kExist));
  if (err != EINVAL && err != ENOSYS) return base::Fail(base::PathError("rename", to, err));
#endif
  if (base::Lstat(to)) return base::Fail(base::Error(fmt::format("rename {}: file already exists", to), base::kExist));
  return base::Rename(from, to);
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
