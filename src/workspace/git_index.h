// Git's index file read in process: the entries (path, mode, object name, stage and the extended
// flags) and the root tree its cache-tree extension records, for index versions 2, 3 and 4. A
// split index (its entries live in a shared file) and a sparse index (folders stand for their
// files) are refused, so that a caller falls back on git for them. The file's trailing checksum is
// verified.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace workspace {

struct IndexEntry {
  // The entry's file stamp as the index holds it (ctime, mtime, dev, ino, mode, uid, gid, size:
  // ten big-endian 32-bit numbers), kept so that a rewritten index carries it unchanged. All
  // zeros for an entry set without looking at the file.
  std::string stat = std::string(40, '\0');
  std::string path;
  uint32_t mode = 0;  // 0100644, 0100755, 0120000 or 0160000
  std::string id;     // object name, lower-case hexadecimal
  int stage = 0;      // 0, or 1 to 3 for a conflict
  bool assumeValid = false;
  bool skipWorktree = false;
  bool intentToAdd = false;
};

// A folder's record in the index's cache-tree extension: how many entries it covers (-1 once a
// change below it made the record stale) and, while valid, the tree they make.
struct CacheTree {
  std::string name;  // the folder's own name ("" for the top)
  int64_t entryCount = -1;
  std::string id;  // raw object name, when valid
  std::vector<CacheTree> children;
};

struct IndexFile {
  uint32_t version = 0;
  std::vector<IndexEntry> entries;  // in the index's order (by path, then stage)
  // The tree git's write-tree would give, when the cache-tree extension records it as valid.
  std::optional<std::string> rootTree;
  std::optional<CacheTree> cacheTree;  // the extension's records, when present
  // Optional extensions kept as they are when the index is written again (the resolve-undo
  // records); the others are caches that git rebuilds, and are dropped.
  std::vector<std::pair<std::string, std::string>> kept;
};

// One entry as an index's bytes hold it, without copies. Every field views the bytes walked,
// except `path` in a version 4 index, which views the walker's own buffer: valid until its next
// step.
struct IndexEntryView {
  std::string_view stat;   // 40 bytes, as IndexEntry::stat
  std::string_view path;   // may be empty: a split index names replaced entries so
  std::string_view rawId;  // the object name's raw bytes
  uint32_t mode = 0;       // a file, link or submodule mode (anything else is refused)
  int stage = 0;
  bool assumeValid = false;
  bool skipWorktree = false;
  bool intentToAdd = false;
};

// Walks the bytes of an index entry by entry, then its extensions, for versions 2 to 4. The one
// reader of the format: parseIndex builds owning entries from it, and callers that only compare
// or count entries read the views. The bytes must outlive the walker.
class IndexWalker {
 public:
  // Checks the header and, with `verifySum`, the trailing checksum (SHA-1 for 20-byte names,
  // SHA-256 for 32). Without it, a caller that does not know the name size can try each: only the
  // right one frames the entries and extensions exactly up to the checksum.
  static base::Result<IndexWalker> open(std::string_view bytes, size_t hashSize, bool verifySum);

  uint32_t version() const { return version_; }
  uint32_t count() const { return count_; }

  // Steps to the next entry: true with `e` set; false after the last entry, or at a malformed one
  // (failure() then says why).
  bool next(IndexEntryView& e);
  const std::optional<base::Error>& failure() const { return failure_; }
  // Where in the bytes walked the next entry begins; after the last entry, the first extension.
  size_t offset() const { return at_; }

  // After the last entry: reads every extension up to the checksum, each given to `each` (when
  // set) as its signature and data. A split index ("link"), a sparse one ("sdir") and an unknown
  // extension that git requires a reader to understand are refused, as is anything left over.
  base::Status extensions(const std::function<void(std::string_view sig, std::string_view data)>& each);

 private:
  IndexWalker() = default;
  bool fail(base::Error why);

  std::string_view body_;  // the bytes before the checksum
  size_t hashSize_ = 20;
  uint32_t version_ = 0;
  uint32_t count_ = 0;
  uint32_t read_ = 0;
  size_t at_ = 12;
  std::string previous_;  // the path before, for version 4's prefix compression
  std::optional<base::Error> failure_;
};

// Parses the bytes of an index whose object names are `hashSize` bytes long (20 for SHA-1, 32 for
// SHA-256).
base::Result<IndexFile> parseIndex(std::string_view bytes, size_t hashSize);

// The bytes of `index` as git would write it: its version, entries in order, the cache-tree and
// the kept extensions, and the trailing checksum (SHA-1 for 20-byte names, SHA-256 for 32).
std::string serializeIndex(const IndexFile& index, size_t hashSize);

// Marks the cache-tree records of every folder holding `path` stale, as git does for a changed
// entry.
void invalidatePath(IndexFile& index, std::string_view path);
void invalidatePath(CacheTree& tree, std::string_view path);

// The bytes serializeIndex would write for the index `index` parsed from `bytes` once entry `at`
// names the object `rawId` with its stamp cleared (its mode kept), every entry whose stamp's
// modification time is at or after `racyFromNs` has its size cleared (git's racily clean
// entries), and `cacheTree` is its cache-tree. Made by copying `bytes` and patching those fields
// where they lie, then writing the extensions and the checksum again: no entry is built or
// written anew. None where `bytes` are not what serializeIndex writes for `index` (version 4's
// path compression, a version or flags git would write otherwise): the caller serializes then.
std::optional<std::string> patchIndexEntry(std::string_view bytes, const IndexFile& index, size_t hashSize,
                                           size_t at, std::string_view rawId, const CacheTree& cacheTree,
                                           int64_t racyFromNs);

// The SHA-1 of `data` (20 raw bytes), or its SHA-256 when `hashSize` is 32.
std::string objectHash(std::string_view data, size_t hashSize);

// The raw bytes of a lower-case hexadecimal object name.
std::string rawObjectName(std::string_view hex);

// Whether `name` is a full object name as git prints it (SHA-1 or SHA-256, lower-case hexadecimal):
// such a name means the same object in every repository.
bool fullObjectName(std::string_view name);

// The object name git gives a blob of these bytes in a repository whose names are `hashSize`
// bytes long (20 for SHA-1, 32 for SHA-256), in lower-case hexadecimal; empty for another size.
std::string blobName(std::string_view data, size_t hashSize);

// The record "ls-files --stage" prints for an entry ("<mode> <id> <stage>\t<path>").
std::string stageRecord(const IndexEntry& e);

// Where git keeps the repository of the work tree whose top folder is `top`, read in process from
// "<top>/.git": that folder, or the folder a linked worktree's ".git" file names. None when it
// cannot be told without git (no ".git" here, an unreadable or unexpected file).
std::optional<std::string> localGitDir(const std::string& top);

// localGitDir of a local session folder when it is a linked worktree's top folder that git would
// take as it is: none otherwise (then git is asked).
std::optional<std::string> localSessionGitDir(const std::string& dir);

// The commit a detached HEAD names in `gitDir`; none for a symbolic HEAD or anything unexpected.
std::optional<std::string> detachedHead(const std::string& gitDir);

}  // namespace workspace
