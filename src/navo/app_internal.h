// What the application's life cycle needs from the framework's other layers. The window layer,
// the menus and the modules fill these hooks when they start; an empty hook means the layer has
// nothing to do (no windows, no modules).
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "navo/internal/platform/records.h"

namespace navo {

class Window;

namespace detail {

struct LifeCycleHooks {
  // Window layer (main thread).
  // Closes the open windows one by one, in order, each through its preventable close event;
  // false as soon as one refuses (windows closed before it stay closed).
  std::function<bool()> closeAllWindowsForQuit;
  // Saves the window states during the finish.
  std::function<void()> saveWindowStates;
  // The focused framework window, or null.
  std::function<Window*()> focusedWindow;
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
  // Stops every file watcher and waits for it to end.
  std::function<void()> stopFileWatchers;
  // The system's regional settings changed.
  std::function<void()> localeChanged;
  // Applies the theme source; starts the locale (inside Run, after Init).
  std::function<void()> applyTheme;
  std::function<void()> startLocale;
  // Restarts the program after the finish when a relaunch was asked for.
  std::function<void()> relaunch;
};

LifeCycleHooks& hooks();

// The thread that ran the program's static initialisation: the process's first thread.
std::thread::id mainThreadId();

}  // namespace detail
}  // namespace navo
