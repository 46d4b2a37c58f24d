// Closing a folder or a project: the request, "Save and close" and its tick, the close itself
// (layouts saved, folders marked closed in the state file, sessions stopped, workspaces closed)
// and the prompt band.
#include "workbench/frames/scope_close.h"

#include <algorithm>
#include <map>

#include "base/path.h"
#include "oskel/settings/settings.h"
#include "workbench/app/application.h"
#include "workbench/frames/window_group.h"
#include "workbench/chrome/controls.h"
#include "workbench/frames/frames.h"

namespace pelko {

namespace ui = navo::ui;

// owner is tested before whole because beginOwnerClose sets both, so a project tab is titled
// "Close project group: <project>". Only a plain folder close names dir.
std::string ScopeClose::title() const {
  const char* kind = owner ? "project group" : whole ? "project" : "folder";
  return std::string("Close ") + kind + ": " + (owner || whole ? project : dir);
}

std::string scopeCloseSummary(size_t unsaved, size_t running) {
  return std::to_string(unsaved) + " unsaved files · " + std::to_string(running) +
         " running terminals will stop. Worktrees and checkpoints stay on disk.";
}

// ---- the scope's folders, documents and terminals ----

std::vector<FolderWorkspace*> Frames::scopeFiles(const ScopeClose& s) {
  // The scope is worked out afresh on every call. For an owner close keys plays no part and every
  // open folder of the window is returned. Otherwise a folder must equal one of the keys as exact
  // text: dir alone for a folder close, and for a project close also the project root and the
  // worktree folder of each session it owns. With project /a and a session in /a-wt that gives /a
  // and /a-wt, but /a-wt is left out when it is itself a project of the window.
  std::vector<FolderWorkspace*> out;
  std::vector<std::string> keys = {s.dir};
  if (s.whole) {
    keys.push_back(s.project);
    for (const SessionViewPtr& v : app_.sessionViews()) {
      if (v && v->data && s.ownsSession(v->data->Project, v->data->Dir)) keys.push_back(v->data->Dir);
    }
  }
  const auto& projects = app_.projects();
  for (FolderWorkspace* ws : app_.columns().folders()) {
    if (ws->closed) continue;
    const std::string& root = ws->root;
    if (!s.owner) {
      if (std::find(keys.begin(), keys.end(), root) == keys.end()) continue;
      // A folder that is another project of the window is never closed with this one.
      if (root != s.project && std::find(projects.begin(), projects.end(), root) != projects.end()) continue;
    }
    out.push_back(ws);  // the workspaces come ordered by root
  }
  return out;
}

// Nothing is cached, so an edit made while the prompt is open shows up in the next count and in
// the check finishScopeClose makes before closing.
std::vector<DocumentPtr> Frames::scopeDirty(const ScopeClose& s) {
  std::vector<DocumentPtr> out;
  for (FolderWorkspace* ws : scopeFiles(s)) {
    for (const DocumentPtr& d : ws->docs) {
      if (d && d->Dirty()) out.push_back(d);
    }
  }
  return out;
}

bool Frames::scopeSaving(const ScopeClose& s) {
  for (FolderWorkspace* ws : scopeFiles(s)) {
    for (const DocumentPtr& d : ws->docs) {
      if (d && d->state().Saving) return true;
    }
  }
  return false;
}

// Two running sessions and one running shell in a covered folder give 3. Sessions are matched by
// project and worktree folder, shells by the root of an open folder of the scope.
size_t Frames::scopeRunning(const ScopeClose& s) {
  size_t n = 0;
  for (const SessionViewPtr& v : app_.sessionViews()) {
    if (v && v->data && v->running && s.ownsSession(v->data->Project, v->data->Dir)) ++n;
  }
  // The shells of the scope's folders stop with them too, so each running one counts: a close
  // over a running shell asks first.
  const std::map<std::string, std::vector<SessionViewPtr>> shells = app_.folderShells();
  for (FolderWorkspace* ws : scopeFiles(s)) {
    auto it = shells.find(ws->root);
    if (it == shells.end()) continue;
    for (const SessionViewPtr& v : it->second) {
      if (v && v->running) ++n;
    }
  }
  return n;
}

// ---- the close ----

void Frames::requestScopeClose(bool whole) {
  // One close at a time: while a scope is pending, a second request is ignored and leaves the
  // first as it was.
  if (app_.project().empty() || app_.busy() || scope_) return;
  app_.prefs().ensureSettings();
  ScopeClose s;
  s.project = app_.project();
  s.dir = app_.fileRoot().empty() ? s.project : app_.fileRoot();
  s.whole = whole;
  // The scope has to be in place before the checks below, since finishScopeClose returns at once
  // without one. When something is unsaved, running or being saved it simply stays set, and
  // closeScopeView then draws the prompt.
  scope_ = std::move(s);
  if (scopeDirty(*scope_).empty() && scopeRunning(*scope_) == 0 && !scopeSaving(*scope_)) {
    finishScopeClose(false);
  }
}

void Frames::cancelScopeClose() {
  app_.keys().cancelCommandMacro();
  // The scope's done callback goes with it uncalled, so whatever was to follow the close does not
  // run.
  scope_.reset();
}

void Frames::saveScopeAndClose() {
  if (!scope_ || app_.busy() || scope_->saving || scopeSaving(*scope_)) return;
  // The counter is read before the first save starts, so that a failure during any of them shows
  // as a difference in closeScopeTick.
  scope_->failures = app_.failures();
  scope_->message.clear();
  scope_->saving = true;
  for (FolderWorkspace* ws : scopeFiles(*scope_)) {
    // The loop runs over a copy of the list, so a change to ws->docs during a save cannot
    // invalidate it.
    for (const DocumentPtr& d : std::vector<DocumentPtr>(ws->docs)) {
      if (!d || !d->Dirty()) continue;
      // A save that cannot start is reported and the other files are still tried; a document left
      // dirty makes closeScopeTick keep the folders open.
      if (auto st = app_.columns().saveFile(*ws, d); !st) app_.reportError("Save: " + st.error().Message());
    }
  }
  // This covers saves that are already over. While one still runs the call returns early, and the
  // tick has to come again later.
  closeScopeTick();
}

void Frames::closeScopeTick() {
  if (!scope_ || !scope_->saving || scopeSaving(*scope_) || app_.busy()) return;
  // Cleared before the outcome is judged, so that after a failure the prompt's buttons work again
  // and the user can retry.
  scope_->saving = false;
  // Both tests are needed: the counter catches a save that failed (3 at the start, 4 now), the
  // dirty check catches text typed after its save began.
  if (app_.failures() != scope_->failures || !scopeDirty(*scope_).empty()) {
    scope_->message = kScopeSaveFailed;
    return;
  }
  finishScopeClose(false);
}

void Frames::finishScopeClose(bool discard) {
  // Discarding skips only the test for unsaved documents; a save still in progress holds back
  // either kind of close.
  if (!scope_ || app_.busy() || scopeSaving(*scope_)) return;
  if (!discard && !scopeDirty(*scope_).empty()) return;
  ScopeClose& s = *scope_;
  std::vector<FolderWorkspace*> folders = scopeFiles(s);

  // 1. The layouts of the scope's folders are saved first.
  uint64_t before = app_.failures();
  for (FolderWorkspace* ws : folders) {
    FileLayout& l = app_.columns().layoutState(*ws);
    // A layout that was not loaded, failed to load or is still being restored is not written, so
    // the saved one is not replaced by an incomplete one.
    if (l.loaded && !l.failed && !l.restoring) {
      l.dirty = true;
      app_.columns().persistFileLayout(*ws);
    }
  }
  // The outcome of the layout writes is read from the failure counter; any rise keeps everything
  // open, with the message in the prompt.
  if (app_.failures() != before) {
    s.message = kScopeLayoutFailed;
    return;
  }
  if (s.owner) {
    // The tab leaves its frame; the state is written first and nothing changes when that fails.
    std::function<void()> done = s.done;
    if (nativeFrame_ == nullptr || !nativeFrame_->dropProject(app_)) {
      s.message = kScopeProjectFailed;
      return;
    }
    // done was copied out first because the reset destroys the scope that held it. The reset comes
    // before the call so that done finds no close pending in this window.
    scope_.reset();
    if (done) done();
    return;
  }

  // 2. The state file: the folders marked closed, the project closed and out of the order, and
  // no active project when the shown scope goes. Written before anything is closed.
  oskel::settings::Settings* settings = app_.prefs().settings();
  if (settings == nullptr) return;
  // st refers to the live state and is edited in place; saved is the copy that puts it back if the
  // write below fails.
  oskel::settings::State saved = settings->state();
  oskel::settings::State& st = settings->state();
  std::vector<std::string> roots;
  for (FolderWorkspace* ws : folders) roots.push_back(ws->root);
  // The asked-for folder is marked closed even when no open workspace has it as its root.
  if (!s.whole) roots.push_back(s.dir);
  for (const std::string& root : roots) st.Sessions[root].Closed = true;
  if (s.whole) {
    st.ClosedProjects.push_back(s.project);
    // Projects missing from the saved order are appended before the closed one is removed, which
    // fixes the others' places. With order {b} and projects {a, b, c}, closing a gives {b, a, c}
    // and then {b, c}.
    std::vector<std::string> order = st.ProjectOrder;
    for (const std::string& p : app_.projects()) {
      if (std::find(order.begin(), order.end(), p) == order.end()) order.push_back(p);
    }
    std::erase(order, s.project);
    st.ProjectOrder = std::move(order);
  }
  // Settled now, while the window still has its project and file root; step 4 uses it after the
  // scope is gone. If the user moved to another folder while the prompt was open, this is false
  // and the window stays where it is.
  bool shown =
      app_.project() == s.project && (s.whole || app_.fileRoot().empty() || app_.fileRoot() == s.dir);
  if (shown) {
    st.ActiveProject = "";
    st.ActiveSession = "";
  }
  if (auto w = settings->PersistState(); !w) {
    settings->state() = std::move(saved);
    s.message = kScopeStateFailed;
    app_.reportError("Close: " + w.error().Message());
    return;
  }

  // 3. The sessions of the scope stop, its folders close.
  for (const SessionViewPtr& v : app_.sessionViews()) {
    if (!v || !v->data || !s.ownsSession(v->data->Project, v->data->Dir)) continue;
    v->running = false;
    v->attention = 0;
    v->monitor.reset();
  }
  for (const std::string& root : roots) app_.columns().dropFolder(root);
  // Copied because the reset below destroys s, while the status line still needs these values.
  std::string project = s.project;
  std::string dir = s.dir;
  bool whole = s.whole;
  if (whole) app_.removeProject(project);
  scope_.reset();

  // 4. The window moves on.
  if (shown) {
    app_.clearShownScope();
    // Only a project close moves on to the first project left. After a folder close the shown
    // scope is just cleared.
    if (whole && !app_.projects().empty()) {
      app_.addProject(app_.projects().front());
      app_.showFolderFiles(app_.projects().front());
    }
    // Step 2 wrote an empty active project, so it is kept again once the window has settled on
    // what it shows.
    if (auto w = keepActiveProject(); !w) app_.reportError("Active project: " + w.error().Message());
  }
  app_.setStatus(whole ? "Closed project · " + base::filepath::Base(project)
                       : "Closed folder · " + base::filepath::Base(dir));
}

// ---- the band ----

void Frames::closeScopeView(ui::Context& c) {
  if (!scope_) return;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  ScopeClose& s = *scope_;
  size_t unsaved = scopeDirty(s).size();
  size_t running = scopeRunning(s);
  // Blocks the two closing buttons under the same conditions that make saveScopeAndClose and
  // finishScopeClose return without doing anything.
  bool blocked = s.saving || app_.busy() || scopeSaving(s);
  ui::Column(c).Key(std::string_view("close-scope")).Padding(12).Gap(6).Background(col.chrome).Children([&] {
    const char* kind = s.owner ? "project group" : s.whole ? "project" : "folder";
    std::string title = app_.tr("Close %s: %s");
    // Each search starts from the front and finds the first placeholder left: "Close %s: %s"
    // becomes "Close folder: %s", then "Close folder: /a". A translation must therefore name the
    // kind before the path; a missing placeholder is skipped.
    if (size_t at = title.find("%s"); at != std::string::npos) title.replace(at, 2, app_.tr(kind));
    if (size_t at = title.find("%s"); at != std::string::npos)
      title.replace(at, 2, s.owner || s.whole ? s.project : s.dir);
    ui::Text(c, title).Bold().SingleLine();
    std::string body =
        app_.tr("%d unsaved files · %d running terminals will stop. Worktrees and checkpoints stay on disk.");
    // Filled the same way, unsaved files first and running terminals second.
    if (size_t at = body.find("%d"); at != std::string::npos) body.replace(at, 2, std::to_string(unsaved));
    if (size_t at = body.find("%d"); at != std::string::npos) body.replace(at, 2, std::to_string(running));
    ui::Text(c, body).TextColor(col.modified);
    if (s.owner) {
      ui::Text(c, app_.tr("This includes this project's aliases and Loose files."))
          .FontSize(11)
          .TextColor(col.muted);
    }
    if (!s.message.empty()) ui::Text(c, app_.tr(s.message)).TextColor(col.modified);
    if (s.saving) ui::Text(c, app_.tr("Saving files…")).TextColor(col.muted);
    ui::Row(c).Gap(8).Wrap().Children([&] {
      // Never disabled, so a close can be called off while its saves run; they go on, and
      // closeScopeTick then finds no scope and closes nothing.
      textButton(c, pal, app_.tr("Keep open"), {}, [this] { cancelScopeClose(); });
      textButton(c, pal, app_.tr("Save and close"), {.disabled = blocked}, [this] { saveScopeAndClose(); });
      textButton(c, pal, app_.tr("Discard and close"), {.disabled = blocked},
                 [this] { finishScopeClose(true); });
    });
  });
}

}  // namespace pelko
