// Opening folders: the folder lookup over the group, activating and switching folders, the
// repository flag and its probe, and the record of the active project.
#include "workbench/frames/frames.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/path.h"
#include "oskel/remote/location.h"
#include "oskel/settings/settings.h"
#include "physicalpath/physicalpath.h"
#include "workbench/app/application.h"
#include "workbench/frames/folder_identity.h"
#include "workspace/git_runner.h"

namespace pelko {

// One running probe with its two threads. The entry in probes_ is the lasting owner, so erasing it
// destroys the probe and joins both threads on the thread that erases.
struct FolderCapabilityProbe {
  std::stop_source ctx;  // the probe's context: the watch context's stop and the time limit end it
  std::optional<std::stop_callback<std::function<void()>>> watch;  // forwards the watch context's stop
  std::jthread timer;  // requests ctx's stop once the limit passes
  std::jthread task;   // runs the probe function

  void cancel() { ctx.request_stop(); }
  // Cancels first, so the threads end at once and their joins do not wait.
  ~FolderCapabilityProbe() {
    cancel();
    // This join lasts until the probe function returns, so a probe function has to honour its
    // token or it holds up the thread that drops the probe.
    if (task.joinable()) task.join();
    if (timer.joinable()) timer.join();
  }
};

Frames::Frames(Application& app, base::Clock& clock) : app_(app), clock_(&clock) {}

Frames::~Frames() {
  // The stop reaches every probe before the first join, so they wind down together while clear()
  // joins them one after another.
  watch_.request_stop();
  probes_.clear();
}

void Frames::stopWatch() {
  watch_.request_stop();
  // Ending the context ends the probes; their late answers are dropped because the window is
  // no longer watching.
}

// ---- folder lookup ----

FolderLookup Frames::folderLookup() {
  // The order of adding matters: a root already known is not added again, so the spelling used by
  // an open window wins over the one in a stored session or the stored state.
  FolderLookup lookup;
  auto visit = [&](Application& w) {
    if (w.windowUnavailable()) return;
    lookup.add(w.project());
    for (const std::string& p : w.projects()) lookup.add(p);
    for (FolderWorkspace* ws : w.columns().folders()) {
      if (ws->closed) continue;
      lookup.add(ws->root);
      for (const DocumentPtr& doc : ws->docs) {
        // Untitled documents and those whose view is closed have no part in mapping paths, so they
        // are left out.
        if (!doc || doc->ViewClosed() || doc->Untitled()) continue;
        lookup.noteDocument(ws->root, doc->Path(), doc->DiskPath(), doc->DiskRoot(), doc->Dirty());
      }
    }
  };
  app_.eachWindow(visit);
  // Called once after the last window, so that an unsaved document of a later window still comes
  // before the saved ones of an earlier window.
  lookup.finishFiles();
  // The stored sessions: every window's session views carry the store's sessions.
  app_.eachWindow([&](Application& w) {
    for (const SessionViewPtr& s : w.sessionViews()) {
      if (!s || !s->data) continue;
      lookup.add(s->data->Project);
      lookup.add(s->data->Dir);
    }
  });
  oskel::settings::Settings* settings = app_.prefs().settings();
  // While the settings are not loaded only the file's name is noted; reading it would block the UI
  // thread, so that is left to loadState in the background task.
  if (settings == nullptr && !app_.prefs().storeRoot().empty()) {
    lookup.stateFile = base::filepath::Join(app_.prefs().storeRoot(), "settings.json");
  }
  lookup.state(settings);
  return lookup;
}

// ---- repository flags ----

std::optional<bool> Frames::folderFlag(const std::string& folder) const {
  auto it = folderSessions_.find(folder);
  if (it == folderSessions_.end()) return std::nullopt;
  return it->second;
}

// A flag set here outranks a probe under way: with the entry gone, the late answer finds no
// registered probe and cannot overwrite the flag.
void Frames::setFolderCapability(const std::string& folder, bool flag) {
  if (auto it = probes_.find(folder); it != probes_.end()) {
    it->second->cancel();
    probes_.erase(it);
  }
  folderSessions_[folder] = flag;
}

void Frames::refreshFolderCapability(const std::string& folder) {
  if (folder.empty() || app_.busy()) return;
  app_.job("Refreshing folder…", [this, folder](std::stop_token) -> base::Result<std::function<void()>> {
    // Any git failure becomes false and not an error, so a folder that has lost its repository
    // replaces an earlier true.
    bool flag = workspace::Git(folder, "rev-parse", "--verify", "HEAD").has_value();
    return [this, folder, flag] { setFolderCapability(folder, flag); };
  });
}

namespace {

// Whether the folder still resolves to the location.
bool stillMatches(std::stop_token ctx, const std::string& folder, const std::string& location) {
  // The folder is resolved afresh on each call. If "/w/app" linked to "/d/one" when it was located
  // and now links to "/d/two", the identities differ and the answer is false.
  if (ctx.stop_requested()) return false;
  auto p = physicalpath::Resolve(folder);
  return p && fileIdentity(*p) == fileIdentity(location);
}

}  // namespace

void Frames::beginFolderCapability(const std::string& folder, const std::string& location,
                                   FolderProbe probe) {
  if (app_.windowUnavailable() || folder.empty() || location.empty()) return;
  // Also cancels and removes an older probe of the same folder, so at most one is registered per
  // folder.
  setFolderCapability(folder, false);
  auto p = std::make_shared<FolderCapabilityProbe>();
  // The callback holds a copy of the stop source, which shares its state, and not the probe
  // itself, which would then keep itself alive. If the watch context has already ended, the
  // callback runs during this construction and the probe starts out cancelled.
  p->watch.emplace(watch_.get_token(),
                   std::function<void()>([src = p->ctx]() mutable { src.request_stop(); }));
  probes_[folder] = p;
  // The timer: the context ends once the limit passes on the window's clock.
  p->timer = std::jthread([ctx = p->ctx, clock = clock_]() mutable {
    if (clock->SleepFor(kFolderProbeLimit, ctx.get_token())) ctx.request_stop();
  });
  // The task holds the probe weakly: were it to drop the last strong reference, the destructor
  // would run on the task's own thread and try to join itself.
  std::weak_ptr<FolderCapabilityProbe> weak = p;
  p->task = std::jthread([this, folder, location, probe = std::move(probe), ctx = p->ctx, weak]() mutable {
    std::stop_token token = ctx.get_token();
    // The first check keeps git out of a location the folder no longer names; the second catches a
    // folder that was redirected while git ran. Both also look at the token, so an answer that
    // comes after the time limit counts as false.
    bool result = stillMatches(token, folder, location) && probe(token, location) &&
                  stillMatches(token, folder, location);
    app_.post([this, folder, location, weak, result] {
      auto still = weak.lock();
      if (still) finishProbe(folder, location, still, result);
    });
    // The result is already fixed, so this stop cannot change it; it wakes the timer, whose thread
    // would otherwise sleep out the rest of the limit if the posted answer is slow to run.
    ctx.request_stop();
  });
}

void Frames::finishProbe(const std::string& folder, const std::string& location,
                         const std::shared_ptr<FolderCapabilityProbe>& probe, bool result) {
  auto it = probes_.find(folder);
  // Compares the objects and not just the folder: if a newer probe has taken the entry, the old
  // answer is dropped and the newer one goes on.
  if (it == probes_.end() || it->second != probe) return;
  // Erased before the checks below, so the folder stops counting as probed even when the answer is
  // dropped. The caller's own reference keeps the probe alive until this method returns.
  probes_.erase(it);
  if (watch_.stop_requested() || app_.windowUnavailable() || app_.workspaceClosed(folder, folder)) return;
  // Resolved once more because the folder may have changed while the answer waited in the queue;
  // on a mismatch the flag is stored as false.
  auto p = physicalpath::Resolve(folder);
  folderSessions_[folder] = result && p && fileIdentity(*p) == fileIdentity(location);
}

// ---- opening folders ----

void Frames::activateFolder(const std::string& folder, bool repository) {
  // When another window has the folder, the whole call moves there; the comparison with app_ ends
  // the hand-over once it reaches the owning window.
  if (WindowGroup* g = app_.group()) {
    Application* other = g->exactFolder(folder);
    if (other != nullptr && other != &app_) {
      other->frames().activateFolder(folder, repository);
      other->showLaunchWindow();
      return;
    }
  }
  app_.addProject(folder);
  setFolderCapability(folder, repository);
  app_.showFolderFiles(folder);
  // With source control what the window shows, the folder's reading starts now, beside the
  // flushed save of the recent folders below, rather than after it at the panel's next frame.
  if (app_.mainArea() == Application::MainArea::SourceControl)
    app_.scm().followSCM(app_.scm().currentFolder());
  app_.prefs().ensureSettings();
  oskel::settings::Settings* settings = app_.prefs().settings();
  std::string status = "Opened " + oskel::remote::Display(folder);
  if (settings != nullptr) {
    settings->AddRecent(folder);
    // Comes after addProject, so the state names the new project, and before PersistState, so one
    // write covers both the recent folders and the active project.
    recordActiveProject();
    // A failed save does not undo the opening; its error is joined to the same status line.
    if (auto st = settings->PersistState(); !st) {
      status += " · Recent folders could not save: " + st.error().Message();
    }
  }
  app_.setStatus(std::move(status));
}

Application* Frames::switchFolder(const std::string& folder, bool repository) {
  WindowGroup* g = app_.group();
  if (g != nullptr) {
    if (Application* w = g->exactFolder(folder)) {
      w->frames().activateFolder(folder, repository);
      w->showLaunchWindow();
      return w;
    }
    // A window without projects, loose files or loose shells is reused for the folder; a new one
    // is opened only when this window already holds something.
    if (g->layoutReady && app_.hasNativeWindow() &&
        (!app_.projects().empty() || app_.hasLooseFiles() || app_.hasLooseShells())) {
      return openFolderWindow(folder, repository);
    }
  }
  activateFolder(folder, repository);
  return &app_;
}

void Frames::openFolderBackground(const std::string& folder, bool repository) {
  WindowGroup* g = app_.group();
  if (g != nullptr && g->layoutReady && app_.hasNativeWindow()) {
    if (Application* w = g->exactFolder(folder)) {
      const auto& ps = w->projects();
      // The group can name a window for the folder although its project list lacks it; only then
      // is the folder added there. The owner is not raised.
      if (std::find(ps.begin(), ps.end(), folder) == ps.end())
        w->frames().addFolderBehind(folder, repository);
      return;
    }
    if (!app_.projects().empty() || app_.hasLooseFiles() || app_.hasLooseShells()) {
      // Read before switchFolder, which brings another window forward; the former front window is
      // raised again afterwards, so the folder stays in the background.
      Application* front = g->front();
      switchFolder(folder, repository);
      if (front != nullptr) front->showLaunchWindow();
      return;
    }
  }
  addFolderBehind(folder, repository);
}

void Frames::addFolderBehind(const std::string& folder, bool repository) {
  // Both values are copied before addProject, which may change them, and put back right after it.
  std::string active = app_.project();
  int selected = app_.selected();
  app_.addProject(folder);
  app_.restoreActiveProject(active, selected);
  setFolderCapability(folder, repository);
  if (WindowGroup* g = app_.group()) g->keepNativeFrames();
}

void Frames::openFolderPath(const std::string& path) {
  if (app_.busy()) return;
  if (oskel::remote::Is(path)) {
    oskel::remote::SplitLocation loc = oskel::remote::Split(path);
    app_.showSSHDialog(sshURL(loc.host, loc.path));
    app_.connectProject();
    return;
  }
  // The lookup is built here because it reads the windows, which belong to the UI thread; the job
  // then works on this snapshot, and the windows are touched again only in the function it
  // returns.
  auto lookup = std::make_shared<FolderLookup>(folderLookup());
  app_.job("Opening folder…", [this, lookup, path](std::stop_token) -> base::Result<std::function<void()>> {
    FolderResolution r = TRY(lookup->resolve(path));
    return [this, r] { switchFolder(r.folder, r.repository); };
  });
}

void Frames::chooseFolderWindow() {
  Application::OpenDialog dialog = app_.openDialog();
  auto lookup = std::make_shared<FolderLookup>(folderLookup());
  app_.job("Choose a folder for a new window…",
           [this, dialog, lookup](std::stop_token) -> base::Result<std::function<void()>> {
             if (!dialog) return base::Fail("not supported on this platform");
             navo::OpenDialogOptions o;
             o.Title = "Open Folder in New Window";
             o.Directory = true;
             std::vector<std::string> chosen = TRY(dialog(o));
             // An empty choice ends the job with an empty function and not an error, so a
             // dismissed dialog reports nothing.
             if (chosen.empty()) return std::function<void()>();
             FolderResolution r = TRY(lookup->resolve(chosen.front()));
             return [this, r] { openFolderWindow(r.folder, r.repository); };
           });
}

Application* Frames::openFolderWindow(const std::string& folder, bool repository) {
  app_.prefs().ensureSettings();
  // A window that stands alone gets a group first, since the search for an owner and the making of
  // windows both go through it.
  if (app_.group() == nullptr) app_.attach(std::make_shared<WindowGroup>());
  WindowGroup& g = *app_.group();
  // An empty folder skips this search and the activation below, so it leads to a new window
  // without a project.
  if (!folder.empty()) {
    if (Application* w = g.exactFolder(folder)) {
      w->frames().activateFolder(folder, repository);
      w->showLaunchWindow();
      return w;
    }
  }
  if (!g.openWindow) {
    app_.reportError("Open Folder in New Window: not supported on this platform");
    return nullptr;
  }
  auto made = g.openWindow(app_);
  if (!made) {
    app_.reportError(made.error().Message());
    return nullptr;
  }
  Application* w = *made;
  if (!folder.empty()) w->frames().activateFolder(folder, repository);
  // Once the group's windows exist, the new window gets its operating-system window at once: a
  // project tab of the creator's frame with "projectTabs" on, else a frame of its own.
  if (g.layoutReady) {
    const oskel::settings::Settings* st = app_.prefs().settings();
    bool tabs = st != nullptr ? st->prefs().ProjectTabs : app_.prefs().current().ProjectTabs;
    // The host id has to be set before createNativeWindow, which is handed only the new window and
    // is to find there the frame that should take it as a tab.
    if (NativeFrame* host = nativeFrame(); tabs && host != nullptr) w->frames().setNativeHostID(host->id);
    g.createNativeWindow(*w);
  }
  w->showLaunchWindow();
  return w;
}

// ---- the active project ----

void Frames::recordActiveProject() {
  oskel::settings::Settings* settings = app_.prefs().settings();
  if (settings == nullptr) return;
  settings->state().ActiveProject = app_.project();
  int sel = app_.selected();
  const auto& sessions = app_.sessionViews();
  // With three sessions a selection of 0 to 2 can name one; -1, 3 or a session without data stores
  // an empty id, so no earlier session stays paired with the new active project.
  settings->state().ActiveSession = sel >= 0 && sel < static_cast<int>(sessions.size()) && sessions[sel]->data
                                        ? sessions[sel]->data->ID
                                        : "";
  if (WindowGroup* g = app_.group()) g->rememberNativeFrames();
}

base::Status Frames::keepActiveProject() {
  app_.prefs().ensureSettings();
  oskel::settings::Settings* settings = app_.prefs().settings();
  // Without settings there is nothing to write, and that counts as success.
  if (settings == nullptr) return base::Ok();
  recordActiveProject();
  return settings->PersistState();
}

void Frames::keepActiveProjectLater() {
  app_.prefs().ensureSettings();
  oskel::settings::Settings* settings = app_.prefs().settings();
  if (settings == nullptr) return;
  recordActiveProject();
  // The callback may run after the window is gone, so it captures the queue and a weak reference
  // and not this. The message is copied out before queueing, and the window is looked up only
  // inside the queued function.
  settings->PersistStateLater([queue = app_.mainQueue(), alive = app_.weakSelf()](const base::Status& st) {
    if (st || !queue) return;
    (void)queue([alive, message = st.error().Message()] {
      if (auto a = alive.lock()) (*a)->reportError("Active project: " + message);
    });
  });
}

}  // namespace pelko
