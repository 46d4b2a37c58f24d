// The framework's service objects over the platform: shell operations, file dialogs and message
// boxes, the clipboard, the system theme and its preferences, power events, network status,
// display changes, global shortcuts and notifications.
//
// Shell, dialog and clipboard operations may be called from any thread; the platform call always
// runs on the main thread, and the caller waits for its result (a waiting main thread keeps the
// back end's loop running). Called on the main thread before App.Run has initialised the back end
// they stop the program ("navo: <operation> called before App.Run; ..."); after the application
// has finished they report "navo: the event loop has stopped".
//
// Power, network, display, shortcut and notification listeners are fired on the main thread
// from the back end's notifications.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "navo/internal/platform/records.h"
#include "navo/internal/platform/services.h"
#include "navo/core/listeners.h"
#include "navo/transfer/transfer.h"

namespace navo {

class Window;

// What clipboard and notification operations report when they cannot do their work.
inline constexpr const base::ErrorKind& kClipboardChanged = platform::kClipboardChanged;
inline constexpr const base::ErrorKind& kClipboardNotPersisted = platform::kClipboardNotPersisted;
inline constexpr const base::ErrorKind& kNotificationsDenied = platform::kNotificationsDenied;

// ---- shell ----

class ShellModule {
 public:
  // Opens an http, https or mailto URL with the system's handler.
  base::Status OpenExternal(std::string_view url);
  // Shows the folder that holds the item.
  void ShowItemInFolder(std::string_view path);
  // Moves the item to the user's trash; fails rather than deleting.
  base::Status TrashItem(std::string_view path);
  // Opens a file or folder with its default application.
  base::Status OpenPath(std::string_view path);
  void Beep();
  // PNG bytes of the file's icon.
  base::Result<std::string> FileIcon(std::string_view path, int size);
  base::Result<std::vector<platform::Application>> InstalledApps();
  base::Status LaunchApp(std::string_view path);
};

// ---- dialogs ----

using FileFilter = platform::FileFilter;

struct OpenDialogOptions {
  std::shared_ptr<Window> Parent;
  std::string Title, DefaultPath, ButtonLabel, Message;
  std::vector<FileFilter> Filters;
  bool Directory = false, Multiple = false, ShowHiddenFiles = false, CreateDirectories = false,
       TreatPackagesAsDirectories = false;
};

struct SaveDialogOptions {
  std::shared_ptr<Window> Parent;
  std::string Title, DefaultPath, ButtonLabel, Message, NameFieldLabel;
  std::vector<FileFilter> Filters;
  bool ShowHiddenFiles = false, CreateDirectories = false, TreatPackagesAsDirectories = false;
};

struct MessageOptions {
  std::shared_ptr<Window> Parent;
  std::string Type;  // "info", "error", "warning", "question"
  std::string Title, Message, Detail;
  std::vector<std::string> Buttons;  // none: a single OK
  int DefaultID = 0, CancelID = 0;
  std::string CheckboxLabel;
  bool CheckboxChecked = false;
};

class DialogModule {
 public:
  // The chosen paths; a cancelled dialog gives none and no error.
  base::Result<std::vector<std::string>> Open(const OpenDialogOptions& options);
  // The chosen path; a cancelled dialog gives an empty path and no error.
  base::Result<std::string> Save(const SaveDialogOptions& options);
  // A message box; the chosen button's index and the check box.
  base::Result<platform::MessageBoxResult> Message(const MessageOptions& options);
  // An error message box with a single OK button.
  base::Status Error(std::string_view title, std::string_view text);
};

// ---- clipboard ----

class ClipboardModule {
 public:
  base::Result<std::string> ReadText();
  base::Status WriteText(std::string_view text);
  base::Result<std::string> ReadHTML();
  base::Status WriteHTML(std::string_view html);
  base::Result<std::string> ReadImage();  // PNG bytes
  base::Status WriteImage(std::string_view png);
  base::Result<std::vector<transfer::Format>> Formats();
  base::Result<transfer::Data> ReadData(const std::vector<transfer::Format>& formats);
  // released runs on the main thread once the clipboard no longer holds the data, never inside
  // a clipboard operation.
  base::Status WriteData(const transfer::Data& data, std::function<void()> released = nullptr);
  base::Status Clear();
  // Keeps the clipboard's contents after the program exits; the quit sequence calls it.
  base::Status Flush();

  // Framework-internal: the application has finished; later operations report that the event
  // loop has stopped.
  void close();
};

// ---- theme ----

// The system's appearance preferences.
struct ThemePreferences {
  platform::Color Accent;  // A = 0: no accent
  bool ReduceMotion = false, ReduceTransparency = false, HighContrast = false;
  double TextScale = 1;  // 1 is the normal size
  bool operator==(const ThemePreferences&) const = default;

  // {"accent": "#rrggbb" / "#rrggbbaa" / null, "reduceMotion", "reduceTransparency",
  // "highContrast", "textScale"}.
  base::Result<std::string> MarshalJSON() const;
  // Replaces this value by the JSON form's; missing members are false or 0.
  base::Status UnmarshalJSON(std::string_view json);
};

class ThemeModule {
 public:
  // "system", "light" or "dark"; empty stores "system". Applied at once when the application
  // runs, else by App.Run.
  void SetSource(std::string_view source);
  // Empty until first set.
  std::string Source() const;
  bool IsDark();
  ThemePreferences Preferences();
  // The system's theme or preferences changed.
  std::function<void()> OnUpdated(std::function<void()> fn) { return onUpdated_.Add(std::move(fn)); }

  // ---- framework-internal (main thread) ----
  // Hands the stored source to the back end; nothing when never set.
  void apply();
  // The cached preferences, read from the platform when the cache is empty.
  ThemePreferences preferences();
  // The platform reported a change: empties the cache and fires the update listeners.
  void systemChanged();

 private:
  mutable std::mutex mu_;  // guards source_
  std::string source_;
  Listeners<> onUpdated_;
  // Main thread only.
  ThemePreferences prefs_;
  bool prefsOK_ = false;
};

// ---- power ----

class PowerModule {
 public:
  std::function<void()> OnSuspend(std::function<void()> fn) { return add(onSuspend_, std::move(fn)); }
  std::function<void()> OnResume(std::function<void()> fn) { return add(onResume_, std::move(fn)); }
  std::function<void()> OnLockScreen(std::function<void()> fn) { return add(onLockScreen_, std::move(fn)); }
  std::function<void()> OnUnlockScreen(std::function<void()> fn) { return add(onUnlockScreen_, std::move(fn)); }
  bool OnBattery();
  std::chrono::milliseconds IdleTime();
  // Keeps the system (and the display) awake until the returned function is called.
  std::function<void()> KeepAwake(bool display, std::string_view reason);

  // Framework-internal: the back end reports "suspend", "resume", "lock-screen" or
  // "unlock-screen"; other names are ignored.
  void event(std::string_view name);

 private:
  std::function<void()> add(Listeners<>& list, std::function<void()> fn);

  std::mutex mu_;  // guards watching_
  bool watching_ = false;
  Listeners<> onSuspend_, onResume_, onLockScreen_, onUnlockScreen_;
};

// ---- network ----

using NetworkStatus = platform::NetworkStatus;

class NetworkModule {
 public:
  // The last reported status (both false until the platform reports).
  NetworkStatus Status() const;
  std::function<void()> OnChange(std::function<void(NetworkStatus)> fn);

  // Framework-internal: fires the listeners when either value differs from the stored one.
  void changed(bool online, bool metered);

 private:
  mutable std::mutex mu_;  // guards status_ and watching_
  NetworkStatus status_;
  bool watching_ = false;
  Listeners<NetworkStatus> onChange_;
};

// ---- displays ----

class ScreenModule {
 public:
  std::vector<platform::Display> Displays();
  platform::Point CursorPoint();
  std::function<void()> OnDisplaysChanged(std::function<void()> fn) { return changed_.Add(std::move(fn)); }

  // Framework-internal: the display configuration changed.
  void changed() { changed_.Fire(); }

 private:
  Listeners<> changed_;
};

// ---- global shortcuts ----

class GlobalShortcutModule {
 public:
  // Registers a system-wide shortcut ("CmdOrCtrl+Shift+K"); the id unregisters it. The back
  // end's error when it cannot.
  base::Result<int> Register(std::string_view accelerator, std::function<void()> fn);
  void Unregister(int id);

  // Framework-internal: runs the function registered under the id, if any.
  void pressed(int id);

 private:
  std::mutex mu_;  // guards next_ and fns_
  int next_ = 0;
  std::map<int, std::function<void()>> fns_;
};

// ---- notifications ----

struct NotificationOptions {
  std::string ID{};  // empty: one is chosen
  std::string Title{}, Subtitle{}, Body{};
  bool Silent = false;
  std::string Group{};
};

class Notification {
 public:
  explicit Notification(NotificationOptions opts);
  const std::string& ID() const { return id_; }
  const NotificationOptions& Options() const { return opts_; }
  // Shows the notification; the platform's error (not supported, not allowed) when it cannot.
  base::Status Show();
  // Withdraws it and forgets its click listeners.
  void Close();
  std::function<void()> OnClick(std::function<void()> fn) { return onClick_.Add(std::move(fn)); }

  void clicked() { onClick_.Fire(); }

 private:
  std::string id_;
  NotificationOptions opts_;
  Listeners<> onClick_;
};

// A notification registered under its id until closed.
std::shared_ptr<Notification> NewNotification(NotificationOptions opts);
bool NotificationsSupported();
// Framework-internal: fires the notification's click listeners, then the application's.
void notificationClicked(const std::string& id);

// ---- the package's modules ----

extern ShellModule Shell;
extern DialogModule Dialog;
extern ClipboardModule Clipboard;
extern ThemeModule Theme;
extern PowerModule Power;
extern NetworkModule Network;
extern ScreenModule Screen;
extern GlobalShortcutModule GlobalShortcut;

}  // namespace navo
