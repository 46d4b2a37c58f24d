// The Vim emulation wired into a document's view: the host the engine works through, the switch, the mode
// label, and the key presses the view's input hook offers it.
#include <algorithm>
#include <cmath>

#include "oskel/editor/document.h"
#include "oskel/editor/runes.h"

namespace oskel::editor {

// ---- the host ----

navo::ui::TextSnapshot EditorVimHost::snapshot() { return v_.snapshot(); }

Sel EditorVimHost::selection() { return v_.current(); }

void EditorVimHost::setSelection(Sel s) {
  const int64_t n = v_.snapshot().Len();
  v_.sel = Sel{clampOffset(s.anchor, n), clampOffset(s.caret, n)};
  v_.pending = v_.sel;
}

void EditorVimHost::apply(const EditBatch& batch) {
  // A read-only document refuses the edits inside edit; the cursor still moves.
  if (v_.doc().readOnly || batch.edits.empty()) {
    setSelection(batch.sel);
    return;
  }
  // edit joins or opens the undo step by the history group, which Vim sets through setGroup.
  v_.Edit(batch);
}

bool EditorVimHost::undo() { return v_.undo(); }
bool EditorVimHost::redo() { return v_.redo(); }

void EditorVimHost::setGroup(VimGroup g) {
  DocumentCore& c = v_.doc();
  c.hist.group = static_cast<uint8_t>(g);
  if (g == VimGroup::None) c.endTyping();
}

void EditorVimHost::observe() { v_.doc().observe(); }

std::string EditorVimHost::clipboard() { return clip.read ? clip.read() : std::string(); }

void EditorVimHost::setClipboard(const std::string& text) {
  if (clip.write) clip.write(text);
}

float EditorVimHost::lineHeight() { return v_.rowHeight(); }
float EditorVimHost::scrollY() { return v_.scrollY; }

float EditorVimHost::scrollMax() {
  // The last line's bottom plus the content padding may reach the viewport's bottom, no further.
  const auto lines = static_cast<float>(v_.snapshot().LineCount());
  return std::max(lines * v_.rowHeight() + 2 * kContentPadTop - v_.viewH, 0.0f);
}

void EditorVimHost::setScrollY(float y) { v_.scrollY = std::clamp(y, 0.0f, scrollMax()); }

void EditorVimHost::indentLines(bool outdent) {
  if (auto b = editor::indentLines(v_.input(), outdent)) apply(*b);
}

void EditorVimHost::toggleComment() {
  if (auto b = editor::toggleComment(v_.input())) apply(*b);
}

void EditorVimHost::insertLine(bool above) { apply(editor::insertLine(v_.input(), above)); }

void EditorVimHost::queue(std::function<void()> step) {
  v_.cmds.push_back([step = std::move(step)](EditorView&) { step(); });
}

bool EditorVimHost::queued() { return !v_.cmds.empty(); }

// ---- the handle ----

void Document::SetVim(bool on) {
  if (closedAny()) return;
  EditorView& v = *live();
  if (on == v.vimEngine.enabled()) return;
  v.vimEngine.setEnabled(v.vimHost, on);
  v.vimEnabled = on;
}

// A view that is not built never has Vim on (DropView keeps it built).
bool Document::VimEnabled() const { return view_ && view_->vimEngine.enabled(); }

std::string Document::VimLabel() const { return view_ ? view_->vimEngine.label() : std::string(); }

bool Document::VimOwnsControlKeys() const { return view_ && view_->vimEngine.ownsControlKeys(); }

void Document::SetVimClipboard(VimClipboard clip) { live()->vimHost.clip = std::move(clip); }

void Document::SetViewportHeight(float h) {
  const float height = std::isfinite(h) ? std::max(h, 0.0f) : 0.0f;
  live()->viewH = height;
  live()->vimEngine.vim.viewH = height;
}

bool Document::vimInput(const navo::ui::InputEvent& ev) {
  EditorView& v = *live();
  if (!v.vimEngine.enabled()) return false;
  using navo::ui::InputKind;
  if (ev.Kind == InputKind::kKeyDown) {
    return v.vimEngine.vimKey(v.vimHost, VimKeyEvent{ev.Key, ev.Mods, true});
  }
  // Outside INSERT mode the text area is read-only: typed text, composition and editing commands (paste,
  // cut, ...) never reach the buffer; copying and selecting all still work.
  if (v.vimEngine.vim.mode == VimMode::Insert) return false;
  if (ev.Kind == InputKind::kText || ev.Kind == InputKind::kComposition) return true;
  return ev.Kind == InputKind::kEditCommand && ev.Text != "copy" && ev.Text != "selectAll";
}

}  // namespace oskel::editor
