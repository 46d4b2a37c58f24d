// The back end's application callbacks: everything the platform reports enters here, on the main
// thread, and goes straight to the room it concerns.
#include <string>

#include "navo/app/application.h"
#include "navo/core/queue.h"
#include "navo/lifecycle/lifecycle.h"
#include "navo/modules/modules.h"
#include "navo/window/roles.h"
#include "navo/window/window.h"

namespace navo {

class AppHandlerImpl final : public platform::AppHandler {
 public:
  void Activated(bool has_visible_windows) override { App.onActivate_.Fire(has_visible_windows); }
  void DidBecomeActive() override { App.onDidBecomeActive_.Fire(); }
  void DidResignActive() override { App.onDidResignActive_.Fire(); }
  void Dispatch() override { mainLoop().drain(); }
  void DisplaysChanged() override { navo::Screen.changed(); }
  void HotkeyPressed(int id) override { GlobalShortcut.pressed(id); }
  void LocaleChanged() override {
    postMain([] { updateLocale(true); });
  }
  // A click in the application menu acts on the focused window.
  void MenuItemClicked(int id) override {
    std::shared_ptr<Window> focused = FocusedWindow();
    menuItemClicked(static_cast<uint64_t>(id), focused.get());
  }
  void NetworkChanged(platform::NetworkStatus status) override { navo::Network.changed(status.Online, status.Metered); }
  void NotificationClicked(std::string_view id) override { notificationClicked(std::string(id)); }
  void OpenFiles(const std::vector<std::string>& paths) override {
    for (const std::string& p : paths) App.onOpenFile_.Fire(p);
  }
  void OpenURLs(const std::vector<std::string>& urls) override {
    for (const std::string& u : urls) App.onOpenURL_.Fire(u);
  }
  void PowerEvent(std::string_view name) override { navo::Power.event(name); }
  bool QuitRequested() override { return App.prepareQuit(); }
  void Ready() override { App.handleReady(); }
  void Terminating() override { App.finish(); }
  // The windows first (backgrounds, content, pages), then the theme module's cached preferences
  // and its update listeners.
  void ThemeChanged() override {
    windowsThemeChanged();
    navo::Theme.systemChanged();
  }
};

platform::AppHandler& applicationHandler() {
  static AppHandlerImpl handler;
  return handler;
}

}  // namespace navo
