// Whole deflate streams inflated in one call into a buffer whose size the caller knows. The
// POSIX build uses libdeflate, which decodes the same stream two to three times faster than zlib
// (a long run of repeated bytes most of all: it copies a match a machine word at a time); the
// Windows build uses zlib, which its libraries already carry.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

enum class InflateFormat {
  kRaw,   // a bare deflate stream
  kZlib,  // a zlib stream: its header and its Adler-32 check sum are verified
};

enum class InflateStatus {
  kOk,       // the stream ended within the buffer (and its check sum held)
  kNoSpace,  // the buffer filled before the stream ended (a damaged stream may also end so)
  kDamaged,  // not a whole valid stream: cut short, bad data or a failed check sum
  kNoMemory,
};

struct Inflated {
  InflateStatus status = InflateStatus::kDamaged;
  size_t written = 0;   // bytes of out written (with kOk)
  size_t consumed = 0;  // bytes of in the stream took, its check sum included (with kOk)
};

// Inflates the stream at the start of `in` into out[0, size). Input bytes after the stream's end
// are left alone (`consumed` tells where it ended). The bytes of out past `written`, and all of
// them when the status is not kOk, are unspecified.
Inflated InflateInto(InflateFormat format, std::string_view in, char* out, size_t size);

}  // namespace base
