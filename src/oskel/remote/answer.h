// Bounded reading of what a host answers: the NUL-ended pieces of a script's result protocol and
// the tail of its standard error. A host that prints without end costs neither memory nor time
// beyond these bounds. Exposed for the package and its tests.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace oskel::remote {

// The text of a host's answer that breaks its protocol.
inline constexpr std::string_view kBadAnswer = "the host's answer was incomplete or malformed";

// The most bytes of one piece (a host path, with room to spare).
inline constexpr size_t kMaxPiece = 64 * 1024;
// What is kept of a script's standard error: its end, which holds the message (the last line).
inline constexpr size_t kErrTail = 8 * 1024;

// The NUL-ended pieces of an answer, split as the bytes arrive.
class Pieces {
 public:
  explicit Pieces(size_t most) : most_(most) {}
  // Takes the next bytes and calls `each` with every piece they complete (without its NUL), in
  // order; each byte is looked at once. False, and nothing more is taken, once the answer broke its
  // bounds: more than `most` pieces, a piece longer than kMaxPiece, or `each` said false.
  bool Feed(std::string_view bytes, const std::function<bool(std::string_view)>& each);
  // The bytes after the last NUL.
  std::string_view Rest() const { return partial_; }
  bool Broken() const { return broken_; }

 private:
  size_t most_;
  size_t count_ = 0;
  std::string partial_;
  bool broken_ = false;
};

// The last kErrTail bytes of a stream.
class Tail {
 public:
  void Add(std::string_view bytes);
  std::string Text() const;

 private:
  std::string buf_;
};

}  // namespace oskel::remote
