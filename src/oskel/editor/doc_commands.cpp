// The editor commands of a document's view: the command table run by id through RunCommand, and the
// view's own key commands (Tab, Enter, Home, moving and copying lines, comments, undo and redo) run on the
// view's current state through the line operations.
#include <algorithm>
#include <cmath>

#include "oskel/editor/commands.h"
#include "oskel/editor/document.h"

namespace oskel::editor {
namespace {

int64_t cmdClamp(int64_t v, int64_t n) { return std::clamp<int64_t>(v, 0, std::max<int64_t>(n, 0)); }

// A requested selection, limited to the text, becomes the view's pending selection.
void requestSel(EditorView& v, Sel s) {
  const int64_t n = v.snapshot().Len();
  v.pending = Sel{cmdClamp(s.anchor, n), cmdClamp(s.caret, n)};
}

}  // namespace

// ---- the view's state as the operations read it ----

std::string EditorView::language() const {
  return highlight::DisplayName(core->hl ? core->hl->lexer() : nullptr);
}

bool EditorView::hasLexer() const { return core->hl && core->hl->lexer() != nullptr; }

EditInput EditorView::input() const {
  EditInput in;
  in.snap = snapshot();
  const int64_t n = in.snap.Len();
  const Sel s = current();
  in.sel = Sel{cmdClamp(s.anchor, n), cmdClamp(s.caret, n)};
  in.indent = core->indent;
  in.language = language();
  return in;
}

float EditorView::rowHeight() const {
  const float size = style.FontSize > 0 ? static_cast<float>(style.FontSize) : 13.0f;
  const float factor = style.FontSize > 0 ? static_cast<float>(style.LineHeight) : 1.55f;
  return std::floor(factor * size + 0.5f);
}

void EditorView::runKeyCommand(ViewCommand c) {
  const EditInput in = input();
  std::optional<EditBatch> batch;
  switch (c) {
    case ViewCommand::kIndent:
    case ViewCommand::kOutdent:
      batch = tab(in, c == ViewCommand::kOutdent);
      break;
    case ViewCommand::kNewLine:
      batch = newline(in);
      break;
    case ViewCommand::kUndo:
      undo();
      return;
    case ViewCommand::kRedo:
      redo();
      return;
    case ViewCommand::kToggleComment:
      batch = toggleComment(in);
      break;
    case ViewCommand::kMoveLinesUp:
    case ViewCommand::kMoveLinesDown:
      batch = moveLines(in, c == ViewCommand::kMoveLinesDown);
      break;
    case ViewCommand::kCopyLinesUp:
    case ViewCommand::kCopyLinesDown:
      batch = copyLines(in, c == ViewCommand::kCopyLinesDown);
      break;
    case ViewCommand::kSmartHome:
    case ViewCommand::kSmartHomeExtend:
      requestSel(*this, home(in.snap, in.sel, c == ViewCommand::kSmartHomeExtend));
      return;
  }
  if (batch) Edit(*batch);
}

// ---- the command table ----

bool Document::RunCommand(std::string_view id) {
  if (closedAny()) return false;
  EditorView& v = *view_;
  CommandContext ctx;
  static_cast<EditInput&>(ctx) = v.input();
  ctx.readOnly = core().readOnly;
  const CommandOutcome out = runCommand(id, ctx);
  if (!out.known) return false;
  switch (out.kind) {
    case CommandKind::Edit:
      if (out.batch) v.Edit(*out.batch);
      break;
    case CommandKind::Select:
      if (out.select) requestSel(v, *out.select);
      break;
    case CommandKind::Indentation:
      core().indent = out.indent;
      break;
    case CommandKind::Undo:
      v.undo();
      break;
    case CommandKind::Redo:
      v.redo();
      break;
  }
  Focus();
  return true;
}

}  // namespace oskel::editor
