// Keeping a review view's notes on their lines: each time the view shows a new model or the
// root's notes changed, the notes are searched again (on the UI thread when the pass is small,
// else on a task with deep copies), moved or marked outdated, and installed when anything
// changed. Outdated notes are drawn under their file header, notes in a folded gap under it.
#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/document.h"
#include "base/path.h"
#include "sourcecontrol/sourcecontrol.h"
#include "workbench/app/application.h"
#include "workbench/scm/scm.h"
#include "workbench/sessions/review_follow.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace review = oskel::review;
namespace reviewnote = oskel::reviewnote;

// Runs work on its own thread and keeps the thread in builds_ together with a flag that turns true
// once work has returned. Since the thread is a jthread, destroying its entry waits for it, and
// work is given no stop token, so it runs to its end.
void Sessions::reviewTask(std::function<void()> work) {
  reapBuilds(false);
  // Shared by the thread and its builds_ entry, so either may go first.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread([done, work = std::move(work)] {
    work();
    done->store(true);
  });
  builds_.push_back({std::move(done), std::move(thread)});
}

// Names the layer, and for a commit its hash, that notes on this file are matched against. The
// view's source control choice wins, then the file's own layer, then the view's mode, and
// "Session" when none of them is set. The hash is empty in every case but a chosen commit.
std::pair<std::string, std::string> Sessions::reviewLayer(const SessionView& view, const review::File& file) {
  if (view.reviewOnly && view.data) {
    if (ScmState* s = app_.scm().reviewSCMState(view.data->Dir, view)) {
      if (s->choice.commit) return {"Commit", s->choice.commit->Hash};
      if (s->choice.entry && !s->choice.all) return {s->choice.group == 1 ? "Staged" : "Unstaged", ""};
    }
  }
  if (!file.Layer.empty()) return {file.Layer, ""};
  if (!view.reviewMode.empty()) return {view.reviewMode, ""};
  return {"Session", ""};
}

// Notes are in place only for the exact model object and note generation of the last finished
// pass. A rebuilt model counts as new even with equal content, and the drawing methods below show
// nothing until a pass has caught up.
bool Sessions::reviewAnchorsReady(const SessionView& view) {
  if (!view.data || !view.reviewModel) return false;
  return view.reviewNotesBase == view.reviewModel && view.reviewNotesGen == reviewSpace(view.data->Dir).gen;
}

// The texts of documents with unsaved edits, keyed by slash-separated path relative to root.
// Documents without a path, or outside the root, are left out.
std::map<std::string, navo::ui::TextSnapshot> Sessions::unsavedSnapshots(const std::string& root) {
  std::map<std::string, navo::ui::TextSnapshot> out;
  FolderWorkspace* ws = app_.columns().findFolder(root);
  if (ws == nullptr || ws->closed) return out;
  for (const DocumentPtr& d : ws->docs) {
    if (!d || !d->Dirty()) continue;
    std::string path = d->Path();
    if (path.empty() || path == root || !sourcecontrol::SameScope(root, path)) continue;
    auto rel = base::filepath::Rel(root, path);
    if (!rel) continue;
    out[base::filepath::ToSlash(*rel)] = d->Snapshot();
  }
  return out;
}

void Sessions::ensureReviewAnchors(const SessionViewPtr& view) {
  // reviewNotesFollowing allows one pass per view at a time, so this can be called repeatedly
  // while a task is still out.
  if (!view || !view->data || !view->reviewModel || view->reviewLoading || view->reviewNotesFollowing) return;
  if (view->reviewOnly) {
    if (ScmState* s = app_.scm().reviewSCMState(view->data->Dir, *view); s && s->reviewRunning) return;
  }
  const std::string root = view->data->Dir;
  ReviewState& state = reviewSpace(root);
  if (reviewAnchorsReady(*view)) return;
  std::shared_ptr<const review::Model> model = view->reviewModel;
  // With no notes there is nothing to search, so the view is marked as caught up at once.
  if (state.notes.empty()) {
    view->reviewNotesBase = model;
    view->reviewNotesGen = state.gen;
    return;
  }
  // Both the model and the generation are remembered, so that applyReviewAnchors can tell whether
  // the result still fits.
  const int64_t gen = state.gen;
  view->reviewNotesFollowing = true;
  ReviewSources sources =
      reviewSources(state.notes, *model, [&](const review::File& f) { return reviewLayer(*view, f); });
  std::map<std::string, navo::ui::TextSnapshot> unsaved = unsavedSnapshots(root);
  ReviewSnapshots marks;
  // Deciding where to run needs just the paths of unsaved files, so their texts are not split into
  // lines here.
  for (const auto& [path, snap] : unsaved) marks[path] = nullptr;
  if (pelko::inlineReviewNotes(state.notes, sources, marks)) {
    ++anchorPasses_.inlined;
    std::vector<reviewnote::Note> relocated;
    bool moved = reviewNotesMove(state.notes, sources);
    if (moved) {
      // The search works on clones: state.notes stays as it is until applyReviewAnchors installs
      // the result.
      for (const ReviewNotePtr& n : state.notes) relocated.push_back(n->Clone());
      relocateReviewNotes(relocated, sources, {});
    }
    applyReviewAnchors(view, model, gen, std::move(relocated), moved);
    return;
  }
  ++anchorPasses_.background;
  std::vector<reviewnote::Note> copies;
  // The task gets its own copies, as the UI thread may change the notes while it runs.
  for (const ReviewNotePtr& n : state.notes) copies.push_back(n->Clone());
  // A weak pointer, so a running task does not keep a closed view alive.
  std::weak_ptr<SessionView> weak = view;
  Application* app = &app_;
  reviewTask([app, weak, model, gen, copies = std::move(copies), sources = std::move(sources),
              unsaved = std::move(unsaved)]() mutable {
    ReviewSnapshots snaps;
    for (const auto& [path, snap] : unsaved)
      snaps[path] = std::make_shared<const std::vector<std::string>>(reviewTextLines(snap.String()));
    relocateReviewNotes(copies, sources, snaps);
    // Notes and view state are touched on the UI thread only, so the result is posted back. It is
    // passed as changed without a check, since applyReviewAnchors compares the places itself.
    app->post([app, weak, model, gen, copies = std::move(copies)]() mutable {
      if (auto v = weak.lock()) app->sessions().applyReviewAnchors(v, model, gen, std::move(copies), true);
    });
  });
}

void Sessions::applyReviewAnchors(const SessionViewPtr& view,
                                  const std::shared_ptr<const review::Model>& model, int64_t gen,
                                  std::vector<reviewnote::Note> relocated, bool changed) {
  // Cleared before any return: a dropped result must still let the next ensureReviewAnchors start
  // a new pass.
  view->reviewNotesFollowing = false;
  if (!view->data || view->reviewModel != model) return;
  ReviewState& state = reviewSpace(view->data->Dir);
  // The notes changed during the search, say from generation 7 to 8. Installing the copies would
  // undo that change, so they are dropped and the view stays not ready.
  if (state.gen != gen) return;
  // changed is tested first because an inline pass that moved nothing hands over an empty list,
  // which must not replace the notes.
  if (changed && reviewPlacesDiffer(state.notes, relocated)) {
    std::vector<ReviewNotePtr> list;
    list.reserve(relocated.size());
    for (reviewnote::Note& n : relocated) list.push_back(std::make_shared<reviewnote::Note>(std::move(n)));
    state.notes = std::move(list);
    // A new generation makes other views of this root search again. This view records it below, so
    // its own install does not start another pass.
    state.gen = gen + 1;
  }
  view->reviewNotesBase = model;
  view->reviewNotesGen = state.gen;
}

void Sessions::reviewOrphanNotes(navo::ui::Context& c, const SessionViewPtr& view, const review::File& file) {
  if (!view->data || !reviewAnchorsReady(*view)) return;
  const std::string& root = view->data->Dir;
  ReviewState& state = reviewSpace(root);
  state.lineNotes({}, false, -1);  // refreshes the file index
  auto it = state.indexFiles.find(file.Path);
  if (it == state.indexFiles.end()) return;
  auto [layer, commit] = reviewLayer(*view, file);
  // A copy of the list, so the loop does not depend on the index staying unchanged while cards are
  // built.
  std::vector<ReviewNotePtr> notes = it->second;
  for (const ReviewNotePtr& n : notes)
    if (n->Outdated && noteInReview(*n, layer, commit)) reviewNoteCard(c, root, state, *n);
}

void Sessions::foldedReviewNotes(navo::ui::Context& c, const SessionViewPtr& view, const review::File& file,
                                 const review::Row& gap) {
  if (!view->data || !reviewAnchorsReady(*view)) return;
  const std::string& root = view->data->Dir;
  ReviewState& state = reviewSpace(root);
  state.lineNotes({}, false, -1);
  auto it = state.indexFiles.find(file.Path);
  if (it == state.indexFiles.end()) return;
  auto [layer, commit] = reviewLayer(*view, file);
  std::vector<ReviewNotePtr> notes = it->second;
  for (const ReviewNotePtr& n : notes) {
    if (n->Outdated || !noteInReview(*n, layer, commit)) continue;
    // The gap's rows are counted from 0 and a note's To from 1. A gap with New 10 and N 5 covers
    // 10 to 14, so a new-side note with To 12 (row 11) is drawn and one with To 16 (row 15) is
    // not. A negative start means the gap has no rows on that side.
    int64_t start = n->OldSide ? gap.Old : gap.New;
    int64_t last = n->To - 1;
    if (start >= 0 && last >= start && last < start + gap.N) reviewNoteCard(c, root, state, *n);
  }
}

}  // namespace pelko
