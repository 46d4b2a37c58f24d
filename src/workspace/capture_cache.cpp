#include "workspace/capture_cache.h"

#include <chrono>

#include "base/crypto.h"

namespace workspace {

std::optional<File> CaptureCache::Find(const std::string& name, const FileStamp& now) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(name);
  if (it == entries_.end() || it->second.stamp != now) return std::nullopt;
  return it->second.file;
}

void CaptureCache::Put(const std::string& name, const FileStamp& stamp, const File& file, int64_t started) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(name);
  if (it != entries_.end()) {
    bytes_ -= static_cast<int64_t>(it->second.file.Data.size());
    entries_.erase(it);
  }
  if (stamp.mtime_ns >= started - kSettledNs || stamp.ctime_ns >= started - kSettledNs) return;
  // Never more than one capture's worth (a file replaced goes out with its old bytes): past that
  // the cache starts again.
  if (bytes_ + static_cast<int64_t>(file.Data.size()) > kSnapshotTotalLimit + kSnapshotFileLimit) {
    entries_.clear();
    bytes_ = 0;
  }
  entries_.emplace(name, Entry{stamp, file, {}});
  bytes_ += static_cast<int64_t>(file.Data.size());
}

std::string CaptureCache::Hash(const std::string& name, const File& file) {
  auto of = [](const File& f) {
    base::Sha256 h;
    h.Update(f.Data.view());
    return h.Digest();
  };
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(name);
    // The very bytes kept (shared, not a copy): nothing to compare.
    if (it == entries_.end() || it->second.file.Data.data() != file.Data.data() ||
        it->second.file.Data.size() != file.Data.size()) {
      return of(file);
    }
    if (!it->second.hash.empty()) return it->second.hash;
  }
  std::string hash = of(file);
  std::lock_guard lock(mu_);
  auto it = entries_.find(name);
  if (it != entries_.end() && it->second.file.Data.data() == file.Data.data() &&
      it->second.file.Data.size() == file.Data.size()) {
    it->second.hash = hash;
  }
  return hash;
}

std::optional<std::string> CaptureCache::Untracked(const std::string& key) {
  std::lock_guard lock(mu_);
  if (untrackedKey_.empty() || untrackedKey_ != key) return std::nullopt;
  return untracked_;
}

void CaptureCache::PutUntracked(std::string key, std::string names) {
  std::lock_guard lock(mu_);
  untrackedKey_ = std::move(key);
  untracked_ = std::move(names);
}

int64_t CaptureCache::WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace workspace
