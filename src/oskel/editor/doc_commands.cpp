// The editor commands of a document's view: the command table run by id through RunCommand, and the
// view's own key commands (Tab, Enter, Home, moving and copying lines, comments, undo and redo) run on the
// view's current state through the line operations.
#include <algorithm>
#include <cmath>

#include "oskel/editor/commands.h"
#include "oskel/editor/document.h"
#include "oskel/editor/runes.h"

namespace oskel::editor {
namespace {

// A requested selection, limited to the text, becomes the view's pending selection.
void requestSel(EditorView& v, Sel s) {
  const int64_t n = v.snapshot().Len();
  v.pending = Sel{clampOffset(s.anchor, n), clampOffset(s.caret, n)};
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
  in.sel = Sel{clampOffset(s.anchor, n), clampOffset(s.caret, n)};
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
  EditorView& v = *live();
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

// ---- keys and queued work ----

namespace oskel::editor {

bool Document::key(const navo::ui::InputEvent& ev) {
  if (closedAny()) return false;
  const std::optional<ViewCommand> c = ViewKeyCommand(ev);
  if (!c) return false;
  const ViewCommand cmd = *c;
  live()->cmds.push_back([cmd](EditorView& v) { v.runKeyCommand(cmd); });
  return true;
}

bool Document::HandleInput(const navo::ui::InputEvent& ev) {
  using navo::ui::InputKind;
  if (closedAny()) return false;
  EditorView& v = *live();
  const InputKind k = ev.Kind;
  if (k == InputKind::kScroll || k == InputKind::kPointerDown) v.revealFrame = 0;
  const bool typing = k == InputKind::kKeyDown || k == InputKind::kText || k == InputKind::kComposition ||
                      k == InputKind::kEditCommand;
  if (typing || k == InputKind::kPointerDown) core().takeTypingView(&v);
  if (k == InputKind::kPointerDown && ev.Button == 0 && ev.Y >= 0) {
    const float lineH = v.rowHeight();
    const auto row = static_cast<size_t>(ev.Y / lineH);
    if (lineH > 0 && row < v.sticky.size()) {
      const int64_t line = v.sticky[row];
      v.cmds.push_back([line](EditorView& ev2) { ev2.jumpToScope(line); });
      return true;
    }
  }
  if (core().readOnly) {
    if (k == InputKind::kKeyDown || k == InputKind::kText || k == InputKind::kComposition) return true;
    if (k == InputKind::kEditCommand && ev.Text != "copy" && ev.Text != "selectAll") return true;
  }
  // While the caller blocks keys the text area refuses typing.
  if ((k == InputKind::kText || k == InputKind::kComposition) && hooks().keysBlocked && hooks().keysBlocked())
    return true;
  if (hooks().keyRoute && hooks().keyRoute(*this, ev)) return true;
  if (k == InputKind::kKeyDown && ev.Key == navo::ui::Key::kEscape && ev.Mods == navo::ui::Modifiers::kNone &&
      v.gutter.peekChange) {
    v.gutter.close();
    vimInput(ev);
    return true;
  }
  if (vimInput(ev)) return true;
  return key(ev);
}

void Document::RunQueued() {
  if (closedAny()) return;
  EditorView& v = *live();
  core().observe();
  auto handOver = [&v] {
    if (!v.pending) return;
    const int64_t n = v.snapshot().Len();
    v.sel = Sel{clampOffset(v.pending->anchor, n), clampOffset(v.pending->caret, n)};
    v.pending.reset();
  };
  handOver();
  if (v.focusNext) {
    // The view takes keyboard focus when it is built after Focus.
    v.focusNext = false;
    v.focused = true;
  }
  // A command may queue further work; that runs the next time.
  std::vector<std::function<void(EditorView&)>> cmds;
  cmds.swap(v.cmds);
  for (auto& fn : cmds) {
    fn(v);
    handOver();
  }
}

}  // namespace oskel::editor
