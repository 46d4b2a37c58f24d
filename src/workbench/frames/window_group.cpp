// The window group's membership, its frames, the quit guard and the retirement of closed windows.
#include "workbench/frames/window_group.h"

#include <algorithm>

#include "base/log.h"
#include "navo/plugins/terminal/terminal.h"
#include "oskel/settings/settings.h"
#include "sourcecontrol/sourcecontrol.h"
#include "workbench/app/application.h"
#include "workbench/files/workspace.h"
#include "workbench/frames/folder_identity.h"
#include "workbench/frames/saved_frames.h"
#include "workspace/store.h"

namespace pelko {

namespace {

// A file, hunk or source-control operation of the window runs, or the window is busy.
bool operationRuns(Application& w) {
  return w.busy() || !w.fileBusyRoot().empty() || !w.hunkBusyRoot().empty() ||
         !w.scm().sourceBusyScope().empty();
}

}  // namespace

// ---- joining and leaving ----

base::Status WindowGroup::attach(Application& w) {
  // All the refusals come before the first change, so a window that is turned away leaves the
  // group as it was.
  const std::shared_ptr<workspace::Store>& ws = w.sessions().store();
  if (!ws) return base::Fail("window needs the shared state owner");
  if (w.group() != nullptr && w.group() != this)
    return base::Fail("window already belongs to another state owner");
  if (store && store != ws) return base::Fail("windows must share one Store instance");
  const std::shared_ptr<sourcecontrol::Manager>& own = w.scm().ownSourceIndex();
  if (sourceIndex && own && own != sourceIndex) return base::Fail("windows must share one recovery manager");
  if (!sourceIndex) {
    // The first window to join settles the shared manager: its own if it has one, else a new one
    // kept at the store's root. A later window without a manager is accepted as well.
    if (own) {
      sourceIndex = own;
    } else {
      sourceIndex = std::make_shared<sourcecontrol::Manager>();
      sourceIndex->Dir = ws->Root();
    }
  }
  store = ws;
  // Attaching the same window again is allowed and does not list it twice.
  if (std::find(windows.begin(), windows.end(), &w) == windows.end()) windows.push_back(&w);
  w.setGroup(shared_from_this());
  if (seed == nullptr) seed = &w;
  return base::Ok();
}

base::Status WindowGroup::detach(Application& w) {
  // A window that is not in this group counts as detached already.
  if (w.group() != this) return base::Ok();
  if (operationRuns(w)) return base::Fail("window still owns a file operation");
  // Terminals that were closed but have not exited still count here. A view with a terminal is
  // judged by that terminal, a view without one by its running flag.
  bool live = w.frames().terminalsLive();
  for (const SessionViewPtr& v : w.sessionViews()) {
    if (!v) continue;
    if (v->term ? !v->term->Done() : v->running) live = true;
  }
  if (live) return base::Fail("window terminals have not exited");
  std::erase(windows, &w);
  // The seed must be a member, so the role passes to the longest-standing window left, or to none.
  if (seed == &w) seed = windows.empty() ? nullptr : windows.front();
  w.setGroup(nullptr);
  return base::Ok();
}

Application* WindowGroup::front() const {
  for (Application* w : windows) {
    if (!w->windowUnavailable()) return w;
  }
  return nullptr;
}

// The first match in joining order wins. Besides a window's projects, a session's project or
// worktree folder counts, and so does a folder that layoutPath can place in that worktree.
Application* WindowGroup::exactFolder(const std::string& folder) const {
  if (folder.empty()) return nullptr;
  std::string id = fileIdentity(folder);
  for (Application* w : windows) {
    if (w->windowUnavailable()) continue;
    for (const std::string& p : w->projects()) {
      if (fileIdentity(p) == id) return w;
    }
    for (const SessionViewPtr& s : w->sessionViews()) {
      if (!s || !s->data) continue;
      if (fileIdentity(s->data->Project) == id || fileIdentity(s->data->Dir) == id ||
          !layoutPath(localPathRules(), s->data->Dir, folder).empty())
        return w;
    }
  }
  return nullptr;
}

// A closing frame is not found, so no window is added to it as a tab.
NativeFrame* WindowGroup::frameByID(int64_t id) const {
  for (const NativeFramePtr& f : frames) {
    if (f->id == id && !f->closing) return f.get();
  }
  return nullptr;
}

bool WindowGroup::anyOperation() const {
  for (Application* w : windows) {
    if (w->nativeClosed()) continue;
    if (operationRuns(*w) || w->anySaving() || w->frames().scopeClose() != nullptr) return true;
  }
  return false;
}

// ---- frames ----

void WindowGroup::createNativeWindow(Application& w) {
  w.prefs().ensureSettings();
  ensureFrameID(w);
  int64_t host = w.frames().nativeHostID();
  // A window whose host frame is open joins it as the active tab; any other gets a frame of its
  // own.
  if (NativeFrame* f = host > 0 ? frameByID(host) : nullptr) {
    f->add(w);
    f->active = &w;
  } else {
    newPhysicalFrame(w);
  }
  // The flag is set just below, so a repeated call does not start the monitors a second time.
  if (!w.hasNativeWindow()) {
    if (startMonitors) startMonitors(w);
    w.frames().setWatchesPending(true);
  }
  w.setNativeWindow(true);
  w.prefs().applyPreferences();
  keepNativeFrames();
}

void WindowGroup::createNativeWindows(const std::function<void(Application&)>& shown) {
  // A copy, because the shown callback may change the group's list while the loop runs.
  std::vector<Application*> order = windows;
  {
    const bool before = creatingWindows;
    creatingWindows = true;
    // Created from last to first, so the first window comes last and, if it joins an open frame,
    // ends as that frame's active tab.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      createNativeWindow(**it);
      if (shown) shown(**it);
    }
    // The earlier value is put back rather than false, so a nested run does not clear the flag for
    // the outer one.
    creatingWindows = before;
  }
  keepNativeFrames();
}

NativeFrame& WindowGroup::newPhysicalFrame(Application& w) {
  // The window's own id unless an open frame has it: then the smallest id no frame and no window
  // uses, which the window's host id follows.
  int64_t id = ensureFrameID(w);
  if (frameByID(id) != nullptr) {
    // Closing frames are included here although frameByID passes over them. If w has id 2, frame 2
    // is open and the ids in use are 1, 2 and 3, the new frame gets 4.
    std::set<int64_t> taken;
    for (const NativeFramePtr& f : frames) taken.insert(f->id);
    for (Application* o : windows) taken.insert(o->frames().nativeFrameID());
    id = smallestFreeFrameID(taken);
  }
  auto f = std::make_shared<NativeFrame>(*this, id, nullptr);
  // Without openPhysical the frame has no window, which is why code that uses f->win tests it
  // first.
  if (openPhysical) f->win = openPhysical(*f, w);
  frames.push_back(f);
  f->add(w);
  return *f;
}

void NativeFrame::closed() {
  std::erase_if(g.frames, [this](const NativeFramePtr& f) { return f.get() == this; });
  // A merged frame only leaves the list; no project window is closed with it.
  if (merged) return;
  closing = true;
  // A copy, so that the frame's tabs may change while its windows are closed.
  std::vector<Application*> copy = tabs;
  for (Application* t : copy) {
    t->setPostWindow(nullptr);
    g.closedNative(*t);
  }
}

void WindowGroup::closedNative(Application& w) {
  // The flag makes the close run once, even if both a dropped tab and its closing frame report it.
  if (w.nativeClosed()) return;
  w.setNativeClosed(true);
  // While quitting, or when no other window is left, the state is not touched, so the projects
  // open at the end are not recorded as closed.
  Application* other = quitting ? nullptr : front();
  if (other != nullptr) {
    if (oskel::settings::Settings* st = w.prefs().settings()) {
      st->state().Sessions.erase(w.files().looseID());
      for (const std::string& p : w.projects()) {
        // A project that another window still covers stays open in the state.
        if (p.empty() || exactFolder(p) != nullptr) continue;
        auto& closed = st->state().ClosedProjects;
        if (std::find(closed.begin(), closed.end(), p) == closed.end()) closed.push_back(p);
      }
    }
    if (auto st = other->frames().keepActiveProject(); !st)
      other->reportError("Active project: " + st.error().Message());
    other->frames().keepProjectOrder();
  }
  w.prefs().stopSettingsWatch();
  w.keys().stopKeybindingsWatch();
  w.frames().stopWatch();
  // Must come before retireNative, because detach refuses a window whose terminals still run.
  w.frames().closeTerminals();
  for (FolderWorkspace* ws : w.columns().folders()) {
    if (!ws->closed) w.columns().closeFolder(*ws);
  }
  base::LogLine("project owner closed");
  retireNative(w);
}

void WindowGroup::retireNative(Application& w) {
  if (w.group() != this) return;
  if (auto st = detach(w); !st) {
    // Live terminals are waited for in the background and the retirement is tried again. If an
    // operation is still running by then, that attempt takes the path below and leaves the window
    // to afterJob.
    if (w.frames().terminalsLive()) {
      std::weak_ptr<WindowGroup> self = weak_from_this();
      Application* win = &w;
      w.frames().waitTerminals([self, win] {
        if (auto g = self.lock()) {
          // The pointer is compared with the members before it is used, as the window may have
          // left the group during the wait.
          if (std::find(g->windows.begin(), g->windows.end(), win) != g->windows.end()) g->retireNative(*win);
        }
      });
      return;
    }
    // The operation's end retries (afterJob): a windowless group would otherwise hold the process
    // and its state lock for good.
    base::LogLine("closed window still owns an operation");
    w.frames().setRetirePending(true);
    return;
  }
  w.frames().setRetirePending(false);
  sessionsDirty = true;
  reconcileSessions();
  if (windows.empty()) {
    // Marks a quit asked for only because the group ran empty; beforeQuit drops it if a window is
    // available again by then.
    emptyQuit = true;
    if (requestQuit) requestQuit();
  }
}

void WindowGroup::afterJob() {
  // retireNative takes windows out of the list, so the loop needs a copy.
  std::vector<Application*> copy = windows;
  for (Application* w : copy) {
    if (w->frames().retirePending() && !w->busy()) retireNative(*w);
  }
  reconcileSessions();
  syncProjectTabs();
}

// ---- quitting ----

bool WindowGroup::beforeQuit() {
  if (emptyQuit && front() != nullptr) {
    emptyQuit = false;
    return false;
  }
  emptyQuit = false;
  for (Application* w : windows) {
    if (w->nativeClosed()) continue;
    if (w->busy() || !w->fileBusyRoot().empty() || !w->hunkBusyRoot().empty() || w->anySaving()) {
      cancelQuit();
      w->setStatus("Wait for file operations before quitting.");
      w->showLaunchWindow();
      return false;
    }
    // Asks about one window at a time: the first with unsaved files gets the prompt and the quit
    // stops there. A window that already allows quitting is passed over.
    if (!w->frames().allowQuit() && w->files().anyDirty()) {
      quitting = true;
      w->setQuitPrompt(true);
      w->showLaunchWindow();
      if (NativeFrame* f = w->frames().nativeFrame(); f && f->win) f->win->redraw();
      return false;
    }
  }
  quitting = false;
  keepNativeFrames();
  // What the state writer still holds goes to disk before the program ends.
  if (Application* s = seedWindow(); s != nullptr && s->prefs().settings() != nullptr) {
    // A failed flush is reported but does not hold up the quit.
    if (auto st = s->prefs().settings()->FlushState(); !st)
      s->reportError("Active project: " + st.error().Message());
  }
  // Raised again for the closes that follow, so that closedNative leaves the project records
  // alone.
  quitting = true;
  return true;
}

void WindowGroup::cancelQuit() {
  quitting = false;
  for (Application* w : windows) {
    w->setQuitPrompt(false);
    // Permission to quit is taken back, so unsaved files are asked about again next time.
    w->frames().setAllowQuit(false);
    if (w->nativeClosed()) continue;
    if (NativeFrame* f = w->frames().nativeFrame(); f && f->win) f->win->redraw();
  }
  // What windows retired meanwhile would hand back waited for the quit's end.
  reconcileSessions();
}

// ---- the window's side ----

void Frames::closeTerminals() {
  auto close = [this](const SessionViewPtr& v) {
    if (!v) return;
    v->running = false;
    if (!v->term) return;
    // The terminal is kept here before the view lets go of it, since terminalsLive and
    // waitTerminals have to follow it until it has exited.
    lifetimes_.push_back(v->term);
    if (auto st = v->term->Close(); !st) base::LogLine("close terminal: " + st.error().Message());
    v->term.reset();
  };
  for (const SessionViewPtr& v : app_.sessionViews()) close(v);
  app_.remote().eachTerminal(close);
}

bool Frames::terminalsLive() {
  // The query also prunes: terminals that have exited are released here.
  std::erase_if(lifetimes_, [](const auto& t) { return !t || t->Done(); });
  return !lifetimes_.empty();
}

void Frames::waitTerminals(std::function<void()> fn) {
  // The thread works on its own copy, which keeps the terminals alive and leaves lifetimes_ to the
  // window.
  auto terms = lifetimes_;
  Application* app = &app_;
  // One wait at a time: a later request replaces the earlier one, which then returns.
  terminalWait_ = std::jthread([terms, fn = std::move(fn), app](std::stop_token stop) {
    for (const auto& t : terms) {
      // Waiting in steps of 100 ms lets the thread notice a stop request soon, so replacing the
      // wait does not block for as long as a terminal runs.
      while (!stop.stop_requested() && !t->WaitDone(std::chrono::milliseconds(100))) {
      }
    }
    if (stop.stop_requested()) return;
    // fn is posted instead of called here, because it goes on to change the group's members and
    // sessions.
    app->postMain(fn);
  });
}

}  // namespace pelko
