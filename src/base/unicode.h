// Unicode case of single code points and of UTF-8 text, from the generated tables of
// base/unicode_tables.h (Unicode 15.0). ASCII is handled inline; only other code points reach the
// tables.
#pragma once

#include <string>
#include <string_view>

namespace base::unicode {

// The simple lower-case mapping; code points without one map to themselves.
char32_t ToLowerTable(char32_t r);
inline char32_t ToLower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  return ToLowerTable(r);
}
// The simple upper-case mapping; code points without one map to themselves.
char32_t ToUpperTable(char32_t r);
inline char32_t ToUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  return ToUpperTable(r);
}
// General category Ll and Lu.
bool IsLower(char32_t r);
bool IsUpper(char32_t r);

// General category L (any letter) and Nd (decimal digit).
bool IsLetter(char32_t r);
bool IsDigit(char32_t r);
// A character of a word: a letter, a decimal digit or "_" (Unicode's view of \w without marks).
inline bool IsWordRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '_';
  return IsLetter(r) || IsDigit(r);
}

// The text with every code point lower-cased; bytes that are not valid UTF-8 are kept as they are.
std::string ToLower(std::string_view s);

}  // namespace base::unicode
