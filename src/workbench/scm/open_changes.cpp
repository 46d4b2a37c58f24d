// "Open Changes": from a working file to the folder's all-changes diff tab with the review's cursor
// on that file, and from the review in front back to the working file at the matching line. Also
// the reveal step a review list runs to carry out a pending request to show a file.
#include <algorithm>

#include "oskel/editor/document.h"
#include "base/path.h"
#include "workbench/app/application.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {

namespace review = oskel::review;

// Maps a review row to the working file and 1-based line to open. An index outside the rows, or a
// row whose File is outside the model, gives an empty path, which callers test for "nothing to
// open".
ReviewFileLine reviewFileAt(const review::Model& model, const review::Rows& rows, int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(rows.size())) return {};
  const review::Row& row = rows[index];
  if (row.File < 0 || row.File >= static_cast<int64_t>(model.Files.size())) return {};
  const review::File& file = *model.Files[row.File];
  // A file without a new side, or shown as a note, has no working text to open.
  if (!file.NewExists || !file.Note.empty()) return {};
  int64_t line = 1;
  for (int64_t j = index; j >= 0 && rows[j].File == row.File; --j) {
    if (rows[j].New < 0) continue;
    // On a removed line the line after the previous new line is meant.
    line = rows[j].New + 1 + (j < index ? 1 : 0);
    break;
  }
  return {file.Path, line};
}

// Finds the "file" row of a path. One path can appear in several layers, so the wanted layer wins
// and the first row of another layer is the fallback; -1 means the path has no file row. An empty
// layer asks for "Unstaged".
int64_t revealRow(const review::Model& model, const review::Rows& rows, const std::string& path,
                  const std::string& layer) {
  int64_t remembered = -1;
  const std::string want = layer.empty() ? "Unstaged" : layer;
  for (int64_t i = 0; i < static_cast<int64_t>(rows.size()); ++i) {
    const review::Row& r = rows[i];
    if (r.Kind != "file" || r.File < 0 || r.File >= static_cast<int64_t>(model.Files.size())) continue;
    const review::File& f = *model.Files[r.File];
    if (f.Path != path) continue;
    if (f.Layer == want) return i;
    if (remembered < 0) remembered = i;
  }
  return remembered;
}

// Returns the row it moved to, or nullopt when nothing is pending or the path is not found. While
// the review loads, the request stays pending for a later call.
std::optional<int64_t> Scm::revealReviewPath(SessionView& view, const review::Model* model,
                                             const review::Rows& rows) {
  if (view.reviewRevealPath.empty() || view.reviewLoading) return std::nullopt;
  // The request is taken before the lookup, so a path that is not found is reported once and not
  // again on the next call. The clears matter because a moved-from string has no guaranteed
  // content.
  std::string path = std::move(view.reviewRevealPath);
  std::string layer = std::move(view.reviewRevealLayer);
  view.reviewRevealPath.clear();
  view.reviewRevealLayer.clear();
  int64_t row = model != nullptr ? revealRow(*model, rows, path, layer) : -1;
  if (row < 0) {
    app_.setStatus("No Git changes for " + path + ".");
    return std::nullopt;
  }
  view.reviewCursor = row;
  view.reviewSelecting = false;
  view.reviewList.ScrollTo(static_cast<int>(row), navo::ui::AlignStart);
  return row;
}

// The visible source-control panel goes before an active diff tab. The result can be null in
// either case.
SessionViewPtr Scm::activeReview() {
  const std::string& root = currentFolder();
  if (scmReviewVisible()) {
    ScmState* s = root.empty() ? nullptr : find(root);
    return s != nullptr ? s->review : nullptr;
  }
  if (auto tab = activeDiffTab()) return tab->state->review;
  return nullptr;
}

// Finds the state that owns a review by comparing addresses: first the folder's own state, then
// the open diff tabs in its columns. Null means neither holds this view.
ScmState* Scm::reviewSCMState(const std::string& root, const SessionView& view) {
  if (ScmState* s = find(root); s != nullptr && s->review.get() == &view) return s;
  FolderWorkspace* ws = app_.columns().findFolder(root);
  if (ws == nullptr) return nullptr;
  for (const ColumnPtr& col : ws->cols.columns) {
    for (const DiffPtr& d : col->diffs) {
      if (!d->closed && d->state->review.get() == &view) return d->state.get();
    }
  }
  return nullptr;
}

bool Scm::openChangesAllowed() {
  const std::string& root = currentFolder();
  FolderWorkspace* ws = root.empty() ? nullptr : app_.columns().findFolder(root);
  if (ws == nullptr || ws->closed || app_.settingsOpen() || app_.tabTerminal() || editorStagePending(root))
    return false;
  // With the files hidden but neither the panel nor a diff tab in front, this is true and
  // activeReview gives null, so the action is refused below.
  const bool reviewInFront = scmReviewVisible() || !app_.showFiles() || activeDiffTab();
  if (!reviewInFront) {
    oskel::editor::Document* doc = app_.activeDocument();
    return (doc != nullptr && !doc->Untitled() && !doc->Path().empty()) || ws->activeImage != nullptr;
  }
  SessionViewPtr v = activeReview();
  // A jump back needs a loaded model and no reveal still waiting, since the cursor does not yet
  // stand on the requested file until then.
  if (!v || v->reviewLoading || !v->reviewModel || !v->reviewRevealPath.empty()) return false;
  ScmState* owner = reviewSCMState(root, *v);
  return owner == nullptr || (!owner->reviewRunning && owner->revealPath.empty());
}

// Each path returns Ok: a refused or inapplicable action is silently nothing, not an error.
base::Status Scm::openChanges() {
  if (!openChangesAllowed()) return base::Ok();
  std::string root = currentFolder();
  if (SessionViewPtr v = activeReview(); v && (scmReviewVisible() || activeDiffTab())) {
    openReviewFile(*v);
    return base::Ok();
  }
  std::string path;
  FolderWorkspace* ws = app_.columns().findFolder(root);
  if (oskel::editor::Document* doc = app_.activeDocument()) {
    path = doc->Path();
  } else if (ws != nullptr && ws->activeImage) {
    path = ws->activeImage->path;
  }
  // Inside the folder by the scope rules of the path's kind (remote locations included).
  if (path.empty() || !sourcecontrol::WithinScope(root, path)) return base::Ok();
  std::string rel = scmRelative(root, path);
  ScmChoice all;
  all.all = true;
  all.key = "all";
  auto tab = openDiffTab(root, all);
  if (!tab) return base::Ok();
  tab->positionRestored = true;
  sourceControl(root).stale = true;
  // Left as a pending request on the tab's own state; while it is set, openChangesAllowed refuses
  // the way back from that tab's review.
  tab->state->revealPath = rel;
  tab->state->revealLayer.clear();
  return base::Ok();
}

void Scm::openReviewFile(SessionView& view) {
  std::string root = currentFolder();
  if (view.reviewLoading || !view.reviewModel || root.empty()) return;
  if (!view.data || view.data->Dir != root) return;  // a session's worktree review opens nothing here
  // The cursor is an index into the rows of the layout last drawn, so the same layout must be
  // asked for here; the other one could put a different line at that index.
  const auto& rows = reviewRows(*view.reviewModel, view.reviewLayoutKnown && !view.reviewRenderedSplit);
  int64_t cursor = view.reviewCursor;
  // Without a selection, a cursor scrolled out of view gives way to the first visible row: cursor
  // 5 with rows 40 to 70 showing opens from row 40. A selection keeps its cursor.
  if (view.reviewSelectedN == 0) {
    auto pos = view.reviewList.ViewPosition();
    auto [first, last] = view.reviewList.Visible();
    if (pos.laidOut && (cursor < first || cursor > last)) cursor = first;
  }
  ReviewFileLine at = reviewFileAt(*view.reviewModel, rows, cursor);
  // A valid row without a working line, such as a file shown as a note, may still have a file to
  // open, so the owner's live entries are asked.
  if (at.path.empty() && cursor >= 0 && cursor < static_cast<int64_t>(rows.size())) {
    ScmState* owner = reviewSCMState(root, view);
    const review::Row& row = rows[cursor];
    if (owner != nullptr && owner->live && row.File >= 0 &&
        row.File < static_cast<int64_t>(view.reviewModel->Files.size())) {
      const review::File& f = *view.reviewModel->Files[row.File];
      // In an all-changes review the file's layer alone decides; a single choice also counts as
      // staged through its group.
      bool staged = f.Layer == "Staged" || (!owner->choice.all && owner->choice.group == kScmStaged);
      auto it = owner->live->byKey.find(scmLiveKey(staged, f.Path));
      if (it != owner->live->byKey.end()) {
        const ScmLiveFile& lf = *it->second;
        bool open = liveDocument(root, lf.spec.entry.Path) != nullptr;
        bool usable = false;
        // Loaded content with a new side, or an open document, is enough. Before loading, the
        // status letter decides: X for staged and commit entries, Y for the rest, and 'D' means no
        // file. Loaded without a new side and not open stays unusable.
        if (lf.loaded && lf.input.NewExists) {
          usable = true;
        } else if (open) {
          usable = true;
        } else if (!lf.loaded) {
          bool indexSide = lf.spec.group == kScmStaged || lf.spec.group == kScmCommits;
          usable = (indexSide ? lf.spec.entry.X : lf.spec.entry.Y) != 'D';
        }
        // No row maps to a line here, so the file opens at its top.
        if (usable) at = {lf.spec.path, 1};
      }
    }
  }
  if (at.path.empty()) {
    app_.setStatus("No working file at the selected diff row.");
    return;
  }
  std::string full = base::filepath::Join(root, at.path);
  if (!sourcecontrol::WithinScope(root, full)) return;
  app_.beginFileBatch(root, full, static_cast<int>(at.line), 1);
}

}  // namespace pelko
