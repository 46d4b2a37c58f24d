// Byte scanning for rope leaves: counting byte classes, validating UTF-8 and finding rune and line
// positions, sixteen bytes at a time where the processor allows.
//
// In valid UTF-8 every rune is one byte that is not a continuation byte (0x80-0xBF), and a rune
// takes two UTF-16 units exactly when its first byte is 0xF0 or above. So for a valid text the
// rune, unit and line counts of any range follow from three byte counts, which add up across
// concatenations. Leaves remember whether their text is valid; only invalid ones decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace navo::rope::scan {

// Counts of byte classes in a range.
struct ByteCounts {
  int64_t cont = 0;   // continuation bytes 0x80-0xBF
  int64_t wide = 0;   // bytes 0xF0 and above: in valid text, runes above U+FFFF
  int64_t lines = 0;  // line feeds 0x0A
};

// Population count without relying on the POPCNT instruction, which the baseline x86-64 target
// lacks (the compiler would call a library routine instead).
inline int64_t Popcount64(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return int64_t((x * 0x0101010101010101ull) >> 56);
}

inline bool IsCont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts of a range of sixteen bytes or more, a block at a time.
ByteCounts CountBlocks(std::string_view s);
// Counts of any range; a short one (an edit's few bytes) is counted here, without a call.
inline ByteCounts Count(std::string_view s) {
  if (s.size() >= 16) return CountBlocks(s);
  ByteCounts c;
  for (char ch : s) {
    auto b = static_cast<unsigned char>(ch);
    c.cont += (b & 0xC0) == 0x80;
    c.wide += b >= 0xF0;
    c.lines += b == '\n';
  }
  return c;
}
// Counts of t's bytes [a, b) (a <= b <= t.size()), reading only inside t; a short range in a
// longer text is counted without a byte loop.
ByteCounts CountWithin(std::string_view t, size_t a, size_t b);
// Line feeds in s.
int64_t CountLines(std::string_view s);
// Whether s is valid UTF-8 (no byte that the decoder would take as undecodable).
bool Valid(std::string_view s);
// In valid UTF-8: the offset at which rune r starts, s.size() when s has r runes or fewer.
size_t ValidByteOfRune(std::string_view s, int64_t r);
// In valid UTF-8: the rune that contains UTF-16 unit u (rounding down inside a surrogate pair),
// the rune count when u is beyond the text.
int64_t ValidRuneOfUnit(std::string_view s, int64_t u);
// The offset just after the n-th line feed (n >= 1), s.size() when there are fewer.
size_t AfterLineFeed(std::string_view s, int64_t n);
// The count of entries at most `limit` among the first n of a non-decreasing array of values below
// 0x8000: in a leaf's mark arrays, the index of the last mark at or before a position. A linear
// count rather than a binary search: eight entries at a time, no branch on the data, and every
// load independent of the others.
int64_t CountAtMost(const uint16_t* a, int64_t n, int64_t limit);
// The first rune boundary at or after k in s decoded from its start (k < s.size()).
size_t BoundaryAtOrAfter(std::string_view s, size_t k);

}  // namespace navo::rope::scan
