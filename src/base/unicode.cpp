/*
 * Answers case and category questions about code points by binary search in sorted tables, and
 * lower-cases whole UTF-8 strings. The predicates settle ASCII by comparison and look up the rest
 * in one of two range tables, where the values 1 and 2 mean lower and upper case in kCaseClass but
 * letter and digit in kWordClass. The mapping functions search tables of pairs ordered by their
 * source code point.
 */
#include "base/unicode.h"

#include <algorithm>

#include "base/strings.h"
#include "base/unicode_tables.h"

namespace base::unicode {
namespace {

// The class value (0 when none) of r.
uint8_t classIn(const ClassRange* table, size_t size, char32_t r) {
  const ClassRange* end = table + size;
  // Finds the first range that starts after r, so the one before it is the only candidate. With
  // ranges 10-20 and 30-40, 25 lands on 10-20 and fails the hi test, giving 0.
  const ClassRange* it = std::upper_bound(table, end, r, [](char32_t v, const ClassRange& c) { return v < c.lo; });
  if (it == table) return 0;
  --it;
  return r <= it->hi ? it->value : 0;
}

uint8_t classOf(char32_t r) { return classIn(kCaseClass, kCaseClassSize, r); }

}  // namespace

char32_t ToLowerTable(char32_t r) {
  const CasePair* end = kLowerMap + kLowerMapSize;
  const CasePair* it =
      std::lower_bound(kLowerMap, end, r, [](const CasePair& p, char32_t v) { return p.from < v; });
  return (it != end && it->from == r) ? it->to : r;
}

char32_t ToUpperTable(char32_t r) {
  const CasePair* end = kUpperMap + kUpperMapSize;
  const CasePair* it =
      std::lower_bound(kUpperMap, end, r, [](const CasePair& p, char32_t v) { return p.from < v; });
  return (it != end && it->from == r) ? it->to : r;
}

bool IsLower(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z';
  return classOf(r) == 1;
}

bool IsLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  return classIn(kWordClass, kWordClassSize, r) == 1;
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return classIn(kWordClass, kWordClassSize, r) == 2;
}

bool IsUpper(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z';
  return classOf(r) == 2;
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      ++i;
      continue;
    }
    Decoded d = DecodeRune(s, i);
    // A genuine U+FFFD in the text decodes with size 3 and is mapped like any other rune; only a
    // bad byte has size 1 and is copied raw.
    if (d.rune == kRuneError && d.size <= 1) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    AppendRune(out, ToLowerTable(d.rune));
    i += d.size;
  }
  return out;
}

}  // namespace base::unicode
