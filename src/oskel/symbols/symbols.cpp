#include "oskel/symbols/symbols.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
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

constexpr bool patternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
constexpr bool asciiWordByte(char c) {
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

// The bytes base::IsSpace takes, tested in line: the fields below are read a byte at a time.
constexpr bool fieldSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first and the last run of ASCII non-space bytes of s, as base::Fields would split it;
// empty when s is all space; and s without the white space around it, as base::TrimSpace trims.
std::string_view firstField(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size() && fieldSpace(s[begin])) begin++;
  size_t end = begin;
  while (end < s.size() && !fieldSpace(s[end])) end++;
  return s.substr(begin, end - begin);
}

[[gnu::always_inline]] inline std::string_view trimFieldSpace(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end && fieldSpace(s[begin])) begin++;
  while (end > begin && fieldSpace(s[end - 1])) end--;
  return s.substr(begin, end - begin);
}

// The code points of s: its ASCII bytes are counted here, one each, and base::RuneCount counts
// from the first other byte on.
int64_t runeCount(std::string_view s) {
  size_t ascii = 0;
  while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ascii++;
  if (ascii == s.size()) return static_cast<int64_t>(ascii);
  return static_cast<int64_t>(ascii + base::RuneCount(s.substr(ascii)));
}

std::string_view lastField(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && fieldSpace(s[end - 1])) end--;
  size_t begin = end;
  while (begin > 0 && !fieldSpace(s[begin - 1])) begin--;
  return s.substr(begin, end - begin);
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

// The kind of a declaration by its keyword (one of the pattern's), told apart by its first byte
// and its length rather than compared with each keyword in turn.
std::string_view kindOf(std::string_view keyword, std::string_view line, std::string_view indent,
                        std::string_view detail) {
  enum { Function, Class, Interface, Type, Enum, Macro } kind = Macro;
  switch (keyword[0]) {
    case 'f':  // func, function, fn
    case 'd':  // def
      kind = Function;
      break;
    case 'c':  // class
    case 's':  // struct
    case 'u':  // union
    case 'o':  // object
      kind = Class;
      break;
    case 'i':  // impl, interface
      kind = keyword.size() == 4 ? Class : Interface;
      break;
    case 'm':  // module, macro
      kind = keyword.size() == 6 ? Class : Macro;
      break;
    case 'e':  // extension, enum
      kind = keyword.size() == 9 ? Class : Enum;
      break;
    case 't':  // trait, type
      kind = keyword.size() == 5 ? Interface : Type;
      break;
    case 'p':  // protocol
      kind = Interface;
      break;
    default:
      break;
  }
  switch (kind) {
    case Function: {
      bool method = line.find("func (") != std::string_view::npos || (keyword == "def" && !indent.empty());
      return method ? "method" : "function";
    }
    case Class:
      return "class";
    case Interface:
      return "interface";
    case Type: {
      std::string_view first = firstField(detail);
      if (first == "struct") return "class";
      if (first == "interface") return "interface";
      return "type";
    }
    case Enum:
      return "enum";
    case Macro:
      break;
  }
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

// The ASCII bytes of a name: "_", letters, digits, "$", "." and "!"; no byte from 0x80 on.
constexpr auto kNameByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 128; c++)
    t[static_cast<size_t>(c)] = asciiWordByte(static_cast<char>(c)) || c == '$' || c == '.' || c == '!';
  return t;
}();

// The bytes of s from `from` on that are ASCII bytes of a name.
size_t asciiNameEnd(std::string_view s, size_t from) {
  while (from < s.size() && kNameByte[static_cast<unsigned char>(s[from])]) from++;
  return from;
}

// Appends the symbol of a declaring line, from its parts, to out (with its Line and Col); false
// when no name follows the keyword. The symbol is made in its place in out, each string written
// once at its final size, rather than made aside and moved in.
bool build(std::string_view line, DeclarationParts parts, int64_t lineIndex, std::vector<Symbol>& out) {
  auto [indent, keyword, rest] = parts;
  std::string_view receiver;
  if (keyword == "func" && !rest.empty() && rest[0] == '(') {
    size_t close = rest.find(')', 1);
    if (close != std::string_view::npos) {
      receiver = lastField(rest.substr(1, close - 1));
      while (!receiver.empty() && receiver.front() == '*') receiver.remove_prefix(1);
      rest = trimFieldSpace(rest.substr(close + 1));
    }
  }
  // ASCII names are the common case: their bytes need no decoding.
  size_t n = asciiNameEnd(rest, 0);
  while (n < rest.size() && static_cast<unsigned char>(rest[n]) >= 0x80) {
    auto d = base::DecodeRune(rest, n);
    if (!(isWordRune(d.rune) || d.rune == U'$' || d.rune == U'.' || d.rune == U'!')) break;
    n = asciiNameEnd(rest, n + static_cast<size_t>(d.size));
  }
  if (n == 0) return false;
  const std::string_view name = rest.substr(0, n);
  // The rest without white space around it and without the "{" and ":" at its end.
  std::string_view detail = trimFieldSpace(rest.substr(n));
  while (!detail.empty() && (detail.back() == '{' || detail.back() == ':')) detail.remove_suffix(1);
  detail = trimFieldSpace(detail);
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
  Symbol& sym = out.emplace_back();
  sym.Line = lineIndex;
  sym.Name.assign(name);
  sym.Detail.resize_and_overwrite(detail.size() + ellipsis.size() + separator.size() + receiver.size(),
                                  [&](char* p, size_t size) {
                                    for (std::string_view piece : {detail, ellipsis, separator, receiver}) {
                                      if (piece.empty()) continue;
                                      std::memcpy(p, piece.data(), piece.size());
                                      p += piece.size();
                                    }
                                    return size;
                                  });
  sym.Kind.assign(kindOf(keyword, line, indent, detail));
  sym.Depth = columns(indent);
  // The name's first place in the line (which may come before the name itself).
  const size_t at = line.substr(0, static_cast<size_t>(name.data() - line.data()) + n).find(name);
  sym.Col = runeCount(line.substr(0, at));
  return true;
}

}  // namespace

std::optional<Symbol> declare(std::string_view line) {
  auto parts = matchDeclaration(line);
  if (!parts) return std::nullopt;
  std::vector<Symbol> one;
  if (!build(line, *parts, 0, one)) return std::nullopt;
  one[0].Col = 0;
  return std::move(one[0]);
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

#if defined(__SSE2__)
// The number of set bits of m, added up in the register: std::popcount is a library call on the
// baseline x86-64 target, and the scan takes one for every 64 bytes.
inline int64_t setBits(uint64_t m) {
  m -= (m >> 1) & 0x5555555555555555ull;
  m = (m & 0x3333333333333333ull) + ((m >> 2) & 0x3333333333333333ull);
  m = (m + (m >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<int64_t>((m * 0x0101010101010101ull) >> 56);
}

bool lowerLetter(char c) { return c >= 'a' && c <= 'z'; }
#endif

// What the scan of a leaf's lines found out about them.
struct ScanEnd {
  int64_t lines = 0;  // the line feeds read
  size_t tail = 0;    // the start of the line left unfinished at the end (the end when none is)
};

// Calls hit(start, end, lines) for every line of p[from, n) that ends in a line feed at end and
// may declare, start being its first byte and lines the line feeds in p[from, start); from is the
// start of a line. The bytes are read 64 at a time as bit masks (line feeds, bytes up to the space
// other than the line feed, lower-case letters), from which the first byte after each line's
// indentation comes out of one addition: the carry of (space + the line starts that are space)
// runs through each indentation and stops at the byte after it. A line is passed on when that byte
// and the next are lower-case letters: so is every line mayDeclare takes (pattern white space is
// all at most the space), and a few more whose indentation holds other such bytes, which the
// matcher turns down. Most lines are turned down without a look at their bytes one by one, and no
// call is made for them.
template <typename F>
ScanEnd eachMayDeclare(const char* p, size_t from, size_t n, F&& hit) {
  ScanEnd out;
  out.tail = from;
#if defined(__SSE2__)
  const __m128i lfs = _mm_set1_epi8('\n'), spaces = _mm_set1_epi8(' ');
  // Lower-case letters as a signed comparison: 'a' … 'z' moved to -128 … -103.
  const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'a')), below = _mm_set1_epi8(-128 + 26);
  struct Masks {
    uint64_t lf, low, lower;  // line feeds, bytes at most ' ' (line feeds too), lower-case letters
  };
  auto masks16 = [&](const char* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    return Masks{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs))),
                 static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, spaces), v))),
                 static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(v, shift), below)))};
  };
  uint64_t startCarry = 1;   // a line starts at the block's first byte
  uint64_t indentCarry = 0;  // an indentation from a line start runs on into the block
  alignas(16) char pad[64];
  for (size_t i = from; i < n; i += 64) {
    const char* q = p + i;
    if (n - i < 64) {
      // The last piece: zero bytes are neither white space, letters nor line feeds.
      std::memset(pad, 0, sizeof pad);
      std::memcpy(pad, q, n - i);
      q = pad;
    }
    const Masks m0 = masks16(q), m1 = masks16(q + 16), m2 = masks16(q + 32), m3 = masks16(q + 48);
    const uint64_t lf = m0.lf | m1.lf << 16 | m2.lf << 32 | m3.lf << 48;
    const uint64_t space = (m0.low | m1.low << 16 | m2.low << 32 | m3.low << 48) & ~lf;
    const uint64_t lower = m0.lower | m1.lower << 16 | m2.lower << 32 | m3.lower << 48;
    const uint64_t starts = lf << 1 | startCarry;
    startCarry = lf >> 63;
    uint64_t past;
    bool carry = __builtin_add_overflow(space, starts & space, &past);
    carry |= __builtin_add_overflow(past, indentCarry, &past);
    indentCarry = carry;
    // The first byte after each line's indentation (a line feed for a blank line).
    const uint64_t first = (starts | past) & ~space;
    const uint64_t nextLower = i + 64 < n && lowerLetter(p[i + 64]) ? 1 : 0;
    for (uint64_t m = first & lower & (lower >> 1 | nextLower << 63); m != 0; m &= m - 1) {
      const unsigned b = static_cast<unsigned>(__builtin_ctzll(m));
      size_t start = i + b;
      while (start > from && p[start - 1] != '\n') start--;  // back over the indentation
      size_t end;
      if (const uint64_t after = lf >> b; after != 0) {
        end = i + b + static_cast<size_t>(__builtin_ctzll(after));
      } else {
        const size_t at = std::min(i + 64, n);
        const void* next = std::memchr(p + at, '\n', n - at);
        if (next == nullptr) continue;  // the line left unfinished
        end = static_cast<size_t>(static_cast<const char*>(next) - p);
      }
      hit(start, end, out.lines + setBits(lf & ((uint64_t{1} << b) - 1)));
    }
    if (lf != 0) out.tail = i + 64 - static_cast<size_t>(__builtin_clzll(lf));
    out.lines += setBits(lf);
  }
#else
  size_t start = from;
  for (size_t i = from; i < n; i++) {
    if (p[i] != '\n') continue;
    if (mayDeclare(std::string_view(p + start, i - start))) hit(start, i, out.lines);
    out.lines++;
    start = i + 1;
  }
  out.tail = start;
#endif
  return out;
}

// The symbols of the lines that begin in leaves [first, last) of a text, appended to out in line
// order with their lines counted from the start of leaf first; answers the line feeds in those
// leaves. Each leaf is read in place, its lines that end in it by eachMayDeclare, and a symbol is
// built as soon as its line is matched, while the line is still in the cache; a line that runs on
// into later leaves is put together (at most kMaxLineBytes + 1 of its bytes) by the leaf it begins
// in, and skipped by the leaves it runs through.
int64_t declarationsIn(const std::vector<std::string_view>& leaves, size_t first, size_t last,
                       std::vector<Symbol>& out) {
  constexpr size_t kMax = static_cast<size_t>(kMaxLineBytes);
  size_t total = 0, before = 0;  // the bytes of the leaves, and of those before the leaf read
  for (size_t k = first; k < last; k++) total += leaves[k].size();
  auto consider = [&](std::string_view line, int64_t i, size_t done) {
    auto parts = matchDeclaration(line);
    if (!parts) return;
    if (out.size() == out.capacity()) {
      // Grown towards the count the bytes read so far foretell for all, and a tenth more, once a
      // sixteenth is read, so that the vector ends near its size rather than up to twice it; by at
      // least a quarter, and never more than doubled, so that a dense start reserves no room for a
      // text of declarations.
      const size_t read = before + done, size = out.size();
      size_t room = 2 * size;
      if (read >= total / 16) {
        const double foretold = static_cast<double>(size + 1) * static_cast<double>(total) /
                                static_cast<double>(std::max<size_t>(read, 1)) * 1.1;
        room = std::clamp(static_cast<size_t>(foretold), size + size / 4, 2 * size);
      }
      out.reserve(std::max(room, size_t{16}));
    }
    build(line, *parts, i, out);
  };
  std::string carry;
  int64_t line = 0;  // the line of the leaf's first byte
  for (size_t k = first; k < last; before += leaves[k].size(), k++) {
    const char* p = leaves[k].data();
    const size_t n = leaves[k].size();
    size_t from = 0;
    if (k > 0 && leaves[k - 1].back() != '\n') {
      // The leaf goes on with a line begun in an earlier one, which that leaf has read.
      const void* lf = std::memchr(p, '\n', n);
      if (lf == nullptr) continue;
      from = static_cast<size_t>(static_cast<const char*>(lf) - p) + 1;
      line++;
    }
    const ScanEnd end = eachMayDeclare(p, from, n, [&](size_t start, size_t stop, int64_t lines) {
      if (stop - start <= kMax) consider(std::string_view(p + start, stop - start), line + lines, stop);
    });
    line += end.lines;
    if (end.tail == n) continue;
    // The last line of the leaf runs on into later leaves, or is the text's last line.
    carry.assign(p + end.tail, std::min(n - end.tail, kMax + 1));
    for (size_t j = k + 1; j < leaves.size() && carry.size() <= kMax; j++) {
      const size_t stop = std::min(leaves[j].find('\n'), leaves[j].size());
      carry.append(leaves[j].data(), std::min(stop, kMax + 1 - carry.size()));
      if (stop < leaves[j].size()) break;
    }
    if (carry.size() <= kMax && mayDeclare(carry)) consider(carry, line, n);
  }
  return line;
}

std::vector<Symbol> declarations(const navo::ui::TextSnapshot& snap) {
  std::vector<std::string_view> leaves;
  snap.WriteTo([&](std::string_view leaf) -> std::pair<int64_t, base::Status> {
    if (!leaf.empty()) leaves.push_back(leaf);
    return {static_cast<int64_t>(leaf.size()), {}};
  });
  std::vector<Symbol> out;
  declarationsIn(leaves, 0, leaves.size(), out);
  return out;
}

}  // namespace

std::vector<Symbol> Find(const navo::ui::TextSnapshot& snap, bool markdown) {
  if (snap.LineCount() > kMaxLines) return {};
  return markdown ? headings(snap) : declarations(snap);
}

}  // namespace oskel::symbols
