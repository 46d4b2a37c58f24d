// Files a capture read, kept with their stamps, so that a later capture of the same worktree takes
// a file whose stamp has not moved without reading it again, and a digest takes its hash. A
// capture with a cache keeps each file it reads by its size and sum (FileBytes::OnFile), so the
// cache holds sums, not bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "workspace/git_index.h"
#include "workspace/read_local.h"
#include "workspace/store.h"

namespace workspace {

// The last capture of the worktree whose every file the capture looked at with its stamp: what a
// following capture of the same worktree needs to tell, from stamps alone, which files are as
// they were. Its listing stands while HEAD, the index's paths, every folder's names and the ignore
// rules' files are the same.
struct HeldCapture {
  struct Entry {
    std::string name;
    FileStamp stamp;       // as looked at (unset when missing)
    bool missing = false;  // a tracked file absent from the worktree
    // The stamp lay kSettledNs before the capture began: a file with that stamp still holds the
    // bytes taken. Otherwise the file is read again and its bytes compared.
    bool settled = false;
  };
  std::string head;                        // the commit HEAD named
  std::string tree;                        // the index's tree
  std::string indexBytes;                  // the index file as read
  std::string pathsHash;                   // of the index's paths, in order
  std::string untrackedNames;              // the names the untracked listing was made of (see the capture)
  std::shared_ptr<const IndexFile> index;  // indexBytes parsed
  // Shared with the capture held before when a capture found nothing changed.
  std::shared_ptr<const std::vector<Entry>> files;               // in listing order
  std::shared_ptr<const std::map<std::string, File>> snapFiles;  // the files taken (by their sums)
};

class CaptureCache {
 public:
  // A file is kept only when its times lie this long before the capture that read it began: a
  // write in the same clock tick as the read would otherwise leave the stamp as it was (git's
  // "racily clean" entries). Two seconds cover the coarsest file times of local file systems.
  static constexpr int64_t kSettledNs = int64_t{2'000'000'000};

  explicit CaptureCache(std::string folder) : folder_(std::move(folder)) {}
  CaptureCache(const CaptureCache&) = delete;
  CaptureCache& operator=(const CaptureCache&) = delete;

  // The worktree whose files it holds.
  const std::string& Folder() const { return folder_; }

  // The file kept for `name` when it was read with exactly the stamp `now`.
  std::optional<File> Find(const std::string& name, const FileStamp& now);
  // Keeps `file`, read with `stamp` by a capture that began at `started` (ns since the Unix epoch,
  // the clock of file times). A file not settled by then is forgotten instead.
  void Put(const std::string& name, const FileStamp& stamp, const File& file, int64_t started);
  using Sha = std::array<char, 32>;
  // The SHA-256 of each file's bytes, in the order of the map, each made once while the cache keeps
  // these very bytes for its name (one lock for all, none held while hashing).
  std::vector<Sha> Hashes(const std::map<std::string, File>& files);

  // Forgets the files kept for `names` (files an operation wrote or removed: their stamps moved,
  // so what was kept could never be taken again), and the capture held when it has any of them:
  // their old bytes go now rather than at the next capture, which would read them again anyway.
  void Forget(const std::vector<std::string>& names);

  // The untracked listing ("ls-files --others") kept with the key it was made under: the stamps of
  // everything the listing depends on (see untrackedKeys in the capture), taken before it was made.
  std::optional<std::string> Untracked(const std::string& key);
  void PutUntracked(std::string key, std::string names);

  // The names (and types) of a folder below the worktree ("" for its top), sorted, as read while
  // the folder's stamp was `stamp` and settled: kept while the folder keeps that stamp.
  using FolderNames = std::vector<std::pair<std::string, base::FileType>>;
  static constexpr size_t kMostFolders = 8192;
  std::shared_ptr<const FolderNames> Names(const std::string& rel, const std::string& stamp);
  void PutNames(const std::string& rel, std::string stamp, std::shared_ptr<const FolderNames> names);

  // The last capture held, or null.
  std::shared_ptr<const HeldCapture> Held();
  void Hold(std::shared_ptr<const HeldCapture> held);
  // The digest of `s` when it holds the very files (the same shared bytes) and HEAD and index tree
  // of the capture held, once `Remember` gave it.
  std::optional<std::string> DigestOf(const Snapshot& s);
  void RememberDigest(const Snapshot& s, const std::string& digest);
  // The same for the capture held itself (none when `held` is no longer the one held).
  std::optional<std::string> DigestOfHeld(const HeldCapture* held);
  void RememberHeldDigest(const HeldCapture* held, const std::string& digest);
  // The capture held and its digest, taken together; the digest is empty until remembered.
  std::pair<std::shared_ptr<const HeldCapture>, std::string> HeldWithDigest();

  // Nanoseconds since the Unix epoch by the clock file times follow.
  static int64_t WallNow();

 private:
  struct Entry {
    FileStamp stamp;
    File file;
    Sha hash{};
    bool hashed = false;  // whether `hash` was made
  };
  std::string folder_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  int64_t bytes_ = 0;
  std::string untrackedKey_, untracked_;  // empty key: none kept
  std::shared_ptr<const HeldCapture> held_;
  std::unordered_map<std::string, std::pair<std::string, std::shared_ptr<const FolderNames>>> names_;
  std::string heldDigest_;  // of held_->snap, empty until remembered
};

}  // namespace workspace
