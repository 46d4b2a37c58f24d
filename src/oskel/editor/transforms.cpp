/*
 * Computes bracket matches and text conversions from a snapshot, leaving the buffer as it is:
 * edits and new selections are returned for the caller to apply. Offsets count runes, so a slice
 * is decoded before it is indexed, and an index plus the slice's start gives an offset in the
 * text. The command functions clamp the selection, cut out a range, pass it through a plain string
 * conversion or a sort, and return nothing when the text would stay the same.
 */
#include "oskel/editor/transforms.h"

#include <algorithm>
#include <vector>

#include "base/strings.h"
#include "base/unicode.h"
#include "oskel/editor/runes.h"

namespace oskel::editor {
namespace {

using navo::ui::TextSnapshot;

// The bracket pair a character belongs to: its opener, its closer and whether it opens.
struct Bracket {
  char32_t open = 0, close = 0;
  bool opens = false;
};
// Both characters of a pair yield the same open and close, so either scan direction can count
// nesting without asking which one it started from.
std::optional<Bracket> bracketOf(char32_t r) {
  switch (r) {
    case '(':
      return Bracket{'(', ')', true};
    case ')':
      return Bracket{'(', ')', false};
    case '[':
      return Bracket{'[', ']', true};
    case ']':
      return Bracket{'[', ']', false};
    case '{':
      return Bracket{'{', '}', true};
    case '}':
      return Bracket{'{', '}', false};
    default:
      return std::nullopt;
  }
}

char32_t upperRune(char32_t r) { return base::unicode::ToUpper(r); }
char32_t lowerRune(char32_t r) { return base::unicode::ToLower(r); }

}  // namespace

BracketMatch matchBracket(const TextSnapshot& snap, int64_t off) {
  // A candidate outside the text is skipped (runeAt answers 0 there), never moved into it.
  BracketMatch m;
  std::optional<Bracket> kind;
  // The order decides between neighbours: in ")(" at offset 1 the ")" wins. The test for off > 0
  // keeps the lookup from going before the text.
  if (off > 0 && (kind = bracketOf(runeAt(snap, off - 1)))) {
    m.bracket = off - 1;
  } else if ((kind = bracketOf(runeAt(snap, off)))) {
    m.bracket = off;
  } else {
    return m;
  }
  // The bracket itself counts as the first level and lies outside the slice scanned. If the depth
  // never returns to 0, bracket stays set while partner is -1 and found is false.
  int depth = 1;
  if (kind->opens) {
    int64_t from = m.bracket + 1;
    std::u32string text = decodeRunes(snap.Slice(from, from + kBracketReach));
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == kind->open) ++depth;
      if (text[i] == kind->close && --depth == 0) {
        m.partner = from + static_cast<int64_t>(i);
        m.found = true;
        break;
      }
    }
  } else {
    int64_t from = std::max<int64_t>(0, m.bracket - kBracketReach);
    std::u32string text = decodeRunes(snap.Slice(from, m.bracket));
    // Walks backwards so that the nearest opener is met first; decrementing inside the condition
    // lets the unsigned index reach 0 without wrapping in the body.
    for (size_t i = text.size(); i-- > 0;) {
      if (text[i] == kind->close) ++depth;
      if (text[i] == kind->open && --depth == 0) {
        m.partner = from + static_cast<int64_t>(i);
        m.found = true;
        break;
      }
    }
  }
  return m;
}

std::optional<Sel> goToBracket(const TextSnapshot& snap, Sel sel) {
  int64_t caret = clampOffset(snap, sel.caret);
  BracketMatch m = matchBracket(snap, caret);
  if (!m.found) return std::nullopt;
  // In "(a)" a caret at 1, just after the opener, goes to 3, just after the closer; a caret at 0
  // goes to 2, just before it.
  int64_t at = m.partner + (m.bracket == caret - 1 ? 1 : 0);
  return Sel{at, at};
}

char32_t toggleCase(char32_t r) {
  return base::unicode::IsUpper(r) ? base::unicode::ToLower(r) : base::unicode::ToUpper(r);
}

char32_t visualReplaceRune(char32_t r, char32_t replacement) { return r == '\n' ? r : replacement; }

bool camelWordRune(char32_t r) {
  return r == '_' || r == '-' || base::unicode::IsLetter(r) || base::unicode::IsDigit(r);
}

bool camelSeparator(char32_t r) { return r == '_' || r == '-' || isWhiteSpace(r); }

std::string toCamelCase(std::string_view text) {
  std::u32string runes = decodeRunes(text);
  std::vector<std::u32string> fields;
  std::u32string cur;
  for (char32_t r : runes) {
    if (camelSeparator(r)) {
      if (!cur.empty()) fields.push_back(std::move(cur));
      // Clearing gives the moved-from string a known empty state for the next field.
      cur.clear();
    } else {
      cur.push_back(r);
    }
  }
  if (!cur.empty()) fields.push_back(std::move(cur));
  if (fields.empty()) return std::string(text);
  std::u32string out = fields[0];
  for (size_t i = 1; i < fields.size(); ++i) {
    // Empty fields are never stored, so index 0 exists. "foo_bar baz" becomes "fooBarBaz", while
    // "Foo_bar" keeps its capital and becomes "FooBar".
    fields[i][0] = base::unicode::ToUpper(fields[i][0]);
    out += fields[i];
  }
  return encodeRunes(out);
}

std::string changeCase(std::string_view text, CaseChange how) {
  switch (how) {
    case CaseChange::Upper:
      return mapRunes(text, upperRune);
    case CaseChange::Lower:
      return mapRunes(text, lowerRune);
    case CaseChange::Toggle:
      return mapRunes(text, toggleCase);
  }
  return std::string(text);
}

std::optional<EditBatch> camelCase(const TextSnapshot& snap, Sel sel) {
  int64_t start = clampOffset(snap, sel.lo()), end = clampOffset(snap, sel.hi());
  // With a bare caret at 3 in "my-var = 1" the range grows to 0..6; the result "myVar" is then
  // selected as 0..5.
  if (start == end) {
    auto [ls, le] = snap.LineRange(snap.LineAt(start));
    std::u32string line = decodeRunes(snap.Slice(ls, le));
    auto wordAt = [&](int64_t off) {
      size_t i = static_cast<size_t>(off - ls);
      return i < line.size() && camelWordRune(line[i]);
    };
    while (start > ls && wordAt(start - 1)) --start;
    while (end < le && wordAt(end)) ++end;
  }
  std::string text = snap.Slice(start, end);
  std::string result = toCamelCase(text);
  if (result == text) return std::nullopt;
  return EditBatch{{{start, end, result}}, {start, start + runeLen(result)}};
}

std::optional<EditBatch> caseSelection(const TextSnapshot& snap, Sel sel, CaseChange how) {
  int64_t lo = clampOffset(snap, sel.lo()), hi = clampOffset(snap, sel.hi());
  if (lo == hi) return std::nullopt;
  std::string text = snap.Slice(lo, hi);
  std::string result = changeCase(text, how);
  if (result == text) return std::nullopt;
  // Simple case mappings keep one rune per rune, so the selection keeps its offsets.
  return EditBatch{{{lo, hi, result}}, Sel{clampOffset(snap, sel.anchor), clampOffset(snap, sel.caret)}};
}

std::optional<EditBatch> sortLines(const TextSnapshot& snap, Sel sel, bool descending) {
  int64_t first = 0, last = snap.LineCount() - 1;
  if (!sel.empty()) {
    std::tie(first, last) = lineSpan(snap, sel.anchor, sel.caret);
  } else if (last > 0) {
    // The empty line after a final line feed ends the text; it is not a line to sort.
    auto [s, e] = snap.LineRange(last);
    if (s == e) --last;
  }
  if (last - first + 1 < 2) return std::nullopt;
  int64_t s = snap.LineRange(first).first, e = snap.LineRange(last).second;
  std::vector<std::string> lines = base::Split(snap.Slice(s, e), "\n");
  std::vector<std::string> sorted = lines;
  // Byte order puts "B" before "a" and "10" before "9".
  std::stable_sort(sorted.begin(), sorted.end());
  if (descending) std::reverse(sorted.begin(), sorted.end());
  if (sorted == lines) return std::nullopt;
  // Reordering the same lines keeps the total length, so s..e still covers them after the edit.
  return EditBatch{{{s, e, base::Join(sorted, "\n")}}, {s, e}};
}

}  // namespace oskel::editor
