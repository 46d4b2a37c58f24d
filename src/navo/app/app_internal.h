// What the application's life cycle needs from the framework's other layers. The window layer,
// the menus and the modules fill these hooks when they start; an empty hook means the layer has
// nothing to do (no windows, no modules).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "navo/internal/platform/records.h"
#include "navo/internal/platform/window.h"

namespace navo {

class Window;
class Menu;

namespace detail {

// What a menu role needs of a framework window.
struct RoleTarget {
  platform::Window* platform = nullptr;  // the window's platform window
  bool nativeContent = false;            // shows toolkit content
  std::function<void()> toggleDevTools;  // the content's inspector switch, when attached
  std::function<void(const std::string&)> contentCommand;  // an edit command to the content
  std::function<void()> close;           // closes the framework window
};

struct LifeCycleHooks {
  // Window layer (main thread).
  // Closes the open windows one by one, in order, each through its preventable close event;
  // false as soon as one refuses (windows closed before it stay closed).
  std::function<bool()> closeAllWindowsForQuit;
  // Saves the window states during the finish.
  std::function<void()> saveWindowStates;
  // The focused framework window, or null.
  std::function<Window*()> focusedWindow;
  // The menus of open windows that have a menu and a platform window.
  std::function<std::vector<std::pair<std::shared_ptr<Menu>, platform::Window*>>()> windowMenus;
  // What a role needs of a window; none when the window no longer has a platform window.
  std::function<std::optional<RoleTarget>(Window*)> roleTarget;
  // The platform window of a framework window, or null.
  std::function<platform::Window*(Window*)> platformWindow;
  // The system theme changed: window backgrounds, native content, web pages.
  std::function<void()> themeChanged;

  // Modules (main thread).
  std::function<void()> displaysChanged;
  std::function<void(int)> hotkeyPressed;
  std::function<void(platform::NetworkStatus)> networkChanged;
  std::function<void(const std::string&)> powerEvent;
  std::function<void(const std::string&)> notificationClicked;
  // Flushes the clipboard at quit; closes the clipboard module at the finish.
  std::function<void()> flushClipboard;
  std::function<void()> closeClipboard;
  // Tells native content that the UI locale changed.
  std::function<void()> contentLocaleChanged;
  // Applies the theme source (inside Run, after Init).
  std::function<void()> applyTheme;
  // The system theme changed: the theme module's cached preferences and update listeners (after
  // the window layer's themeChanged).
  std::function<void()> themeUpdated;
  // Restarts the program after the finish when a relaunch was asked for.
  std::function<void()> relaunch;
};

LifeCycleHooks& hooks();

// NAVO_DEV was exactly "1" at start in a build that is not a production build.
bool devMarker();

// The thread that ran the program's static initialisation: the process's first thread.
std::thread::id mainThreadId();

}  // namespace detail
}  // namespace navo
