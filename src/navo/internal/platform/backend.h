// The desktop back end as a whole and the framework's application callbacks.
//
// The framework (package navo) is the caller of Backend and implements AppHandler; a back end
// (SDL on Linux, Win32 on Windows) implements Backend. Signal and Wake may be called from any
// thread; everything else runs on the UI thread, and the back end calls every handler there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "navo/internal/platform/platform.h"
#include "navo/internal/platform/records.h"
#include "navo/internal/platform/services.h"
#include "navo/internal/platform/window.h"

namespace navo::platform {

// The framework's application callbacks (slot order).
class AppHandler {
 public:
  virtual ~AppHandler() = default;
  // The user re-activated the application; whether it has visible windows.
  virtual void Activated(bool has_visible_windows) = 0;
  virtual void DidBecomeActive() = 0;
  virtual void DidResignActive() = 0;
  // After Signal: run the framework's queued work.
  virtual void Dispatch() = 0;
  virtual void DisplaysChanged() = 0;
  virtual void HotkeyPressed(int id) = 0;
  virtual void LocaleChanged() = 0;
  virtual void MenuItemClicked(int id) = 0;
  virtual void NetworkChanged(NetworkStatus status) = 0;
  virtual void NotificationClicked(std::string_view id) = 0;
  virtual void OpenFiles(const std::vector<std::string>& paths) = 0;
  virtual void OpenURLs(const std::vector<std::string>& urls) = 0;
  // "suspend", "resume", "lock-screen" or "unlock-screen".
  virtual void PowerEvent(std::string_view name) = 0;
  // The system (a session's quit request, SIGINT, SIGTERM) asks whether the program may quit;
  // false refuses and the program keeps running, true lets the back end end its loop. Such
  // requests never go to Terminating, which skips the before-quit guard.
  virtual bool QuitRequested() = 0;
  // The run loop has started.
  virtual void Ready() = 0;
  // The system session is ending: the program finishes at once.
  virtual void Terminating() = 0;
  virtual void ThemeChanged() = 0;
};

// A desktop back end (slot order).
class Backend {
 public:
  virtual ~Backend() = default;
  // Runs fn on the UI thread once delay has passed, from the loop (never inside this call); the
  // id cancels it. UI thread.
  virtual uint64_t AddTimer(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  virtual AppController& App() = 0;
  // The applications installed for the user.
  virtual base::Result<std::vector<Application>> Applications() {
    return base::Fail(base::kNotSupported);
  }
  // Cancels a timer that has not fired; an unknown or fired id does nothing. UI thread.
  virtual void CancelTimer(uint64_t id) = 0;
  virtual platform::Clipboard& Clipboard() = 0;
  virtual platform::Dialogs& Dialogs() = 0;
  // Prepares the back end on the UI thread before Run; keeps the handler (not owned) for all
  // application events.
  virtual base::Status Init(AppHandler* handler, const AppOptions& options) = 0;
  virtual bool IsMainThread() = 0;
  virtual std::string Name() = 0;
  virtual platform::Network& Network() = 0;
  // A file watcher whose notices go to the callback.
  virtual base::Result<std::unique_ptr<FileWatch>> NewFileWatch(
      std::function<void(FileWatchNotice)> notice) {
    (void)notice;
    return base::Fail(base::kNotSupported);
  }
  virtual base::Result<std::unique_ptr<Tray>> NewTray(TrayHandler*) {
    return base::Fail(base::kNotSupported);
  }
  // Errors "navo: cannot create a window" and "navo: cannot create the window's surface".
  virtual base::Result<std::shared_ptr<Window>> NewWindow(const WindowOptions& options,
                                                          WindowHandler* handler) = 0;
  virtual bool NotificationsSupported() { return false; }
  // Shows a context menu at the point (window coordinates) or, without a point or window, at
  // the pointer, and returns when it closes; the chosen item goes to MenuItemClicked of the
  // window's handler, or of the application handler without a window.
  virtual void PopupMenu(const std::shared_ptr<Menu>& menu, Window* window,
                         std::optional<Point> at) = 0;
  // Whether popup menus are drawn by the toolkit rather than by the platform: the framework then
  // shows them itself and PopupMenu is not called.
  virtual bool ToolkitMenus() { return false; }
  virtual platform::Power& Power() = 0;
  // Ends the run loop; Run then returns.
  virtual void Quit() = 0;
  // Errors "navo: unsupported key in %q" and "navo: cannot register %q: %v".
  virtual base::Status RegisterHotkey(int, std::string_view) { return base::Fail(base::kNotSupported); }
  // Starts the program again with the arguments (the program's path first) as the process
  // finishes; the new process outlives this one. Called at most once, during the finish.
  virtual base::Status Relaunch(const std::vector<std::string>& args) {
    (void)args;
    return base::Fail(base::kNotSupported);
  }
  virtual void RemoveAllNotifications() {}
  virtual void RemoveNotification(std::string_view) {}
  // Replaces the destination by the source in one step.
  virtual base::Status ReplaceFile(const std::string& destination, const std::string& source);
  // Runs the UI thread's loop until Quit; Ready is called right after it starts.
  virtual base::Status Run() = 0;
  virtual platform::Screen& Screen() = 0;
  virtual platform::Secrets& Secrets() = 0;
  // The menu of windows that have none of their own.
  virtual void SetApplicationMenu(const std::shared_ptr<Menu>& menu) = 0;
  virtual platform::Shell& Shell() = 0;
  // The callback reports failure ("navo: cannot show the notification").
  virtual void ShowNotification(const Notification&, std::function<void(base::Status)> done) {
    done(base::Fail(base::kNotSupported));
  }
  // Any thread: makes the UI thread call Dispatch soon; several signals before that call give
  // one call.
  virtual void Signal() = 0;
  // Runs the loop once: waits up to 500 ms for input or a Wake, handles everything waiting and
  // returns; a quit request seen meanwhile is kept for Run.
  virtual void Step() = 0;
  virtual platform::Theme& Theme() = 0;
  virtual void UnregisterHotkey(int) {}
  // Applies a changed item's label, enabled and checked state to every native item with its ID.
  virtual void UpdateMenuItem(const MenuItem& item) = 0;
  // Any thread: ends a waiting Step early.
  virtual void Wake() = 0;
  virtual bool WebViewAvailable() { return false; }
};

}  // namespace navo::platform
