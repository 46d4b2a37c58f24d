#include "oskel/symbols/symbols.h"

#include <re2/re2.h>

#include <algorithm>
#include <deque>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/strings.h"
#include "base/unicode.h"

namespace oskel::symbols {

namespace {

// The declaration pattern, matched by hand rather than by a regular expression: an outline reads
// every line of a file, and RE2's scan and captures made the outline of 200,000 lines take 80 ms
// (15 ms by hand). The matcher keeps the
// pattern's meaning exactly (the tests compare it with RE2 running the pattern):
//
//   ^(\s*)(?:(?:export|pub(?:\([^)]*\))?|public|private|protected|internal|static|async|abstract|
//   final|default|override|open|sealed|data|inline|unsafe|extern|declare)\s+)*(func|def|class|type|
//   fn|function|interface|struct|enum|trait|impl|module|object|protocol|extension|union|macro)\b\s*(.*)$
//
// with RE2's classes: \s is [\t\n\f\r ], \b an ASCII word boundary. Every word is lower-case ASCII
// and no modifier is a keyword, so each step reads the run of lower-case letters there and looks
// it up whole: a keyword or modifier that is only a prefix of the run fails its \b or \s+ anyway.
// One difference: "." is any byte here, so a stray invalid byte later in a line no longer hides the
// declaration.

bool patternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool asciiWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

enum class Word { None, Modifier, Keyword };

Word wordOf(std::string_view w) {
  static constexpr std::string_view kModifiers[] = {"export",   "pub",      "public", "private",  "protected",
                                                    "internal", "static",   "async",  "abstract", "final",
                                                    "default",  "override", "open",   "sealed",   "data",
                                                    "inline",   "unsafe",   "extern", "declare"};
  static constexpr std::string_view kKeywords[] = {
      "func",  "def",  "class",  "type",   "fn",       "function",  "interface", "struct", "enum",
      "trait", "impl", "module", "object", "protocol", "extension", "union",     "macro"};
  // Most lines begin with a word of neither set; their length alone rules out many.
  if (w.size() < 2 || w.size() > 9) return Word::None;
  for (std::string_view k : kKeywords)
    if (k == w) return Word::Keyword;
  for (std::string_view m : kModifiers)
    if (m == w) return Word::Modifier;
  return Word::None;
}

}  // namespace

std::optional<DeclarationParts> matchDeclaration(std::string_view line) {
  const size_t n = line.size();
  size_t i = 0;
  while (i < n && patternSpace(line[i])) i++;
  const std::string_view indent = line.substr(0, i);
  for (;;) {
    size_t w = i;
    while (w < n && line[w] >= 'a' && line[w] <= 'z') w++;
    const std::string_view word = line.substr(i, w - i);
    const Word kind = wordOf(word);
    if (kind == Word::Keyword) {
      if (w < n && asciiWordByte(line[w])) return std::nullopt;  // \b
      while (w < n && patternSpace(line[w])) w++;
      return DeclarationParts{indent, word, line.substr(w)};
    }
    if (kind != Word::Modifier) return std::nullopt;
    // pub(...) takes its parentheses only when white space follows them; without them, "(" is not
    // the white space the modifier needs either, so the line fails both ways.
    if (word == "pub" && w < n && line[w] == '(') {
      size_t close = line.find(')', w + 1);
      if (close == std::string_view::npos) return std::nullopt;
      w = close + 1;
    }
    if (w >= n || !patternSpace(line[w])) return std::nullopt;  // \s+
    while (w < n && patternSpace(line[w])) w++;
    i = w;
  }
}

namespace {

// The first and the last run of ASCII non-space bytes of s, as base::Fields would split it;
// empty when s is all space.
std::string_view firstField(std::string_view s) {
  s = base::TrimSpace(s);
  size_t end = 0;
  while (end < s.size() && !base::IsSpace(s[end])) end++;
  return s.substr(0, end);
}

std::string_view lastField(std::string_view s) {
  s = base::TrimSpace(s);
  size_t begin = s.size();
  while (begin > 0 && !base::IsSpace(s[begin - 1])) begin--;
  return s.substr(begin);
}

const RE2& headingPattern() {
  static const RE2 re(R"(^(#{1,6})\s+(.+?)\s*#*\s*$)");
  return re;
}

// The first n bytes of s or fewer, never ending inside a character.
std::string_view cutAtRune(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  size_t end = 0;
  while (end < s.size()) {
    auto d = base::DecodeRune(s, end);
    if (end + static_cast<size_t>(d.size) > n) break;
    end += static_cast<size_t>(d.size);
  }
  return s.substr(0, end);
}

std::string_view kindOf(std::string_view keyword, std::string_view line, std::string_view indent,
                        std::string_view detail) {
  if (keyword == "func" || keyword == "function" || keyword == "fn" || keyword == "def") {
    bool method = line.find("func (") != std::string_view::npos || (keyword == "def" && !indent.empty());
    return method ? "method" : "function";
  }
  if (keyword == "class" || keyword == "struct" || keyword == "union" || keyword == "impl" ||
      keyword == "module" || keyword == "object" || keyword == "extension") {
    return "class";
  }
  if (keyword == "interface" || keyword == "trait" || keyword == "protocol") return "interface";
  if (keyword == "type") {
    std::string_view first = firstField(detail);
    if (first == "struct") return "class";
    if (first == "interface") return "interface";
    return "type";
  }
  if (keyword == "enum") return "enum";
  return "macro";
}

}  // namespace

bool isWordRune(char32_t r) { return base::unicode::IsWordRune(r); }

int64_t columns(std::string_view indent) {
  int64_t w = 0;
  for (size_t i = 0; i < indent.size();) {
    // An ASCII byte is one code point: a declaration's indentation is all ASCII white space.
    if (const char c = indent[i]; static_cast<unsigned char>(c) < 0x80) {
      w = c == '\t' ? (w / 4 + 1) * 4 : w + 1;
      i++;
      continue;
    }
    auto d = base::DecodeRune(indent, i);
    i += static_cast<size_t>(d.size > 0 ? d.size : 1);
    w = d.rune == U'\t' ? (w / 4 + 1) * 4 : w + 1;
  }
  return w;
}

namespace {

// Fills s (its Line and Col aside) from the parts of a declaring line; false when no name follows
// the keyword.
bool build(std::string_view line, DeclarationParts parts, Symbol& s) {
  auto [indent, keyword, rest] = parts;
  std::string_view receiver;
  if (keyword == "func" && !rest.empty() && rest[0] == '(') {
    size_t close = rest.find(')', 1);
    if (close != std::string_view::npos) {
      receiver = base::TrimLeft(lastField(rest.substr(1, close - 1)), "*");
      rest = base::TrimSpace(rest.substr(close + 1));
    }
  }
  size_t n = 0;
  while (n < rest.size()) {
    // ASCII names are the common case: their bytes need no decoding or table lookup.
    if (const char c = rest[n]; static_cast<unsigned char>(c) < 0x80) {
      if (!(asciiWordByte(c) || c == '$' || c == '.' || c == '!')) break;
      n++;
      continue;
    }
    auto d = base::DecodeRune(rest, n);
    if (!(isWordRune(d.rune) || d.rune == U'$' || d.rune == U'.' || d.rune == U'!')) break;
    n += static_cast<size_t>(d.size);
  }
  if (n == 0) return false;
  s.Name.assign(rest.data(), n);
  std::string_view detail = base::TrimSpace(base::TrimRight(base::TrimSpace(rest.substr(n)), "{:"));
  // Cut at a character boundary so the detail stays valid UTF-8.
  const bool cut = detail.size() > kMaxDetail;
  if (cut) detail = cutAtRune(detail, kCutDetail);
  // The receiver goes after " · "; with no detail the separator's leading space is trimmed. The
  // pieces are copied once into a string made at the final size.
  constexpr std::string_view kEllipsis = "…", kSeparator = " · ";
  const std::string_view ellipsis = cut ? kEllipsis : std::string_view();
  const std::string_view separator = receiver.empty()         ? std::string_view()
                                     : detail.empty() && !cut ? kSeparator.substr(1)
                                                              : kSeparator;
  s.Kind.assign(kindOf(keyword, line, indent, detail));
  s.Detail.resize_and_overwrite(detail.size() + ellipsis.size() + separator.size() + receiver.size(),
                                [&](char* p, size_t size) {
                                  for (std::string_view piece : {detail, ellipsis, separator, receiver}) {
                                    if (piece.empty()) continue;
                                    std::memcpy(p, piece.data(), piece.size());
                                    p += piece.size();
                                  }
                                  return size;
                                });
  s.Depth = columns(indent);
  return true;
}

}  // namespace

std::optional<Symbol> declare(std::string_view line) {
  auto parts = matchDeclaration(line);
  if (!parts) return std::nullopt;
  Symbol s;
  if (!build(line, *parts, s)) return std::nullopt;
  return s;
}

namespace {

// Whether a line may declare: after its indentation come two lower-case letters, as every keyword
// and modifier begins. Most lines of a source file fail here, at a glance.
[[gnu::always_inline]] inline bool mayDeclare(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && patternSpace(line[i])) i++;
  return i + 1 < line.size() && line[i] >= 'a' && line[i] <= 'z' && line[i + 1] >= 'a' && line[i + 1] <= 'z';
}

// Calls line(start, end) for every line feed at end in p[from, n), start being the byte after the
// line feed before it (from for the first); answers the start of the line left unfinished. The
// line feeds are found 64 bytes at a time as a bit mask, rather than by a search call for each
// line: source lines are short, and a call per line cost more than reading the bytes.
template <typename F>
size_t eachLineEnd(const char* p, size_t from, size_t n, F&& line) {
  size_t start = from, i = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 64 <= n; i += 64) {
    auto bits = [&](size_t at) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))));
    };
    uint64_t m = bits(i) | bits(i + 16) << 16 | bits(i + 32) << 32 | bits(i + 48) << 48;
    for (; m != 0; m &= m - 1) {
      const size_t end = i + static_cast<size_t>(__builtin_ctzll(m));
      line(start, end);
      start = end + 1;
    }
  }
#endif
  for (; i < n; i++) {
    if (p[i] == '\n') {
      line(start, i);
      start = i + 1;
    }
  }
  return start;
}

// Calls fn(line, i, inPlace) for every line i of the snapshot of at most kMaxLineBytes bytes,
// reading the rope's leaves in place: the text is not copied whole, only a line that runs across
// leaves is put together, in one buffer kept for the whole walk (and never past kMaxLineBytes + 1
// bytes, so that a long line costs no more than a short one). inPlace says that line lies in a leaf
// and stays valid as long as the snapshot; otherwise it is that buffer, valid during the call.
template <typename F>
void forEachLine(const navo::ui::TextSnapshot& snap, F&& fn) {
  constexpr size_t kMax = static_cast<size_t>(kMaxLineBytes);
  std::string carry;   // the start of a line that began in an earlier leaf
  size_t carried = 0;  // that line's bytes so far (carry holds at most kMax + 1 of them)
  bool open = false;   // a line began in an earlier leaf and has not ended yet
  int64_t i = 0;
  auto piece = [&](std::string_view leaf) {
    const char* p = leaf.data();
    const size_t n = leaf.size();
    size_t start = 0;
    if (open) {
      const void* lf = std::memchr(p, '\n', n);
      const size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - p) : n;
      if (carried <= kMax) carry.append(p, std::min(end, kMax + 1 - carried));
      carried += end;
      if (lf == nullptr) return;
      if (carried <= kMax) fn(std::string_view(carry), i, false);
      i++;
      open = false;
      start = end + 1;
    }
    start = eachLineEnd(p, start, n, [&](size_t from, size_t end) {
      if (end - from <= kMax) fn(std::string_view(p + from, end - from), i, true);
      i++;
    });
    if (start < n) {
      // The line goes on in the next leaf, or is the last line of the text.
      carry.assign(p + start, std::min(n - start, kMax + 1));
      carried = n - start;
      open = true;
    }
  };
  snap.WriteTo([&](std::string_view leaf) -> std::pair<int64_t, base::Status> {
    piece(leaf);
    return {static_cast<int64_t>(leaf.size()), {}};
  });
  // The last line: after the last line feed (empty when the text ends with one, or is empty).
  if (!open) carry.clear(), carried = 0;
  if (carried <= kMax) fn(std::string_view(carry), i, false);
}

std::vector<Symbol> headings(const navo::ui::TextSnapshot& snap) {
  std::vector<Symbol> out;
  bool fence = false;
  forEachLine(snap, [&](std::string_view line, int64_t i, bool) {
    if (line.starts_with("```")) {
      fence = !fence;
      return;
    }
    // Only a line that begins with "#" can match the heading pattern.
    if (fence || !line.starts_with('#')) return;
    re2::StringPiece marks, title;
    if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), headingPattern(), &marks, &title)) {
      out.push_back(Symbol{.Line = i,
                           .Name = std::string(title.data(), title.size()),
                           .Detail = std::string(marks.data(), marks.size()),
                           .Kind = "",
                           .Depth = 2 * static_cast<int64_t>(marks.size()) - 2,
                           .Col = 0});
    }
  });
  return out;
}

// The symbols of the declaring lines. The lines are found first and their symbols then built in
// place, in a vector made at once for all of them: a vector grown as symbols were found moved each
// symbol several times and touched twice the memory.
std::vector<Symbol> declarations(const navo::ui::TextSnapshot& snap) {
  // A declaring line and its parts, as offsets into it (a line is at most kMaxLineBytes long), so
  // that the line is matched once.
  struct Found {
    std::string_view line;
    int64_t i;
    uint16_t indent, keyword, keywordEnd, rest;
  };
  std::vector<Found> found;
  std::deque<std::string> joined;  // the declaring lines that ran across leaves
  // Inlined into the scan: most lines end at mayDeclare, and a call for each would cost more.
  forEachLine(
      snap, [&](std::string_view line, int64_t i, bool inPlace) __attribute__((always_inline)) {
        if (!mayDeclare(line)) return;
        auto parts = matchDeclaration(line);
        if (!parts) return;
        auto at = [&](std::string_view part) { return static_cast<uint16_t>(part.data() - line.data()); };
        Found f{line,
                i,
                static_cast<uint16_t>(parts->indent.size()),
                at(parts->keyword),
                static_cast<uint16_t>(at(parts->keyword) + parts->keyword.size()),
                at(parts->rest)};
        if (!inPlace) f.line = joined.emplace_back(line);
        found.push_back(f);
      });
  std::vector<Symbol> out;
  out.reserve(found.size());
  for (const Found& f : found) {
    const DeclarationParts parts{f.line.substr(0, f.indent),
                                 f.line.substr(f.keyword, f.keywordEnd - f.keyword), f.line.substr(f.rest)};
    Symbol& s = out.emplace_back();
    if (!build(f.line, parts, s)) {
      out.pop_back();
      continue;
    }
    s.Line = f.i;
    s.Col = static_cast<int64_t>(base::RuneCount(f.line.substr(0, f.line.find(s.Name))));
  }
  return out;
}

}  // namespace

std::vector<Symbol> Find(const navo::ui::TextSnapshot& snap, bool markdown) {
  if (snap.LineCount() > kMaxLines) return {};
  return markdown ? headings(snap) : declarations(snap);
}

}  // namespace oskel::symbols
