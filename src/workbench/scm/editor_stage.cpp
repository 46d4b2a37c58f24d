// Staging one change hunk of an editor buffer, unsaved edits included, into the index through the
// guarded service, while the working file and the buffer stay as they are. A projection that
// combines other staged lines waits as a pending preview (current index against proposed index)
// until the user confirms it; editing the buffer drops it. Also the editor's change navigation and
// the caret change commands.
#include "base/strings.h"
#include "oskel/editor/document.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/scm/group_walk.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;
using DocPtr = std::shared_ptr<oskel::editor::Document>;
using sourcecontrol::SameScope;
using sourcecontrol::WithinScope;

namespace {

// Staging takes a snapshot of the buffer, locks the repository and lets a job build a plan against
// the index. A plain plan is applied at once inside the job; an expanded one comes back through
// editorStageFinished, is stored per folder in stagePreviews_ and waits for confirmEditorStage.
// The stored preview is tied to a buffer version and path, and checkEditorStagePreview drops it
// when either changes. Navigation looks for its target in a fixed order: pending preview, then the
// editor's document, then the active review.
constexpr std::string_view kStageRefusal =
    "Stop repository terminals, save other buffers and wait for file IO before staging this buffer change.";
constexpr std::string_view kEditorChanged = "Editor changed; prepare Stage Change again.";

// A view can be closed on its own while the buffer behind it lives on, so both flags are tested.
bool docOpen(const oskel::editor::Document& d) { return !d.ViewClosed() && !d.state().closed; }

}  // namespace

void Scm::bindEditorChanges(const std::string& root, const DocPtr& doc) {
  if (!doc) return;
  // A view is bound once: this runs for every shown document every frame, and a view stays in the
  // folder (its root) it was opened in.
  if (!doc->hooks().onStageChange || !doc->hooks().stageChangeAllowed)
    doc->SetStageChangeAction(
        [this, root](oskel::editor::Document& d, const oskel::linediff::Hunk& h) {
          stageEditorChange(root, d, h);
        },
        [this, root](oskel::editor::Document& d) { return editorStageAllowed(root, d); });
  // Change marks of a remote document are refreshed only while its host is online; until then the
  // marks it has stay.
  const std::string& docRoot = doc->state().Root;
  if (!oskel::remote::Is(docRoot) || app_.sshOnline(docRoot)) {
    // One post function for every document, made once.
    if (!marksPost_)
      marksPost_ = [gate = postGate_](std::function<void()> fn) {
        // The lock is held across both the test and the post, so the application pointer cannot be
        // cleared between them by code that takes the same lock. With a null pointer the function
        // is dropped.
        std::lock_guard lock(gate->mu);
        if (gate->app != nullptr) gate->app->post(std::move(fn));
      };
    doc->RefreshChanges(marksPost_);
  }
}

// Decides whether the index may be touched for this buffer. Files being opened, saves in progress
// and other unsaved buffers inside the repository all refuse it, as do running terminals there, in
// any window.
bool Scm::editorStageAllowed(const std::string& root, oskel::editor::Document& doc) {
  FolderWorkspace* ws = root.empty() ? nullptr : app_.columns().findFolder(root);
  if (ws == nullptr || ws->loose || ws->closed || !docOpen(doc)) return false;
  if (doc.ReadOnly() || doc.state().Saving || doc.state().Conflict || doc.state().Missing) return false;
  // Without a store folder staging is refused.
  if (app_.busy() || app_.prefs().storeRoot().empty()) return false;
  const std::string& docRoot = doc.state().Root;
  if (oskel::remote::Is(docRoot) && !app_.sshOnline(docRoot)) return false;
  // The document's own repository is used, which can differ from the folder's when the file lies
  // in a nested one.
  const std::string repoRoot = doc.ChangeRepository();
  if (repoRoot.empty()) return false;
  // Walked in place: command availability asks this many times a frame.
  if (!scmwalk::everyWindow(app_,
                            [&](Application& w) { return !w.remote().runningTerminalInWindow(repoRoot); }))
    return false;
  bool ok = true;
  scmwalk::eachFolder(app_, [&](FolderWorkspace& f) {
    for (const std::string& p : f.opening) {
      if (SameScope(repoRoot, p)) ok = false;
    }
    for (const DocPtr& d : f.docs) {
      if (!d || !SameScope(repoRoot, d->Path())) continue;
      if (d->state().Saving) ok = false;
      // The buffer being staged may itself be unsaved; any other unsaved buffer holds it back.
      if (documentUnsaved(*d) && !d->SameBuffer(&doc)) ok = false;
    }
  });
  return ok;
}

// Carries the result from the job to editorStageFinished. When plan is set, nothing has been
// written to the index yet and input holds the texts to show; otherwise err tells failure from
// success.
struct Scm::StageOutcome {
  std::shared_ptr<const git::Repo> repo;
  std::optional<base::Error> err;
  std::string record;
  std::optional<sourcecontrol::Plan> plan;  // an expanded plan waiting for review
  oskel::review::Input input;
};

// Everything the job needs is copied from the document first, so typing during the job affects
// neither the text nor the hunk being staged.
void Scm::stageEditorChange(const std::string& root, oskel::editor::Document& doc,
                            const oskel::linediff::Hunk& hunk) {
  if (!editorStageAllowed(root, doc)) {
    app_.setStatus(std::string(kStageRefusal));
    return;
  }
  oskel::editor::ChangeSet changes = doc.Changes();
  // The hunk may come from an older comparison. If it is no longer among the current changes,
  // nothing is staged.
  if (std::find(changes.hunks.begin(), changes.hunks.end(), hunk) == changes.hunks.end()) return;
  auto manager = sourceIndexManager();
  if (!manager) return;
  const std::string text = doc.Snapshot().String();
  const std::string path = doc.Path();
  const bool crlf = doc.UsesCRLF();
  const std::string marksRoot = doc.ChangeRepository();
  const std::string marksDir = doc.ChangeGitDir();
  const bool below = SameScope(root, marksRoot);
  // The method receives only a reference, so the owning pointer is found by address in the
  // folder's documents and column tabs. It is held weakly, so the job does not keep a closed
  // document alive; if none is found, the document later counts as gone.
  std::weak_ptr<oskel::editor::Document> weakDoc;
  if (FolderWorkspace* ws = app_.columns().findFolder(root)) {
    for (const DocPtr& d : ws->docs) {
      if (d.get() == &doc) weakDoc = d;
    }
    for (const ColumnPtr& col : ws->cols.columns) {
      for (const DocPtr& d : col->tabs) {
        if (d.get() == &doc) weakDoc = d;
      }
    }
  }
  // The folder's stop token is used for opening the repository, so closing the folder can cancel
  // that step.
  std::stop_token ctx = sourceControl(root).ctx.get_token();
  doc.CloseChange();
  lockSourceIndex(marksRoot, true);
  const uint64_t version = changes.version;
  const std::vector<std::string> head = changes.head;
  app_.job("Staging the editor's selected change…",
           [=, this](std::stop_token) -> base::Result<std::function<void()>> {
             auto out = std::make_shared<StageOutcome>();
             // The repository the change marks were computed in: a nested repository or a submodule of
             // the folder stages into its own index.
             auto opened = git::Repo::OpenContext(ctx, marksRoot);
             if (!opened) {
               // The hunk was computed against one particular repository. If the path now opens
               // with another root or git directory, staging would write to the wrong index, so it
               // ends with an error.
               out->err = opened.error();
             } else if (opened->Root != marksRoot || opened->Dir != marksDir) {
               out->err = base::Error("repository changed since the editor comparison");
             } else {
               out->repo = std::make_shared<const git::Repo>(*opened);
               // The scope is the folder, or the repository itself when it lies strictly below the
               // folder (a nested repository or a submodule): the folder is outside its work tree.
               const std::string& scope = below ? marksRoot : root;
               auto plan = manager->PreviewEditorHunk(out->repo.get(), scope, path, text, crlf, head, hunk);
               if (!plan) {
                 out->err = plan.error();
               } else if (!plan->EditorStageExpanded()) {
                 sourcecontrol::Recorded rec = manager->Apply(out->repo.get(), *plan);
                 out->err = rec.Err;
                 out->record = rec.Value;
               } else {
                 auto [before, after] = plan->EditorStageContents();
                 out->input.Path = scmRelative(marksRoot, path);
                 // Line endings are unified only for the displayed texts, so CRLF does not show up
                 // as a change on every line. The plan keeps its own contents.
                 out->input.Old = base::ReplaceAll(before, "\r\n", "\n");
                 out->input.New = base::ReplaceAll(after, "\r\n", "\n");
                 out->input.OldExists = out->input.NewExists = true;
                 // Moved last, after its contents have been read for the preview.
                 out->plan = std::move(*plan);
               }
             }
             return [this, root, out, weakDoc, version, path, marksRoot, below] {
               editorStageFinished(root, out, weakDoc, version, path, marksRoot, below);
             };
           });
}

// Completes both outcomes of the job: an expanded plan becomes a pending preview, anything else
// refreshes the views and reports the result.
void Scm::editorStageFinished(const std::string& root, const std::shared_ptr<StageOutcome>& out,
                              const std::weak_ptr<oskel::editor::Document>& weakDoc, uint64_t version,
                              const std::string& path, const std::string& marksRoot, bool below) {
  // Comes first because every later path may return early.
  lockSourceIndex(marksRoot, false);
  FolderWorkspace* ws = app_.columns().findFolder(root);
  const bool folderOpen = ws != nullptr && !ws->closed;
  if (!out->err && below && folderOpen && out->repo) sourceControl(root).repo = out->repo;
  DocPtr doc = weakDoc.lock();
  if (out->plan) {
    // The index is still untouched at this point, so the plan can be dropped silently when the
    // folder or buffer has closed, or the text or path has changed.
    if (!folderOpen || !doc || !docOpen(*doc) || doc->Version() != version || doc->Path() != path) return;
    auto view = std::make_shared<SessionView>();
    auto data = std::make_shared<workspace::Session>();
    data->ID = "editor-stage:" + root;
    data->Dir = marksRoot;
    view->data = data;
    view->reviewOnly = true;
    view->reviewAuto = true;
    view->reviewLabel = "Current index  ←  →  Proposed index";
    view->reviewInputs = {out->input};
    // An older preview is cleared explicitly instead of just being overwritten, since clearing
    // also outdates its review build.
    clearEditorStagePreview(root);
    stagePreviews_[root] = EditorStagePreview{*out->plan, out->repo, doc, path, marksRoot, version, view};
    app_.buildReview(view);
    app_.setStatus("Review the combined current-index → proposed-index change before staging.");
    return;
  }
  // Done on failure too and before the folder check, because other views may show the same
  // repository.
  refreshRepositoryViews(marksRoot);
  if (!folderOpen) return;
  sourceControl(root).stale = true;
  // Having nothing left to stage is reported as a status and not as an error.
  if (out->err && base::Is(*out->err, sourcecontrol::kNoMatchingChanges)) {
    app_.setStatus("The selected change is already staged.");
    return;
  }
  if (out->err) {
    app_.reportError("Stage Change: " + out->err->Message());
    return;
  }
  if (below) sourceControl(root).hasIndexUndo = true;
  refreshEditorIndexOwner(marksRoot);
  std::string msg = "Editor change staged. Working file and buffer preserved. Recovery: " + out->record;
  // The staged text is the snapshot from the start of the job. If the buffer was at version 7 then
  // and is at 8 now, the message says that the later edit is not included.
  if (!doc || doc->Version() != version) msg += "; buffer changed after staging";
  app_.setStatus(std::move(msg));
}

void Scm::clearEditorStagePreview(const std::string& root) {
  auto it = stagePreviews_.find(root);
  if (it == stagePreviews_.end()) return;
  // Outdates a review build still in flight for this view before the entry is erased.
  if (it->second.view) ++it->second.view->reviewBuild;
  stagePreviews_.erase(it);
}

// The pointer leads into stagePreviews_, so it must not be kept across a call that clears or
// replaces the folder's preview.
const EditorStagePreview* Scm::editorStagePreview(const std::string& root) const {
  auto it = stagePreviews_.find(root);
  return it == stagePreviews_.end() ? nullptr : &it->second;
}

bool Scm::editorStagePending(const std::string& root) const { return editorStagePreview(root) != nullptr; }

// True means a preview exists and still fits its buffer. False covers both no preview and one
// dropped just now; only the second case changes the status line.
bool Scm::checkEditorStagePreview() {
  const std::string& root = currentFolder();
  auto it = stagePreviews_.find(root);
  if (it == stagePreviews_.end()) return false;
  const EditorStagePreview& p = it->second;
  if (p.doc && docOpen(*p.doc) && p.doc->Version() == p.version && p.doc->Path() == p.path) return true;
  // A macro that was going to confirm this preview must not go on after it has been dropped.
  if (app_.commandMacroRunning()) app_.keys().cancelCommandMacro();
  clearEditorStagePreview(root);
  app_.setStatus(std::string(kEditorChanged));
  return false;
}

void Scm::confirmEditorStage(const std::string& root) {
  auto it = stagePreviews_.find(root);
  if (it == stagePreviews_.end()) return;
  // Copied because clearing the preview below erases the map entry, while the job and its closure
  // still need its fields.
  EditorStagePreview p = it->second;
  // All conditions are tested again, as time has passed since the preview was made. If one fails,
  // the preview stays in place and nothing is written.
  if (!p.doc || !docOpen(*p.doc) || p.doc->Version() != p.version || p.doc->Path() != p.path ||
      !editorStageAllowed(root, *p.doc))
    return;
  auto manager = sourceIndexManager();
  if (!manager) return;
  clearEditorStagePreview(root);
  lockSourceIndex(p.root, true);
  const bool below = SameScope(root, p.root);
  app_.job(
      "Staging the reviewed combined index change…",
      [this, root, p, manager, below](std::stop_token) -> base::Result<std::function<void()>> {
        // The plan needs this explicit confirmation step, since it combines other staged lines
        // with the chosen change.
        sourcecontrol::Recorded rec = manager->Apply(p.repo.get(), p.plan.ConfirmEditorStage());
        return [this, root, p, rec, below] {
          lockSourceIndex(p.root, false);
          refreshRepositoryViews(p.root);
          FolderWorkspace* ws = app_.columns().findFolder(root);
          if (ws == nullptr || ws->closed) return;
          if (rec.Err) {
            app_.reportError("Stage Change: " + rec.Err->Message());
            return;
          }
          if (below) sourceControl(root).hasIndexUndo = true;
          refreshEditorIndexOwner(p.root);
          app_.setStatus("Reviewed editor changes staged. Working file and buffer preserved. Recovery: " +
                         rec.Value);
        };
      });
}

void Scm::refreshEditorIndexOwner(const std::string& repoRoot) {
  for (const SessionViewPtr& v : app_.sessionViews()) {
    // Being within each other in both directions means the same folder. A session in a subfolder
    // of the repository passes only one test and is not refreshed here.
    if (v && v->data && WithinScope(v->data->Dir, repoRoot) && WithinScope(repoRoot, v->data->Dir))
      app_.sessions().refreshSession(v);
  }
}

// ---- change navigation and the caret commands ----

oskel::editor::Document* Scm::editorChangeTarget() {
  const std::string& root = currentFolder();
  // Loose files (no folder) have no pending stage preview to wait for.
  if ((app_.sessionSelected() && !app_.showFiles()) || visible_ || app_.tabTerminal() ||
      app_.settingsOpen() || app_.keybindingsOpen() || (!root.empty() && editorStagePending(root)))
    return nullptr;
  return app_.activeDocument();
}

// Follows the same order as stepChange, so the command is enabled exactly for the target it would
// step through. A pending preview allows it only once its review model is built.
bool Scm::changeNavigationAllowed() {
  const std::string& root = currentFolder();
  if (const EditorStagePreview* p = editorStagePreview(root))
    return p->view && p->view->reviewModel != nullptr;
  if (oskel::editor::Document* doc = editorChangeTarget()) return doc->HasChanges();
  return activeReview() != nullptr;
}

// A pending preview takes the step even while a document is active. Without a target nothing moves
// and the result is still Ok.
base::Status Scm::stepChange(int step) {
  std::string root = currentFolder();
  if (const EditorStagePreview* p = editorStagePreview(root)) {
    app_.stepReview(p->view, step);
  } else if (oskel::editor::Document* doc = editorChangeTarget()) {
    doc->StepChange(step);
  } else if (SessionViewPtr v = activeReview()) {
    app_.stepReview(v, step);
  }
  return base::Ok();
}

bool Scm::caretChangeAllowed() {
  oskel::editor::Document* doc = editorChangeTarget();
  return doc != nullptr && doc->CaretChange().has_value();
}

// The first test guarantees a document, so the pointer can be used in the second. Reverting edits
// the buffer, which a read-only one does not permit.
bool Scm::caretRevertAllowed() { return caretChangeAllowed() && !editorChangeTarget()->ReadOnly(); }

bool Scm::caretStageAllowed() {
  return caretChangeAllowed() && editorStageAllowed(currentFolder(), *editorChangeTarget());
}

// Target and hunk are looked up again here, as the caret may have moved since the command was
// enabled. Without either, or with an unknown action, nothing happens and Ok is returned; a
// refused Stage is reported through the status line.
base::Status Scm::caretChangeCommand(std::string_view action) {
  oskel::editor::Document* doc = editorChangeTarget();
  if (doc == nullptr) return base::Ok();
  auto hunk = doc->CaretChange();
  if (!hunk) return base::Ok();
  if (action == "Stage") {
    stageEditorChange(currentFolder(), *doc, *hunk);
  } else if (action == "Revert") {
    doc->RevertChange(*hunk);
  } else if (action == "Show") {
    doc->PeekChange();
  }
  return base::Ok();
}

}  // namespace pelko
