#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "sourcecontrol/records_platform.h"

namespace sourcecontrol::detail {
namespace {

// Creates path exclusively for writing: its descriptor, r.Value set; -1 with r.Err on a failure.
int createNew(const std::string& path, uint32_t mode, CreateResult& r) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    r.Err = base::PathError("open", path, errno);
  } else {
    r.Value = true;
  }
  return fd;
}

}  // namespace

CreateResult CreateExclusiveSynced(const std::string& path, std::string_view data, uint32_t mode) {
  CreateResult r;
  int fd = createNew(path, mode, r);
  if (fd < 0) return r;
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

namespace {

// Writes all of data at offset `at`; false with errno set on a failure.
bool writeAllAt(int fd, std::string_view data, off_t at) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

PartedRecord::~PartedRecord() { Close(); }

void PartedRecord::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

CreateResult PartedRecord::Create(const std::string& path, size_t at, std::string_view part, uint32_t mode) {
  CreateResult r;
  int fd = createNew(path, mode, r);
  if (fd < 0) return r;
  handle_ = fd;
  path_ = path;
  if (!writeAllAt(fd, part, static_cast<off_t>(at))) {
    r.Err = base::PathError("write", path, errno);
  } else if (::fsync(fd) != 0) {
    r.Err = base::PathError("sync", path, errno);
  }
  return r;
}

base::Status PartedRecord::Finish(size_t at, std::string_view part) {
  if (handle_ < 0) return base::Fail("record file is not open");
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  base::Status st = base::Ok();
  // The name's place was flushed with the first part: only the data is flushed, with the size
  // when it grew (which fdatasync flushes as the data's own).
  if (!writeAllAt(fd, part, static_cast<off_t>(at))) {
    st = base::Fail(base::PathError("write", path_, errno));
  } else if (::fdatasync(fd) != 0) {
    st = base::Fail(base::PathError("sync", path_, errno));
  }
  if (::close(fd) != 0 && st) st = base::Fail(base::PathError("close", path_, errno));
  return st;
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
