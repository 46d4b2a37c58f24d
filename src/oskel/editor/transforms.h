// Text transforms of the code editor: the bracket matcher and the jump to the matching bracket,
// camel case, sorting of lines, and the per-character case rules the Vim operators share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/lineops.h"
#include "oskel/editor/text_edit.h"

namespace oskel::editor {

// How far the bracket matcher looks for a partner, in runes.
inline constexpr int64_t kBracketReach = 40000;

struct BracketMatch {
  int64_t bracket = -1;  // the bracket found next to the offset, -1 when neither character is one
  int64_t partner = -1;  // its partner, -1 when none lies within reach
  bool found = false;    // a partner was found
};
// The bracket next to an offset and its partner: the character before the offset is looked at
// first, then the one at it; the first of them that is "(", ")", "[", "]", "{" or "}" decides.
// Only that bracket kind's nesting counts (strings and comments are not considered), through at
// most kBracketReach runes.
BracketMatch matchBracket(const navo::ui::TextSnapshot& snap, int64_t off);

// The bracket jump: the caret goes to the partner of the bracket next to it, on the same side of
// the partner as it stood of the bracket. Nothing when there is no match.
std::optional<Sel> goToBracket(const navo::ui::TextSnapshot& snap, Sel sel);

// An upper-case letter becomes lower case, every other character upper case (simple mapping).
char32_t toggleCase(char32_t r);
// The per-character rule of replacing a visual selection: a line feed stays.
char32_t visualReplaceRune(char32_t r, char32_t replacement);
// The word test of camel case: "_", "-", letters and decimal digits.
bool camelWordRune(char32_t r);
// The field separator of camel case: "_", "-" and Unicode white space.
bool camelSeparator(char32_t r);

// Fields split at runs of separators; the first kept, each further one with its first character
// upper-cased. A text without a field comes back unchanged.
std::string toCamelCase(std::string_view text);
// Case of every character of a text: upper, lower, or toggled (toggleCase). Ill-formed bytes stay.
enum class CaseChange { Upper, Lower, Toggle };
std::string changeCase(std::string_view text, CaseChange how);

// Converts the selection, or the word around the caret within its line, to camel case and selects
// the result; nothing when the text is already in camel case.
std::optional<EditBatch> camelCase(const navo::ui::TextSnapshot& snap, Sel sel);
// Changes the case of the selected text and keeps it selected; nothing for an empty selection or
// when no character changes.
std::optional<EditBatch> caseSelection(const navo::ui::TextSnapshot& snap, Sel sel, CaseChange how);
// Sorts the selected lines (every line without a selection) by their bytes, descending when asked,
// and selects them. Without a selection a final empty line (a text ending in a line feed) stays
// last. Nothing when fewer than two lines or the order does not change.
std::optional<EditBatch> sortLines(const navo::ui::TextSnapshot& snap, Sel sel, bool descending);

}  // namespace oskel::editor
