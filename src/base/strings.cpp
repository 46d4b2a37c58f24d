#include "base/strings.h"

#include <cstring>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif
#include <limits>

namespace base {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string_view TrimLeft(std::string_view s, std::string_view cutset) {
  size_t b = 0;
  while (b < s.size() && cutset.find(s[b]) != std::string_view::npos) ++b;
  return s.substr(b);
}

std::string_view TrimRight(std::string_view s, std::string_view cutset) {
  size_t e = s.size();
  while (e > 0 && cutset.find(s[e - 1]) != std::string_view::npos) --e;
  return s.substr(0, e);
}

std::string_view TrimPrefix(std::string_view s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

std::string_view TrimSuffix(std::string_view s, std::string_view suffix) {
  if (s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return s;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  if (sep.empty()) {
    // Go splits after each UTF-8 sequence when the separator is empty.
    size_t i = 0;
    while (i < s.size()) {
      int n = DecodeRune(s, i).size;
      out.emplace_back(s.substr(i, n));
      i += n;
    }
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) break;
    out.emplace_back(s.substr(start, at - start));
    start = at + sep.size();
  }
  out.emplace_back(s.substr(start));
  return out;
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsSpace(s[i])) ++i;
    size_t b = i;
    while (i < s.size() && !IsSpace(s[i])) ++i;
    if (i > b) out.emplace_back(s.substr(b, i - b));
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) {
    // As Go: the replacement goes before every rune and at the end.
    size_t i = 0;
    out.append(to);
    while (i < s.size()) {
      int n = DecodeRune(s, i).size;
      out.append(s.substr(i, n));
      out.append(to);
      i += n;
    }
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t at = s.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(s.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

// Go's unicode.IsPrint for the runes strconv.Quote keeps as they are. Go's table is large; this
// covers the ranges that matter in practice: controls, the Latin-1 soft hyphen, format characters,
// separators other than the ASCII space, surrogates, private use, non-characters and unassigned
// planes.
bool IsPrintRune(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r >= 0x80 && r <= 0x9F) return false;
  if (r == 0xA0 || r == 0xAD) return false;
  if (r == 0x034F) return true;
  if (r >= 0x0378 && r <= 0x0379) return false;
  if (r >= 0x0600 && r <= 0x0605) return false;
  if (r == 0x061C || r == 0x06DD || r == 0x070F || r == 0x08E2 || r == 0x180E) return false;
  if (r == 0x1680) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;  // spaces, zero-width, direction marks
  if (r >= 0x2028 && r <= 0x202F) return false;  // separators, embedding controls, nnbsp
  if (r >= 0x205F && r <= 0x206F) return false;  // mmsp, invisible operators, controls
  if (r == 0x3000) return false;
  if (r >= 0xD800 && r <= 0xF8FF) return false;  // surrogates, private use
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;
  if (r == 0xFEFF) return false;
  if (r >= 0xFFF0 && r <= 0xFFFB) return false;
  if ((r & 0xFFFE) == 0xFFFE) return false;  // non-characters at the end of every plane
  if (r >= 0x110BD && r <= 0x110BD) return false;
  if (r >= 0x1BCA0 && r <= 0x1BCA3) return false;
  if (r >= 0x1D173 && r <= 0x1D17A) return false;
  if (r >= 0x30000 && r < 0xE0000 && r > 0x3134A) return false;
  if (r >= 0xE0000) return false;  // tags, variation selectors supplement, private use
  if (r > 0x10FFFF) return false;
  return true;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    Decoded d = DecodeRune(s, i);
    if (d.rune == kRuneError && d.size == 1) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
      i += 1;
      continue;
    }
    char32_t r = d.rune;
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (IsPrintRune(r)) {
      out.append(s.substr(i, d.size));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < ' ' || r == 0x7F) {
            out += "\\x";
            out.push_back(kHex[(r >> 4) & 15]);
            out.push_back(kHex[r & 15]);
          } else if (r < 0x10000) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 15]);
          } else {
            out += "\\U";
            for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 15]);
          }
      }
    }
    i += d.size;
  }
  out.push_back('"');
  return out;
}

bool ParseUint(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool ParseInt(std::string_view s, int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t u = 0;
  if (!ParseUint(s, u)) return false;
  constexpr uint64_t kMaxPos = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (neg) {
    if (u > kMaxPos + 1) return false;
    out = u == kMaxPos + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(u);
  } else {
    if (u > kMaxPos) return false;
    out = static_cast<int64_t>(u);
  }
  return true;
}

// ---- UTF-8 ----

Decoded DecodeRune(std::string_view s, size_t pos) {
  if (pos >= s.size()) return {kRuneError, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  size_t n = s.size() - pos;
  unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return {kRuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return {kRuneError, 1};
    if (b0 == 0xE0 && p[1] < 0xA0) return {kRuneError, 1};  // overlong
    if (b0 == 0xED && p[1] > 0x9F) return {kRuneError, 1};  // surrogate
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return {kRuneError, 1};
    if (b0 == 0xF0 && p[1] < 0x90) return {kRuneError, 1};  // overlong
    if (b0 == 0xF4 && p[1] > 0x8F) return {kRuneError, 1};  // beyond U+10FFFF
    return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                                  (p[3] & 0x3F)),
            4};
  }
  return {kRuneError, 1};
}

Decoded DecodeLastRune(std::string_view s, size_t end) {
  if (end > s.size()) end = s.size();
  if (end == 0) return {kRuneError, 0};
  unsigned char last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return {last, 1};
  // Back up over at most three continuation bytes to a possible start byte.
  size_t lim = end >= 4 ? end - 4 : 0;
  size_t start = end - 1;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  Decoded d = DecodeRune(s.substr(0, end), start);
  if (start + static_cast<size_t>(d.size) != end) return {kRuneError, 1};
  return d;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::string EncodeRune(char32_t r) {
  std::string out;
  AppendRune(out, r);
  return out;
}

namespace {
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
constexpr uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7FULL;

uint64_t loadWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
}  // namespace

bool ValidUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Word-at-a-time skip over ASCII: eight bytes whose high bits are all clear are eight
    // complete runes, so plain text is checked at memory speed rather than byte by byte.
    while (i + 8 <= s.size() && (loadWord(s.data() + i) & kHighBits) == 0) i += 8;
    if (i == s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Decoded d = DecodeRune(s, i);
    if (d.rune == kRuneError && d.size == 1) return false;
    i += d.size;
  }
  return true;
}

namespace {
// 0x01 in each lane of w that is a zero byte, 0 elsewhere (exact: no borrow between lanes).
uint64_t zeroLanes(uint64_t w) { return (~(((w & kLowSeven) + kLowSeven) | w | kLowSeven)) >> 7; }

// The sum of eight byte lanes of at most 255 each: four 16-bit lanes first, whose sum fits.
size_t sumLanes(uint64_t lanes) {
  const uint64_t pairs = (lanes & 0x00FF00FF00FF00FFULL) + ((lanes >> 8) & 0x00FF00FF00FF00FFULL);
  return static_cast<size_t>((pairs * 0x0001000100010001ULL) >> 48);
}

// Checks the runes that start in [from, to) of s; false at an invalid one. Returns through
// `next` where the next unchecked rune starts (a rune may run past `to`).
bool validRunes(std::string_view s, size_t from, size_t to, size_t& next) {
  size_t j = from;
  while (j < to) {
    if (static_cast<unsigned char>(s[j]) < 0x80) {
      ++j;
      continue;
    }
    const Decoded d = DecodeRune(s, j);
    if (d.rune == kRuneError && d.size == 1) return false;
    j += static_cast<size_t>(d.size);
  }
  next = j;
  return true;
}
}  // namespace

TextScan ScanText(std::string_view s) {
  TextScan out;
  size_t i = 0;
  size_t next = 0;  // where the next rune to check starts
#if defined(__SSE2__) && defined(__x86_64__)
  // Sixteen bytes at a time (SSE2 is part of every x86-64): NUL and CR lanes are gathered over a
  // block of up to 255 vectors and looked at once per block, LF lanes are summed in byte counters
  // (a match is -1, subtracted) that one sum of absolute differences adds up per block, and only
  // vectors with a byte of 128 or more go through the rune decoder.
  const __m128i zero = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (i + 16 <= s.size()) {
    __m128i feeds = zero, nuls = zero, crs = zero;
    for (int k = 0; k < 255 && i + 16 <= s.size(); ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      nuls = _mm_or_si128(nuls, _mm_cmpeq_epi8(v, zero));
      feeds = _mm_sub_epi8(feeds, _mm_cmpeq_epi8(v, lf));
      crs = _mm_or_si128(crs, _mm_cmpeq_epi8(v, cr));
      if (_mm_movemask_epi8(v) != 0 && !validRunes(s, std::max(next, i), i + 16, next)) {
        out.utf8 = false;
        break;  // a NUL in the block still counts
      }
    }
    if (_mm_movemask_epi8(nuls) != 0) out.nul = true;
    if (out.nul || !out.utf8) return out;
    out.cr = out.cr || _mm_movemask_epi8(crs) != 0;
    const __m128i sums = _mm_sad_epu8(feeds, zero);
    out.lineFeeds += static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
                     static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  // Elsewhere, and for the last bytes, a word at a time: the NUL, CR and LF lanes of each word by
  // the exact zero-lane test, the LF lanes summed in place for up to 255 words.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  while (i + 8 <= s.size()) {
    uint64_t lanes = 0;
    for (int k = 0; k < 255 && i + 8 <= s.size(); ++k, i += 8) {
      const uint64_t w = loadWord(s.data() + i);
      if (zeroLanes(w) != 0) {
        out.nul = true;
        return out;
      }
      lanes += zeroLanes(w ^ (kOnes * '\n'));
      if (zeroLanes(w ^ (kOnes * '\r')) != 0) out.cr = true;
      if ((w & kHighBits) != 0 && !validRunes(s, std::max(next, i), i + 8, next)) {
        out.utf8 = false;
        return out;
      }
    }
    out.lineFeeds += sumLanes(lanes);
  }
  for (size_t j = i; j < s.size(); ++j) {
    if (s[j] == '\0') {
      out.nul = true;
      return out;
    }
    out.lineFeeds += s[j] == '\n' ? 1 : 0;
    out.cr = out.cr || s[j] == '\r';
  }
  if (!validRunes(s, std::max(next, i), s.size(), next)) out.utf8 = false;
  return out;
}

size_t CountByte(std::string_view s, char c) {
  // The LF count of ScanText for any byte: exact zero lanes of the xor, summed in place.
  const uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(c);
  size_t n = 0;
  size_t i = 0;
  while (i + 8 <= s.size()) {
    uint64_t lanes = 0;
    for (int k = 0; k < 255 && i + 8 <= s.size(); ++k, i += 8)
      lanes += zeroLanes(loadWord(s.data() + i) ^ pattern);
    n += sumLanes(lanes);
  }
  for (; i < s.size(); ++i) n += s[i] == c ? 1 : 0;
  return n;
}

void TextScanner::scan(std::string_view piece) {
  if (scan_.nul || !scan_.utf8 || piece.empty()) return;
  const TextScan part = ScanText(piece);
  scan_.nul = part.nul;
  scan_.utf8 = part.utf8;
  scan_.cr = scan_.cr || part.cr;
  scan_.lineFeeds += part.lineFeeds;
}

void TextScanner::Extend(std::string_view text) {
  if (text.size() <= done_) return;
  const size_t end = text.rfind('\n');
  if (end == std::string_view::npos || end < done_) return;
  scan(text.substr(done_, end + 1 - done_));
  done_ = end + 1;
}

TextScan TextScanner::Finish(std::string_view text) {
  if (text.size() > done_) scan(text.substr(done_));
  done_ = text.size();
  return scan_;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : DecodeRune(s, i).size;
    ++n;
  }
  return n;
}

size_t ByteOffsetOfRune(std::string_view s, size_t rune_index) {
  size_t i = 0;
  for (size_t r = 0; r < rune_index && i < s.size(); ++r) i += DecodeRune(s, i).size;
  return i;
}

size_t RuneIndexOfByte(std::string_view s, size_t byte_offset) {
  if (byte_offset > s.size()) byte_offset = s.size();
  size_t n = 0;
  size_t i = 0;
  while (i < byte_offset) {
    i += DecodeRune(s, i).size;
    ++n;
  }
  // An offset inside a sequence counts only the runes that end before it.
  if (i > byte_offset) --n;
  return n;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    Decoded d = DecodeRune(s, i);
    if (d.rune == kRuneError && d.size == 1) {
      AppendRune(out, kRuneError);
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

std::u16string ToUTF16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    Decoded d = DecodeRune(s, i);
    char32_t r = d.rune;
    if (r >= 0x10000) {
      r -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (r >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(r));
    }
    i += d.size;
  }
  return out;
}

std::string FromUTF16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      AppendRune(out, 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendRune(out, kRuneError);
    } else {
      AppendRune(out, c);
    }
  }
  return out;
}

size_t UTF16Length(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    Decoded d = DecodeRune(s, i);
    n += d.rune >= 0x10000 ? 2 : 1;
    i += d.size;
  }
  return n;
}

}  // namespace base
