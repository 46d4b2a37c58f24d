// The small value types every explicit change of a document's text is made of. Line operations,
// editor commands, Vim operators, reloads and replacements all produce a list of TextEdit that the
// document applies to its buffer as one undo step, together with the view's new selection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oskel::editor {

// One replacement: the runes [start, end) of the text *before* the whole batch are replaced by
// `text`. The edits of one batch do not overlap; the document applies them from the highest start
// down, so that each offset still refers to the text before the batch.
struct TextEdit {
  int64_t start = 0;
  int64_t end = 0;
  std::string text;
  bool operator==(const TextEdit&) const = default;
};

// A view's selection as rune offsets: the anchor (the fixed end) and the caret (the moving end).
// anchor == caret is a plain caret.
struct Sel {
  int64_t anchor = 0;
  int64_t caret = 0;
  bool operator==(const Sel&) const = default;
  int64_t lo() const { return anchor < caret ? anchor : caret; }
  int64_t hi() const { return anchor < caret ? caret : anchor; }
  bool empty() const { return anchor == caret; }
};

// A document's indentation style, shared by all views of its buffer: one tab per level, or `size`
// spaces per level (detection yields 2 to 8; the user can choose 2, 4 or 8).
struct IndentStyle {
  bool tabs = false;
  int64_t size = 4;
  bool operator==(const IndentStyle&) const = default;
  // "Tabs", or "Spaces: " and the size as one decimal digit.
  std::string String() const { return tabs ? "Tabs" : "Spaces: " + std::to_string(size); }
  // The text of one level.
  std::string unit() const { return tabs ? std::string("\t") : std::string(size, ' '); }
  // The width of one level in columns: a tab advances to the next multiple of 4.
  int64_t cols() const { return tabs ? 4 : size; }
};

// A batch of edits and the selection the view takes once they are applied.
struct EditBatch {
  std::vector<TextEdit> edits;
  Sel sel;
};

}  // namespace oskel::editor
