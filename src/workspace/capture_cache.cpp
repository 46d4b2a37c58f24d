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

std::shared_ptr<const HeldCapture> CaptureCache::Held() {
  std::lock_guard lock(mu_);
  return held_;
}

void CaptureCache::Hold(std::shared_ptr<const HeldCapture> held) {
  std::lock_guard lock(mu_);
  // The same state (its files shared): the digest stands.
  if (held_ == nullptr || held == nullptr || held->snapFiles != held_->snapFiles ||
      held->head != held_->head || held->tree != held_->tree)
    heldDigest_.clear();
  held_ = std::move(held);
}

namespace {

// Whether `s` is the held capture's state: the same HEAD, tree and names, each file's bits and the
// very bytes shared (never compared byte by byte).
bool sameAsHeld(const Snapshot& s, const HeldCapture& held) {
  const auto& files = *held.snapFiles;
  if (s.Head != held.head || s.Index != held.tree || s.Files.size() != files.size()) return false;
  for (auto a = s.Files.begin(), b = files.begin(); a != s.Files.end(); ++a, ++b) {
    if (a->first != b->first || a->second.Mode != b->second.Mode ||
        a->second.Data.size() != b->second.Data.size() || a->second.Data.data() != b->second.Data.data())
      return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> CaptureCache::DigestOf(const Snapshot& s) {
  std::lock_guard lock(mu_);
  if (held_ == nullptr || heldDigest_.empty() || !sameAsHeld(s, *held_)) return std::nullopt;
  return heldDigest_;
}

void CaptureCache::RememberDigest(const Snapshot& s, const std::string& digest) {
  std::lock_guard lock(mu_);
  if (held_ != nullptr && sameAsHeld(s, *held_)) heldDigest_ = digest;
}

int64_t CaptureCache::WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace workspace
