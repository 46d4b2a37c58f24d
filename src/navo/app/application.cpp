#include "navo/app/application.h"

#include <cstdlib>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/userdirs.h"
#include "navo/app/app_internal.h"
#include "navo/core/backend.h"
#include "navo/core/fatal.h"
#include "navo/app/filewatch.h"
#include "navo/app/launch.h"
#include "navo/app/locale.h"
#include "navo/menu/menu.h"
#include "navo/modules/modules.h"
#include "navo/app/paths.h"
#include "navo/core/queue.h"

namespace navo {

bool productionBuild() {
#ifdef NAVO_PRODUCTION
  return std::string_view(NAVO_PRODUCTION) == "1";
#else
  return false;
#endif
}

bool IsDev() {
  if (productionBuild()) return false;
  std::optional<std::string> env = base::GetEnv("NAVO_ENV");
  return !(env && *env == "production");
}

Application App;

namespace detail {
LifeCycleHooks& hooks() {
  static LifeCycleHooks h;
  return h;
}

namespace {
// Recorded during static initialisation, which runs on the process's first thread.
const std::thread::id kMainThread = std::this_thread::get_id();
}  // namespace

std::thread::id mainThreadId() { return kMainThread; }

namespace {
// The development marker: NAVO_DEV exactly "1" in a build that is not a production build. The
// variable is removed in every case, so child processes never inherit it.
const bool kDevMarker = [] {
  std::optional<std::string> v = base::GetEnv("NAVO_DEV");
#ifdef _WIN32
  _putenv_s("NAVO_DEV", "");
#else
  ::unsetenv("NAVO_DEV");
#endif
  return v && *v == "1" && !productionBuild();
}();
}  // namespace

bool devMarker() { return kDevMarker; }
}  // namespace detail

// The back end's application callbacks: everything the platform reports enters here, on the
// main thread.
class AppHandlerImpl final : public platform::AppHandler {
 public:
  void Activated(bool has_visible_windows) override { App.onActivate_.Fire(has_visible_windows); }
  void DidBecomeActive() override { App.onDidBecomeActive_.Fire(); }
  void DidResignActive() override { App.onDidResignActive_.Fire(); }
  void Dispatch() override { mainLoop().drain(); }
  void DisplaysChanged() override { call(detail::hooks().displaysChanged); }
  void HotkeyPressed(int id) override {
    if (detail::hooks().hotkeyPressed) detail::hooks().hotkeyPressed(id);
  }
  void LocaleChanged() override {
    postMain([] { updateLocale(true); });
  }
  void MenuItemClicked(int id) override;
  void NetworkChanged(platform::NetworkStatus status) override {
    if (detail::hooks().networkChanged) detail::hooks().networkChanged(status);
  }
  void NotificationClicked(std::string_view id) override {
    std::string s(id);
    if (detail::hooks().notificationClicked) {
      detail::hooks().notificationClicked(s);
    } else {
      App.onNotificationClick_.Fire(s);
    }
  }
  void OpenFiles(const std::vector<std::string>& paths) override {
    for (const std::string& p : paths) App.onOpenFile_.Fire(p);
  }
  void OpenURLs(const std::vector<std::string>& urls) override {
    for (const std::string& u : urls) App.onOpenURL_.Fire(u);
  }
  void PowerEvent(std::string_view name) override {
    if (detail::hooks().powerEvent) detail::hooks().powerEvent(std::string(name));
  }
  bool QuitRequested() override { return App.prepareQuit(); }
  void Ready() override { App.handleReady(); }
  void Terminating() override { App.finish(); }
  void ThemeChanged() override {
    call(detail::hooks().themeChanged);
    call(detail::hooks().themeUpdated);
  }

 private:
  static void call(const std::function<void()>& fn) {
    if (fn) fn();
  }
};

namespace {
AppHandlerImpl appHandler;
}  // namespace

void AppHandlerImpl::MenuItemClicked(int id) {
  Window* focused = detail::hooks().focusedWindow ? detail::hooks().focusedWindow() : nullptr;
  menuItemClicked(static_cast<uint64_t>(id), focused);
}

platform::AppHandler& applicationHandler() { return appHandler; }

// ---- Dock and JumpList ----

std::shared_ptr<navo::Menu> Dock::Menu() const {
  std::lock_guard lock(mu_);
  return menu_;
}

void Dock::SetMenu(std::shared_ptr<navo::Menu> menu) {
  std::lock_guard lock(mu_);
  menu_ = std::move(menu);
}

std::vector<platform::JumpListTask> JumpList::Tasks() const {
  std::lock_guard lock(mu_);
  return tasks_;
}

base::Status JumpList::SetTasks(std::vector<platform::JumpListTask> tasks) {
  {
    std::lock_guard lock(mu_);
    tasks_ = tasks;
  }
  if (!App.initialized()) return {};
  base::Status result;
  onMain([&] {
    platform::JumpList list;
    list.Tasks = tasks;
    result = CurrentBackend().App().SetJumpList(list);
  });
  return result;
}

// ---- Application ----

Application::Application()
    : readyFuture_(readyCh_.get_future().share()),
      dock_(std::make_unique<navo::Dock>()),
      jumpList_(std::make_unique<navo::JumpList>()) {}

base::Status Application::Run() {
  detail::installModuleHooks();
  if (!isMainThread()) {
    return base::Fail("navo: App.Run must be called from the main thread");
  }
  {
    std::lock_guard lock(mu_);
    if (running_) return base::Fail("navo: App.Run called twice");
    running_ = true;
  }
  platform::Backend& b = CurrentBackend();
  platform::AppOptions options;
  options.Name = Name();
  options.ActivationPolicy = activationPolicy();
  if (auto st = b.Init(&appHandler, options); !st) return st;
  {
    std::lock_guard lock(mu_);
    initialized_ = true;
  }
  if (detail::hooks().applyTheme) detail::hooks().applyTheme();
  startLocale();
  if (auto dock = dock_->Menu()) b.App().SetDockMenu(snapshot(dock));
  // Work queued before Run is dispatched first, ahead of the ready hand-over.
  b.Signal();
  base::Status result = b.Run();
  finish();
  return result;
}

void Application::handleReady() {
  bool chosen;
  {
    std::lock_guard lock(mu_);
    chosen = menuSet_;
  }
  std::shared_ptr<navo::Menu> fallback = chosen ? nullptr : defaultMenu();
  std::vector<std::function<void()>> fns;
  std::shared_ptr<navo::Menu> menu;
  {
    std::lock_guard lock(mu_);
    ready_ = true;
    fns.swap(whenReady_);
    if (!menuSet_) menu_ = fallback;
    menu = menu_;
  }
  readyCh_.set_value();
  CurrentBackend().SetApplicationMenu(snapshot(menu));
  onReady_.Fire();
  for (auto& fn : fns) fn();
  // The launch arguments go out after everything queued before this point.
  postMain(launchArgs);
}

void Application::WhenReady(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!ready_) {
      whenReady_.push_back(std::move(fn));
      return;
    }
  }
  postMain(std::move(fn));
}

bool Application::IsReady() const {
  std::lock_guard lock(mu_);
  return ready_;
}

bool Application::initialized() const {
  std::lock_guard lock(mu_);
  return initialized_;
}

bool Application::prepareQuit() {
  if (quitting_) return false;
  QuitEvent before;
  onBeforeQuit_.Fire(before);
  if (before.DefaultPrevented()) return false;
  quitting_ = true;
  if (detail::hooks().closeAllWindowsForQuit && !detail::hooks().closeAllWindowsForQuit()) {
    quitting_ = false;
    return false;
  }
  QuitEvent will;
  onWillQuit_.Fire(will);
  if (will.DefaultPrevented()) {
    quitting_ = false;
    return false;
  }
  if (detail::hooks().flushClipboard) detail::hooks().flushClipboard();
  return true;
}

void Application::Quit() {
  postMain([this] {
    if (prepareQuit()) CurrentBackend().Quit();
  });
}

void Application::Relaunch() {
  postMain([this] {
    relaunch_ = true;
    if (prepareQuit()) {
      CurrentBackend().Quit();
    } else {
      relaunch_ = false;
    }
  });
}

void Application::lastWindowClosed() {
  if (quitting_) return;
  if (onWindowAllClosed_.Len() > 0) {
    onWindowAllClosed_.Fire();
    return;
  }
  Quit();
}

void Application::finish() {
  std::call_once(finished_, [this] {
    auto& h = detail::hooks();
    stopFileWatches();
    if (h.closeClipboard) h.closeClipboard();
    if (initialized()) CurrentBackend().Clipboard().Close();
    if (h.saveWindowStates) h.saveWindowStates();
    onQuit_.Fire();
    if (relaunch_ && h.relaunch) h.relaunch();
    mainLoop().shutdown();
  });
}

std::string Application::Name() const {
  {
    std::lock_guard lock(mu_);
    if (!name_.empty()) return name_;
  }
  if (initialized()) {
    if (auto pkg = packageInfo(); pkg && !pkg->Name.empty()) return pkg->Name;
  }
  return nameFromExecutable(base::ExecutablePath());
}

std::string nameFromExecutable(const base::Result<std::string>& exe) {
  if (!exe) return "Navo";
  std::string base = base::filepath::Base(*exe);
  if (base.ends_with(".exe")) base.resize(base.size() - 4);
  return base;
}

void Application::SetName(std::string name) {
  std::lock_guard lock(mu_);
  name_ = std::move(name);
}

std::string Application::Version() const {
  {
    std::lock_guard lock(mu_);
    if (!version_.empty()) return version_;
  }
  if (initialized()) {
    if (auto pkg = packageInfo()) return pkg->Version;
  }
  return "";
}

void Application::SetVersion(std::string version) {
  std::lock_guard lock(mu_);
  version_ = std::move(version);
}

std::shared_ptr<navo::Menu> Application::Menu() const {
  std::lock_guard lock(mu_);
  return menu_;
}

void Application::setMenu(std::shared_ptr<navo::Menu> menu, bool chosen) {
  std::lock_guard lock(mu_);
  menu_ = std::move(menu);
  if (chosen) menuSet_ = true;
}

void Application::SetMenu(std::shared_ptr<navo::Menu> menu) {
  setMenu(menu, true);
  if (!IsReady()) return;
  postMain([menu] { CurrentBackend().SetApplicationMenu(snapshot(menu)); });
}

void Application::waitReady() { readyFuture_.wait(); }

std::string Application::activationPolicy() const {
  std::lock_guard lock(mu_);
  return policy_.empty() ? "regular" : policy_;
}

base::Result<std::string> Application::Path(const PathName& name) const {
  {
    std::lock_guard lock(mu_);
    auto it = paths_.find(name);
    if (it != paths_.end() && !it->second.empty()) return it->second;
  }
  DefaultPath d = TRY(defaultPath(name));
  if (d.create) TRY(base::MakeDirAll(d.path, 0755));
  return d.path;
}

void Application::SetPath(const PathName& name, std::string path) {
  std::lock_guard lock(mu_);
  paths_[name] = std::move(path);
}

}  // namespace navo
