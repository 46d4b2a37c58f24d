// The local index transaction: "index.lock" created exclusively and kept open, its file identity
// recorded, and every write and the final rename done only while the lock path still names that
// same file, so a lock taken over by another process is never written to, published or removed.
#include "base/created_file.h"
#include "base/file.h"
#include "sourcecontrol/internal.h"

namespace sourcecontrol {
namespace {

// Ownership rests on the identity of the open lock file, not on a token in it. The lock file
// itself receives the new index and is renamed over the old one.
class LocalIndex final : public IndexTransaction {
 public:
  LocalIndex(std::string index, std::string tmp, base::CreatedFile lock, uint32_t mode)
      : index_(std::move(index)), tmp_(std::move(tmp)), lock_(std::move(lock)), mode_(mode) {}

  // Also asked after the handle is closed, so the recorded identity has to outlast the handle.
  bool owns() const { return lock_.StillAt(lock_.Path()); }

  base::Status close() override {
    lock_.Reset();
    // After a successful publish the lock path no longer names our file, so published_ is tested
    // first; owns() alone would report the lock as replaced.
    if (published_ || owns()) {
      if (tempOwned_) {
        (void)base::Remove(tmp_);
        (void)base::Remove(tmp_ + ".lock");
      }
      if (published_) return base::Ok();
      return base::Remove(lock_.Path());
    }
    return base::Fail("Git index lock replaced; external lock left intact");
  }

  base::Status prepare(const Image& image) override {
    if (!owns()) return base::Fail("Git index lock ownership changed");
    if (!image.Exists) {
      if (base::Lstat(tmp_)) return base::Fail("temporary index path already exists");
      // Set once the path is known to be free, so close() also removes an index that git creates
      // there later.
      tempOwned_ = true;
      return base::Ok();
    }
    base::CreatedFile tmp = TRY(base::CreatedFile::CreateNew(tmp_, 0600));
    // Set before the write, so close() removes a partly written file as well.
    tempOwned_ = true;
    TRY(tmp.Rewrite(image.Data));
    return tmp.Close();
  }

  base::Status publish(const Image& image) override {
    if (!owns()) return base::Fail("Git index lock ownership changed");
    // published_ stays false on this path: the lock was not renamed, and close() still has to
    // remove it.
    if (!image.Exists) {
      auto removed = base::Remove(index_);
      if (!removed && !base::Is(removed.error(), base::kNotExist)) return removed;
      return base::Ok();
    }
    if (!lock_.IsOpen()) return base::Fail("Git index lock is closed");
    TRY(lock_.Rewrite(image.Data));
    TRY(lock_.SetMode(mode_));
    // The contents are flushed before the rename makes them the index.
    TRY(lock_.Sync());
    TRY(lock_.Close());
    // Asked again because the path may have been replaced during the write; renaming then would
    // publish another process's file.
    if (!owns()) return base::Fail("Git index lock ownership changed");
    TRY(base::Rename(lock_.Path(), index_));
    published_ = true;
    return base::Ok();
  }

  std::string temp() const override { return tmp_; }

 private:
  std::string index_;
  std::string tmp_;
  base::CreatedFile lock_;
  uint32_t mode_;
  bool published_ = false;
  bool tempOwned_ = false;
};

}  // namespace

base::Result<std::unique_ptr<IndexTransaction>> lockLocalIndex(const std::string& index,
                                                               const std::string& token, uint32_t mode) {
  std::string lock = index + ".lock";
  std::string tmp = index + ".pelko-" + token;
  auto created = base::CreatedFile::CreateNew(lock, mode);
  if (!created) return base::Failw(created.error(), "Git index busy: {}", created.error().Message());
  auto tx = std::make_unique<LocalIndex>(index, tmp, std::move(*created), mode);
  // Runs with the lock already held. Any result other than "not found" refuses, including a failed
  // lookup.
  auto there = base::Lstat(tmp);
  if (there || !base::Is(there.error(), base::kNotExist)) {
    // Asked before the reset, which destroys the object that knows the lock's identity.
    bool ours = tx->owns();
    tx.reset();  // closes the handle
    if (ours) (void)base::Remove(lock);
    return base::Fail("temporary index path already exists");
  }
  return std::unique_ptr<IndexTransaction>(std::move(tx));
}

}  // namespace sourcecontrol
