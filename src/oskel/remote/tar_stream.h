// Reading what a host's tar writes, straight from a script's standard output: exact byte counts,
// one member at a time, nothing held beyond the member being read. Package-internal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/process.h"

namespace oskel::remote {

// Pulls exact byte counts from a child's standard output.
class Stream {
 public:
  explicit Stream(base::Child& child);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  // Exactly n bytes; false at a premature end (or a read error, kept in err).
  bool Read(size_t n, std::string& out);
  // Exactly one byte; false at the end of the stream.
  bool Byte(char& c);
  // Gives back the byte Byte just took.
  void Unread() { --pos_; }
  // The bytes up to the next NUL (which is consumed); false when the stream ends first or the
  // record grows beyond `most` bytes.
  bool CString(std::string& out, size_t most);
  // The bytes up to the next `delim` (which is consumed), each byte looked at once; false when the
  // stream ends first or they grow beyond `most` bytes.
  bool Until(std::string_view delim, size_t most, std::string& out);
  // Passes over n bytes without keeping them.
  bool Skip(uint64_t n);
  // Passes over NUL bytes (the filler after an archive); false at the end of the stream.
  bool SkipNuls();
  // Reads and drops the rest of the stream.
  void Drain();
  // From here on the bytes are a gzip stream: they are inflated as they arrive, and what follows
  // its end is plain again. A stream that does not inflate ends with an error in `err`.
  void Gunzip();
  std::optional<base::Error> err;

 private:
  struct Inflater;
  // Appends the next piece of output; false at the end (or a read error, kept in err).
  bool fill();
  // The next raw bytes from the child; false at the end.
  bool pull(std::string& raw);

  base::Child& child_;
  std::string buf_;
  size_t pos_ = 0;
  std::unique_ptr<Inflater> inflater_;  // while a gzip stream lasts
};

// One member of an archive: its name (without a leading "./" or a folder's trailing "/"), its type
// flag, its data size.
struct Member {
  std::string name;
  char type = '0';
  uint64_t size = 0;
  bool Regular() const { return type == '0' || type == '\0' || type == '7'; }
};

// Reads an archive's members up to its end block (or the end of the stream), the long names of
// GNU and pax headers applied. For each member `keep` decides whether its data is read, handed to
// `got`, or passed over. Members kept must be smaller than 1 GiB. A malformed archive or a
// premature end is an error.
std::optional<base::Error> readMembers(Stream& in, const std::function<bool(const Member&)>& keep,
                                       const std::function<void(const Member&, std::string)>& got);

// Appends to `out` a regular file entry of a classic tar archive (name of at most 100 bytes, mode
// 0600, no owner) holding `data`, and the end of an archive.
void appendTarFile(std::string& out, std::string_view name, std::string_view data);
void appendTarEnd(std::string& out);

}  // namespace oskel::remote
