// What the status bar shows of an editor (caret, selection, indentation, line ends, language, line count) and
// the two format changes it offers: the line ends and the indentation.
#include <algorithm>

#include "base/strings.h"
#include "oskel/editor/document.h"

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
  std::string head = s.Slice(s.LineRange(p.line).first, caret);
  for (size_t at = 0; at < head.size();) {
    base::Decoded d = base::DecodeRune(head, at);
    at += static_cast<size_t>(std::max(1, d.size));
    p.columns = head[at - 1] == '\t' && d.size == 1 ? p.columns - p.columns % 4 + 4 : p.columns + 1;
    ++p.chars;
  }
  return p;
}

// Converts the indentation of every line to a new style as one edit and adopts the style; the selection keeps
// its offsets. (The line operations' re-indent is wired in here.)
void reindentLines(EditorView& v, bool tabs, int64_t size) {
  DocumentCore& c = v.doc();
  c.observe();
  const navo::ui::TextSnapshot s = v.snapshot();
  const int64_t oldCols = std::max<int64_t>(c.indent.cols(), 1);
  const IndentStyle next{tabs, size};
  std::vector<TextEdit> edits;
  for (int64_t ln = 0; ln < s.LineCount(); ++ln) {
    auto [start, end] = s.LineRange(ln);
    std::string head = s.Slice(start, std::min(end, start + 400));
    size_t blanks = 0;
    int64_t cols = 0;
    while (blanks < head.size() && (head[blanks] == ' ' || head[blanks] == '\t')) {
      cols = head[blanks] == '\t' ? cols - cols % 4 + 4 : cols + 1;
      ++blanks;
    }
    if (blanks == 0) continue;
    std::string repl;
    for (int64_t k = 0; k < cols / oldCols; ++k) repl += next.unit();
    repl.append(static_cast<size_t>(cols % oldCols), ' ');
    if (repl != head.substr(0, blanks))
      edits.push_back(TextEdit{start, start + static_cast<int64_t>(blanks), repl});
  }
  c.indent = next;
  if (!edits.empty()) v.edit(std::move(edits), v.sel.anchor, v.sel.caret);
}

}  // namespace

DocumentStatus Document::StatusDetails() const {
  const navo::ui::TextSnapshot s = Snapshot();
  const int64_t n = s.Len();
  // With Vim in a visual mode the Vim cursor stands in for the caret (the Vim emulation sets sel).
  const int64_t caret = std::clamp<int64_t>(view_->sel.caret, 0, n);
  const int64_t anchor = std::clamp<int64_t>(view_->sel.anchor, 0, n);
  const CaretPlace p = placeOf(s, caret);
  DocumentStatus st;
  st.Selected = std::abs(caret - anchor);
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
  const CaretPlace p = placeOf(s, std::clamp<int64_t>(view_->sel.caret, 0, s.Len()));
  return fmt::format("Ln {}, Col {}  ·  {}  ·  {}", p.line + 1, p.chars + 1, core().indent.String(),
                     core().crlf ? "CRLF" : "LF");
}

bool Document::FormatEditable() const { return !closedAny() && !core().readOnly; }

bool Document::SetLineEndings(bool crlf) {
  if (!FormatEditable()) return false;
  core().crlf = crlf;
  return true;
}

bool Document::SetIndentation(bool tabs, int64_t size, bool reindent) {
  if (!FormatEditable() || (size != 2 && size != 4 && size != 8)) return false;
  if (reindent) {
    reindentLines(*view_, tabs, size);
  } else {
    core().indent = IndentStyle{tabs, size};
  }
  Focus();
  return true;
}

}  // namespace oskel::editor
