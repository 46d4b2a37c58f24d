// Routing in the window group: the focus order, the window that owns a path, bringing a window to
// the front, the shared project order and giving stored sessions back to the windows that show
// their projects.
#include <algorithm>
#include <set>

#include "base/path.h"
#include "oskel/editor/document.h"
#include "oskel/remote/location.h"
#include "oskel/settings/settings.h"
#include "workbench/app/application.h"
#include "workbench/files/workspace.h"
#include "workbench/frames/folder_identity.h"
#include "workbench/frames/window_group.h"
#include "workspace/store.h"

namespace pelko {

void WindowGroup::focus(Application* w) {
  if (w == nullptr || w->windowUnavailable()) return;
  auto it = std::find(windows.begin(), windows.end(), w);
  if (it == windows.end()) return;
  seed = w;
  if (it != windows.begin()) {
    windows.erase(it);
    windows.insert(windows.begin(), w);
  }
  keepNativeFrames();
}

Application* WindowGroup::ownerForPath(const std::string& path) const {
  // Runs for every path a launch names, over every window, so nothing here passes over all the
  // documents: each open workspace answers from its index by identity (one lookup, the hash taken
  // once), and roots are compared in place, the closed test (a search of the stored state) left
  // for the few that could score.
  const PathRules& rules = localPathRules();
  const std::string id = fileIdentity(path, rules);
  const DocumentList::Key key(id);
  // An absolute local path under POSIX rules: its identity is its cleaned text. A clean local root
  // is then its own identity, and it can hold the path only when the path begins with the root and
  // a separator: both compared in place, the text of the root read once.
  const bool plain = !rules.windows && !oskel::remote::Is(path) && base::posixpath::IsAbs(path);
  Application* best = nullptr;
  int bestScore = 0;
  size_t bestLen = 0;
  for (Application* w : windows) {
    if (w->windowUnavailable()) continue;
    // Documents: an unsaved one of the path scores 4, a saved one 3.
    int doc = 0;
    for (const auto& [root, ws] : w->files().workspaces()) {
      if (ws->closed) continue;
      for (const oskel::editor::Document* d : ws->docs.withIdentity(key))
        doc = std::max(doc, d->Dirty() ? 4 : 3);
    }
    for (const OpenDocument& d : w->openDocuments()) {
      if (!d.path.empty() && hasFileIdentity(d.path, id, rules)) doc = std::max(doc, d.unsaved ? 4 : 3);
    }
    if (doc > bestScore) {
      best = w;
      bestScore = doc;
    }
    // Roots score 2 or 1 and count only while the best is below 2.
    if (bestScore >= 2) continue;
    // Roots: its projects, then the worktrees of its open sessions. closed is asked last.
    auto consider = [&](const std::string& r, auto&& closed) {
      if (r.empty() || bestScore >= 2) return;
      const bool direct = plain && !oskel::remote::Is(r) && base::posixpath::IsClean(r);
      if (direct ? r == id : hasFileIdentity(r, id, rules)) {
        if (closed()) return;
        best = w;
        bestScore = 2;
        bestLen = r.size();
        return;
      }
      if (r.size() <= bestLen) return;
      const bool mayContain =
          !direct || r == "/" || (id.size() > r.size() && id.starts_with(r) && id[r.size()] == '/');
      if (mayContain && !layoutPath(rules, r, path).empty() && !closed()) {
        best = w;
        bestScore = 1;
        bestLen = r.size();
      }
    };
    for (const std::string& p : w->projects()) {
      consider(p, [&] { return w->workspaceClosed(p, p); });
    }
    for (const SessionViewPtr& s : w->sessionViews()) {
      if (!s || !s->data || s->standalone) continue;
      consider(s->data->Dir, [&] { return w->workspaceClosed(s->data->Project, s->data->Dir); });
    }
  }
  return best;
}

std::vector<std::string> WindowGroup::projectOrderRoots(const std::vector<std::string>& current,
                                                        const std::vector<std::string>& previous) const {
  std::set<std::string> open;
  for (Application* w : windows) {
    if (w->nativeClosed()) continue;
    open.insert(w->projects().begin(), w->projects().end());
  }
  std::vector<std::string> out;
  std::set<std::string> emitted;
  auto emit = [&](const std::string& p) {
    if (open.contains(p) && emitted.insert(p).second) out.push_back(p);
  };
  size_t cursor = 0;
  for (const std::string& e : previous) {
    if (std::find(current.begin(), current.end(), e) == current.end()) {
      emit(e);
    } else if (cursor < current.size()) {
      emit(current[cursor++]);
    }
  }
  for (const std::string& p : current) emit(p);
  for (Application* w : windows) {
    if (w->nativeClosed()) continue;
    for (const std::string& p : w->projects()) emit(p);
  }
  return out;
}

namespace {

// The ids of the sessions the window's group shows.
std::set<std::string> shownSessions(Application& app) {
  std::set<std::string> shown;
  app.eachWindow([&](Application& w) {
    for (const SessionViewPtr& v : w.sessionViews()) {
      if (v && v->data) shown.insert(v->data->ID);
    }
  });
  return shown;
}

}  // namespace

bool Frames::recoverWindowSessions(const std::string& project) {
  std::set<std::string> shown = shownSessions(app_);
  return recoverWindowSessions(project, shown);
}

bool Frames::recoverWindowSessions(const std::string& project, std::set<std::string>& shown) {
  const std::shared_ptr<workspace::Store>& store = app_.sessions().store();
  if (!store) return false;
  std::string active = app_.project();
  int selected = app_.selected();
  bool added = false;
  for (const auto& s : store->Sessions()) {
    if (!s || s->Project != project || shown.contains(s->ID)) continue;
    app_.sessions().addSession(s);
    shown.insert(s->ID);
    added = true;
  }
  if (added) {
    app_.restoreActiveProject(active, selected);
    app_.prefs().ensureSettings();
  }
  return added;
}

void WindowGroup::reconcileSessions() {
  // A quit closes every window: what would be handed back waits (still dirty) for a quit that
  // is called off.
  if (!sessionsDirty || quitting) return;
  for (Application* w : windows) {
    if (!w->nativeClosed() && w->busy()) return;
  }
  sessionsDirty = false;
  std::vector<Application*> copy = windows;
  // Gathered once for the pass (each window's walk over every window made a start or a quit of
  // many windows cubic); what a window recovers is added to it.
  std::set<std::string> shown;
  bool gathered = false;
  for (Application* w : copy) {
    if (w->nativeClosed()) continue;
    if (!gathered) {
      shown = shownSessions(*w);
      gathered = true;
    }
    bool gained = false;
    std::vector<std::string> projects = w->projects();
    for (const std::string& p : projects) {
      if (w->workspaceClosed(p, p)) continue;
      gained = w->frames().recoverWindowSessions(p, shown) || gained;
    }
    if (gained) {
      if (NativeFrame* f = w->frames().nativeFrame(); f && f->win) f->win->redraw();
    }
  }
  if (Application* f = front()) {
    if (auto st = f->frames().keepActiveProject(); !st)
      f->reportError("Active project: " + st.error().Message());
  }
}

void Frames::showLaunchWindow() {
  if (app_.windowUnavailable()) return;
  if (nativeFrame_ != nullptr) {
    nativeFrame_->activate(app_);
    if (WindowGroup* g = app_.group()) g->focus(&app_);
    if (FrameWindow* w = nativeFrame_->win.get()) {
      if (w->minimized()) w->restore();
      w->show();
      w->focus();
      return;
    }
  }
  // A window without a frame: the raise handed in with its framework window, if any.
  app_.raiseWindow();
}

}  // namespace pelko
