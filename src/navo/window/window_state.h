// The window-state file: a keyed window gets its position, size and maximised or full-screen
// state back when a window with the same key is made again. States are captured 300 ms after the
// last move, resize or state change and written to "window-state.json" in the user-data folder
// when a keyed window closes and when the application finishes. UI thread only.
#pragma once

#include <map>
#include <string>

#include "base/error.h"
#include "navo/internal/platform/window.h"

namespace navo {

struct WindowState {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool Maximized = false, FullScreen = false;
  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState>;

namespace detail {

// The file's text for the states (two-space indentation, keys in byte order, no final newline).
std::string encodeWindowStates(const WindowStates& states);
base::Result<WindowStates> decodeWindowStates(std::string_view text);
// The path of the state file.
base::Result<std::string> windowStatePath();
// Applies the stored state of key to the options before the platform window is made.
void restoreWindowState(const std::string& key, platform::WindowOptions& options);
// Records the platform window's state under key (marks the map dirty when it changed).
void captureWindowState(const std::string& key, platform::Window& native);
// Records the state a window starts with (maximised or full-screen windows get normal bounds).
void initWindowState(const std::string& key, const platform::WindowOptions& options, platform::Window& native);
// Writes the map when it holds unsaved changes.
void saveWindowStates();
// Forgets the map so the next use reads the file again (tests: the next run).
void forgetWindowStates();

}  // namespace detail
}  // namespace navo
