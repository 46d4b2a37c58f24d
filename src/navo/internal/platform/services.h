// Application-level services a back end offers beside the clipboard, theme and shell: the
// application controller, dialogs, file watching, network, power, screen, credentials and the
// notification-area icon.
//
// Every method runs on the UI thread. An operation the platform cannot do does nothing, answers
// its documented empty value, or reports base::kNotSupported; never a pretended success.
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

namespace navo::platform {

class Window;

using ErrorCallback = std::function<void(base::Status)>;

// Application-level controls. The defaults here are the answers of a platform without the
// facility; a back end overrides what it can do.
class AppController {
 public:
  virtual ~AppController() = default;
  virtual void Activate() {}
  virtual base::Status AddRecentDocument(std::string_view) { return base::Fail(base::kNotSupported); }
  virtual std::string Badge() { return {}; }
  // Asks for attention; the id cancels it.
  virtual int Bounce(bool) { return 0; }
  virtual void CancelBounce(int) {}
  virtual void ClearBrowsingData(ErrorCallback done) { done(base::Fail(base::kNotSupported)); }
  virtual void ClearCookies(ErrorCallback done) { done(base::Fail(base::kNotSupported)); }
  virtual base::Status ClearRecentDocuments() { return base::Fail(base::kNotSupported); }
  virtual void DeleteCookie(const CookieKey&, ErrorCallback done) { done(base::Fail(base::kNotSupported)); }
  virtual void Hide() {}
  virtual bool IsHidden() { return false; }
  virtual bool IsURLSchemeRegistered(std::string_view, std::string_view, std::string_view) { return false; }
  virtual void ListCookies(std::string_view, std::function<void(base::Result<std::vector<Cookie>>)> done) {
    done(base::Fail(base::kNotSupported));
  }
  virtual bool OpenAtLogin(std::string_view, std::string_view, std::string_view) { return false; }
  virtual bool OpenedAtLogin() { return false; }
  virtual std::optional<PackageInfo> Package() { return std::nullopt; }
  // The user's languages, most preferred first.
  virtual std::vector<std::string> PreferredLanguages() = 0;
  virtual platform::Region Region() = 0;
  virtual base::Status RegisterURLScheme(std::string_view, std::string_view, std::string_view) {
    return base::Fail(base::kNotSupported);
  }
  // Stores the UI language chosen in the program where the platform keeps one.
  virtual bool SaveLocale(std::string_view) { return false; }
  virtual std::optional<std::string> SavedLocale() { return std::nullopt; }
  virtual void SetActivationPolicy(std::string_view) {}
  virtual void SetBadge(std::string_view) {}
  virtual void SetCookie(const Cookie&, ErrorCallback done) { done(base::Fail(base::kNotSupported)); }
  virtual base::Status SetDockIcon(std::string_view) { return base::Fail(base::kNotSupported); }
  virtual void SetDockMenu(const std::shared_ptr<Menu>&) {}
  virtual base::Status SetJumpList(const platform::JumpList&) { return base::Fail(base::kNotSupported); }
  virtual void SetLanguages(const std::vector<std::string>&, bool) {}
  virtual base::Status SetOpenAtLogin(bool, std::string_view, std::string_view, std::string_view) {
    return base::Fail(base::kNotSupported);
  }
  virtual void ShowAboutPanel(const AboutPanelOptions&) {}
  virtual void Unhide() {}
  virtual base::Status UnregisterURLScheme(std::string_view, std::string_view, std::string_view) {
    return base::Fail(base::kNotSupported);
  }
};

// Message boxes and file dialogs. When the platform dialog cannot be made the callback gets
// base::kNotSupported. Callbacks run on the UI thread, possibly before the call returns.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void ShowMessageBox(Window* owner, const MessageBoxOptions& options,
                              std::function<void(base::Result<MessageBoxResult>)> done) = 0;
  virtual void ShowOpenDialog(Window* owner, const OpenDialogOptions& options,
                              std::function<void(base::Result<std::vector<std::string>>)> done) = 0;
  virtual void ShowSaveDialog(Window* owner, const SaveDialogOptions& options,
                              std::function<void(base::Result<std::string>)> done) = 0;
};

// A file watcher; its notices go to the callback it was made with.
class FileWatch {
 public:
  virtual ~FileWatch() = default;
  // base::kNotSupported for targets the platform cannot watch.
  virtual base::Status Add(const FileWatchTarget& target) = 0;
  virtual void Close() = 0;
  virtual void Remove(uint64_t id) = 0;
};

class Network {
 public:
  virtual ~Network() = default;
  virtual NetworkStatus Status() = 0;
  // Starts reporting changes to NetworkChanged of the application handler.
  virtual void Watch() = 0;
};

class Power {
 public:
  virtual ~Power() = default;
  // The time since the last user input.
  virtual std::chrono::milliseconds IdleTime() = 0;
  // Keeps the system awake until the returned function is called.
  virtual std::function<void()> KeepAwake(bool display, std::string_view reason) = 0;
  virtual bool OnBattery() = 0;
  // Starts reporting PowerEvent to the application handler.
  virtual void Watch() = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual Point CursorPoint() = 0;
  virtual std::vector<Display> Displays() = 0;
};

// The user's credential store; a missing credential answers kSecretNotFound.
class Secrets {
 public:
  virtual ~Secrets() = default;
  virtual base::Status DeleteSecret(std::string_view service, std::string_view account) = 0;
  virtual base::Result<std::string> Secret(std::string_view service, std::string_view account) = 0;
  virtual base::Status SetSecret(std::string_view service, std::string_view account,
                                 std::string_view secret) = 0;
};

// A notification-area icon.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual Rect Bounds() = 0;
  virtual void Destroy() = 0;
  virtual void PopUpMenu(const std::shared_ptr<Menu>& menu) = 0;
  virtual base::Status SetImage(std::string_view image, bool template_image) = 0;
  virtual void SetMenu(const std::shared_ptr<Menu>& menu) = 0;
  virtual void SetTitle(std::string_view title) = 0;
  virtual void SetToolTip(std::string_view tip) = 0;
};

class TrayHandler {
 public:
  virtual ~TrayHandler() = default;
  virtual void Clicked() = 0;
  virtual void RightClicked() = 0;
};

}  // namespace navo::platform
