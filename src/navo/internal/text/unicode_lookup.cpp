// Binary searches over the generated Unicode property tables.
#include <algorithm>

#include "navo/internal/text/unicode_tables.h"

namespace navo::text::unicode {

namespace {

template <typename R>
const R* find(const R* table, size_t size, char32_t c) {
  const R* end = table + size;
  const R* it = std::upper_bound(table, end, uint32_t(c),
                                 [](uint32_t v, const R& r) { return v < r.lo; });
  if (it == table) return nullptr;
  --it;
  return uint32_t(c) <= it->hi ? it : nullptr;
}

}  // namespace

GraphemeClass GraphemeClassOf(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return GraphemeClass::Other;
  const ValueRange* r = find(kGraphemeBreak, kGraphemeBreakSize, c);
  return r ? GraphemeClass(r->value) : GraphemeClass::Other;
}

bool IsExtendedPictographic(char32_t c) {
  return c >= 0xA9 && find(kExtendedPictographic, kExtendedPictographicSize, c) != nullptr;
}

bool IsWhiteSpace(char32_t c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return find(kWhiteSpace, kWhiteSpaceSize, c) != nullptr;
}

bool IsLetter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return find(kLetter, kLetterSize, c) != nullptr;
}

bool IsDecimalDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return find(kDecimalDigit, kDecimalDigitSize, c) != nullptr;
}

Script ScriptOf(char32_t c) {
  if (c < 0x590) return Script::Other;
  const ValueRange* r = find(kScript, kScriptSize, c);
  return r ? Script(r->value) : Script::Other;
}

bool IsPatternSyntax(char32_t c) {
  if (c < 0x80) {
    return c > 0x20 && c < 0x7F && !(c >= '0' && c <= '9') && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z') &&
           c != '_';
  }
  return find(kPatternSyntax, kPatternSyntaxSize, c) != nullptr;
}

bool IsPatternWhiteSpace(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  return find(kPatternWhiteSpace, kPatternWhiteSpaceSize, c) != nullptr;
}

}  // namespace navo::text::unicode
