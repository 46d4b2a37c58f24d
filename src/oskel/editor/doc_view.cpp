// The view records a document's handle works through: breadcrumbs and jumps to scopes, and the change
// gutter's operations over the document's git line marks.
#include <algorithm>

#include "oskel/editor/document.h"

namespace oskel::editor {

// ---- scopes ----

void EditorView::jumpToScope(int64_t line) {
  const navo::ui::TextSnapshot snap = snapshot();
  const Geometry g{nullptr, rowHeight(), snap.LineCount()};
  // With no lexer that counts as code, an empty ChainFn is passed and the scope chains are not
  // computed.
  const bool code = IsCode(core->hl ? core->hl->lexer() : nullptr);
  const ScopeJump j = JumpTarget(snap, g, line, code ? scopes.chains(snap) : ChainFn{});
  sel = Sel{j.caret, j.caret};
  // RunQueued copies pending into sel after each queued command, so both hold the same caret and
  // the hand-over leaves the jump's target in place.
  pending = sel;
  scrollY = j.offset;
  focused = true;
}

std::vector<ScopeCrumb> Document::ScopeBreadcrumbs() {
  if (closedAny()) return {};
  EditorView& v = *live();
  const navo::ui::TextSnapshot snap = Snapshot();
  const bool code = IsCode(core().hl ? core().hl->lexer() : nullptr);
  // The qualifier is needed: inside this method the plain name finds the member, which hides the
  // free function.
  return editor::ScopeBreadcrumbs(v.scopes, snap, v.current().caret, code, state_->core);
}

// True means the jump was queued, not that it has happened; RunQueued carries it out.
bool Document::JumpToScope(const ScopeCrumb& crumb) {
  if (closedAny() || !CrumbValid(crumb, state_->core, Snapshot())) return false;
  // The queued jump lives in this handle's own view, so `this` outlives it.
  live()->cmds.push_back([this, crumb](EditorView& v) {
    // The text may change or the view close between queuing and running, so the crumb is checked
    // again against a new snapshot.
    if (closedAny() || &v != live() || !CrumbValid(crumb, state_->core, Snapshot())) return;
    v.jumpToScope(crumb.line);
    v.frame.pinFrame = 0;
    v.revealFrame = 0;
  });
  Focus();
  return true;
}

// ---- the change gutter ----

void Document::RefreshChanges(const gitmarks::Post& post) {
  if (closedAny() || Untitled() || !state_->changes) return;
  // Nothing to start: no snapshot or text callable is made (this runs every frame).
  if (state_->changes->Settled(core().path, Version())) return;
  // The lambda holds its own copy of the snapshot, so the full string is built only if asked for,
  // and always matches the version passed beside it, even after later edits.
  const navo::ui::TextSnapshot snap = Snapshot();
  gitmarks::Snapshot gs{snap.Version(), [snap] { return snap.String(); }};
  state_->changes->Refresh(core().path, gs, post);
}

void Document::InvalidateChanges() {
  if (state_->changes) state_->changes->HeadMoved();
}

std::string Document::ChangeRepository() const { return state_->changes ? state_->changes->Root() : ""; }
std::string Document::ChangeGitDir() const { return state_->changes ? state_->changes->Dir() : ""; }

ChangeSet Document::Changes() const {
  // Without marks the result is an empty set stamped with the current version.
  if (!state_->changes) return ChangeSet{{}, {}, Version()};
  return CurrentChanges(*state_->changes, Version(), !closedAny());
}

// Hunks computed for another version of the text do not count: after an edit this is false until
// the marks catch up.
bool Document::HasChanges() const {
  return state_->changes && !closedAny() && state_->changes->Version() == Version() &&
         !state_->changes->Hunks().empty();
}

void Document::SetStageChangeAction(std::function<void(Document&, const linediff::Hunk&)> stage,
                                    std::function<bool(Document&)> allowed) {
  // Clearing actions that were never set allocates no Hooks; once hooks exist, empty functions
  // overwrite the old ones.
  if (!hooks_ && !stage && !allowed) return;
  Hooks& h = editHooks();
  h.onStageChange = std::move(stage);
  h.stageChangeAllowed = std::move(allowed);
}

std::optional<linediff::Hunk> Document::CaretChange() const {
  return live()->gutter.caretChange(Changes(), Snapshot(), live()->current().caret);
}

bool Document::StepChange(int dir) {
  if (closedAny()) return false;
  const std::optional<int64_t> at = live()->gutter.step(Changes(), Snapshot(), live()->current().caret, dir);
  if (!at) return false;
  // Only the pending selection is set here; RunQueued limits it to the text's length and makes it
  // the view's selection.
  live()->pending = Sel{*at, *at};
  Focus();
  return true;
}

bool Document::PeekChange() {
  if (closedAny()) return false;
  return live()->gutter.peekCaret(Changes(), Snapshot(), live()->current().caret);
}

// A view that is not built has no open peek (DropView keeps one built).
void Document::CloseChange() {
  if (view_) view_->gutter.close();
}

std::optional<int64_t> Document::PeekedChange() const {
  return view_ ? view_->gutter.peekChange : std::nullopt;
}

bool Document::RevertChange(const linediff::Hunk& h) {
  if (closedAny()) return false;
  // An empty result means no edit was produced, so neither the text nor the focus changes.
  const std::optional<EditBatch> b = live()->gutter.revert(Changes(), Snapshot(), h, core().readOnly);
  if (!b) return false;
  live()->Edit(*b);
  Focus();
  return true;
}

bool Document::peekLine(int64_t line) {
  if (closedAny()) return false;
  return live()->gutter.peekLine(Changes(), line, Snapshot().LineCount());
}

}  // namespace oskel::editor
