// A read-only file system over the gzip-compressed lexer definitions stored in the program: an
// open of "embedded/<name>.xml" is answered with the inflated content of the stored file of that
// name plus ".gz", inflated while it is read. Decompressors come from a process-wide pool and go
// back to it when a file is closed, so opening hundreds of definitions does not make hundreds.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "oskel/highlight/embedded.h"

namespace oskel::highlight {

// Go's fs.ErrClosed: reading a closed file.
inline constexpr base::ErrorKind kFileClosed{"file already closed"};

struct CompressedInfo {
  std::string name;  // the last element of the opened path
  int64_t size = 0;  // inflated size, from the gzip trailer
  const std::string& Name() const { return name; }
  int64_t Size() const { return size; }
  uint32_t Mode() const { return 0444; }
  int64_t ModTime() const { return 0; }
  bool IsDir() const { return false; }
};

class CompressedFile {
 public:
  ~CompressedFile();
  CompressedFile(const CompressedFile&) = delete;
  CompressedFile& operator=(const CompressedFile&) = delete;

  // Up to out.size() inflated bytes; 0 at the end. After Close: kFileClosed.
  base::Result<size_t> Read(std::span<char> out);
  // Everything not read yet.
  base::Result<std::string> ReadAll();
  const CompressedInfo& Stat() const { return info_; }
  // Hands the decompressor back to the pool; a second Close does nothing.
  base::Status Close();

 private:
  friend class CompressedFS;
  CompressedFile() = default;
  struct Inflater* reader_ = nullptr;
  CompressedInfo info_;
  bool ended_ = false;
};

class CompressedFS {
 public:
  // Over a stored file set (the program's own by default).
  explicit CompressedFS(std::span<const detail::EmbeddedFile> files);
  static const CompressedFS& Default();

  // Only valid slash-separated paths ending in ".xml" are served; anything else fails with
  // "open <path>: file does not exist" (kNotExist), as does a name that is not stored. Stored data
  // shorter than a gzip header and trailer fails with "<path>: truncated gzip resource"; a broken
  // header with the decompressor's error.
  base::Result<std::unique_ptr<CompressedFile>> Open(std::string_view path) const;
  // The raw stored names ("embedded/go.xml.gz").
  std::vector<std::string_view> StoredNames() const;

 private:
  std::span<const detail::EmbeddedFile> files_;
};

// Decompressors idle in the pool (for tests).
size_t InflaterPoolSize();

}  // namespace oskel::highlight
