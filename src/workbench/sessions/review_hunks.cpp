// The layers of a session view and the hunk actions inside its review list: the guard, the file
// and hunk buttons, the job that previews and applies through the session store (a checkpoint
// each time), the confirmation step of reverts, and the read-only lock on the session folder's
// documents while an action runs.
#include <fmt/format.h>

#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace ui = navo::ui;
namespace review = oskel::review;

namespace {

constexpr const char* kHunkGuard = "Stop the agent and save all session buffers before a hunk operation.";

// What an action is called in messages.
std::string actionNoun(const workspace::HunkRequest& r) {
  if (!r.Whole) return "hunk";
  // A whole-file request with an empty path stands for all files.
  return r.Path.empty() ? "all files" : "file";
}

}  // namespace

// "Session" is stored as an empty mode, which is why finishHunk turns an empty mode back into
// "Session" before comparing. Pending previews and the old model belong to the layer being left,
// so they are dropped before the review is rebuilt. A layer with no stored inputs is built from an
// empty list.
void Sessions::setReviewMode(const SessionViewPtr& view, const std::string& layer) {
  if (!view) return;
  view->reviewMode = layer == "Session" ? std::string() : layer;
  hunkPreview_.reset();
  preview_.reset();
  view->reviewModel.reset();
  auto it = view->reviewLayers.find(layer.empty() ? "Session" : layer);
  view->reviewInputs = it != view->reviewLayers.end() ? it->second : review::InputList{};
  buildReview(view);
}

// The buttons use this to grey themselves out, and startHunk and applyHunk ask again, because a
// terminal, an unsaved edit or the connection can change between drawing and clicking. Only the
// selected view passes, and never a review-only one.
bool Sessions::hunkAllowed(const SessionViewPtr& view) {
  if (!view || !view->data || view->reviewOnly || view != selected()) return false;
  if (app_.busy()) return false;
  const std::string& dir = view->data->Dir;
  if (terminalGuard(dir)) return false;
  bool dirty = false;
  // All windows are asked, since a document with unsaved changes in this folder may be open in a
  // different window from this one.
  app_.eachWindow([&](Application& w) { dirty = dirty || w.dirtyRoot(dir); });
  if (dirty) return false;
  return app_.sshOnline(dir);
}

// Locking needs the view for its folder; unlocking does not, so it also works with a null view
// after the session view has gone away during a job.
void Sessions::lockHunk(const SessionViewPtr& view, bool on) {
  std::string root = on && view && view->data ? view->data->Dir : std::string();
  // This is read before the busy root is replaced below, as it is the only record here of which
  // folder is being released.
  std::string released = app_.hunkBusyRoot();
  app_.setBusyRootsForSearch(app_.fileBusyRoot(), root);
  app_.files().setHunkBusyRoot(root);
  if (on || released.empty()) return;
  // Released: every open document of the folder is checked against its file, which reloads
  // what the action changed.
  if (FolderWorkspace* ws = app_.columns().findFolder(released); ws != nullptr) {
    // The loop runs over a copy, so it does not depend on the folder's own list staying unchanged
    // while checkDisk runs.
    std::vector<DocumentPtr> docs = ws->docs;
    for (const DocumentPtr& d : docs) app_.files().checkDisk(*ws, d, false);
  }
}

// The preview is made on a job. Staging and unstaging are applied in that same job, while a revert
// stops after the preview and waits for applyHunk. A refusal by the guard shows a status message
// and still returns Ok, so callers report only real failures.
base::Status Sessions::startHunk(const SessionViewPtr& view, const workspace::HunkRequest& request) {
  std::string what = actionNoun(request);
  if (!hunkAllowed(view)) {
    app_.setStatus(kHunkGuard);
    return base::Ok();
  }
  if (!store_) return base::Fail("no session store");
  // The lock is taken before the job is queued and released by finishHunk, so the documents stay
  // locked for the whole time between.
  lockHunk(view, true);
  auto store = store_;
  auto session = view->data;
  // The job holds the view weakly, so a long-running action does not keep a closed view alive;
  // finishHunk must therefore accept null.
  std::weak_ptr<SessionView> weak = view;
  app_.job(
      "Checking selected " + what + "…",
      [this, store, session, weak, request, what](std::stop_token) -> base::Result<std::function<void()>> {
        // The result has three forms: an error, a preview that still needs confirmation, or an
        // empty optional meaning the change has been applied.
        base::Result<std::optional<workspace::HunkPreview>> result = [&]() -> decltype(result) {
          auto p = store->PreviewHunk(*session, request);
          if (!p) return base::Fail(p.error());
          if (request.Action == "Revert") return std::optional<workspace::HunkPreview>(std::move(*p));
          if (auto st = store->ApplyHunk(*session, *p); !st) return base::Fail(st.error());
          return std::optional<workspace::HunkPreview>{};
        }();
        return [this, weak, request, what, result = std::move(result)]() mutable {
          finishHunk(weak.lock(), request, what, std::move(result));
        };
      });
  return base::Ok();
}

void Sessions::finishHunk(const SessionViewPtr& view, const workspace::HunkRequest& request,
                          const std::string& what,
                          base::Result<std::optional<workspace::HunkPreview>> result) {
  // Unlocking comes before every return below, so neither a failure nor a vanished view leaves the
  // folder locked.
  lockHunk(view, false);
  if (!result) {
    app_.reportError(what + ": " + result.error().Message());
    return;
  }
  if (!*result) {
    if (view) view->hasBackup = true;
    hunkPreview_.reset();
    preview_.reset();
    app_.setStatus(request.Action + " " + what + " complete. Recovery checkpoint saved.");
    if (view) refreshSession(view);
    return;
  }
  // A revert waits for confirmation, only while its view is in front with the same layer.
  std::string shown = view && !view->reviewMode.empty() ? view->reviewMode : "Session";
  // If the user moved from "Unstaged" to "Staged" while the preview was being made, it is dropped
  // here, and the revert has to be requested again.
  if (!view || view != selected() || shown != request.View) return;
  hunkPreview_ = std::move(**result);
  app_.setStatus("Confirm the selected " + what + " revert. Keep external writers stopped.");
}

// Carries out the revert that finishHunk left waiting. Nothing happens unless the pending preview
// belongs to the selected session. When the guard refuses, the preview stays pending, so the user
// can clear the obstacle and confirm again.
base::Status Sessions::applyHunk() {
  SessionViewPtr view = selected();
  if (!hunkPreview_ || !view || hunkPreview_->Request.SessionID != view->data->ID) return base::Ok();
  if (!hunkAllowed(view)) {
    app_.setStatus(kHunkGuard);
    return base::Ok();
  }
  workspace::HunkPreview preview = std::move(*hunkPreview_);
  // The preview is taken out before the job starts, so a second confirmation finds nothing pending
  // and cannot apply the same revert twice.
  hunkPreview_.reset();
  std::string what = preview.Request.Whole ? "file" : "hunk";
  lockHunk(view, true);
  auto store = store_;
  auto session = view->data;
  std::weak_ptr<SessionView> weak = view;
  app_.job(
      "Saving checkpoint and reverting " + what + "…",
      [this, store, session, weak, preview, what](std::stop_token) -> base::Result<std::function<void()>> {
        base::Status st = store ? store->ApplyHunk(*session, preview) : base::Fail("no session store");
        return [this, weak, st, what, action = preview.Request.Action] {
          SessionViewPtr v = weak.lock();
          // The lock is released even when the view has gone; the steps that need the view are
          // guarded one by one below.
          lockHunk(v, false);
          if (!st) {
            app_.reportError("Hunk: " + st.error().Message());
            return;
          }
          if (v) v->hasBackup = true;
          hunkPreview_.reset();
          preview_.reset();
          app_.setStatus(action + " " + what + " complete. Recovery checkpoint saved.");
          if (v) refreshSession(v);
        };
      });
  return base::Ok();
}

void Sessions::fileActions(ui::Context& c, const SessionViewPtr& view, const review::File& file) {
  if (view->reviewOnly || (view->reviewMode != "Unstaged" && view->reviewMode != "Staged")) return;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  bool off = !hunkAllowed(view);
  auto button = [&](const char* label, const char* action) {
    // The callback runs on a click, after drawing, so it keeps its own copy of the path instead of
    // the file reference. The layer is read from the view at the time of the click.
    textButton(c, pal, app_.tr(label), {.disabled = off}, [this, view, path = file.Path, action] {
      workspace::HunkRequest r;
      r.SessionID = view->data->ID;
      r.View = view->reviewMode;
      r.Path = path;
      r.Action = action;
      r.Whole = true;
      if (auto st = startHunk(view, r); !st) app_.reportError("file: " + st.error().Message());
    });
  };
  if (view->reviewMode == "Unstaged") {
    button("Stage file", "Stage");
    button("Revert file", "Revert");
  } else {
    button("Unstage file", "Unstage");
  }
}

// Single hunks are offered only for a file that exists on both sides, has real lines instead of an
// explanatory note, and has no change in its trailing newline. The index must lie within the
// file's hunks; a negative one shows nothing.
bool Sessions::showsHunkActions(const SessionView& view, int64_t hunk, const review::File& file) const {
  if (view.reviewOnly || (view.reviewMode != "Unstaged" && view.reviewMode != "Staged")) return false;
  if (hunk < 0 || static_cast<size_t>(hunk) >= file.Hunks.size()) return false;
  return file.Note.empty() && file.OldExists && file.NewExists && !file.TrailingNewlineChanged;
}

void Sessions::hunkActions(ui::Context& c, const SessionViewPtr& view, int64_t hunk,
                           const review::File& file) {
  if (!showsHunkActions(*view, hunk, file)) return;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  bool off = !hunkAllowed(view);
  ui::Row(c).Height(27).Gap(6).Background(pal.Chrome).AlignItems(ui::AlignCenter).Children([&] {
    std::string title = app_.tr("Hunk %d · %s");
    // The placeholders are filled by hand because the translated text is known only at run time.
    // Hunk index 0 is shown as 1. The path goes in last, so a "%d" inside a file name is not taken
    // for the number.
    if (size_t at = title.find("%d"); at != std::string::npos) title.replace(at, 2, std::to_string(hunk + 1));
    if (size_t at = title.find("%s"); at != std::string::npos) title.replace(at, 2, file.Path);
    ui::Text(c, title).FontSize(10).TextColor(pal.Muted).Grow(1).MinWidth(0);
    auto button = [&](const char* label, const char* action) {
      textButton(
          c, pal, app_.tr(label), {.disabled = off},
          [this, view, action, path = file.Path, old = file.Old, now = file.New, h = file.Hunks[hunk]] {
            // The request carries the file's Old and New values and the hunk as they were when the
            // button was drawn, so it describes what the user saw even if the model has been
            // rebuilt since.
            workspace::HunkRequest r;
            r.SessionID = view->data->ID;
            r.View = view->reviewMode;
            r.Path = path;
            r.Action = action;
            r.Old = old;
            r.New = now;
            r.Hunk = h;
            if (auto st = startHunk(view, r); !st) app_.reportError("hunk: " + st.error().Message());
          });
    };
    if (view->reviewMode == "Unstaged") {
      button("Stage hunk", "Stage");
      button("Revert hunk", "Revert");
    } else {
      button("Unstage hunk", "Unstage");
    }
  });
}

}  // namespace pelko
