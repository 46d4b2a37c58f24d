/*
 * Converts between UTF-8 text and runes, and measures or trims the blanks of a line. The text
 * loops decode one rune at a time and advance by at least one byte, so an ill-formed byte cannot
 * stall them. No function keeps state, and the two that return a view point into the caller's
 * text, which must outlive the result.
 */
#include "oskel/editor/runes.h"

#include <algorithm>

#include "base/strings.h"

namespace oskel::editor {

char32_t runeAt(const navo::ui::TextSnapshot& snap, int64_t off) {
  if (off < 0 || off >= snap.Len()) return 0;
  std::string s = snap.Slice(off, off + 1);
  return base::DecodeRune(s).rune;
}

int64_t runeLen(std::string_view s) { return static_cast<int64_t>(base::RuneCount(s)); }

std::u32string decodeRunes(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    base::Decoded d = base::DecodeRune(s, i);
    out.push_back(d.rune);
    i += static_cast<size_t>(std::max(1, d.size));
  }
  return out;
}

std::string encodeRunes(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  // An ill-formed byte that decodeRunes turned into U+FFFD is written as U+FFFD, so a round trip
  // does not restore it.
  for (char32_t r : s) base::AppendRune(out, r);
  return out;
}

std::string mapRunes(std::string_view text, char32_t (*f)(char32_t)) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    base::Decoded d = base::DecodeRune(text, i);
    size_t n = static_cast<size_t>(std::max(1, d.size));
    // The size tells an ill-formed byte from a real U+FFFD, which takes three bytes and does go
    // through f.
    if (d.rune == base::kRuneError && n == 1) {
      out.append(text.substr(i, 1));  // an ill-formed byte stays as it is
    } else {
      base::AppendRune(out, f(d.rune));
    }
    i += n;
  }
  return out;
}

std::string_view leading(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return line.substr(0, n);
}

std::string_view trimBlanksRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
  return s.substr(0, n);
}

int64_t columns(std::string_view s) {
  int64_t c = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\t') {
      // From column 5 a tab gives (5 / 4 + 1) * 4 = 8, and from column 4 also 8.
      c = (c / 4 + 1) * 4;
      ++i;
      continue;
    }
    ++c;
    i += static_cast<size_t>(std::max(1, base::DecodeRune(s, i).size));
  }
  return c;
}

bool isWhiteSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool isBlank(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    base::Decoded d = base::DecodeRune(s, i);
    if (!isWhiteSpace(d.rune)) return false;
    i += static_cast<size_t>(std::max(1, d.size));
  }
  return true;
}

int64_t clampOffset(const navo::ui::TextSnapshot& snap, int64_t off) {
  return clampOffset(off, snap.Len());
}

int64_t clampOffset(int64_t off, int64_t len) {
  // std::clamp requires an upper bound that is not below the lower one, hence the max.
  return std::clamp<int64_t>(off, 0, std::max<int64_t>(len, 0));
}

}  // namespace oskel::editor
