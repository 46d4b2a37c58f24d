/*
 * Remembers what earlier captures of one worktree read, under one mutex, so that later ones can
 * reuse it when stamps, keys or shared bytes still match. Files flow in through Put and out
 * through Find, while Hashes fills in an entry's hash on demand. The untracked listing and the
 * folder names are separate stores, each answered only for the key or stamp it was kept under. The
 * held capture and its digest form a pair: a digest is remembered only after Hold, and replacing
 * the capture with a different state or forgetting one of its files drops it.
 */
#include "workspace/capture_cache.h"

#include <chrono>

namespace workspace {

std::optional<File> CaptureCache::Find(const std::string& name, const FileStamp& now) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(name);
  // An entry with another stamp is left in place; the next Put or Forget of that name removes it.
  if (it == entries_.end() || it->second.stamp != now) return std::nullopt;
  return it->second.file;
}

void CaptureCache::Put(const std::string& name, const FileStamp& stamp, const File& file, int64_t started) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(name);
  if (it != entries_.end()) {
    // The old entry goes before the settled test, so a file refused below leaves no outdated entry
    // behind, and bytes_ keeps matching the entries.
    bytes_ -= static_cast<int64_t>(it->second.file.Data.size());
    entries_.erase(it);
  }
  // Either time can refuse the file, and the bound itself is refused: with a start at 10 s, a time
  // of exactly 8 s is not kept, one a nanosecond earlier is.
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

// Works in three steps: collect under the lock what has no known hash, hash that unlocked, then
// lock again to store the results. The caller's map must not change meanwhile, as pointers into it
// are held.
std::vector<CaptureCache::Sha> CaptureCache::Hashes(const std::map<std::string, File>& files) {
  auto of = [](const File& f) { return fileHash(f.Data); };
  // The very bytes kept (shared, not a copy): nothing to compare.
  auto same = [](const Entry& e, const File& f) { return e.file.Data.Shares(f.Data); };
  std::vector<Sha> out(files.size());
  std::vector<size_t> missing;
  {
    std::lock_guard lock(mu_);
    size_t i = 0;
    for (const auto& [name, f] : files) {
      auto it = entries_.find(name);
      if (const FileHash* sum = f.Data.Sum()) {
        out[i] = *sum;  // known by its sum: nothing to hash
      } else if (it != entries_.end() && it->second.hashed && same(it->second, f)) {
        out[i] = it->second.hash;
      } else {
        missing.push_back(i);
      }
      ++i;
    }
  }
  if (missing.empty()) return out;
  std::vector<const std::pair<const std::string, File>*> at;
  at.reserve(missing.size());
  {
    size_t i = 0, m = 0;
    // The indices in `missing` ascend, so one pass over the map finds them all: for {1, 3} it
    // takes the second and fourth pairs and stops.
    for (auto it = files.begin(); it != files.end() && m < missing.size(); ++it, ++i) {
      if (i == missing[m]) {
        at.push_back(&*it);
        ++m;
      }
    }
  }
  for (size_t m = 0; m < missing.size(); ++m) out[missing[m]] = of(at[m]->second);
  std::lock_guard lock(mu_);
  for (size_t m = 0; m < missing.size(); ++m) {
    auto it = entries_.find(at[m]->first);
    // The entry may have been replaced or forgotten while the lock was free, so the hash is stored
    // only if the entry still shares the bytes hashed.
    if (it != entries_.end() && same(it->second, at[m]->second)) {
      it->second.hash = out[missing[m]];
      it->second.hashed = true;
    }
  }
  return out;
}

void CaptureCache::Forget(const std::vector<std::string>& names) {
  std::lock_guard lock(mu_);
  bool held = false;
  for (const std::string& name : names) {
    if (auto it = entries_.find(name); it != entries_.end()) {
      bytes_ -= static_cast<int64_t>(it->second.file.Data.size());
      entries_.erase(it);
    }
    held = held || (held_ != nullptr && held_->snapFiles != nullptr && held_->snapFiles->contains(name));
  }
  if (held) {
    held_.reset();
    heldDigest_.clear();
  }
}

std::optional<std::string> CaptureCache::Untracked(const std::string& key) {
  std::lock_guard lock(mu_);
  // An empty key marks an empty slot, so asking with an empty key finds nothing.
  if (untrackedKey_.empty() || untrackedKey_ != key) return std::nullopt;
  return untracked_;
}

void CaptureCache::PutUntracked(std::string key, std::string names) {
  std::lock_guard lock(mu_);
  untrackedKey_ = std::move(key);
  untracked_ = std::move(names);
}

std::shared_ptr<const CaptureCache::FolderNames> CaptureCache::Names(const std::string& rel,
                                                                     const std::string& stamp) {
  std::lock_guard lock(mu_);
  auto it = names_.find(rel);
  if (it == names_.end() || it->second.first != stamp) return nullptr;
  return it->second.second;
}

void CaptureCache::PutNames(const std::string& rel, std::string stamp,
                            std::shared_ptr<const FolderNames> names) {
  std::lock_guard lock(mu_);
  // Folders gone since stay kept; past twice the most a walk looks at, the names start again.
  if (names_.size() >= kMostFolders && !names_.contains(rel)) names_.clear();
  // At the limit, a folder already known is overwritten in place; a new one arrives after the
  // clearing and is then the only one kept. Lists handed out earlier live on through their shared
  // pointers.
  names_[rel] = {std::move(stamp), std::move(names)};
}

std::shared_ptr<const HeldCapture> CaptureCache::Held() {
  std::lock_guard lock(mu_);
  return held_;
}

// The file maps are compared by pointer, so a new map with equal contents still drops the digest.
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
  // Needs snapFiles to be set; the callers check only that a capture is held.
  const auto& files = *held.snapFiles;
  if (s.Head != held.head || s.Index != held.tree || s.Files.size() != files.size()) return false;
  // The sizes were found equal above, so testing one iterator for its end is enough for both.
  for (auto a = s.Files.begin(), b = files.begin(); a != s.Files.end(); ++a, ++b) {
    if (a->first != b->first || a->second.Mode != b->second.Mode || !a->second.Data.Shares(b->second.Data))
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
  // If another state was held while the digest was being made, the digest is dropped rather than
  // attached to the wrong capture.
  if (held_ != nullptr && sameAsHeld(s, *held_)) heldDigest_ = digest;
}

std::optional<std::string> CaptureCache::DigestOfHeld(const HeldCapture* held) {
  std::lock_guard lock(mu_);
  // Compares the pointer alone, without walking the files as DigestOf does.
  if (held_ == nullptr || held_.get() != held || heldDigest_.empty()) return std::nullopt;
  return heldDigest_;
}

void CaptureCache::RememberHeldDigest(const HeldCapture* held, const std::string& digest) {
  std::lock_guard lock(mu_);
  if (held_ != nullptr && held_.get() == held) heldDigest_ = digest;
}

std::pair<std::shared_ptr<const HeldCapture>, std::string> CaptureCache::HeldWithDigest() {
  std::lock_guard lock(mu_);
  // Copied under one lock, so a Hold on another thread cannot pair one capture with another's
  // digest.
  return {held_, heldDigest_};
}

int64_t CaptureCache::WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace workspace
