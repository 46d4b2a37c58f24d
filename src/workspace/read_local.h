// Reading a whole local file within a size limit with as few system calls as the platform allows,
// for captures of tens of thousands of files. Same answers as base::ReadFileLimit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file.h"

namespace workspace {

// The refusal of readLocalLimit when the file opened is not the one examined before.
inline constexpr std::string_view kFileSwapped = "file was replaced while reading";

// With `expect` set, the file is opened without following a link and must be the regular file of
// that identity (the entry examined before): a file swapped for a link or another file between
// the look and the read fails with kFileSwapped, so no outside bytes are read in its name.
base::Result<std::string> readLocalLimit(const std::string& path, int64_t limit,
                                         std::optional<base::FileIdentity> expect = std::nullopt);

// What looking at a local regular file shows that any write, replacement or change of bits moves:
// git's own test of an index entry that is still clean.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  uint32_t mode = 0;  // type and permission bits
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the local regular file at `path` (a final link is not followed). False for anything
// else, on any failure, and where the platform has no such stamp.
bool stampLocal(const std::string& path, FileStamp& stamp);

// Reads a local regular file within the limit in as few system calls as the platform allows (open
// without following a link, fstat, one read, close), setting `mode` to its permission bits and
// `stamp` (when not null) to the file's stamp before the read. False when anything is unusual (no
// such entry, a link, not a regular file, over the limit, a file that grows, an error, a platform
// without it): the caller then looks again the careful way.
bool readLocalQuick(const std::string& path, int64_t limit, uint32_t& mode, std::string& data,
                    FileStamp* stamp = nullptr);

// A local folder held open while many of its files are read by name, so that reading one does not
// walk its whole path again. Opened when first used; where it cannot be held (or the platform has
// no such thing), files are read by their whole path.
class LocalFolder {
 public:
  explicit LocalFolder(std::string path) : path_(std::move(path)) {}
  LocalFolder(const LocalFolder&) = delete;
  LocalFolder& operator=(const LocalFolder&) = delete;
  ~LocalFolder();

  // readLocalQuick of the file `name` in this folder; `path` is the same file's whole path.
  bool ReadQuick(const std::string& path, const char* name, int64_t limit, uint32_t& mode, std::string& data,
                 FileStamp* stamp = nullptr);
  // stampLocal of the file `name` in this folder, looked up from the folder held open rather than
  // along its whole path `path`.
  bool Stamp(const std::string& path, const char* name, FileStamp& stamp);

 private:
  // The folder held open (once, on first use); false where it cannot be.
  bool open();

  std::string path_;
  std::once_flag once_;
  int fd_ = -1;
};

// The bytes of a whole local file for a reader that only looks at them once (sessions.json and
// checkpoints, hundreds of megabytes): where the platform allows, the file's cached pages are
// mapped read-only instead of copied into new memory, whose first writes cost more than the
// reading itself; otherwise, and for small files, the file is read. The file is expected to be
// replaced by renaming, never rewritten in place, while it is held.
class WholeFile {
 public:
  WholeFile() = default;
  WholeFile(WholeFile&& o) noexcept;
  WholeFile& operator=(WholeFile&& o) noexcept;
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile();

  std::string_view Text() const {
    return map_ != nullptr ? std::string_view(map_, size_) : std::string_view(read_);
  }
  // Whether the text is the file's mapped pages (which the system reads again when they are let
  // go) rather than memory of the process's own.
  bool Mapped() const { return map_ != nullptr; }
  // Lets the system drop the resident pages wholly inside `part` (a slice of Text()) of a mapped
  // file: they are read from the file again when next touched, so a reader that has looked at a
  // part holds no memory for it. Nothing for a file read into memory.
  void Release(std::string_view part) const;
  // The same for a part read after the parts before it (the files of a text, one after another),
  // with the kReadBehind bytes before it: faulting a page in maps its cached neighbours too (the
  // system's fault-around), so reading a part maps again pages of the parts let go before it.
  static constexpr size_t kReadBehind = 64 << 10;
  void ReleaseRead(std::string_view part) const;

 private:
  friend base::Result<WholeFile> readWholeFile(const std::string& path, bool populate);
  const char* map_ = nullptr;
  size_t size_ = 0;
  std::string read_;
};

// Same answers (bytes and errors) as base::ReadFile. With `populate`, a mapped file's cached pages
// are all mapped at once (one system call instead of a fault per page); without, they are mapped
// as the reader touches them, so that a reader that releases what it has looked at never holds
// the whole file.
base::Result<WholeFile> readWholeFile(const std::string& path, bool populate = true);

// Writable memory of `size` bytes for content decoded in bulk (every file of sessions.json or of a
// checkpoint), freed when the last holder lets go. Where the platform allows, large blocks are
// mapped with large pages and populated with one call: one fault per 2 MiB instead of one per
// 4 KiB page, which in virtual machines costs more than the decoding itself.
std::shared_ptr<char> bulkBlock(size_t size);

// Hands the memory the allocator holds free back to the system, where the platform's allocator
// allows: after an operation on a large session its freed buffers (tens of megabytes spread over
// the allocator's arenas) would otherwise stay resident until the next one reuses them. Where the
// resident size can be read, nothing is done while it stays within a few megabytes of what it was
// after the last release.
void releaseFreedMemory();

// Bounds, once for the process, the arenas the platform's allocator spreads threads over (before
// the first capture starts its readers, and when a store opens): glibc gives a thread that meets
// contention an arena of its own, and what a capture's readers allocate stays in their arenas when
// another thread frees it, out of reach of the thread that allocates next, so that an operation's
// peak grew by tens of megabytes on a large session. Nothing where the allocator
// has no such arenas, or when the environment already sets their number (MALLOC_ARENA_MAX).
void boundAllocatorArenas();

// Calls releaseFreedMemory when it goes out of scope: declared first in an operation, it runs once
// everything the operation held is freed.
struct ReleaseFreedMemory {
  ReleaseFreedMemory() = default;
  ReleaseFreedMemory(const ReleaseFreedMemory&) = delete;
  ReleaseFreedMemory& operator=(const ReleaseFreedMemory&) = delete;
  ~ReleaseFreedMemory() { releaseFreedMemory(); }
};

}  // namespace workspace
