// What the fuzzy ranking of string lists and of the path index share: lowering one character at a
// byte offset (forwards and backwards), the query's normal form, the ranking order and the matches
// of the kept candidates; and the path index's search for a byte from the end of a path.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/strings.h"
#include "base/unicode.h"
#include "oskel/workspace/workspace.h"

namespace oskel::workspace::ranking {

// The lowered character starting at s[i] and its byte length.
inline char32_t lowerAt(std::string_view s, size_t i, int& size) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    size = 1;
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  }
  base::Decoded d = base::DecodeRune(s, i);
  size = d.size;
  return base::unicode::ToLowerTable(d.rune);
}

// The lowered character ending at s[end-1] and its byte length.
inline char32_t lowerBefore(std::string_view s, size_t end, int& size) {
  unsigned char c = static_cast<unsigned char>(s[end - 1]);
  if (c < 0x80) {
    size = 1;
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  }
  base::Decoded d = base::DecodeLastRune(s, end);
  size = d.size;
  return base::unicode::ToLowerTable(d.rune);
}

// The query lowered, without its spaces.
std::u32string normalise(std::string_view query);

struct Ranked {
  int64_t index;
  int64_t score;
  size_t length;
};

// Whether a ranks before b: higher score, then shorter, then lower index.
inline bool better(const Ranked& a, const Ranked& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.length != b.length) return a.length < b.length;
  return a.index < b.index;
}

// The matches of the kept candidates, in their order, each with the positions of its characters.
template <typename C>
std::vector<Match> matchesOf(const C& cands, const std::vector<Ranked>& kept, const std::u32string& q) {
  std::vector<Match> out;
  out.reserve(kept.size());
  for (const Ranked& r : kept) {
    Match m;
    m.Index = r.index;
    m.Score = r.score;
    m.Positions.assign(q.size(), 0);
    int64_t sc = 0;
    score(cands[static_cast<size_t>(r.index)], q, sc, m.Positions.data());
    out.push_back(std::move(m));
  }
  return out;
}

// The offset of the last byte of s[0, end) that equals c, or for a lower-case ASCII letter c also
// its upper case; -1 when there is none. Eight bytes at a time: the word ending at `end` may
// begin up to 8 bytes before s, which must be readable, and those bytes are masked off.
inline int64_t lastByteWords(const unsigned char* s, size_t end, unsigned char c) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t fold = (c >= 'a' && c <= 'z') ? 0x20 * kOnes : 0;
  const uint64_t pattern = c * kOnes;
  while (end > 0) {
    uint64_t w;
    std::memcpy(&w, s + end - 8, 8);
    if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
    uint64_t x = (w | fold) ^ pattern;
    // 0x80 in every byte of x that is zero, exactly (no borrow between bytes).
    uint64_t z = ~(((x & kLow7) + kLow7) | x | kLow7);
    if (end < 8) z &= ~uint64_t{0} << ((8 - end) * 8);
    if (z != 0) return static_cast<int64_t>(end) - 8 + (63 - std::countl_zero(z)) / 8;
    end = end >= 8 ? end - 8 : 0;
  }
  return -1;
}

// The same sixteen bytes at a time where the processor compares them at once; up to 16 bytes
// before s are read.
inline int64_t lastByte(const unsigned char* s, size_t end, unsigned char c) {
#if defined(__SSE2__)
  const __m128i fold = _mm_set1_epi8(static_cast<char>((c >= 'a' && c <= 'z') ? 0x20 : 0));
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(c));
  while (end > 0) {
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + end - 16));
    auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(w, fold), pattern)));
    if (end < 16) bits &= ~uint32_t{0} << (16 - end);
    if (bits != 0) return static_cast<int64_t>(end) - 16 + (31 - std::countl_zero(bits));
    end = end >= 16 ? end - 16 : 0;
  }
  return -1;
#else
  return lastByteWords(s, end, c);
#endif
}

}  // namespace oskel::workspace::ranking
