// The application object and its life cycle.
//
// One Application exists per process: the package-level value navo::App. A program registers
// listeners and hands its start-up work to WhenReady, then calls App.Run() from main. Run
// initialises the platform back end, runs its loop until the application quits and finishes
// once: the before-quit guard, closing every window, will-quit, the finish.
//
// Threads: Run and every back-end callback run on the main thread (the process's first thread).
// Quit, Relaunch, WhenReady, IsReady, Name, Version, SetName, SetVersion, Path, SetPath and the
// listener registrations may be called from any thread.
//
// The class is the framework's facade; each member is defined in the room of its topic, below
// the rooms it calls into: the state in app/application.cpp, the language in app/locale.cpp, the
// menu in menu/menu.cpp, the recent documents in menu/recent.cpp, and Run, the ready hand-over,
// the quit sequence and SetLocale in the lifecycle room (run.cpp, locale_changes.cpp).
#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "navo/internal/platform/backend.h"
#include "navo/i18n/regional.h"
#include "navo/core/listeners.h"

namespace navo {

class Menu;
class Window;

// How the application presents itself; empty means "regular".
using ActivationPolicy = std::string;

// Names of the application's standard folders ("userData", "cache", "logs", ...).
using PathName = std::string;

// The dock or task-bar menu holder.
class Dock {
 public:
  std::shared_ptr<navo::Menu> Menu() const;
  void SetMenu(std::shared_ptr<navo::Menu> menu);

 private:
  mutable std::mutex mu_;
  std::shared_ptr<navo::Menu> menu_;
};

// The task list of the task-bar button.
class JumpList {
 public:
  std::vector<platform::JumpListTask> Tasks() const;
  // Stores the tasks and hands them to the platform once the application runs.
  base::Status SetTasks(std::vector<platform::JumpListTask> tasks);

 private:
  mutable std::mutex mu_;
  std::vector<platform::JumpListTask> tasks_;
};

class Application {
 public:
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the application until it quits; main thread only. Errors: "navo: App.Run must be called
  // from the main thread", "navo: App.Run called twice", or the back end's Init error.
  base::Status Run();
  // Before the ready hand-over: kept and run in order right after the ready listeners. After it:
  // queued on the main thread (never run inside the call).
  void WhenReady(std::function<void()> fn);
  bool IsReady() const;
  // Asynchronous: queues the quit sequence on the main thread.
  void Quit();
  // As Quit, and starts the program again after the finish.
  void Relaunch();

  std::string Name() const;
  void SetName(std::string name);
  std::string Version() const;
  void SetVersion(std::string version);
  std::shared_ptr<navo::Menu> Menu() const;

  // The folder of a path name, created for "userData", "cache" and "logs" unless overridden.
  base::Result<std::string> Path(const PathName& name) const;
  // Overrides a path name's folder (an override is never created).
  void SetPath(const PathName& name, std::string path);

  // Chooses the UI language (any thread); a blank tag clears the choice. A tag that is not a
  // language stops the program: "navo: SetLocale: <tag> is not a language tag".
  void SetLocale(std::string_view tag);
  // The shown UI language and the regional conventions.
  std::string Locale();
  i18n::Region Region();
  std::function<void()> OnLocaleChanged(std::function<void(const std::string&)> fn);
  std::function<void()> OnRegionChanged(std::function<void(const i18n::Region&)> fn);

  // Sets the application menu (null for none); shown at once when the application is ready.
  void SetMenu(std::shared_ptr<navo::Menu> menu);

  // The recent documents that still exist.
  std::vector<std::string> RecentDocuments();
  // Adds a document to the front of the recent list (and to the system's, where there is one).
  base::Status AddRecentDocument(const std::string& path);
  // Empties the recent list and the system's; guarded like the other operations that need the
  // running application.
  base::Status ClearRecentDocuments();

  // Listener registrations; each returns the function that removes the listener.
  std::function<void()> OnReady(std::function<void()> fn) { return onReady_.Add(std::move(fn)); }
  std::function<void()> OnWindowAllClosed(std::function<void()> fn) { return onWindowAllClosed_.Add(std::move(fn)); }
  std::function<void()> OnBeforeQuit(std::function<void(QuitEvent&)> fn) { return onBeforeQuit_.Add(std::move(fn)); }
  std::function<void()> OnWillQuit(std::function<void(QuitEvent&)> fn) { return onWillQuit_.Add(std::move(fn)); }
  std::function<void()> OnQuit(std::function<void()> fn) { return onQuit_.Add(std::move(fn)); }
  std::function<void()> OnActivate(std::function<void(bool)> fn) { return onActivate_.Add(std::move(fn)); }
  std::function<void()> OnDidBecomeActive(std::function<void()> fn) { return onDidBecomeActive_.Add(std::move(fn)); }
  std::function<void()> OnDidResignActive(std::function<void()> fn) { return onDidResignActive_.Add(std::move(fn)); }
  std::function<void()> OnOpenURL(std::function<void(const std::string&)> fn) { return onOpenURL_.Add(std::move(fn)); }
  std::function<void()> OnOpenFile(std::function<void(const std::string&)> fn) { return onOpenFile_.Add(std::move(fn)); }
  std::function<void()> OnWindowCreated(std::function<void(Window*)> fn) { return onWindowCreated_.Add(std::move(fn)); }
  std::function<void()> OnNotificationClick(std::function<void(const std::string&)> fn) { return onNotificationClick_.Add(std::move(fn)); }

  navo::Dock& Dock() { return *dock_; }
  navo::JumpList& JumpList() { return *jumpList_; }

  // ---- framework-internal (the window layer, menus, modules) ----

  // "regular" when no policy was set.
  std::string activationPolicy() const;
  // Whether the back end's Init succeeded inside Run.
  bool initialized() const;
  // The quit sequence's guarded first part: before-quit, closing every window, will-quit.
  bool prepareQuit();
  // The one-time finish; at the end of Run and on Terminating.
  void finish();
  // The window layer reports that the last framework window closed.
  void lastWindowClosed();
  void handleReady();
  Listeners<Window*>& windowCreatedListeners() { return onWindowCreated_; }
  Listeners<const std::string&>& notificationClickListeners() { return onNotificationClick_; }
  Listeners<const std::string&>& openURLListeners() { return onOpenURL_; }
  Listeners<const std::string&>& openFileListeners() { return onOpenFile_; }
  void setMenu(std::shared_ptr<navo::Menu> menu, bool chosen);
  // Blocks until the ready hand-over (threads that need readiness).
  void waitReady();

 private:
  friend class AppHandlerImpl;

  mutable std::mutex mu_;  // guards name_ .. paths_
  std::string name_;
  std::string version_;
  ActivationPolicy policy_;
  bool running_ = false;
  bool ready_ = false;
  std::promise<void> readyCh_;  // set by the ready hand-over
  std::shared_future<void> readyFuture_;
  std::vector<std::function<void()>> whenReady_;
  std::shared_ptr<navo::Menu> menu_;
  bool menuSet_ = false;
  std::map<PathName, std::string> paths_;
  std::once_flag finished_;
  // Main thread only.
  bool quitting_ = false;
  bool relaunch_ = false;

  std::unique_ptr<navo::Dock> dock_;
  std::unique_ptr<navo::JumpList> jumpList_;

  Listeners<> onReady_, onWindowAllClosed_;
  Listeners<QuitEvent&> onBeforeQuit_, onWillQuit_;
  Listeners<> onQuit_;
  Listeners<bool> onActivate_;
  Listeners<> onDidBecomeActive_, onDidResignActive_;
  Listeners<const std::string&> onOpenURL_, onOpenFile_;
  Listeners<Window*> onWindowCreated_;
  Listeners<const std::string&> onNotificationClick_;
};

// The application name an executable path gives: its file name without a trailing ".exe"
// (exact case); "Navo" when the path is unknown.
std::string nameFromExecutable(const base::Result<std::string>& exe);

// Whether this is a production build (the build-time marker NAVO_PRODUCTION is exactly "1").
bool productionBuild();
// Not a production build and NAVO_ENV is not exactly "production".
bool IsDev();

// The application of this process.
extern Application App;

namespace detail {
// NAVO_DEV was exactly "1" at start in a build that is not a production build.
bool devMarker();
}  // namespace detail

}  // namespace navo
