/*
 * Works out the follow-up edit that keeps brackets and quotes in pairs after the user has changed
 * the text. The kind of change is inferred by comparing the lengths before and after: one
 * character typed, one deleted, or a selection replaced by one character. The result carries the
 * extra edit and the new selection for the caller to apply. The shared list holds the offsets of
 * closers inserted automatically, and only those are typed over or deleted along with their
 * opener. The offsets must follow the text, so they are shifted before they are compared with
 * positions in the new text.
 */
#include "oskel/editor/autoclose.h"

#include <algorithm>
#include <string>

#include "base/unicode.h"
#include "oskel/editor/runes.h"

namespace oskel::editor {
namespace {

using navo::ui::TextSnapshot;

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

char32_t pairCloser(char32_t opener) {
  switch (opener) {
    case '(':
      return ')';
    case '[':
      return ']';
    case '{':
      return '}';
    case '"':
      return '"';
    case '\'':
      return '\'';
    case '`':
      return '`';
    default:
      return 0;
  }
}

bool closerRune(char32_t r) { return r == ')' || r == ']' || r == '}' || r == '"' || r == '\'' || r == '`'; }

bool staleCloser(const TextSnapshot& snap, int64_t off) { return !closerRune(runeAt(snap, off)); }

// Limits pairing to places before blanks, closing brackets and separators: "(" typed directly
// before "name" stays single.
bool mayFollowPair(char32_t r) {
  switch (r) {
    case 0:
    case '\n':
    case ' ':
    case '\t':
    case ')':
    case ']':
    case '}':
    case ';':
    case ',':
    case ':':
      return true;
    default:
      return false;
  }
}

bool closesSymmetric(char32_t quote, char32_t before, std::string_view language) {
  // After a word character the quote is taken as an apostrophe or a closing quote, as in "don't";
  // after the same quote it stays single, so typing three in a row does not add a fourth.
  if (before != 0 && (base::unicode::IsWordRune(before) || before == quote)) return false;
  if (oneOf(language, {"TeX", "Markdown", "markdown", "plaintext", "reStructuredText"})) return false;
  // Whole names: a substring test would also take "C" and "R" for languages of this list, and
  // "Java" for one of the backtick languages.
  if (quote == '\'' && oneOf(language, {"Go", "Rust", "OCaml", "Haskell"})) return false;
  // Backticks pair only in the listed languages, whereas the other quotes pair unless a language
  // is excluded above.
  if (quote == '`' && !oneOf(language, {"Go", "JavaScript", "TypeScript", "TSX", "JSX", "Markdown", "Bash",
                                        "Zsh", "Kotlin", "Scala"})) {
    return false;
  }
  return true;
}

bool Closers::isCloser(int64_t off) const {
  return std::find(list_.begin(), list_.end(), off) != list_.end();
}

void Closers::dropCloser(int64_t off) {
  auto it = std::find(list_.begin(), list_.end(), off);
  if (it != list_.end()) list_.erase(it);
}

// Offsets before the edit stay: with closers at 3 and 8, an insertion of one character at 5 gives
// 3 and 9.
void Closers::shiftClosers(int64_t off, int64_t delta) {
  for (int64_t& c : list_) {
    if (c >= off) c += delta;
  }
}

// Drops offsets where no closer stands any more. Any closing character passes, not just the one
// that was inserted.
void Closers::keepClosers(const TextSnapshot& snap) {
  std::erase_if(list_, [&](int64_t off) { return staleCloser(snap, off); });
}

AutoCloseResult Closers::autoClose(const TextSnapshot& before, const TextSnapshot& after, int64_t anchor,
                                   int64_t caret, std::string_view language, bool hasLexer,
                                   std::optional<int64_t> caretAfter) {
  if (!hasLexer) {
    clear();
    return {};
  }
  int64_t n = before.Len(), m = after.Len();
  int64_t lo = std::min(anchor, caret), hi = std::max(anchor, caret);
  if (hi > n || lo < 0) return {};
  if (lo == hi) {
    if (m == n + 1) {
      char32_t ch = runeAt(after, lo);
      // Shifted first, so that a closer that stood at the caret is found right after the typed
      // character. With "()" and the caret at 1, typing ")" moves the closer from 1 to 2, where
      // typed() looks for it.
      shiftClosers(lo, 1);
      return typed(after, lo, ch, language);
    }
    if (n == m + 1 && lo > 0) {
      // A backspace leaves the caret at lo - 1; any other reported position means a forward
      // deletion. With no position given, a backspace is assumed.
      if (caretAfter && *caretAfter != lo - 1) {
        // A forward deletion: a closer it removed is gone, those behind it move left with the text.
        dropCloser(lo);
        shiftClosers(lo + 1, -1);
        return {};
      }
      char32_t d = runeAt(before, lo - 1), f = runeAt(before, lo);
      // Read before the shift, which moves this closer to lo - 1. Backspacing in "()" at caret 1
      // leaves ")" at 0, and the returned edit removes that too.
      bool held = isCloser(lo);
      shiftClosers(lo - 1, -1);
      char32_t closer = pairCloser(d);
      if (closer != 0 && f == closer && held && runeAt(after, lo - 1) == closer) {
        dropCloser(lo - 1);
        return AutoCloseResult{true, {{lo - 1, lo, ""}}, {lo - 1, lo - 1}};
      }
      return {};
    }
    clear();
    return {};
  }
  // The typed character has already replaced the selection, so the old text is put back behind it.
  // With "abc" selected at 2 to 5, typing "(" inserts "abc)" at 3 and selects 3 to 6.
  if (m == n - (hi - lo) + 1) {
    char32_t ch = runeAt(after, lo);
    char32_t closer = pairCloser(ch);
    if (closer == 0) return {};
    std::string selected = before.Slice(lo, hi);
    bool bracket = ch == '(' || ch == '[' || ch == '{';
    // Quotes do not wrap a selection that spans lines; brackets do.
    if (selected.find('\n') != std::string::npos && !bracket) return {};
    std::string ins = selected;
    ins.append(1, static_cast<char>(closer));
    int64_t len = hi - lo;
    return AutoCloseResult{true, {{lo + 1, lo + 1, ins}}, {lo + 1, lo + 1 + len}};
  }
  clear();
  return {};
}

AutoCloseResult Closers::typed(const TextSnapshot& after, int64_t a, char32_t ch, std::string_view language) {
  int64_t b = a + 1;
  char32_t c = runeAt(after, b);
  // Tested before pairing because a quote is its own closer and would otherwise open a new pair.
  if (isCloser(b) && ch == c) {
    // The typed closer takes the place of the automatic one.
    dropCloser(b);
    return AutoCloseResult{true, {{b, b + 1, ""}}, {b, b}};
  }
  char32_t closer = pairCloser(ch);
  if (closer == 0 || !mayFollowPair(c)) return {};
  if (closer == ch && !closesSymmetric(ch, a > 0 ? runeAt(after, a - 1) : 0, language)) return {};
  // Recorded at the place the closer will have once the caller applies the returned edit.
  list_.push_back(b);
  return AutoCloseResult{true, {{b, b, std::string(1, static_cast<char>(closer))}}, {b, b}};
}

}  // namespace oskel::editor
