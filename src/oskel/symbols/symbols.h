// The outline of a document: the declarations of a source file (functions, methods, classes,
// interfaces, types, enums, macros) or the headings of a Markdown file, found line by line with
// two regular expressions shared by every language, so no parser or lexer is needed.
//
// Find reads only an immutable snapshot and patterns compiled once, so it runs on any thread.
// Very large documents and very long lines are skipped outright rather than slowed down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "navo/ui/text/text_buffer.h"

namespace oskel::symbols {

struct Symbol {
  int64_t Line = 0;    // zero-based line of the declaration or heading
  std::string Name;    // the declared name, or the heading text
  std::string Detail;  // the rest of the declaration with a receiver appended, or the heading's marks
  std::string Kind;    // "function", "method", "class", "interface", "type", "enum", "macro"; "" for headings
  int64_t Depth = 0;   // indentation width of a declaration, or 2 x heading level - 2
  int64_t Col = 0;     // code points before the name in its line; 0 for a heading
  bool operator==(const Symbol&) const = default;
};

// Documents with more lines than this give no symbols; lines longer than kMaxLineBytes are skipped.
inline constexpr int64_t kMaxLines = 200000;
inline constexpr int64_t kMaxLineBytes = 400;
// A detail longer than kMaxDetail bytes is cut to at most kCutDetail bytes (whole characters) and "…".
inline constexpr size_t kMaxDetail = 100;
inline constexpr size_t kCutDetail = 97;

// The symbols of a snapshot in line order; headings only (outside ``` fences) when markdown is set.
std::vector<Symbol> Find(const navo::ui::TextSnapshot& snap, bool markdown);

// The three parts of a declaring line: its indentation, its keyword ("func", "class", ...) and
// the rest after the keyword and the white space that follows it; none when the line declares
// nothing. declare builds its symbol from these.
struct DeclarationParts {
  std::string_view indent, keyword, rest;
};
std::optional<DeclarationParts> matchDeclaration(std::string_view line);

// The declaration on one line, without Line and Col; none when the line declares nothing.
std::optional<Symbol> declare(std::string_view line);

// A code point of a name: "_", a letter or a decimal digit.
bool isWordRune(char32_t r);

// The width of an indentation: a tab advances to the next multiple of 4, any other code point counts 1.
int64_t columns(std::string_view indent);

}  // namespace oskel::symbols
