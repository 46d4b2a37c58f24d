// The local index transaction: "index.lock" created exclusively and kept open, its file identity
// recorded, and every write and the final rename done only while the lock path still names that
// same file, so a lock taken over by another process is never written to, published or removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "sourcecontrol/internal.h"

namespace sourcecontrol {
namespace {

// Loops until the whole of data is written, since one write may take only part of it; empty data
// succeeds without a call.
base::Status writeAll(int fd, std::string_view data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // A signal that interrupts the call before any byte went out is no failure: the same range
      // is tried again.
      if (errno == EINTR) continue;
      return base::Fail(base::PathError("write", path, errno));
    }
    // With 10 bytes and a first write of 6, done becomes 6 and the next call asks for the last 4.
    done += static_cast<size_t>(n);
  }
  return base::Ok();
}

class LocalIndex final : public IndexTransaction {
 public:
  LocalIndex(std::string index, std::string tmp, int fd, base::FileIdentity info, uint32_t mode)
      : index_(std::move(index)), tmp_(std::move(tmp)), lock_(index_ + ".lock"), fd_(fd),
        info_(info), mode_(mode) {}
  ~LocalIndex() override { closeHandle(); }

  // Compares device and inode with those recorded at creation. Lstat does not follow a link put at
  // the lock path, and a failed look counts as not owned.
  bool owns() const {
    auto st = base::Lstat(lock_);
    return st && st->IsRegular() && st->identity == info_;
  }

  base::Status close() override {
    closeHandle();
    // After a publish the lock path has been renamed away, so owns() could no longer hold;
    // published_ stands in for it.
    if (published_ || owns()) {
      if (tempOwned_) {
        (void)base::Remove(tmp_);
        (void)base::Remove(tmp_ + ".lock");
      }
      if (published_) return base::Ok();
      return base::Remove(lock_);
    }
    return base::Fail("Git index lock replaced; external lock left intact");
  }

  base::Status prepare(const Image& image) override {
    if (!owns()) return base::Fail("Git index lock ownership changed");
    if (!image.Exists) {
      // An absent image creates no file, but the path is claimed, so that close() removes whatever
      // is made there later.
      if (base::Lstat(tmp_)) return base::Fail("temporary index path already exists");
      tempOwned_ = true;
      return base::Ok();
    }
    // O_EXCL refuses an existing file, so tempOwned_ is set only for one created here.
    int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return base::Fail(base::PathError("open", tmp_, errno));
    tempOwned_ = true;
    auto written = writeAll(fd, image.Data, tmp_);
    // Closed before the write's result is looked at, so a failed write does not leak the
    // descriptor.
    int closed = ::close(fd);
    if (!written) return written;
    if (closed != 0) return base::Fail(base::PathError("close", tmp_, errno));
    return base::Ok();
  }

  base::Status publish(const Image& image) override {
    if (!owns()) return base::Fail("Git index lock ownership changed");
    if (!image.Exists) {
      // An index already missing counts as removed. published_ stays false, so close() still has
      // the lock to remove.
      auto removed = base::Remove(index_);
      if (!removed && !base::Is(removed.error(), base::kNotExist)) return removed;
      return base::Ok();
    }
    if (fd_ < 0) return base::Fail("Git index lock is closed");
    // If an earlier attempt failed after 60 bytes, truncating and seeking to 0 keeps the next one
    // from starting at offset 60.
    if (::ftruncate(fd_, 0) != 0) return base::Fail(base::PathError("truncate", lock_, errno));
    if (::lseek(fd_, 0, SEEK_SET) < 0) return base::Fail(base::PathError("seek", lock_, errno));
    TRY(writeAll(fd_, image.Data, lock_));
    // The mode given to open is narrowed by the umask; this sets the exact bits.
    if (::fchmod(fd_, mode_ & 0777) != 0) return base::Fail(base::PathError("chmod", lock_, errno));
    // Flushed before the rename, so the index name does not come to stand for bytes still waiting
    // to be written.
    if (::fsync(fd_) != 0) return base::Fail(base::PathError("sync", lock_, errno));
    int fd = fd_;
    // Cleared first, so closeHandle() cannot close the same descriptor number again, even when
    // this close fails.
    fd_ = -1;
    if (::close(fd) != 0) return base::Fail(base::PathError("close", lock_, errno));
    if (!owns()) return base::Fail("Git index lock ownership changed");
    TRY(base::Rename(lock_, index_));
    published_ = true;
    return base::Ok();
  }

  std::string temp() const override { return tmp_; }

 private:
  void closeHandle() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Declared before lock_, which the constructor builds from it: members are initialized in
  // declaration order.
  std::string index_;
  std::string tmp_;
  std::string lock_;
  int fd_;
  base::FileIdentity info_;
  uint32_t mode_;
  bool published_ = false;
  bool tempOwned_ = false;
};

}  // namespace

base::Result<std::unique_ptr<IndexTransaction>> lockLocalIndex(const std::string& index,
                                                               const std::string& token,
                                                               uint32_t mode) {
  std::string lock = index + ".lock";
  std::string tmp = index + ".pelko-" + token;
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
  if (fd < 0) {
    base::Error cause = base::PathError("open", lock, errno);
    return base::Failw(cause, "Git index busy: {}", cause.Message());
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Taken before close and Remove, which may overwrite errno.
    base::Error cause = base::PathError("stat", lock, errno);
    ::close(fd);
    (void)base::Remove(lock);
    return base::Fail(cause);
  }
  base::FileIdentity info{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  auto tx = std::make_unique<LocalIndex>(index, tmp, fd, info, mode);
  auto there = base::Lstat(tmp);
  // Only a definite "does not exist" lets the transaction start; a look that fails for another
  // reason refuses too.
  if (there || !base::Is(there.error(), base::kNotExist)) {
    // Asked while tx still exists; a lock that is no longer this one stays in place.
    bool ours = tx->owns();
    tx.reset();  // closes the handle
    if (ours) (void)base::Remove(lock);
    return base::Fail("temporary index path already exists");
  }
  return std::unique_ptr<IndexTransaction>(std::move(tx));
}

}  // namespace sourcecontrol
