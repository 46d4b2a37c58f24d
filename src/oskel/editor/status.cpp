// What the status bar shows of an editor (caret, selection, indentation, line ends, language, line count) and
// the two format changes it offers: the line ends and the indentation.
#include <algorithm>

#include "base/strings.h"
#include "oskel/editor/document.h"
#include "oskel/editor/runes.h"

namespace oskel::editor {
namespace {

struct CaretPlace {
  int64_t line = 0;     // from 0
  int64_t columns = 0;  // tabs advancing to the next multiple of 4
  int64_t chars = 0;    // characters from the line's start
};

CaretPlace placeOf(const navo::ui::TextSnapshot& s, int64_t caret) {
  CaretPlace p;
  p.line = s.LineAt(caret);
  const std::string head = s.Slice(s.LineRange(p.line).first, caret);
  p.columns = columns(head);
  p.chars = runeLen(head);
  return p;
}

}  // namespace

DocumentStatus Document::StatusDetails() const {
  const navo::ui::TextSnapshot s = Snapshot();
  const int64_t n = s.Len();
  // With Vim in a visual mode the Vim cursor stands in for the caret. (vimCursor only reads through the host;
  // the engine's interface takes it mutable.)
  EditorView& v = const_cast<EditorView&>(*live());
  const bool visual = v.vimEngine.enabled() && vimVisual(v.vimEngine.vim.mode);
  const int64_t caret =
      std::clamp<int64_t>(visual ? v.vimEngine.vimCursor(v.vimHost) : live()->sel.caret, 0, n);
  const int64_t anchor = std::clamp<int64_t>(live()->sel.anchor, 0, n);
  const CaretPlace p = placeOf(s, caret);
  DocumentStatus st;
  // The size is that of the selection the view shows: a visual selection includes the character under the
  // Vim cursor, which the distance from the anchor to the cursor would leave out.
  st.Selected = std::abs(std::clamp<int64_t>(live()->sel.caret, 0, n) - anchor);
  st.Position = fmt::format("Ln {}, Col {}", p.line + 1, p.columns + 1);
  if (st.Selected > 0) st.Position += fmt::format(" ({} selected)", st.Selected);
  st.Indentation = core().indent.String();
  st.LineEndings = core().crlf ? "CRLF" : "LF";
  st.Language = highlight::DisplayName(core().hl ? core().hl->lexer() : nullptr);
  st.Lines = s.LineCount();
  return st;
}

std::string Document::Status() const {
  const navo::ui::TextSnapshot s = Snapshot();
  const CaretPlace p = placeOf(s, std::clamp<int64_t>(live()->sel.caret, 0, s.Len()));
  return fmt::format("Ln {}, Col {}  ·  {}  ·  {}", p.line + 1, p.chars + 1, core().indent.String(),
                     core().crlf ? "CRLF" : "LF");
}

bool Document::FormatEditable() const { return !closedAny() && !core().readOnly; }

bool Document::SetLineEndings(bool crlf) {
  if (!FormatEditable()) return false;
  core().crlf = crlf;
  core().shown->Mark();
  return true;
}

bool Document::SetIndentation(bool tabs, int64_t size, bool reindent) {
  if (!FormatEditable() || (size != 2 && size != 4 && size != 8)) return false;
  if (reindent) {
    // Typing not yet recorded gets its own step before the conversion's.
    core().observe();
    EditorView& v = *live();
    const EditBatch b = editor::reindent(v.input(), tabs, size);
    core().indent = IndentStyle{tabs, size};
    if (!b.edits.empty()) v.Edit(b);
  } else {
    core().indent = IndentStyle{tabs, size};
  }
  Focus();
  return true;
}

}  // namespace oskel::editor
