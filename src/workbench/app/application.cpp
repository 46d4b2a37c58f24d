#include "workbench/app/application.h"
#include "workbench/commands/command_table.h"

#include "localization/localization.h"
#include "navo/app.h"

namespace pelko {

Application::Application(std::string status, std::string name)
    : uiThread_(std::this_thread::get_id()), status_(std::move(status)), name_(std::move(name)) {}

// The keybindings watch posts into this window: it stops before the post queue goes away.
Application::~Application() { keys_.stopKeybindingsWatch(); }

void Application::reportError(std::string message) {
  ++failures_;
  status_ = std::move(message);
}

void Application::setBusy(bool busy) { busy_ = busy; }

// ---- post queue ----

void Application::post(std::function<void()> fn) {
  std::shared_ptr<PostWindow> target;
  {
    std::unique_lock lock(postMu_);
    if (!postReady_ && onUIThread()) {
      lock.unlock();
      fn();
      return;
    }
    posts_.push_back(std::move(fn));
    target = postTarget_;
  }
  // Every post asks for its own update; without a target the function waits for the next
  // setPostWindow or the next frame of a frame hosting the window.
  if (target) target->update([this] { drainPosts(); });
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
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(postMu_);
      batch.swap(posts_);
    }
    if (batch.empty()) break;
    for (auto& fn : batch) fn();
  }
}

// ---- jobs ----

void Application::job(std::string status, JobWork work) {
  if (busy_) return;
  setBusy(true);
  status_ = std::move(status);
  // The previous job's thread has posted its end already (busy was cleared there); assigning
  // joins it.
  jobThread_ = std::jthread([this, work = std::move(work)](std::stop_token stop) {
    auto answer = work(stop);
    post([this, answer = std::move(answer)]() mutable {
      setBusy(false);
      if (!answer) {
        reportError("Error: " + answer.error().Message());
        return;
      }
      if (*answer) (*answer)();
    });
  });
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

std::string Application::localizedStatus() {
  return std::string(statusTranslation_.resolve(menuLocale(), status_));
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

// ---- least forms ----

namespace {
base::Status leastFormAnswer() { return base::Fail("not available yet"); }
}  // namespace

base::Status Application::newUntitledFile() { return leastFormAnswer(); }    // least form
base::Status Application::chooseLocalFiles() { return leastFormAnswer(); }   // least form
base::Status Application::demo() { return leastFormAnswer(); }               // least form
base::Status Application::openQuick() { return leastFormAnswer(); }          // least form
base::Status Application::openSettings() { return leastFormAnswer(); }       // least form
base::Status Application::openPreferenceDocument(const std::string& path) {  // least form
  return base::Fail("opening " + path + " in an editor is not available yet");
}
base::Status Application::navigateAttention() { return leastFormAnswer(); }  // least form
bool Application::commandAvailable(std::string_view id) { return commands_.commandAvailable(id); }
uint64_t Application::pendingAttention() { return 0; }  // least form
bool Application::commandMacroRunning() { return commands_.commandMacroRunning(); }
bool Application::chordPending() { return keys_.chordPending(); }
bool Application::terminalTransfersPending() { return false; }  // least form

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

base::Status Application::askDocumentSaveAs() { return leastFormAnswer(); }  // least form
base::Status Application::saveActiveFile() { return leastFormAnswer(); }  // least form
base::Status Application::saveAllDocuments() { return leastFormAnswer(); }  // least form
base::Status Application::closeActiveTab() { return leastFormAnswer(); }  // least form
base::Status Application::reopenClosed() { return leastFormAnswer(); }  // least form
base::Status Application::openFind(bool) { return leastFormAnswer(); }  // least form
base::Status Application::stepFind(int) { return leastFormAnswer(); }  // least form
base::Status Application::openSearch() { return leastFormAnswer(); }  // least form
base::Status Application::openReplaceInFiles() { return leastFormAnswer(); }  // least form
base::Status Application::showExplorer() { return leastFormAnswer(); }  // least form
base::Status Application::toggleFileSidebar() { return leastFormAnswer(); }  // least form
base::Status Application::openLooseFiles() { return leastFormAnswer(); }  // least form
base::Status Application::togglePreview() { return leastFormAnswer(); }  // least form
base::Status Application::toggleTabWrap() { return leastFormAnswer(); }  // least form
base::Status Application::runDocumentCommand(std::string_view) { return leastFormAnswer(); }  // least form
base::Status Application::zoomPicture(int) { return leastFormAnswer(); }  // least form
base::Status Application::cycleFileTabs(int) { return leastFormAnswer(); }  // least form
base::Status Application::openProject() { return leastFormAnswer(); }  // least form
base::Status Application::chooseFolderWindow() { return leastFormAnswer(); }  // least form
base::Status Application::requestScopeClose() { return leastFormAnswer(); }  // least form
base::Status Application::closeProjectCommand() { return leastFormAnswer(); }  // least form
base::Status Application::cycleProjects(int) { return leastFormAnswer(); }  // least form
base::Status Application::openFolderPath(const std::string&) { return leastFormAnswer(); }  // least form
base::Status Application::openSCM() { return leastFormAnswer(); }  // least form
base::Status Application::openChanges() { return leastFormAnswer(); }  // least form
base::Status Application::openAllSCMChanges() { return leastFormAnswer(); }  // least form
base::Status Application::stepChange(int) { return leastFormAnswer(); }  // least form
base::Status Application::caretChangeCommand(std::string_view) { return leastFormAnswer(); }  // least form
base::Status Application::refreshSCM() { return leastFormAnswer(); }  // least form
base::Status Application::openBranchPicker() { return leastFormAnswer(); }  // least form
base::Status Application::gitNetwork(std::string_view) { return leastFormAnswer(); }  // least form
base::Status Application::prepareSourceOperation(bool) { return leastFormAnswer(); }  // least form
base::Status Application::toggleBlame() { return leastFormAnswer(); }  // least form
base::Status Application::sourceCommitCommandMode(std::string_view) { return leastFormAnswer(); }  // least form
base::Status Application::indexFileCommand(bool) { return leastFormAnswer(); }  // least form
base::Status Application::indexAllCommand(bool) { return leastFormAnswer(); }  // least form
base::Status Application::addReviewComment() { return leastFormAnswer(); }  // least form
base::Status Application::stepReviewComment(int) { return leastFormAnswer(); }  // least form
base::Status Application::copyReviewMessage() { return leastFormAnswer(); }  // least form
base::Status Application::sendReviewMessage() { return leastFormAnswer(); }  // least form
base::Status Application::openReviewComments() { return leastFormAnswer(); }  // least form
base::Status Application::copyReviewExcerpt() { return leastFormAnswer(); }  // least form
base::Status Application::clearReviewComments() { return leastFormAnswer(); }  // least form
base::Status Application::prepareSessionRollback(bool) { return leastFormAnswer(); }  // least form
base::Status Application::showSourceFiles() { return leastFormAnswer(); }  // least form
base::Status Application::newShellTab() { return leastFormAnswer(); }  // least form
base::Status Application::createShell() { return leastFormAnswer(); }  // least form
base::Status Application::moveTerminalEditor() { return leastFormAnswer(); }  // least form
base::Status Application::moveTerminalToLockedRight() { return leastFormAnswer(); }  // least form
base::Status Application::toggleTerminalPanel() { return leastFormAnswer(); }  // least form
base::Status Application::markTerminalHandled() { return leastFormAnswer(); }  // least form
base::Status Application::openRemoteFolder() { return leastFormAnswer(); }  // least form
base::Status Application::openRemotePicker() { return leastFormAnswer(); }  // least form
base::Status Application::openSSH() { return leastFormAnswer(); }  // least form
base::Status Application::askForwardPort() { return leastFormAnswer(); }  // least form
base::Status Application::reconnectSSH() { return leastFormAnswer(); }  // least form
base::Status Application::disconnectSSH() { return leastFormAnswer(); }  // least form
base::Status Application::splitFileRight() { return leastFormAnswer(); }  // least form
base::Status Application::toggleActiveColumnLock() { return leastFormAnswer(); }  // least form
base::Status Application::focusFileColumn(int) { return leastFormAnswer(); }  // least form
base::Status Application::moveFileTab(int) { return leastFormAnswer(); }  // least form
base::Status Application::openKeybindings() { return leastFormAnswer(); }  // least form
base::Status Application::openKeybindingsJSON() { return leastFormAnswer(); }  // least form

void Application::attempt(std::string_view context, const base::Status& st) {
  if (!st) reportError(std::string(context) + ": " + st.error().Message());
}

}  // namespace pelko
