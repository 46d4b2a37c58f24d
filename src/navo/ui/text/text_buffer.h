// The toolkit's shared, thread-safe editable text (TextBuffer) and its immutable states
// (TextSnapshot).
//
// A buffer holds one text as a persistent rope root and a version counter. Every write replaces
// the root as a whole and adds exactly one to the version, also a write that leaves the text as it
// was; the version never goes back. A snapshot is the pair (root, version) taken at one moment:
// rope nodes never change once built, so a snapshot stays valid and unchanged however the buffer
// moves on, and readers (paragraph buffers, the highlighter's background task, find, save) work on
// snapshots without holding any lock.
//
// Units: rune offsets (code points; each byte of ill-formed UTF-8 counts as one rune and one
// UTF-16 unit) in Len, Slice, Replace, LineRange and LineAt; UTF-16 code-unit offsets toward the
// platform's input methods in UTF16Len, UTF16Offset, RuneOffset, TextForRange and ReplaceUTF16;
// bytes only in ByteLen. A line ends at a line feed and nothing else: a carriage return stays in
// its line. No operation fails: offsets and lines are clamped into the text and reversed ranges
// ordered.
//
// Locking: one readers-writer lock per buffer, held shared only to copy root and version and
// exclusively for a write; no other lock is taken while it is held.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/change_mark.h"
#include "base/error.h"
#include "navo/internal/platform/platform.h"
#include "navo/internal/rope/rope.h"

namespace navo::ui {

// One state of a TextBuffer: the rope root and the version it had. A plain value, copied freely
// and usable from any thread; equal versions of one buffer hold equal text, and the pair (root
// identity, version) identifies a state exactly.
class TextSnapshot {
 public:
  TextSnapshot() = default;
  TextSnapshot(rope::Root root, uint64_t version) : root_(std::move(root)), version_(version) {}

  const rope::Root& Root() const { return root_; }
  // The root, leaving the snapshot empty: for an owner about to replace it, so that the rope may
  // edit in place the nodes no other snapshot shares.
  rope::Root TakeRoot() && { return std::move(root_); }
  uint64_t Version() const { return version_; }

  // Lengths in runes, bytes and UTF-16 units, read from the root's counts (0 when empty).
  int64_t Len() const { return rope::Sum(root_).Runes; }
  int64_t ByteLen() const { return rope::Sum(root_).Bytes; }
  int64_t UTF16Len() const { return rope::Sum(root_).Units; }
  // Line feeds plus one.
  int64_t LineCount() const { return rope::Sum(root_).Lines + 1; }

  std::string String() const;
  // The runes between the lower and the higher of a and b, each clamped into 0..Len.
  std::string Slice(int64_t a, int64_t b) const;
  // UTF-16 units before rune r (clamped).
  int64_t UTF16Offset(int64_t r) const;
  // Whole characters whose units end at or before u (clamped): an offset between the halves of a
  // surrogate pair maps to the start of that character.
  int64_t RuneOffset(int64_t u) const;
  // The text between the characters holding the two ends (ordered), ill-formed bytes turned into
  // U+FFFD, and the UTF-16 range actually covered.
  std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange r) const;
  // Start and end rune offsets of line n (clamped to an existing line); the line feed that ends
  // the line is not part of it.
  std::pair<int64_t, int64_t> LineRange(int64_t n) const;
  std::string Line(int64_t n) const;
  // Line n written over `out`, whose storage is reused: a caller reading lines every frame keeps
  // one string instead of allocating one per line. Gives back the line's start rune offset (that
  // of LineRange), so that a caller needing both finds the line once.
  int64_t LineInto(int64_t n, std::string& out) const;
  // Line n written over `out` as LineInto writes it, given the line's start rune offset (from
  // LineRange, LineInto, or this call for line n - 1): only the line's end is looked up, so that a
  // caller reading lines in turn finds each line once. Gives back the start of line n + 1 (the
  // line's end plus one). A line n outside the text is read as LineInto reads it, clamped.
  int64_t LineIntoFrom(int64_t n, int64_t start, std::string& out) const;
  // Line feeds among the first r runes (r clamped): a line feed belongs to the line it ends.
  int64_t LineAt(int64_t r) const;
  // Writes the text leaf by leaf; the bytes reported written and the writer's error, or
  // "short write" when a writer wrote less than it was given without saying why.
  std::pair<int64_t, base::Status> WriteTo(const rope::Writer& w) const;

  // Byte offset of rune r (clamped).
  int64_t byteOf(int64_t r) const { return rope::ByteOfRune(root_, r); }

 private:
  rope::Root root_;
  uint64_t version_ = 0;
};

class TextBuffer {
 public:
  // The empty text at version 0.
  TextBuffer() = default;
  // The rope of s at version 0.
  explicit TextBuffer(std::string_view s) : root_(rope::Build(s)) {}
  // A rope built elsewhere (rope::Builder), at version 0.
  explicit TextBuffer(rope::Root root) : root_(std::move(root)) {}
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // Copies root and version under the read lock; constant time, no allocation.
  TextSnapshot Snapshot() const;

  // Every reading operation takes a snapshot and asks it, holding no lock while it works.
  int64_t Len() const { return Snapshot().Len(); }
  int64_t ByteLen() const { return Snapshot().ByteLen(); }
  int64_t UTF16Len() const { return Snapshot().UTF16Len(); }
  int64_t LineCount() const { return Snapshot().LineCount(); }
  uint64_t Version() const { return Snapshot().Version(); }
  std::string String() const { return Snapshot().String(); }
  std::string Slice(int64_t a, int64_t b) const { return Snapshot().Slice(a, b); }
  int64_t UTF16Offset(int64_t r) const { return Snapshot().UTF16Offset(r); }
  int64_t RuneOffset(int64_t u) const { return Snapshot().RuneOffset(u); }
  std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange r) const {
    return Snapshot().TextForRange(r);
  }
  std::pair<int64_t, base::Status> WriteTo(const rope::Writer& w) const { return Snapshot().WriteTo(w); }

  // Builds the rope of s outside the lock, then Restores it.
  void Set(std::string_view s);
  // The snapshot's text becomes the buffer's; the version goes on by one (the snapshot's own
  // version is not taken over).
  void Restore(const TextSnapshot& s);
  // Runes between a and b (ordered, then clamped) replaced by s; version plus one.
  void Replace(int64_t a, int64_t b, std::string_view s);
  // The characters between the UTF-16 offsets (ordered, snapped to whole characters on the text
  // before the change) replaced by s; version plus one. Answers the UTF-16 range replaced.
  platform::TextRange ReplaceUTF16(platform::TextRange r, std::string_view s);

  // The editing engine's publish: when the buffer still holds exactly the expected state (the
  // same root node, not merely equal text, and the same version), its root becomes newRoot and
  // the version goes on by one. Answers the buffer's state afterwards and whether it swapped.
  struct Swap {
    TextSnapshot now;
    bool ok = false;
  };
  Swap compareRestore(const TextSnapshot& expected, rope::Root newRoot);

  // A mark raised by every write after this call (none: no mark), so that what shows a state
  // derived from the text learns of writes without reading the buffer.
  void SetWriteMark(std::shared_ptr<base::ChangeMark> mark);

 private:
  // Lock order: this lock alone; nothing else is locked while it is held.
  mutable std::shared_mutex mu_;
  rope::Root root_;
  uint64_t version_ = 0;
  std::shared_ptr<base::ChangeMark> mark_;
};

// A buffer holding s at version 0, shared by its holders (documents, views, bound inputs).
std::shared_ptr<TextBuffer> NewTextBuffer(std::string_view s);

// A buffer holding the file's bytes at version 0, read a block at a time into the rope, so that
// the file's whole text is never held beside the rope (a 100 MB file costs its leaves alone).
// Errors: "open <path>: <reason>", "read <path>: <reason>".
base::Result<std::shared_ptr<TextBuffer>> ReadTextBuffer(const std::string& path);

}  // namespace navo::ui
