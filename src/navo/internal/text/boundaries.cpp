// Extended grapheme cluster boundaries (UAX #29, Unicode 15.0) and the word rule of caret moves.
#include <algorithm>

#include "base/strings.h"
#include "navo/internal/text/text.h"
#include "navo/internal/text/unicode_tables.h"

namespace navo::text {

using unicode::GraphemeClass;

bool isWordRune(char32_t c) { return c == '_' || unicode::IsLetter(c) || unicode::IsDecimalDigit(c); }

bool isWhiteSpace(char32_t c) { return unicode::IsWhiteSpace(c); }

namespace {

template <typename Offset>
void graphemeStarts(const char32_t* runes, int64_t n, std::vector<Offset>& out) {
  out.clear();
  out.push_back(0);
  if (n <= 0) return;
  GraphemeClass prev = unicode::GraphemeClassOf(runes[0]);
  bool pict = unicode::IsExtendedPictographic(runes[0]);  // the text ends in ExtPict Extend*
  bool zwjPict = false;                                   // ... followed by one ZWJ
  int64_t ri = prev == GraphemeClass::RegionalIndicator ? 1 : 0;
  auto control = [](GraphemeClass k) {
    return k == GraphemeClass::Control || k == GraphemeClass::CR || k == GraphemeClass::LF;
  };
  auto printableASCII = [](char32_t c) { return c >= 0x20 && c < 0x7F; };
  for (int64_t i = 1; i < n; i++) {
    char32_t c = runes[i];
    if (printableASCII(c) && printableASCII(runes[i - 1])) {
      // Two printable ASCII characters (class Other, not pictographic) always break (GB999).
      out.push_back(Offset(i));
      zwjPict = pict = false;
      ri = 0;
      prev = GraphemeClass::Other;
      continue;
    }
    GraphemeClass cur = unicode::GraphemeClassOf(c);
    bool ep = unicode::IsExtendedPictographic(c);
    bool brk;
    if (prev == GraphemeClass::CR && cur == GraphemeClass::LF) {
      brk = false;  // GB3
    } else if (control(prev) || control(cur)) {
      brk = true;  // GB4, GB5
    } else if (prev == GraphemeClass::L && (cur == GraphemeClass::L || cur == GraphemeClass::V ||
                                            cur == GraphemeClass::LV || cur == GraphemeClass::LVT)) {
      brk = false;  // GB6
    } else if ((prev == GraphemeClass::LV || prev == GraphemeClass::V) &&
               (cur == GraphemeClass::V || cur == GraphemeClass::T)) {
      brk = false;  // GB7
    } else if ((prev == GraphemeClass::LVT || prev == GraphemeClass::T) && cur == GraphemeClass::T) {
      brk = false;  // GB8
    } else if (cur == GraphemeClass::Extend || cur == GraphemeClass::ZWJ ||
               cur == GraphemeClass::SpacingMark || prev == GraphemeClass::Prepend) {
      brk = false;  // GB9, GB9a, GB9b
    } else if (prev == GraphemeClass::ZWJ && zwjPict && ep) {
      brk = false;  // GB11
    } else if (prev == GraphemeClass::RegionalIndicator && cur == GraphemeClass::RegionalIndicator &&
               ri % 2 == 1) {
      brk = false;  // GB12, GB13
    } else {
      brk = true;  // GB999
    }
    if (brk) out.push_back(Offset(i));
    zwjPict = cur == GraphemeClass::ZWJ && pict;
    pict = ep || (pict && cur == GraphemeClass::Extend);
    ri = cur == GraphemeClass::RegionalIndicator ? ri + 1 : 0;
    prev = cur;
  }
  out.push_back(Offset(n));
}

}  // namespace

void GraphemeStarts(const char32_t* runes, int64_t n, std::vector<int64_t>& out) {
  graphemeStarts(runes, n, out);
}

void GraphemeStarts(const char32_t* runes, int64_t n, std::vector<uint32_t>& out) {
  graphemeStarts(runes, n, out);
}

void Boundaries::Reset(const std::vector<char32_t>& runes) {
  runes_ = runes.data();
  n_ = int64_t(runes.size());
  GraphemeStarts(runes_, n_, graphemes_);
}

int64_t Boundaries::NextGrapheme(int64_t offset) const {
  auto it = std::upper_bound(graphemes_.begin(), graphemes_.end(), offset);
  return it == graphemes_.end() ? n_ : *it;
}

int64_t Boundaries::PrevGrapheme(int64_t offset) const {
  auto it = std::lower_bound(graphemes_.begin(), graphemes_.end(), offset);
  return it == graphemes_.begin() ? 0 : *(it - 1);
}

int64_t Boundaries::NextWord(int64_t i) const {
  i = std::clamp<int64_t>(i, 0, n_);
  while (i < n_ && !isWordRune(runes_[i])) i++;
  while (i < n_ && isWordRune(runes_[i])) i++;
  return i;
}

int64_t Boundaries::PrevWord(int64_t i) const {
  i = std::clamp<int64_t>(i, 0, n_);
  while (i > 0 && !isWordRune(runes_[i - 1])) i--;
  while (i > 0 && isWordRune(runes_[i - 1])) i--;
  return i;
}

std::pair<int64_t, int64_t> Boundaries::WordAt(int64_t i) const {
  if (n_ <= 0) return {0, 0};
  i = std::clamp<int64_t>(i, 0, n_ - 1);
  bool c = isWordRune(runes_[i]);
  int64_t start = i;
  while (start > 0 && isWordRune(runes_[start - 1]) == c && runes_[start - 1] != '\n') start--;
  int64_t end = i;
  while (end < n_ && isWordRune(runes_[end]) == c && runes_[end] != '\n') end++;
  return {start, end};
}

std::vector<char32_t> decodeRunes(std::string_view s) {
  // A rune takes at least one byte, so the bytes' count bounds the runes'; the vector is cut to
  // what was written.
  std::vector<char32_t> out(s.size());
  char32_t* o = out.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    if (bytes[i] < 0x80) {  // ASCII is its own rune
      *o++ = bytes[i++];
      continue;
    }
    base::Decoded d = base::DecodeRune(s, i);
    *o++ = d.rune;
    i += static_cast<size_t>(d.size);
  }
  out.resize(size_t(o - out.data()));
  return out;
}

}  // namespace navo::text
