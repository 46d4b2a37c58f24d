#include "oskel/symbols/symbols.h"

#include <re2/re2.h>

#include <algorithm>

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

std::string kindOf(std::string_view keyword, std::string_view line, std::string_view indent,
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
    auto d = base::DecodeRune(indent, i);
    i += static_cast<size_t>(d.size > 0 ? d.size : 1);
    w = d.rune == U'\t' ? (w / 4 + 1) * 4 : w + 1;
  }
  return w;
}

std::optional<Symbol> declare(std::string_view line) {
  auto parts = matchDeclaration(line);
  if (!parts) return std::nullopt;
  auto [indent, keyword, rest] = *parts;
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
  if (n == 0) return std::nullopt;
  Symbol s;
  s.Name = std::string(rest.substr(0, n));
  std::string_view detail = base::TrimSpace(base::TrimRight(base::TrimSpace(rest.substr(n)), "{:"));
  // Cut at a character boundary so the detail stays valid UTF-8.
  const bool cut = detail.size() > kMaxDetail;
  if (cut) detail = cutAtRune(detail, kCutDetail);
  // The receiver goes after " · "; with no detail the separator's leading space is trimmed. One
  // allocation at the final size.
  constexpr std::string_view kEllipsis = "…", kSeparator = " · ";
  s.Detail.reserve(detail.size() + (cut ? kEllipsis.size() : 0) +
                   (receiver.empty() ? 0 : kSeparator.size() + receiver.size()));
  s.Detail.append(detail);
  if (cut) s.Detail.append(kEllipsis);
  s.Kind = kindOf(keyword, line, indent, s.Detail);
  if (!receiver.empty())
    s.Detail.append(s.Detail.empty() ? kSeparator.substr(1) : kSeparator).append(receiver);
  s.Depth = columns(indent);
  return s;
}

namespace {

// The symbol of a declaring line, with its line and the column of its name.
void addDeclaration(std::vector<Symbol>& out, std::string_view line, int64_t i) {
  auto s = declare(line);
  if (!s) return;
  s->Line = i;
  size_t at = line.find(s->Name);
  s->Col = static_cast<int64_t>(base::RuneCount(line.substr(0, at)));
  out.push_back(std::move(*s));
}

std::vector<Symbol> headings(std::string_view text) {
  std::vector<Symbol> out;
  bool fence = false;
  int64_t i = 0;
  for (size_t start = 0; start <= text.size(); i++) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() > static_cast<size_t>(kMaxLineBytes)) continue;
    if (line.starts_with("```")) {
      fence = !fence;
      continue;
    }
    // Only a line that begins with "#" can match the heading pattern.
    if (fence || !line.starts_with('#')) continue;
    re2::StringPiece marks, title;
    if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), headingPattern(), &marks, &title)) {
      out.push_back(Symbol{.Line = i,
                           .Name = std::string(title.data(), title.size()),
                           .Detail = std::string(marks.data(), marks.size()),
                           .Kind = "",
                           .Depth = 2 * static_cast<int64_t>(marks.size()) - 2,
                           .Col = 0});
    }
  }
  return out;
}

std::vector<Symbol> declarations(std::string_view text) {
  std::vector<Symbol> out;
  int64_t i = 0;
  for (size_t start = 0; start <= text.size(); i++) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() <= static_cast<size_t>(kMaxLineBytes)) addDeclaration(out, line, i);
  }
  return out;
}

}  // namespace

std::vector<Symbol> Find(const navo::ui::TextSnapshot& snap, bool markdown) {
  if (snap.LineCount() > kMaxLines) return {};
  const std::string text = snap.String();
  return markdown ? headings(text) : declarations(text);
}

}  // namespace oskel::symbols
