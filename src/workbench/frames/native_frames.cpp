// The window group's frame records in the state file: ids of logical windows and the list of
// records that brings the windows back after a restart.
#include <algorithm>
#include <map>
#include <set>

#include "oskel/settings/settings.h"
#include "workbench/app/application.h"
#include "workbench/frames/folder_identity.h"
#include "workbench/frames/saved_frames.h"

namespace pelko {

// An id above 0 is kept, so repeated calls return the same number. Otherwise the ids of the
// group's live windows and of the saved records count as taken, so a new window does not get the
// id of a window whose record still waits in the state file.
int64_t WindowGroup::ensureFrameID(Application& w) {
  if (w.frames().nativeFrameID() > 0) return w.frames().nativeFrameID();
  // A sorted vector rather than a set: a start-up that restores many windows asks once a window.
  std::vector<int64_t> taken;
  taken.reserve(windows.size());
  for (Application* o : windows) taken.push_back(o->frames().nativeFrameID());
  w.prefs().ensureSettings();
  if (oskel::settings::Settings* st = w.prefs().settings()) {
    for (const oskel::settings::NativeFrame& f : st->state().NativeFrames) {
      taken.push_back(f.Id);
      // Host ids count as taken too, because rememberNativeFrames writes a window's own id as its
      // host when it has no other: window and host ids share one range of numbers.
      taken.push_back(f.HostId);
    }
  }
  std::sort(taken.begin(), taken.end());
  int64_t id = smallestFreeFrameID(taken);
  w.frames().setNativeFrameID(id);
  return id;
}

// Rebuilds the records from the live windows, in memory only. The result is true just when the
// list differs from the stored one, which tells keepNativeFrames whether a write to disk is due.
bool WindowGroup::rememberNativeFrames() {
  Application* s = seedWindow();
  // In these states the windows do not show the arrangement worth keeping. During a restore, for
  // example, some are still without their projects, and a list taken then would replace the saved
  // records with a partial one.
  if (restoring || quitting || layoutChanging || creatingWindows || s == nullptr || front() == nullptr)
    return false;
  oskel::settings::Settings* settings = s->prefs().settings();
  if (settings == nullptr) return false;
  std::vector<oskel::settings::NativeFrame> list;
  for (Application* w : windows) {
    if (w->windowUnavailable()) continue;
    oskel::settings::NativeFrame f;
    f.Id = ensureFrameID(*w);
    NativeFrame* host = w->frames().nativeFrame();
    // The live frame comes first, then the host id given at a restore or split, then the window
    // itself: a window with id 3, no frame and host id 0 is recorded with host 3.
    f.HostId = host != nullptr                  ? host->id
               : w->frames().nativeHostID() > 0 ? w->frames().nativeHostID()
                                                : f.Id;
    f.Projects = w->projects();
    f.ActiveProject = w->project();
    int sel = w->selected();
    const auto& views = w->sessionViews();
    // With nothing selected the index is -1 and ActiveSession stays empty, which
    // restoreNativeFrames reads as no session to select.
    if (sel >= 0 && sel < static_cast<int>(views.size()) && views[sel]->data)
      f.ActiveSession = views[sel]->data->ID;
    list.push_back(std::move(f));
  }
  if (list == settings->state().NativeFrames) return false;
  settings->state().NativeFrames = std::move(list);
  return true;
}

void WindowGroup::keepNativeFrames() {
  if (rememberNativeFrames()) persistNativeFrames();
}

void WindowGroup::persistNativeFrames() {
  Application* s = seedWindow();
  if (s == nullptr || s->prefs().settings() == nullptr) return;
  // A failed write is only reported; the records in memory stay as they are.
  if (auto st = s->prefs().settings()->PersistState(); !st)
    s->reportError("Window state: " + st.error().Message());
}

}  // namespace pelko

// ---- restoring the saved frames ----

namespace pelko {

namespace {

// Sets a flag for a scope and gives it back its earlier value at the end.
struct FlagScope {
  bool& flag;
  // Going back to the earlier value, not simply to false, lets one scope lie inside another.
  bool before;
  FlagScope(bool& f, bool on) : flag(f), before(f) { flag = on; }
  ~FlagScope() { flag = before; }
};

// A view without data counts as closed, so callers may pass a null view.
bool sessionClosed(Application& w, const SessionViewPtr& v) {
  return !v || !v->data || w.workspaceClosed(v->data->Project, v->data->Dir);
}

}  // namespace

// Works in three rounds: each accepted record gets a window and its projects, then the start-up
// projects and sessions are dealt out by project identity, then each window's selection is set.
// The order matters because a session can be placed only once the owners of all projects are
// known. The checks ahead of the first change return false with the window's projects and sessions
// as they were.
bool WindowGroup::restoreNativeFrames(Application& first, const std::string& project) {
  if (windows.size() != 1 || windows.front() != &first || first.hasNativeWindow() ||
      !first.columns().folders().empty())
    return false;
  first.prefs().ensureSettings();
  oskel::settings::Settings* settings = first.prefs().settings();
  if (settings == nullptr || settings->state().NativeFrames.empty()) return false;
  FlagScope guard(restoring, true);
  // Copies, since the loop over the records overwrites the first window's projects and empties its
  // session list.
  const std::vector<std::string> startProjects = first.projects();
  const std::vector<SessionViewPtr> startViews = first.sessionViews();
  const std::vector<std::string> closed = settings->state().ClosedProjects;
  std::vector<oskel::settings::NativeFrame> records =
      acceptFrameRecords(settings->state().NativeFrames, closed);
  if (records.empty()) return false;

  std::vector<Application*> made;
  std::map<std::string, Application*> owner;  // project identity → window
  for (size_t i = 0; i < records.size(); ++i) {
    Application* w = &first;
    if (i > 0) {
      if (!openWindow) break;
      auto m = openWindow(first);
      // Stopping at the first window that cannot be opened keeps made[i] and records[i] in step.
      // Start-up projects of the skipped records then find no owner and join the first window
      // below.
      if (!m) break;
      w = *m;
    }
    const oskel::settings::NativeFrame& r = records[i];
    w->frames().setNativeFrameID(r.Id);
    w->frames().setNativeHostID(r.HostId);
    w->setProjects(r.Projects, r.ActiveProject);
    w->sessionViewList().clear();
    w->setSelectedIndex(-1);
    w->frames().setProjectRestorePending("");
    w->frames().restoredProjects() = std::set<std::string>(r.Projects.begin(), r.Projects.end());
    for (const std::string& p : r.Projects) owner[fileIdentity(p)] = w;
    made.push_back(w);
  }
  for (const std::string& p : startProjects) {
    std::string id = fileIdentity(p);
    // Ownership is compared by folder identity, closing by the exact stored text.
    if (owner.contains(id) || std::find(closed.begin(), closed.end(), p) != closed.end()) continue;
    std::vector<std::string> ps = first.projects();
    ps.push_back(p);
    first.setProjects(ps, first.project());
    owner[id] = &first;
    first.frames().restoredProjects().insert(p);
  }
  for (const SessionViewPtr& v : startViews) {
    // Sessions without data, or of a project no window owns, fall to the first window.
    Application* to = &first;
    if (v && v->data) {
      if (auto it = owner.find(fileIdentity(v->data->Project)); it != owner.end()) to = it->second;
    }
    to->sessionViewList().push_back(v);
  }
  for (size_t i = 0; i < made.size(); ++i) {
    Application* w = made[i];
    const auto& views = w->sessionViews();
    for (size_t k = 0; k < views.size(); ++k) {
      const SessionViewPtr& v = views[k];
      // The saved session is selected only if it also belongs to the window's active project and
      // its workspace is still open; otherwise the window shows its files.
      if (v && v->data && !records[i].ActiveSession.empty() && v->data->ID == records[i].ActiveSession &&
          v->data->Project == w->project() && !sessionClosed(*w, v)) {
        w->setSelectedIndex(static_cast<int>(k));
        break;
      }
    }
    if (!w->project().empty() && w->selected() < 0) w->showFileView();
  }
  if (!project.empty()) {
    auto it = owner.find(fileIdentity(project));
    Application* w = it != owner.end() ? it->second : &first;
    w->addProject(project);
    w->setSelectedIndex(-1);
    w->showFileView();
    // Ended before focus runs, so that rememberNativeFrames is no longer held back by this flag
    // from here on.
    restoring = false;
    focus(w);
  }
  return true;
}

// All windows are checked before any is changed: one live terminal, monitor or running session
// stops the whole split. The result is true only if at least one further window was opened.
bool WindowGroup::splitStartupProjects() {
  if (!frames.empty()) return false;
  for (Application* w : windows) {
    if (w->hasNativeWindow() || !w->columns().folders().empty()) return false;
    for (const SessionViewPtr& v : w->sessionViews()) {
      if (v && (v->monitor || v->term || v->running)) return false;
    }
  }
  FlagScope guard(restoring, true);
  bool result = false;
  // A copy, because openWindow may add to the group's list while this loop runs.
  std::vector<Application*> copy = windows;
  for (Application* w : copy) {
    const std::vector<std::string> projects = w->projects();
    if (projects.empty()) {
      std::erase_if(w->sessionViewList(), [&](const SessionViewPtr& v) { return sessionClosed(*w, v); });
      continue;
    }
    int64_t own = ensureFrameID(*w);
    // The new windows get this same host id, so the parts of one window stay together: a window
    // with id 4 and no host yields parts that all name host 4.
    int64_t host = w->frames().nativeHostID() > 0 ? w->frames().nativeHostID() : own;
    std::vector<SplitSession> split;
    for (const SessionViewPtr& v : w->sessionViews()) {
      if (v && v->data) split.push_back({v->data->Project, v->data->Dir});
    }
    std::vector<std::vector<std::string>> groups = splitProjectGroups(projects, split);
    auto groupOf = [&](const std::string& p) -> int {
      std::string id = fileIdentity(p);
      for (size_t i = 0; i < groups.size(); ++i) {
        for (const std::string& q : groups[i]) {
          if (fileIdentity(q) == id) return static_cast<int>(i);
        }
      }
      return -1;
    };
    std::string active = w->project();
    std::string pending = w->frames().projectRestorePending();
    // The window keeps the group of its active project, or of the pending one when none is active,
    // or else the first group.
    int kept = groupOf(!active.empty() ? active : pending);
    if (kept < 0) kept = 0;
    const std::vector<SessionViewPtr> views = w->sessionViews();
    int selected = w->selected();
    SessionViewPtr selectedView =
        selected >= 0 && selected < static_cast<int>(views.size()) ? views[selected] : nullptr;
    w->setProjects({}, "");
    w->sessionViewList().clear();
    w->setSelectedIndex(-1);
    w->frames().setNativeHostID(host);
    std::vector<Application*> target(groups.size(), nullptr);
    target[kept] = w;
    for (size_t i = 0; i < groups.size(); ++i) {
      if (target[i] != nullptr) continue;
      if (!openWindow) continue;
      auto m = openWindow(*w);
      if (!m) continue;
      Application* n = *m;
      n->frames().setNativeHostID(host);
      // Only the active project is set here; the loop below appends the group's folders and passes
      // that project along each time.
      n->setProjects({}, groups[i].front());
      n->frames().restoredProjects().clear();
      ensureFrameID(*n);
      target[i] = n;
      result = true;
    }
    for (size_t i = 0; i < groups.size(); ++i) {
      // A group without a window of its own goes back to the old one: with groups A, B and C and a
      // window opened only for B, the old window holds A and C.
      Application* t = target[i] != nullptr ? target[i] : w;
      for (const std::string& p : groups[i]) {
        std::vector<std::string> ps = t->projects();
        ps.push_back(p);
        t->setProjects(ps, t->project());
        t->frames().restoredProjects().insert(p);
      }
    }
    for (const SessionViewPtr& v : views) {
      int gi = v && v->data ? groupOf(v->data->Project) : -1;
      Application* t = gi >= 0 && target[gi] != nullptr ? target[gi] : w;
      // A session outside every group stays with the old window unless its workspace is closed;
      // then it is dropped.
      if (gi < 0 && sessionClosed(*w, v)) continue;
      t->sessionViewList().push_back(v);
      // The selection follows the view, not its old index: a view that lands third in its new list
      // gives index 2.
      if (v == selectedView) t->setSelectedIndex(static_cast<int>(t->sessionViews().size()) - 1);
    }
    const std::vector<std::string>& mine = w->projects();
    std::string want = !active.empty() ? active : pending;
    // A pending project becomes the active one only if its folder stayed in this window.
    if (!want.empty() && std::find(mine.begin(), mine.end(), want) != mine.end()) {
      w->setProjects(mine, want);
      w->frames().setProjectRestorePending("");
    } else {
      w->setProjects(mine, active);
    }
  }
  return result;
}

}  // namespace pelko
