// TextSnapshot's conversions over the rope's counts, and TextBuffer's locked writes.
#include "navo/ui/text/text_buffer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/strings.h"

namespace navo::ui {

// ---- snapshots ----

namespace {

// A text whose every rune is one byte (ASCII, or bytes each counted as one rune) has rune offsets
// equal to byte offsets: the conversions below skip the leaf scans the rope's counts would take.
// The editor reads its visible lines through them every frame, mostly of such text.
bool oneBytePerRune(const rope::Summary& sum) { return sum.Runes == sum.Bytes; }

int64_t byteOfRune(const rope::Root& root, int64_t r) {
  return oneBytePerRune(rope::Sum(root)) ? r : rope::ByteOfRune(root, r);
}

// The runes before the start of line n.
int64_t lineStartRune(const rope::Root& root, int64_t n) {
  return oneBytePerRune(rope::Sum(root)) ? rope::LineStart(root, n) : rope::PrefixOfLine(root, n).Runes;
}

}  // namespace

std::string TextSnapshot::String() const { return Slice(0, Len()); }

std::string TextSnapshot::Slice(int64_t a, int64_t b) const {
  int64_t n = Len();
  int64_t lo = std::clamp<int64_t>(std::min(a, b), 0, n);
  int64_t hi = std::clamp<int64_t>(std::max(a, b), 0, n);
  std::string out;
  if (lo >= hi) return out;
  int64_t from = byteOfRune(root_, lo);
  int64_t to = byteOfRune(root_, hi);
  out.reserve(size_t(to - from));
  rope::Read(root_, from, to, out);
  return out;
}

int64_t TextSnapshot::UTF16Offset(int64_t r) const {
  const rope::Summary& sum = rope::Sum(root_);
  r = std::clamp<int64_t>(r, 0, sum.Runes);
  if (sum.Runes == sum.Units) return r;
  return rope::PrefixOfRune(root_, r).Units;
}

int64_t TextSnapshot::RuneOffset(int64_t u) const {
  const rope::Summary& sum = rope::Sum(root_);
  u = std::clamp<int64_t>(u, 0, sum.Units);
  if (sum.Runes == sum.Units) return u;
  return rope::RuneOfUnit(root_, u);
}

std::pair<std::string, platform::TextRange> TextSnapshot::TextForRange(platform::TextRange r) const {
  int64_t lo = RuneOffset(std::min(r.Start, r.End));
  int64_t hi = RuneOffset(std::max(r.Start, r.End));
  std::string text = Slice(lo, hi);
  if (!base::ValidUTF8(text)) text = base::ToValidUTF8(text);
  return {std::move(text), platform::TextRange{int(UTF16Offset(lo)), int(UTF16Offset(hi))}};
}

std::pair<int64_t, int64_t> TextSnapshot::LineRange(int64_t n) const {
  const rope::Summary& sum = rope::Sum(root_);
  n = std::clamp<int64_t>(n, 0, sum.Lines);
  int64_t start = n == 0 ? 0 : lineStartRune(root_, n);
  // The rune before the next line's start is this line's line feed.
  int64_t end = n == sum.Lines ? sum.Runes : lineStartRune(root_, n + 1) - 1;
  return {start, end};
}

std::string TextSnapshot::Line(int64_t n) const {
  auto [a, b] = LineRange(n);
  return Slice(a, b);
}

int64_t TextSnapshot::LineInto(int64_t n, std::string& out) const {
  out.clear();
  auto [a, b] = LineRange(n);
  if (a < b) rope::Read(root_, byteOfRune(root_, a), byteOfRune(root_, b), out);
  return a;
}

int64_t TextSnapshot::LineIntoFrom(int64_t n, int64_t start, std::string& out) const {
  const rope::Summary& sum = rope::Sum(root_);
  if (n < 0 || n > sum.Lines) {
    LineInto(n, out);
    return LineRange(n).second + 1;
  }
  const int64_t end = n == sum.Lines ? sum.Runes : lineStartRune(root_, n + 1) - 1;
  out.clear();
  if (start < end) rope::Read(root_, byteOfRune(root_, start), byteOfRune(root_, end), out);
  return end + 1;
}

int64_t TextSnapshot::LineAt(int64_t r) const {
  const rope::Summary& sum = rope::Sum(root_);
  r = std::clamp<int64_t>(r, 0, sum.Runes);
  if (sum.Lines == 0) return 0;
  return rope::PrefixOfRune(root_, r).Lines;
}

std::pair<int64_t, base::Status> TextSnapshot::WriteTo(const rope::Writer& w) const {
  return rope::WriteTo(root_, w);
}

// ---- the buffer ----
//
// Writes swap the new root in and drop the old one only after the lock is released: freeing the
// nodes no other state shares is no part of the write.

TextSnapshot TextBuffer::Snapshot() const {
  std::shared_lock lock(mu_);
  return TextSnapshot(root_, version_);
}

void TextBuffer::Set(std::string_view s) {
  rope::Root next = rope::Build(s);
  std::unique_lock lock(mu_);
  std::swap(root_, next);
  version_++;
  if (mark_) mark_->Mark();
  lock.unlock();
}

void TextBuffer::Restore(const TextSnapshot& s) {
  rope::Root next = s.Root();
  std::unique_lock lock(mu_);
  std::swap(root_, next);
  version_++;
  if (mark_) mark_->Mark();
  lock.unlock();
}

void TextBuffer::Replace(int64_t a, int64_t b, std::string_view s) {
  std::unique_lock lock(mu_);
  // The buffer hands its root over: nodes no snapshot holds are edited in place (a snapshot is
  // taken under the lock held here, so none can be taken meanwhile).
  rope::Root next = rope::Replace(std::move(root_), a, b, s);
  std::swap(root_, next);
  version_++;
  if (mark_) mark_->Mark();
  lock.unlock();
}

platform::TextRange TextBuffer::ReplaceUTF16(platform::TextRange r, std::string_view s) {
  std::unique_lock lock(mu_);
  int64_t lo, hi;
  platform::TextRange replaced;
  {
    // Dropped before the edit, so that its reference does not force a copy.
    TextSnapshot before(root_, version_);
    lo = before.RuneOffset(std::min(r.Start, r.End));
    hi = before.RuneOffset(std::max(r.Start, r.End));
    replaced = {int(before.UTF16Offset(lo)), int(before.UTF16Offset(hi))};
  }
  rope::Root next = rope::Replace(std::move(root_), lo, hi, s);
  std::swap(root_, next);
  version_++;
  if (mark_) mark_->Mark();
  lock.unlock();
  return replaced;
}

TextBuffer::Swap TextBuffer::compareRestore(const TextSnapshot& expected, rope::Root newRoot) {
  std::unique_lock lock(mu_);
  if (root_ == expected.Root() && version_ == expected.Version()) {
    std::swap(root_, newRoot);
    version_++;
    if (mark_) mark_->Mark();
  } else {
    return Swap{TextSnapshot(root_, version_), false};
  }
  Swap out{TextSnapshot(root_, version_), true};
  lock.unlock();
  return out;
}

void TextBuffer::SetWriteMark(std::shared_ptr<base::ChangeMark> mark) {
  std::unique_lock lock(mu_);
  mark_ = std::move(mark);
}

std::shared_ptr<TextBuffer> NewTextBuffer(std::string_view s) { return std::make_shared<TextBuffer>(s); }

base::Result<std::shared_ptr<TextBuffer>> ReadTextBuffer(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return std::unexpected(base::Error(fmt::format("open {}: {}", path, std::strerror(errno))));
  // Blocks of 1 MiB: large enough that reading costs little per byte, small beside the rope.
  constexpr size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> block(new char[kBlock]);
  rope::Builder b;
  for (;;) {
    size_t n = std::fread(block.get(), 1, kBlock, f);
    if (n > 0) b.Append(std::string_view(block.get(), n));
    if (n < kBlock) break;
  }
  bool failed = std::ferror(f) != 0;
  int err = errno;
  std::fclose(f);
  if (failed) return std::unexpected(base::Error(fmt::format("read {}: {}", path, std::strerror(err))));
  return std::make_shared<TextBuffer>(b.Finish());
}

}  // namespace navo::ui
