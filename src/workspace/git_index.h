// Git's index file read in process: the entries (path, mode, object name, stage and the extended
// flags) and the root tree its cache-tree extension records, for index versions 2, 3 and 4. A
// split index (its entries live in a shared file) and a sparse index (folders stand for their
// files) are refused, so that a caller falls back on git for them. The file's trailing checksum is
// verified.
#pragma once

#include <cstdint>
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

// Parses the bytes of an index whose object names are `hashSize` bytes long (20 for SHA-1, 32 for
// SHA-256).
base::Result<IndexFile> parseIndex(std::string_view bytes, size_t hashSize);

// The bytes of `index` as git would write it: its version, entries in order, the cache-tree and
// the kept extensions, and the trailing checksum (SHA-1 for 20-byte names, SHA-256 for 32).
std::string serializeIndex(const IndexFile& index, size_t hashSize);

// Marks the cache-tree records of every folder holding `path` stale, as git does for a changed
// entry.
void invalidatePath(IndexFile& index, std::string_view path);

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
