// The logical window's own work and the least forms it keeps for its topics. Sections, in order:
// projects; post queue; jobs (and the held redraw of a young job); language; sessions
// navigation; least forms for the frames, files, columns, sessions, commands and search topics;
// what other topics read of the editor columns; terminals of the remote topic; copies of the ssh
// topic.
#include "workbench/app/application.h"
#include "workbench/commands/command_table.h"

#include <algorithm>
#include <array>
#include <condition_variable>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "localization/localization.h"
#include "navo/app.h"
#include "navo/plugins/terminal/terminal.h"
#include "navo/queue.h"
#include "oskel/remote/location.h"
#include "workbench/files/preview.h"
#include "workbench/files/symbols.h"
#include "workbench/selftest/demo.h"
#include "workbench/selftest/selftest.h"

namespace pelko {

namespace {

int64_t steadyNanos(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

Application::Application(std::string status, std::string name)
    : uiThread_(std::this_thread::get_id()),
      status_(std::move(status)),
      name_(std::move(name)),
      mainQueue_([](std::function<void()> fn) { return navo::postMain(std::move(fn)); }),
      // ---- least forms for previews ----
      previews_(std::make_unique<FilePreviews>(*this)),
      symbols_(std::make_unique<SymbolPicker>(*this)),
      selfTest_(std::make_unique<SelfTest>(*this)) {}

// The keybindings watch posts into this window: it stops before the post queue goes away.
Application::~Application() {
  // Terminal tasks post through the gate from their own threads: it shuts first, since the post
  // queue and the main-thread queue are fields destroyed before the terminal registry.
  remote_.gate()->close();
  keys_.stopKeybindingsWatch();
  // The file trees and reads stop before any field they post into goes away.
  files_.shutdown();
  // The monitors post into this window: they end before the post queue goes away.
  sessionsTopic_.stopAll();
  // Source-control readers post into this window: they end before the post queue goes away.
  scm_.stopReaders();
  if (group_) std::erase(group_->windows, this);
}

void Application::reportError(std::string message) {
  ++failures_;
  status_ = std::move(message);
}

void Application::setBusy(bool busy) {
  eachWindow([&](Application& w) {
    // A closed window keeps its flag, except that the window whose job ends clears its own: its
    // retirement waits for that.
    if (w.nativeClosed_ && !(&w == this && !busy)) return;
    w.busy_ = busy;
    // The others show their new state at their next frame.
    if (&w != this) w.post([] {});
  });
}

void Application::eachWindow(const std::function<void(Application&)>& fn) {
  if (!group_) {
    fn(*this);
    return;
  }
  // A copy: fn may not change the group, but a window may leave it while the list is walked. A
  // group of up to 16 windows is copied on the stack: this runs several times a frame.
  const std::vector<Application*>& live = group_->windows;
  std::array<Application*, 16> few;
  if (live.size() <= few.size()) {
    std::copy(live.begin(), live.end(), few.begin());
    for (size_t i = 0, n = live.size(); i < n; ++i) fn(*few[i]);
    return;
  }
  std::vector<Application*> windows = live;
  for (Application* w : windows) fn(*w);
}

// ---- projects ----

void Application::addProject(const std::string& root) {
  if (auto* st = prefs_.settings()) {
    std::erase(st->state().ClosedProjects, root);
    // Its saved layout opens again.
    if (auto it = st->state().Sessions.find(root); it != st->state().Sessions.end())
      it->second.Closed = false;
  }
  if (std::find(projects_.begin(), projects_.end(), root) == projects_.end()) projects_.push_back(root);
  project_ = root;
  frames_.restoredProjects().erase(root);
}

void Application::openProject() {
  // The lookup is built here, on the UI thread, and used by the job alone.
  auto lookup = std::make_shared<FolderLookup>(frames_.folderLookup());
  job("Choose a folder…", [this, lookup](std::stop_token) -> base::Result<std::function<void()>> {
    navo::OpenDialogOptions o;
    o.Title = "Open folder";
    o.Directory = true;
    auto chosen = openDialog_ ? openDialog_(o) : navo::Dialog.Open(o);
    if (!chosen) return std::unexpected(chosen.error());
    if (chosen->empty()) return [this] { status_ = "Ready"; };
    FolderResolution folder = TRY(lookup->resolve(chosen->front()));
    return [this, folder] { frames_.switchFolder(folder.folder, folder.repository); };
  });
}

bool Application::workspaceClosed(const std::string& root, const std::string& folder) {
  auto* st = prefs_.settings();
  if (st == nullptr) return false;
  const auto& closed = st->state().ClosedProjects;
  if (std::find(closed.begin(), closed.end(), root) != closed.end()) return true;
  auto layout = st->state().Sessions.find(folder);
  return layout != st->state().Sessions.end() && layout->second.Closed;
}

// ---- post queue ----

void Application::post(std::function<void()> fn) {
  bool now;
  {
    std::lock_guard lock(postMu_);
    now = !postReady_ && onUIThread();
  }
  if (now) {
    fn();
    return;
  }
  enqueuePost(std::move(fn));
}

void Application::postLater(std::function<void()> fn) { enqueuePost(std::move(fn)); }

void Application::enqueuePost(std::function<void()> fn) {
  std::shared_ptr<PostWindow> target;
  bool ready;
  {
    std::lock_guard lock(postMu_);
    ready = postReady_;
    posts_.push_back({std::move(fn), !onUIThread()});
    target = postTarget_;
  }
  // Every post asks for its own update; without a target the function waits for the next
  // setPostWindow or the next frame of a frame hosting the window. While a young job holds the
  // redraws (also one the drained posts start), the drain asks for no frame: the hold's end or
  // the job's end asks for one.
  if (target) {
    target->updateIf([this] {
      drainPosts();
      return !redrawHeld();
    });
    return;
  }
  // Before the first frame there is no window to wake: the UI thread drains through the
  // main-thread queue instead, or with the first setPostWindow.
  if (!ready) {
    mainQueue_([alive = std::weak_ptr<Application*>(self_)] {
      if (auto a = alive.lock()) (*a)->drainPosts();
    });
  }
}

void Application::setPostWindow(std::shared_ptr<PostWindow> window) {
  {
    std::lock_guard lock(postMu_);
    postTarget_ = window;
    postReady_ = true;
  }
  if (window) window->update([this] { drainPosts(); });
}

void Application::drainPosts() {
  // When the last function posted from another thread began: what the UI thread posts itself
  // (a step's own work, the step that a kick queues) is no delivery.
  std::optional<std::chrono::steady_clock::time_point> delivered;
  for (;;) {
    std::vector<QueuedPost> batch;
    {
      std::lock_guard lock(postMu_);
      batch.swap(posts_);
    }
    if (batch.empty()) break;
    for (QueuedPost& p : batch) {
      if (p.delivery) delivered = std::chrono::steady_clock::now();
      p.fn();
    }
  }
  // A running self test looks at what the posts delivered soon rather than at its next tick.
  if (delivered && selfTest_) selfTest_->postsRan(*delivered);
}

// ---- jobs ----

bool Application::RedrawHold::active() const {
  const int64_t at = until.load(std::memory_order_acquire);
  return at != 0 && steadyNanos(std::chrono::steady_clock::now()) < at;
}

bool Application::redrawHeld() const { return jobHold_.active() || readHold_.active(); }

void Application::beginHold(RedrawHold& hold) {
  // The frames posts ask for wait until the hold is released or heldRedraw_ has passed, whichever
  // comes first. The hold's end asks for the frame that shows the work still running (its thread
  // is stopped when the hold is released first). Assigning stops and joins the previous one.
  const auto heldUntil = std::chrono::steady_clock::now() + heldRedraw_;
  hold.until.store(steadyNanos(heldUntil), std::memory_order_release);
  hold.end = std::jthread([this, heldUntil](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_until(lock, stop, heldUntil, [] { return false; });
    if (stop.stop_requested()) return;
    std::shared_ptr<PostWindow> target;
    {
      std::lock_guard guard(postMu_);
      target = postTarget_;
    }
    if (target) target->update([] {});
  });
}

void Application::releaseHold(RedrawHold& hold) {
  hold.until.store(0, std::memory_order_release);
  hold.end.request_stop();
}

void Application::beginReadHold() { beginHold(readHold_); }

void Application::endReadHold() { releaseHold(readHold_); }

void Application::job(std::string status, JobWork work) {
  if (busy_) return;
  setBusy(true);
  status_ = std::move(status);
  // Held redraw: a short job paints once, its end.
  beginHold(jobHold_);
  // The previous job's thread has posted its end already (busy was cleared there); assigning
  // joins it.
  jobThread_ = std::jthread([this, work = std::move(work)](std::stop_token stop) {
    auto answer = work(stop);
    // The end goes through the main-thread queue, which runs whether or not the window is in a
    // frame now; only a destroyed window skips it.
    auto end = [alive = std::weak_ptr<Application*>(self_), answer = std::move(answer)]() mutable {
      auto a = alive.lock();
      if (!a) return;
      (*a)->endJob(std::move(answer));
    };
    if (!mainQueue_(std::move(end))) return;  // the program is ending
  });
}

void Application::endJob(base::Result<std::function<void()>> answer) {
  setBusy(false);
  // The hold ends with the job: the frame asked for below shows its end.
  releaseHold(jobHold_);
  // The group's deferred work: retirements, sessions of retired windows and regrouping.
  struct AfterJob {
    std::shared_ptr<WindowGroup> g;
    ~AfterJob() {
      if (g) g->afterJob();
    }
  } after{group_};
  if (!answer) {
    reportError("Error: " + answer.error().Message());
  } else if (*answer) {
    (*answer)();
  }
  // A running self test takes its next step now rather than at its next tick.
  selfTest_->jobEnded();
  // The window shows its new state at its next frame, unless the answer began a reading that
  // holds the redraws (the hold's release or its end asks for that frame).
  std::shared_ptr<PostWindow> target;
  {
    std::lock_guard lock(postMu_);
    target = postTarget_;
  }
  if (target) target->updateIf([this] { return !redrawHeld(); });
}

// ---- language ----

std::string Application::menuLocale() {
  prefs_.ensureSettings();
  const std::string& pref = prefs_.current().Language;
  if (pref.empty()) return "en";
  if (pref == "system") return navo::App.IsReady() ? navo::App.Locale() : "en";
  return pref;
}

std::string Application::tr(std::string_view english) { return localization::Label(menuLocale(), english); }

std::string_view Application::trKept(std::string_view english) {
  // English is the text itself: answered from the preference without making the locale's string,
  // since views built every frame ask for dozens of texts. The settings are read first, as
  // menuLocale reads them: before that the preference would be the defaults'.
  prefs_.ensureSettings();
  const std::string& pref = prefs_.current().Language;
  if (pref.empty() || pref == "en") return english;
  return keptTexts_.get(menuLocale(), english);
}

std::string Application::localizedStatus() { return std::string(localizedStatusView()); }

std::string_view Application::localizedStatusView() {
  return statusTranslation_.resolve(menuLocale(), status_);
}

namespace {

// The preference last handed to the framework: one framework per process. UI thread only.
std::optional<std::string>& handedMenuLanguage() {
  static std::optional<std::string> handed;
  return handed;
}

}  // namespace

void Application::applyMenuLanguage() {
  const std::string& pref = prefs_.current().Language;
  auto tag = menuLanguageToHand(navo::App.IsReady(), handedMenuLanguage(), pref);
  if (!tag) return;
  navo::App.SetLocale(*tag);
  handedMenuLanguage() = pref;
}

// ---- sessions navigation ----

bool Application::sessionsVisible() const {
  return projectNavExpanded_ || (!sessionNavSet_ && sessionSelected() && !showFiles());
}

void Application::toggleSessions() {
  projectNavExpanded_ = !sessionsVisible();
  sessionNavSet_ = true;
}

// ---- least forms for the frames topic ----

void Application::attach(std::shared_ptr<WindowGroup> group) {  // least form
  if (group_) std::erase(group_->windows, this);
  group_ = std::move(group);
  if (group_) group_->windows.push_back(this);
}

void Application::showLaunchWindow() { frames_.showLaunchWindow(); }

bool Application::windowUnavailable() const {
  if (nativeClosed_ || frames_.nativeClosing()) return true;
  NativeFrame* f = frames_.nativeFrame();
  return f != nullptr && f->closing;
}

bool Application::activeInFrame() const {
  // A window outside a frame (head-less) counts as shown.
  NativeFrame* f = frames_.nativeFrame();
  return f == nullptr || f->active == this;
}

void Application::activateProjectTab(int index) {
  NativeFrame* f = frames_.nativeFrame();
  if (f == nullptr || f->tabs.empty()) return;
  int n = static_cast<int>(f->tabs.size());
  if (index < 0) index = n - 1;
  if (index >= n) return;
  f->activate(*f->tabs[index]);
}

void Application::switchFolder(const std::string& root) {
  frames_.switchFolder(root, frames_.folderFlag(root).value_or(true));
}

void Application::switchFolder(const std::string& root, bool repository) {
  frames_.switchFolder(root, repository);
}

base::Result<Application::ResolvedFolder> Application::resolveFolder(const std::string& folder) {
  FolderResolution r = TRY(pelko::resolveFolder(folder));
  return ResolvedFolder{r.folder, r.repository};
}

// ---- least forms for frames ----

void Application::showFolderFiles(const std::string& root) {  // least form
  selected_ = -1;
  showFiles_ = true;
  fileRoot_ = root;
  columns_.openFolder(root);
  if (prefs_.settingsOpen()) prefs_.closeSettings();
}

void Application::restoreActiveProject(const std::string& project, int selected) {  // least form
  project_ = project;
  selected_ = selected;
}

void Application::showSSHDialog(std::string url) { remote_.showSSHDialog(std::move(url)); }

const std::string& Application::sshURL() { return remote_.sshURL(); }

bool Application::sshDialog() const { return remote_.sshDialog(); }

void Application::connectProject() { remote_.connectProject(); }

void Application::removeProject(const std::string& root) { std::erase(projects_, root); }

void Application::clearShownScope() {
  project_.clear();
  selected_ = -1;
  fileRoot_.clear();
  showFiles_ = false;
}

// ---- least forms for the files, columns and sessions topics ----

void Application::beginFileBatch(const std::string& root, const std::string& path, int line, int column) {
  fileRoot_ = root;
  showFiles_ = true;
  // The file opens in the folder's editor columns (the loose files' for no folder), at the
  // position asked for.
  FolderWorkspace& ws = columns_.openFolder(root);
  auto doc = columns_.openFile(ws, path);
  if (!doc) {
    reportError("Open: " + doc.error().Message());
    return;
  }
  // Recorded once it is open: a file that did not open is not open here.
  bool known = false;
  for (OpenDocument& d : documents_) {
    if (d.root == root && base::filepath::Equal(d.path, path)) {
      if (line > 0) d.line = line, d.column = column;
      known = true;
    }
  }
  if (!known) documents_.push_back({root, path, line, column, false});
  if (line > 0 && *doc) (*doc)->GoTo(line, std::max(column, 1));
  setStatus("Opened " + path);
}

void Application::forgetClosedDocuments() {
  std::erase_if(documents_, [&](const OpenDocument& d) {
    const FileWorkspace* ws = files_.find(d.root.empty() ? files_.looseID() : d.root);
    if (ws == nullptr || ws->closed) return true;
    auto same = [&](const std::string& p) { return base::filepath::Equal(p, d.path); };
    return std::none_of(ws->docs.begin(), ws->docs.end(),
                        [&](const DocumentPtr& doc) { return doc && same(doc->Path()); }) &&
           std::none_of(ws->images.begin(), ws->images.end(),
                        [&](const ImagePtr& img) { return img && same(img->path); });
  });
}

void Application::setDocumentUnsaved(const std::string& path, bool unsaved) {
  for (OpenDocument& d : documents_) {
    if (base::filepath::Equal(d.path, path)) d.unsaved = unsaved;
  }
}

void Application::openLooseFiles() {
  files_.openLooseFiles();
  fileRoot_.clear();
  selected_ = -1;
  showFiles_ = true;
}

bool Application::hasLooseFiles() const { return files_.hasLooseFiles(); }

bool Application::hasLooseShells() {
  const RootShells* shells = remote_.findRootShells(files_.looseID());
  return shells != nullptr && !shells->terminals.empty();
}

base::Status Application::cancelNativeClose() {
  quitPrompt_ = false;
  frames_.setAllowQuit(false);
  if (NativeFrame* f = frames_.nativeFrame()) {
    for (Application* t : f->tabs) {
      t->quitPrompt_ = false;
      t->frames_.setAllowQuit(false);
    }
  }
  if (group_ && group_->quitting) group_->cancelQuit();
  if (commandMacroRunning()) {
    keys_.cancelCommandMacro();
    status_ = "Command macro canceled";
  }
  return base::Ok();
}

base::Status Application::confirmNativeClose() {
  quitPrompt_ = false;
  frames_.setAllowQuit(true);
  if (group_ && group_->quitting) {
    if (!group_->requestQuit) return base::Fail("not supported on this platform");
    // After the current input event: the guard then skips this window's unsaved check.
    std::function<void()> quit = group_->requestQuit;
    postMain([quit] { quit(); });
    return base::Ok();
  }
  NativeFrame* f = frames_.nativeFrame();
  if (f == nullptr || !f->win) return base::Fail("not supported on this platform");
  f->win->close();
  return base::Ok();
}

SessionViewPtr Application::addSession(workspace::Session session) {
  return sessionsTopic_.addSession(std::make_shared<workspace::Session>(std::move(session)));
}

void Application::selectSession(int index) {
  bool valid = index >= 0 && index < static_cast<int>(sessions_.size());
  sessionsTopic_.selectSession(valid ? sessions_[index] : nullptr);
}

// ---- least forms ----

base::Status Application::newUntitledFile() {
  FolderWorkspace* ws = columns_.fileSpace();
  if (ws == nullptr) ws = &columns_.openFolder(fileRoot_);
  if (!columns_.newUntitled(*ws)) return base::Fail("the window is busy");
  return base::Ok();
}

base::Status Application::chooseLocalFiles() {
  columns_.chooseLocalFiles();
  return base::Ok();
}
base::Status Application::demo() { return startDemo(*this); }
base::Status Application::openQuick() {
  if (files_.fileSpace() == nullptr) return base::Fail("no folder is open");
  files_.openQuick();
  return base::Ok();
}
base::Status Application::openSettings() {
  prefs_.openSettings();
  return base::Ok();
}
// A preference file opens as a loose document in the editor columns.
base::Status Application::openPreferenceDocument(const std::string& path) {
  FolderWorkspace& ws = columns_.openFolder("");
  fileRoot_.clear();
  showFiles_ = true;
  auto doc = columns_.openFile(ws, path);
  if (!doc) return base::Fail(doc.error());
  setStatus("Opened " + path);
  return base::Ok();
}
base::Status Application::openCommands() {
  commands_.openCommands();
  return base::Ok();
}
base::Status Application::navigateAttention() { return sessionsTopic_.navigateAttention(); }
bool Application::commandAvailable(std::string_view id) { return commands_.commandAvailable(id); }
uint64_t Application::pendingAttention() { return sessionsTopic_.pendingAttention(); }
bool Application::commandMacroRunning() { return keys_.commandMacroRunning(); }
bool Application::chordPending() { return keys_.chordPending(); }
bool Application::terminalTransfersPending() { return !remote_.terminalTransfers().empty(); }

// ---- least forms for commands ----

// The shortcut of a command as the keybindings in force give it, the default accelerator first.
std::string Application::shortcutLabel(std::string_view id) {
  const Command* cmd = commands_.find(id);
  return keys_.shortcutLabel(id, cmd != nullptr ? cmd->accel : std::string_view());
}

std::vector<std::string> Application::commandNames(std::string_view id) { return pelko::commandNames(id); }

std::string Application::translateCommand(std::string_view name) { return std::string(resolveAlias(name)); }

base::Status Application::openCommandPalette(std::string_view query) {
  commands_.openCommands();
  commands_.setQuickQuery(std::string(query));
  return base::Ok();
}

base::Status Application::closeActiveTab() {
  FolderWorkspace* ws = columns_.fileSpace();
  if (ws == nullptr || !ws->active) return base::Fail("no document is open");
  columns_.closeFile(*ws, ws->active);
  return base::Ok();
}
base::Status Application::showExplorer() { return files_.showExplorer(); }
base::Status Application::toggleFileSidebar() {
  if (files_.fileSpace() == nullptr) return base::Fail("no folder is open");
  files_.toggleFileSidebar();
  return base::Ok();
}
base::Status Application::togglePreview() { return previews_->togglePreview(); }
void Application::symbolView(navo::ui::Context&) { symbols_->adopt(); }
// An SVG preview in front takes the zoom; image tabs come with the files topic.
base::Status Application::zoomPicture(int step) {
  return previews_->zoom(step) ? base::Status{} : base::Fail("no picture shows");
}
base::Status Application::chooseFolderWindow() {
  frames_.chooseFolderWindow();
  return base::Ok();
}
base::Status Application::requestScopeClose() {
  frames_.requestScopeClose(false);
  return base::Ok();
}
// A project tab closes through its frame; a window without a frame closes its current project.
base::Status Application::closeProjectCommand() {
  frames_.closeProjectCommand();
  return base::Ok();
}
base::Status Application::openFolderPath(const std::string& folder) {
  frames_.openFolderPath(folder);
  return base::Ok();
}
base::Status Application::openSCM() { return scm_.openSCM(); }
base::Status Application::openChanges() { return scm_.openChanges(); }
base::Status Application::openAllSCMChanges() { return scm_.openAllSCMChanges(); }
base::Status Application::stepChange(int step) { return scm_.stepChange(step); }
base::Status Application::caretChangeCommand(std::string_view action) {
  return scm_.caretChangeCommand(action);
}
base::Status Application::refreshSCM() { return scm_.refreshSCM(); }
base::Status Application::openBranchPicker() {
  scm_.openBranchPicker();
  return base::Ok();
}
base::Status Application::gitNetwork(std::string_view action) {
  scm_.gitNetwork(action);
  return base::Ok();
}
base::Status Application::prepareSourceOperation(bool continuing) {
  scm_.prepareSourceOperation(scm_.currentFolder(), !continuing);
  return base::Ok();
}
base::Status Application::toggleBlame() { return scm_.toggleBlame(); }
base::Status Application::sourceCommitCommandMode(std::string_view mode) {
  return scm_.sourceCommitCommandMode(mode);
}
base::Status Application::indexFileCommand(bool stage) { return scm_.indexFileCommand(!stage); }
base::Status Application::indexAllCommand(bool stage) { return scm_.indexAllCommand(!stage); }
base::Status Application::addReviewComment() {
  sessionsTopic_.addReviewComment();
  return base::Ok();
}
base::Status Application::stepReviewComment(int step) { return sessionsTopic_.stepReviewComment(step); }
base::Status Application::copyReviewMessage() {
  sessionsTopic_.reviewMessage(sessionsTopic_.commentRoot(), false);
  return base::Ok();
}
base::Status Application::sendReviewMessage() {
  sessionsTopic_.reviewMessage(sessionsTopic_.commentRoot(), true);
  return base::Ok();
}
base::Status Application::openReviewComments() { return sessionsTopic_.openReviewComments(); }
base::Status Application::copyReviewExcerpt() {
  sessionsTopic_.copyReviewExcerpt();
  return base::Ok();
}
base::Status Application::clearReviewComments() {
  sessionsTopic_.clearReviewComments(sessionsTopic_.commentRoot());
  return base::Ok();
}
base::Status Application::prepareSessionRollback(bool undo) {
  sessionsTopic_.prepare(undo);
  return base::Ok();
}
base::Status Application::openRemoteFolder() {
  remote_.openRemoteFolder();
  return base::Ok();
}
base::Status Application::openRemotePicker() {
  remote_.openRemotePicker();
  return base::Ok();
}
base::Status Application::openSSH() {
  remote_.openSSH();
  return base::Ok();
}
base::Status Application::askForwardPort() {
  remote_.askForwardPort();
  return base::Ok();
}
base::Status Application::reconnectSSH() {
  remote_.reconnectSSH(oskel::remote::HostOf(project_));
  return base::Ok();
}
base::Status Application::disconnectSSH() {
  remote_.disconnectSSH(oskel::remote::HostOf(project_));
  return base::Ok();
}
base::Status Application::openKeybindings() {
  keys_.openKeybindings();
  return base::Ok();
}
base::Status Application::openKeybindingsJSON() {
  keys_.openKeybindingsJSON();
  return base::Ok();
}

// ---- least forms for sessions ----

base::Status Application::launchCommand(const SessionViewPtr& view, const std::string& command) {
  remote_.launchCommand(view, command);
  return base::Ok();
}

std::map<std::string, std::vector<SessionViewPtr>> Application::folderShells() {
  std::map<std::string, std::vector<SessionViewPtr>> out;
  for (const auto& [root, shells] : remote_.roots())
    if (!shells.terminals.empty()) out[root] = shells.terminals;
  return out;
}

bool Application::knownTerminal(const SessionViewPtr& view) { return remote_.knownTerminal(view); }

void Application::scheduleSearch(const std::string& root) {
  if (FolderWorkspace* ws = columns_.findFolder(root); ws != nullptr && !ws->closed)
    fileSearch_.scheduleSearch(*ws);
}

base::Result<std::vector<std::string>> Application::demoCommand(const SessionViewPtr& view) {
  return pelko::demoCommand(*this, view);
}

bool Application::demoReady() { return pelko::demoReady(*this); }

void Application::buildReview(const SessionViewPtr& view) { sessionsTopic_.buildReview(view); }

bool Application::splitDiffView(navo::ui::Context& c, const SessionViewPtr& view) {
  sessionsTopic_.splitDiffView(c, view);
  return true;
}

void Application::stepReview(const SessionViewPtr& view, int step) { sessionsTopic_.stepReview(view, step); }

void Application::setReviewMode(const SessionViewPtr& view, const std::string& mode) {
  sessionsTopic_.setReviewMode(view, mode);
}

base::Status Application::startHunk(const SessionViewPtr& view, const workspace::HunkRequest& request) {
  return sessionsTopic_.startHunk(view, request);
}

base::Status Application::applyHunk() { return sessionsTopic_.applyHunk(); }

bool Application::hunkAllowed(const SessionViewPtr& view) { return sessionsTopic_.hunkAllowed(view); }

void Application::reviewLayoutMenu(navo::ui::Context& c, const SessionViewPtr& view) {
  sessionsTopic_.sessionReviewLayout(c, view);
}

base::Status Application::toggleSessionFullscreen(const SessionViewPtr& view) {
  remote_.toggleSessionFullscreen(view);
  return base::Ok();
}

void Application::attempt(std::string_view context, const base::Status& st) {
  if (!st) reportError(std::string(context) + ": " + st.error().Message());
}

// ---- what other topics read of the editor columns ----

std::string Application::workspaceRoot() {
  FolderWorkspace* ws = columns_.fileSpace();
  return ws != nullptr ? ws->root : std::string();
}
bool Application::hasWorkspace() { return columns_.fileSpace() != nullptr; }
int64_t Application::currentColumnIndex() {
  FolderWorkspace* ws = columns_.fileSpace();
  if (ws == nullptr) return -1;
  const ColumnPtr current = ws->cols.currentColumn();
  for (size_t i = 0; i < ws->cols.columns.size(); ++i) {
    if (ws->cols.columns[i] == current) return static_cast<int64_t>(i);
  }
  return -1;
}
int64_t Application::columnCount() {
  FolderWorkspace* ws = columns_.fileSpace();
  return ws != nullptr ? static_cast<int64_t>(ws->cols.columns.size()) : 0;
}
uint64_t Application::activeDocumentKey() { return reinterpret_cast<uintptr_t>(activeDocument()); }
bool Application::activeDocumentReadOnly() {
  oskel::editor::Document* doc = activeDocument();
  return doc != nullptr && doc->ReadOnly();
}
bool Application::documentTextTargetShown() {
  return activeDocument() != nullptr && mainArea() == MainArea::Files;
}
std::string Application::activeTabPath() {
  oskel::editor::Document* doc = activeDocument();
  return doc != nullptr ? doc->Path() : std::string();
}
std::string Application::fileRootPath() { return workspaceRoot(); }

// ---- least forms for search ----

base::Status Application::openFind(bool replace) { return fileSearch_.openFind(replace); }
base::Status Application::stepFind(int step) { return fileSearch_.stepFind(step); }
base::Status Application::openSearch() { return fileSearch_.openSearch(); }
base::Status Application::openReplaceInFiles() { return fileSearch_.openReplaceInFiles(); }

// Reachability and the terminal guard belong to the remote topic.
bool Application::sshOnline(const std::string& root) const { return pelko::sshOnline(root); }

bool Application::runningTerminalIn(const std::string& root) { return remote_.runningTerminalIn(root); }

// ---- terminals of the remote topic ----
// Each operation reports its own refusals on the status line.

base::Status Application::newShellTab() {
  remote_.newShellTab();
  return base::Ok();
}
base::Status Application::createShell() {
  remote_.newShell();
  return base::Ok();
}
base::Status Application::moveTerminalEditor() {
  remote_.moveTerminalEditor();
  return base::Ok();
}
base::Status Application::moveTerminalToLockedRight() {
  remote_.moveTerminalToLockedRight();
  return base::Ok();
}
base::Status Application::toggleTerminalPanel() {
  remote_.toggleTerminalPanel();
  return base::Ok();
}
base::Status Application::markTerminalHandled() {
  remote_.markTerminalHandled();
  return base::Ok();
}

std::pair<uint64_t, uint64_t> Application::currentTerminal() {
  SessionViewPtr v = remote_.currentTerminal();
  if (!v) return {0, 0};
  return {Remote::terminalId(v.get()), static_cast<uint64_t>(v->generation)};
}

bool Application::anyTerminal() {
  bool any = false;
  remote_.eachTerminal([&](const SessionViewPtr& v) { any = any || static_cast<bool>(v->term); });
  return any;
}

bool Application::terminalRunning() {
  SessionViewPtr v = remote_.currentTerminal();
  return v && v->running && v->term;
}

bool Application::sendToCurrentTerminal(std::string_view text) {
  SessionViewPtr v = remote_.currentTerminal();
  if (!v || !v->running || !v->term) return false;
  v->term->Send(text);
  return true;
}

bool Application::terminalAddressable(uint64_t terminal, uint64_t generation) {
  SessionViewPtr v = remote_.terminalById(terminal);
  if (!v || !v->data || static_cast<uint64_t>(v->generation) != generation) return false;
  FolderWorkspace* ws = columns_.fileSpace();
  const std::string root = ws != nullptr ? ws->root : fileRoot_;
  if (v->data->Dir != root) return false;
  SessionViewPtr selected = selectedView(*this);
  if (v->standalone) {
    SessionViewPtr owner = v->owner.lock();
    return !owner || owner == selected;
  }
  return v == selected;
}

void Application::setKeyTerminal(uint64_t terminal) {
  if (SessionViewPtr v = remote_.terminalById(terminal)) remote_.setKeyTerm(v);
}

}  // namespace pelko

namespace pelko {

// ---- copies of the ssh topic ----

void Application::copyPathsInto(FileWorkspace& ws, std::vector<std::string> sources, std::string destination,
                                bool download) {
  // The files topic's copy job checks a download target (validateDownloadDirectory) before it
  // writes anything and reports a refusal as "Explorer copy: " and the check's message.
  files_.copyPathsInto(&ws, sources, destination, download);
}

}  // namespace pelko
