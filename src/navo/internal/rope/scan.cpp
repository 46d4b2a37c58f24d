#include "navo/internal/rope/scan.h"

#include <algorithm>
#include <cstring>

#include "base/strings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define NAVO_ROPE_SSE2 1
#endif

namespace navo::rope::scan {

namespace {

// Broadword select: the position of set bit k (from 0) of x, k below x's population count, with
// no loop and no branch, where clearing the lowest bit k times costs a mispredicted loop exit for
// every count. After Vigna, "Broadword implementation of rank/select queries": the running
// population counts of x's bytes locate the byte holding the bit, and a table the bit in it.
struct SelectTable {
  uint8_t at[256][8] = {};  // at[b][k]: the position of set bit k of byte b
  constexpr SelectTable() {
    for (int b = 0; b < 256; b++)
      for (int bit = 0, k = 0; bit < 8; bit++)
        if (b >> bit & 1) at[b][k++] = uint8_t(bit);
  }
};
constexpr SelectTable kSelect;

inline int64_t select64(uint64_t x, int64_t k) {
  constexpr uint64_t kL8 = 0x0101010101010101ull, kH8 = 0x8080808080808080ull;
  uint64_t s = x - ((x >> 1) & 0x5555555555555555ull);
  s = (s & 0x3333333333333333ull) + ((s >> 2) & 0x3333333333333333ull);
  s = ((s + (s >> 4)) & 0x0F0F0F0F0F0F0F0Full) * kL8;  // byte i: set bits in bytes 0 to i
  // Bytes whose running count is at most k (no borrow crosses a byte: counts are at most 64):
  // as many as the index of the byte that holds bit k.
  uint64_t le = ((uint64_t(k) * kL8 | kH8) - s) & kH8;
  int64_t byte = int64_t(((le >> 7) * kL8) >> 56) * 8;
  int64_t before = int64_t(((s << 8) >> byte) & 0xFF);  // set bits below that byte
  return byte + kSelect.at[(x >> byte) & 0xFF][k - before];
}

#if NAVO_ROPE_SSE2
// Lanes [lo, hi) of a 16-byte block set (0 <= lo <= hi <= 16): a window of the table below.
alignas(16) constexpr uint8_t kLaneTable[48] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline __m128i lanes(size_t lo, size_t hi) {
  // Lanes below hi: bytes 16 - hi to 31 - hi (ones, then zeros); lanes from lo: 32 - lo on.
  __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLaneTable + 16 - hi));
  __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLaneTable + 32 - lo));
  return _mm_and_si128(below, from);
}

inline int64_t sumBytes(__m128i acc) {
  __m128i s = _mm_sad_epu8(acc, _mm_setzero_si128());
  return int64_t(_mm_cvtsi128_si64(s)) + int64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
}
#endif

// Counts the byte classes asked for. With SSE2 each class keeps one byte counter per lane,
// subtracting the all-ones compare results, and folds the lanes every 255 blocks.
//
// Masked tail: a range of sixteen bytes or more ends with one block loaded over its last sixteen
// bytes, its lanes already counted masked off, instead of a byte loop whose trip count (the
// length modulo sixteen) the processor cannot predict.
template <bool kCont, bool kWide, bool kLines>
ByteCounts countClasses(const char* p, size_t n) {
  ByteCounts c;
  size_t i = 0;
#if NAVO_ROPE_SSE2
  const __m128i zero = _mm_setzero_si128();
  const __m128i contEnd = _mm_set1_epi8(-64);  // 0xC0: as signed bytes, 0x80-0xBF lie below it
  const __m128i wideStart = _mm_set1_epi8(char(0xF0));
  const __m128i lf = _mm_set1_epi8('\n');
  if (n >= 16) {
    size_t tail = n % 16;
    while (i < n) {
      size_t blocks = std::min<size_t>((n - i) / 16, 254);
      __m128i ac = zero, aw = zero, al = zero;
      auto add = [&](__m128i v, __m128i keep) {
        if constexpr (kCont) ac = _mm_sub_epi8(ac, _mm_and_si128(_mm_cmplt_epi8(v, contEnd), keep));
        if constexpr (kWide)
          aw = _mm_sub_epi8(aw, _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, wideStart), v), keep));
        if constexpr (kLines) al = _mm_sub_epi8(al, _mm_and_si128(_mm_cmpeq_epi8(v, lf), keep));
      };
      const __m128i all = _mm_cmpeq_epi8(zero, zero);
      for (size_t b = 0; b < blocks; b++, i += 16)
        add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), all);
      if (n - i == tail && tail > 0) {
        add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)), lanes(16 - tail, 16));
        i = n;
      }
      if constexpr (kCont) c.cont += sumBytes(ac);
      if constexpr (kWide) c.wide += sumBytes(aw);
      if constexpr (kLines) c.lines += sumBytes(al);
    }
    return c;
  }
#endif
  for (; i < n; i++) {
    unsigned char b = static_cast<unsigned char>(p[i]);
    if constexpr (kCont) c.cont += (b & 0xC0) == 0x80;
    if constexpr (kWide) c.wide += b >= 0xF0;
    if constexpr (kLines) c.lines += b == '\n';
  }
  return c;
}

inline bool cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid sequence starting with a byte >= 0x80 at p (n bytes remain), 0 when the
// decoder would take that byte as undecodable.
inline size_t sequenceLength(const unsigned char* p, size_t n) {
  unsigned char b0 = p[0];
  if (b0 >= 0xC2 && b0 <= 0xDF) return n >= 2 && cont(p[1]) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (n < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if (b0 == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (b0 == 0xED && p[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (n < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (b0 == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && p[1] > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

ByteCounts CountBlocks(std::string_view s) { return countClasses<true, true, true>(s.data(), s.size()); }

ByteCounts CountWithin(std::string_view t, size_t a, size_t b) {
#if NAVO_ROPE_SSE2
  // A short range inside a text of sixteen bytes or more: one block loaded over it, clamped into
  // the text, the lanes outside it masked off.
  if (b - a < 16 && t.size() >= 16) {
    size_t at = std::min(a, t.size() - 16);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + at));
    __m128i keep = lanes(a - at, b - at);
    __m128i cont = _mm_and_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)), keep);
    __m128i wide = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(0xF0))), v), keep);
    __m128i lf = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), keep);
    const __m128i zero = _mm_setzero_si128();
    return {sumBytes(_mm_sub_epi8(zero, cont)), sumBytes(_mm_sub_epi8(zero, wide)),
            sumBytes(_mm_sub_epi8(zero, lf))};
  }
#endif
  return Count(t.substr(a, b - a));
}

int64_t CountLines(std::string_view s) { return countClasses<false, false, true>(s.data(), s.size()).lines; }

bool Valid(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
#if NAVO_ROPE_SSE2
    if (n - i >= 16) {
      int m = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
      if (m == 0) {
        i += 16;
        continue;
      }
      i += size_t(__builtin_ctz(unsigned(m)));
    }
#else
    if (n - i >= 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
#endif
    if (p[i] < 0x80) {
      i++;
      continue;
    }
    size_t len = sequenceLength(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

size_t ValidByteOfRune(std::string_view s, int64_t r) {
  const char* p = s.data();
  size_t n = s.size(), pos = 0;
  int64_t need = r;  // rune starts still to pass
  // Rune r starts no earlier than `need` bytes on: count the starts in that stretch and jump.
  while (need >= 64) {
    if (size_t(need) >= n - pos) return n;
    size_t q = pos + size_t(need);
    need -= int64_t(q - pos) - countClasses<true, false, false>(p + pos, q - pos).cont;
    pos = q;
  }
#if NAVO_ROPE_SSE2
  // Sixteen bytes at a time: a mask of the rune starts, and the need-th of them once enough.
  const __m128i contEnd = _mm_set1_epi8(-64);
  while (n - pos >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
    uint64_t m = ~uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmplt_epi8(v, contEnd)))) & 0xFFFFu;
    int64_t c = Popcount64(m);
    if (c > need) return pos + size_t(select64(m, need));
    need -= c;
    pos += 16;
  }
#endif
  for (; pos < n; pos++) {
    if (IsCont(p[pos])) continue;
    if (need == 0) return pos;
    need--;
  }
  return n;
}

int64_t ValidRuneOfUnit(std::string_view s, int64_t u) {
  const char* p = s.data();
  size_t n = s.size(), pos = 0;
  int64_t runes = 0, need = u;
  // No rune has more units than bytes, so the unit lies at least `need` bytes on; a four-byte
  // rune starting on the stretch's last byte overshoots by one unit and is the answer.
  while (need >= 64) {
    if (size_t(need) >= n - pos) {
      size_t rest = n - pos;
      return runes + int64_t(rest) - countClasses<true, false, false>(p + pos, rest).cont;
    }
    size_t q = pos + size_t(need);
    ByteCounts c = countClasses<true, true, false>(p + pos, q - pos);
    int64_t starts = int64_t(q - pos) - c.cont, units = starts + c.wide;
    if (units > need) return runes + starts - 1;
    runes += starts;
    need -= units;
    pos = q;
  }
  for (; pos < n; pos++) {
    if (IsCont(p[pos])) continue;
    int64_t len = static_cast<unsigned char>(p[pos]) >= 0xF0 ? 2 : 1;
    if (need < len) return runes;
    need -= len;
    runes++;
  }
  return runes;
}

size_t AfterLineFeed(std::string_view s, int64_t k) {
  const char* p = s.data();
  size_t n = s.size(), pos = 0;
#if NAVO_ROPE_SSE2
  const __m128i lf = _mm_set1_epi8('\n');
  while (n - pos >= 64) {
    uint64_t m = 0;
    for (int j = 0; j < 4; j++) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos + 16 * size_t(j)));
      m |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << (16 * j);
    }
    int64_t c = Popcount64(m);
    if (c >= k) return pos + size_t(select64(m, k - 1)) + 1;
    k -= c;
    pos += 64;
  }
#endif
  for (; k > 0; k--) {
    const void* f = std::memchr(p + pos, '\n', n - pos);
    if (!f) return n;
    pos = size_t(static_cast<const char*>(f) - p) + 1;
  }
  return pos;
}

int64_t CountAtMost(const uint16_t* a, int64_t n, int64_t limit) {
  if (limit < 0) return 0;
  if (limit >= 0x7FFF) return n;
  int64_t i = 0, above = 0;
#if NAVO_ROPE_SSE2
  // Values and limit fit signed 16-bit lanes; each lane counts its entries above the limit (at
  // most n / 8 < 0x8000 of them) by subtracting the all-ones compare results.
  const __m128i lim = _mm_set1_epi16(int16_t(limit));
  __m128i acc = _mm_setzero_si128();
  for (; n - i >= 8; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    acc = _mm_sub_epi16(acc, _mm_cmpgt_epi16(v, lim));
  }
  // The rest as a masked tail (see countClasses): the last eight entries, those already counted
  // masked off.
  if (i < n && n >= 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n - 8));
    size_t rest = size_t(n - i);
    __m128i keep = lanes(16 - 2 * rest, 16);
    acc = _mm_sub_epi16(acc, _mm_and_si128(_mm_cmpgt_epi16(v, lim), keep));
    i = n;
  }
  // Eight 16-bit lane counts added: pairs, then the two 64-bit halves.
  acc = _mm_madd_epi16(acc, _mm_set1_epi16(1));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
  above = _mm_cvtsi128_si32(acc);
#endif
  for (; i < n; i++) above += a[i] > limit;
  return n - above;
}

size_t BoundaryAtOrAfter(std::string_view s, size_t k) {
  if (!IsCont(s[k])) return k;
  // A byte that is not a continuation byte always starts a rune; the rune that may cover k
  // starts at most three bytes before it.
  size_t lo = k >= 3 ? k - 3 : 0;
  for (size_t j = k; j-- > lo;) {
    if (!IsCont(s[j])) return std::max(k, j + size_t(base::DecodeRune(s, j).size));
  }
  return k;
}

}  // namespace navo::rope::scan
