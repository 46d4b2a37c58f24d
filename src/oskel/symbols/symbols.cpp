#include "oskel/symbols/symbols.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/strings.h"
#include "base/unicode.h"

namespace oskel::symbols {

namespace {

// The declaration pattern: group 1 the indentation, 2 the keyword, 3 the rest of the line.
constexpr const char* kDeclaration =
    R"(^(\s*)(?:(?:export|pub(?:\([^)]*\))?|public|private|protected|internal|static|async|abstract|final|default|override|open|sealed|data|inline|unsafe|extern|declare)\s+)*(func|def|class|type|fn|function|interface|struct|enum|trait|impl|module|object|protocol|extension|union|macro)\b\s*(.*)$)";

// Compiled once, on first use, and shared by every thread (RE2 objects are safe for concurrent
// matching).
const RE2& declPattern() {
  static const RE2 re(kDeclaration);
  return re;
}

// The same pattern over a whole text, "^" and "$" at every line: one pass of RE2's automaton
// finds the lines that may declare something, and only those are matched again for their parts.
// A match may begin on an earlier blank line ("\s" takes line feeds) but always ends at the end
// of the line holding the keyword, since "." takes no line feed.
const RE2& declScan() {
  static const RE2 re(std::string("(?m)") + kDeclaration);
  return re;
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
    auto words = base::Fields(detail);
    std::string first = words.empty() ? "" : words[0];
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
  re2::StringPiece g1, g2, g3;
  if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), declPattern(), &g1, &g2, &g3)) {
    return std::nullopt;
  }
  std::string_view indent(g1.data(), g1.size()), keyword(g2.data(), g2.size()), rest(g3.data(), g3.size());
  std::string receiver;
  if (keyword == "func" && !rest.empty() && rest[0] == '(') {
    size_t close = rest.find(')', 1);
    if (close != std::string_view::npos) {
      auto words = base::Fields(rest.substr(1, close - 1));
      if (!words.empty()) receiver = std::string(base::TrimLeft(words.back(), "*"));
      rest = base::TrimSpace(rest.substr(close + 1));
    }
  }
  size_t n = 0;
  while (n < rest.size()) {
    auto d = base::DecodeRune(rest, n);
    if (!(isWordRune(d.rune) || d.rune == U'$' || d.rune == U'.' || d.rune == U'!')) break;
    n += static_cast<size_t>(d.size);
  }
  if (n == 0) return std::nullopt;
  Symbol s;
  s.Name = std::string(rest.substr(0, n));
  std::string_view detail = base::TrimSpace(base::TrimRight(base::TrimSpace(rest.substr(n)), "{:"));
  // Cut at a character boundary so the detail stays valid UTF-8.
  if (detail.size() > kMaxDetail) {
    s.Detail = std::string(cutAtRune(detail, kCutDetail)) + "…";
  } else {
    s.Detail = std::string(detail);
  }
  s.Kind = kindOf(keyword, line, indent, s.Detail);
  if (!receiver.empty()) s.Detail = std::string(base::TrimSpace(s.Detail + " · " + receiver));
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
  const re2::StringPiece input(text.data(), text.size());
  size_t pos = 0;
  size_t counted = 0;  // line feeds before this byte are counted in line
  int64_t line = 0;
  re2::StringPiece m;
  while (pos <= text.size() && declScan().Match(input, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    // The line of the match's last byte (a match is never empty: it holds a keyword).
    size_t last = static_cast<size_t>(m.data() - text.data()) + m.size() - 1;
    size_t begin = text.rfind('\n', last);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    size_t end = text.find('\n', last);
    if (end == std::string_view::npos) end = text.size();
    line += std::count(text.begin() + static_cast<ptrdiff_t>(counted),
                       text.begin() + static_cast<ptrdiff_t>(begin), '\n');
    counted = begin;
    if (end - begin <= static_cast<size_t>(kMaxLineBytes))
      addDeclaration(out, text.substr(begin, end - begin), line);
    pos = end;  // the next match begins at the next line at the earliest
    if (pos == text.size()) break;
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
