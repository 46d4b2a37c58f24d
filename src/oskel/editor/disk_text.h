// The disk side of the code editor's documents: what a file's bytes become when it is opened or
// re-read (the binary check, the SHA-256 fingerprint, "\r\n" line ends held as "\n", the widest
// line and the indentation style), and the bytes a save writes. Everything here touches only its
// arguments and the disk, so it runs on background jobs; the documents that hold the text in a
// TextBuffer are built from it on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "oskel/editor/text_edit.h"

namespace oskel::editor {

// How many bytes of a file the binary check looks at.
inline constexpr size_t kBinarySample = 8000;

// Binary: a zero byte in the first 8,000 bytes, or those bytes not being valid UTF-8 (a character
// cut by the end of the sample of a longer file does not count against it).
bool IsBinary(std::string_view data);

// A file's bytes as a document holds them.
struct DiskText {
  std::string text;    // every "\r\n" as "\n"; a lone "\r" stays
  bool crlf = false;   // the bytes held "\r\n" somewhere: written back with "\r\n" everywhere
  std::string digest;  // SHA-256 of the bytes as read, 32 raw bytes
};
// Fails with "binary or invalid UTF-8 file".
base::Result<DiskText> DecodeDisk(std::string_view data);

// The bytes a save writes: the text with "\n" as "\r\n" when crlf is set.
std::string EncodeSave(std::string_view text, bool crlf);

// The widest line in columns: a tab advances to the next multiple of 4, every other character (a
// whole UTF-8 sequence, or one stray byte) counts 1; the last line counts too. Fed in pieces.
class WidthCounter {
 public:
  void Write(std::string_view piece);
  int64_t Widest() const { return std::max(widest_, col_); }

 private:
  int64_t col_ = 0;
  int64_t widest_ = 0;
  int pending_ = 0;  // continuation bytes still expected of a multi-byte character
};
int64_t WidestLine(std::string_view text);

// The style of a freshly read text: from the first 2,000 lines (80 characters of each), else from
// the file name ("*.go" tabs, "*.js" two spaces, "Makefile" tabs, ...).
IndentStyle DetectIndent(std::string_view text, std::string_view path);

// Text bytes in memory mapped from the system in large pages: a freshly opened file of many
// megabytes is read straight into it, its line ends converted in place, so that no byte is copied
// and the system maps 2 MiB at a time instead of 4 KiB (page faults were most of the cost of
// opening a large file). A span smaller than one large page comes from the heap instead, so that
// a small file does not take (and have the system zero) a whole large page. Move-only.
class LargeText {
 public:
  LargeText() = default;
  explicit LargeText(size_t capacity);
  ~LargeText();
  LargeText(LargeText&& o) noexcept;
  LargeText& operator=(LargeText&& o) noexcept;
  LargeText(const LargeText&) = delete;
  LargeText& operator=(const LargeText&) = delete;

  char* data() { return static_cast<char*>(p_); }
  size_t size() const { return size_; }
  size_t capacity() const { return cap_; }
  void resize(size_t n) { size_ = n < cap_ ? n : cap_; }
  std::string_view view() const { return {static_cast<const char*>(p_), size_}; }

 private:
  void release();

  void* p_ = nullptr;
  size_t cap_ = 0;
  size_t size_ = 0;
};

// A file read for a new document: the checked paths and the decoded text with what is measured
// when a document is made.
struct OpenedFile {
  std::string root;  // the physical root (locally) or the root as given (remote)
  std::string path;  // the physical path (locally) or the checked location (remote)
  LargeText text;    // every "\r\n" as "\n"
  bool crlf = false;
  std::string digest;  // SHA-256 of the bytes on disk, 32 raw bytes
  int64_t widest = 0;
  IndentStyle indent;
};
// The path check, the 64 MiB cap (from the size, then on the read), the binary check, the
// fingerprint and the line ends. A failure makes no document.
base::Result<OpenedFile> ReadForOpen(const std::string& root, const std::string& path);

}  // namespace oskel::editor
