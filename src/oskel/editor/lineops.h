// The line-oriented editing operations of the code editor: indentation detection, indent and
// outdent, the Tab, Enter and Home keys, line comments, moving, copying, deleting, inserting and
// selecting whole lines, and re-indentation to a new style.
//
// Every operation is a pure function of one state of a view: the document's text snapshot, the
// view's selection, the document's indentation style and its language name. It answers the edits
// (all offsets refer to that one snapshot) and the selection to show afterwards, which the caller
// applies as one undo step; nothing when there is nothing to do. The selection-only operations
// (`home`, `selectLines`) answer just the selection to request. Read-only documents are refused by
// whoever applies the batch, so no operation checks for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/text_edit.h"

namespace oskel::editor {

// One state of a view as the operations read it.
struct EditInput {
  navo::ui::TextSnapshot snap;
  Sel sel;
  IndentStyle indent;
  // The name the document's highlighter reports for its lexer; "Plain Text" without one.
  std::string language = "Plain Text";
};

// The indentation style of a freshly read text: from the steps between the indentations of its
// first 2,000 lines (80 runes of each), else from the file name.
IndentStyle detectIndent(const navo::ui::TextSnapshot& snap, std::string_view path);

// The line-comment prefix of a language ("//", "#", ...), or "" when it has none.
std::string_view commentFor(std::string_view language);
// Whether a line ending in a colon opens an indented block in the language (whole-name test).
bool opensColonBlock(std::string_view language);

// The first and the last line covered by a selection; a selection ending exactly at the start of a
// later line does not take that line in.
std::pair<int64_t, int64_t> lineSpan(const navo::ui::TextSnapshot& snap, int64_t a, int64_t b);

// Each end at or after `point` moves by `delta`; with a negative delta an end inside the removed
// range [point, point - delta] collapses to the point.
Sel shiftSel(Sel sel, int64_t point, int64_t delta);

// How many runes an outdent removes from the start of a line: a leading tab, or up to one level
// of spaces (4 for a tab-indented document), plus a tab right after fewer spaces than that.
int64_t outdentWidth(std::string_view line, bool tabs, int64_t size);

// Indents (or outdents) the lines of the selection by one level. Blank lines of a span of several
// lines are left alone when indenting.
std::optional<EditBatch> indentLines(const EditInput& in, bool outdent);
// The Tab key: within one line, inserts a tab or the spaces up to the next indentation stop;
// otherwise (Shift, or a selection over several lines) indents or outdents the lines.
std::optional<EditBatch> tab(const EditInput& in, bool shift);
// The Enter key with automatic indentation: carries the line's indentation over, adds a level
// after an opening bracket (or a colon in colon-block languages), and puts a closer that follows
// the caret on its own line.
EditBatch newline(const EditInput& in);
// Comments the selected lines out, or uncomments them when every non-blank line is commented.
std::optional<EditBatch> toggleComment(const EditInput& in);
// Moves the selected lines one line down or up, the selection with them.
std::optional<EditBatch> moveLines(const EditInput& in, bool down);
// Duplicates the selected lines below (the selection follows the lower copy) or above.
EditBatch copyLines(const EditInput& in, bool down);
// Deletes the selected lines; the caret keeps its column on the line that takes their place.
EditBatch deleteLines(const EditInput& in);
// Opens a new line above or below the caret's line with its indentation (one level more below a
// line that ends in an opening bracket).
EditBatch insertLine(const EditInput& in, bool above);

// The whole lines of the selection, growing by one line when they are already selected.
Sel selectLines(const navo::ui::TextSnapshot& snap, Sel sel);
// The Home key: alternates between the line's first non-blank character and its start.
Sel home(const navo::ui::TextSnapshot& snap, Sel sel, bool extend);

// Converts the indentation of every line from the input's style to {tabs, size}. The caller adopts
// the new style whether or not a line changed; the batch may hold no edit.
EditBatch reindent(const EditInput& in, bool tabs, int64_t size);

}  // namespace oskel::editor
