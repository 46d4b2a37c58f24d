// The self test's checks of the real operating-system windows: the menu and caption probes in
// every UI language (the chrome proof), the multi-window check, and the check of the windows and
// text tabs restored at start-up (with its JSON report and screenshots).
//
// On Linux the caption is the window manager's: its buttons are the actions the manager allows
// the window (none without a manager, and the probe then fails), pressing one sends the
// manager's own request, and the menu groups are read from the toolkit's menu row as laid out.
//
// Threads: the probes run on tasks of their own and reach windows, menus and settings only on
// the UI thread; a window's state is only touched there. Each task holds the window weakly and
// stops when it is gone. Every task is a thread of the CheckThreads the caller hands in, which
// stops and joins it; its waits end when it is asked to stop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <stop_token>

#include "base/error.h"
#include "oskel/settings/records.h"

namespace oskel::editor {
class Document;
}

namespace navo {
class Window;
}

namespace pelko {

class Application;
class CheckThreads;
struct WindowGroup;

// What one menu and caption probe found.
struct NativeChromeProof {
  // The caption buttons in caption order: "minimize", "maximize", "close" (or a hit-test code).
  std::vector<std::string> buttons;
  // The language tags whose probe passed, in probing order.
  std::vector<std::string> languages;
  bool menuBar = false;    // the window's menu row holds all six group labels
  bool menuPopup = false;  // a popup opened from the keyboard showed all six
  bool controls = false;   // the caption actions passed
  // The raw item labels of every popup open when the keyboard menu was probed; unset when it
  // was never probed.
  std::optional<std::vector<std::vector<std::string>>> popupLabels;

  bool menuReachable() const { return menuBar || menuPopup; }
};

// What the popup reader hands back: whether one popup showed all the labels, and the raw labels
// of every popup.
struct MenuObservation {
  bool found = false;
  std::vector<std::vector<std::string>> labels;
};

// Reads open popups for the group labels: an item counts by its text before the first tab, with
// every "&" removed; found when one popup holds every label.
MenuObservation observePopups(const std::vector<std::vector<std::string>>& popups,
                              const std::vector<std::string>& labels);

// The six top-level menu groups in English, in menu order.
const std::vector<std::string>& menuGroupLabels();

// A probe's answer: its failure (or none) and the proof as filled so far.
using NativeChromeDone = std::function<void(base::Status, NativeChromeProof)>;

// Probes every UI language in turn on a task of its own (see Application::smokeNativeChrome).
void smokeNativeChrome(Application& app, CheckThreads& threads, NativeChromeDone done);
// Probes the current language once; called on the UI thread, done runs on the probe's task.
void smokeNativeChromeOne(Application& app, CheckThreads& threads, NativeChromeDone done);
// Opens the caption check window and drives its caption: maximise, restore, minimise, restore,
// a guarded close. Blocks; never on the UI thread; gives up when stop is asked.
base::Status smokeNativeCaptionActions(std::stop_token stop);
// Whether the window's menu holds every label. Linux: the menu row of the logical window of
// app's group whose bar is installed on window, as its last layout placed it (at most 32
// labels). Windows: the user32 menu bar of the window's native handle (menuBarHoldsLabels). UI
// thread.
bool nativeSystemMenuLabels(Application& app, navo::Window* window, const std::vector<std::string>& labels);

#ifdef _WIN32
// Whether the user32 menu bar of the window handle (an HWND) holds every label: false without a
// handle, without a menu bar or with more than 32 items; each item's text (read by position, up
// to 127 UTF-16 units) counts with every "&" removed. An empty list holds once the bar exists.
bool menuBarHoldsLabels(uintptr_t handle, const std::vector<std::string>& labels);
#endif

// A test hook of the program: on a frame made fixed-size when asked, runs smokeNativeChrome on the
// window, writes its answer (the proof's fields, "error" and the language preference afterwards)
// as a JSON object to path and quits the application. UI thread.
void runNativeChromeHook(Application& app, CheckThreads& threads, const std::string& path, bool fixedSize);

// Whether a terminal's text holds a command's output line: a line that is `line`, or ends with it
// after a blank (trailing spaces and CR ignored). The blank admits a prompt before the output: a
// line typed before the shell is ready (POSIX sh reading typeahead) has its output follow the
// prompt printed when the shell started. The echo of a typed `echo LINE` never matches.
bool terminalHasLine(std::string_view text, std::string_view line);

// The multi-window check on the source window (see Application::smokeNativeWindows).
void smokeNativeWindows(Application& source, CheckThreads& threads, const std::string& reportPath,
                        std::function<void(base::Status)> done);

// A test hook of the program: runs the multi-window check on the window, writes {"error": …}
// (empty when it passed) to path, beside which the screenshots lie, and quits. UI thread.
void runNativeWindowsHook(Application& app, CheckThreads& threads, const std::string& path);

// Whether the group holds the windows the restore check waits for before it looks at the saved
// frames one by one: at least two saved frames, a logical window for each, and as many framework
// windows as the seed window's preference asks (one with project tabs on, one a frame when off).
// UI thread.
bool restoreWindowsPresent(WindowGroup& group, const std::vector<oskel::settings::NativeFrame>& frames,
                           size_t frameworkWindows);
// Whether a restored document shows exactly the file on disk: the same bytes (its line ends
// written the way it writes them), no unsaved edits, and the file's line-end style.
bool restoredTabMatchesDisk(const oskel::editor::Document& doc, const std::string& path);

// The restore check: waits (30 s at most) until the group shows the saved frames as they were
// saved, with every saved text tab open and equal to the disk, captures each frame's window,
// writes the report (0600) and asks the application to quit. finished runs on the UI thread with
// whether a report saying "passed": true was written.
void smokeNativeRestore(WindowGroup& group, CheckThreads& threads, const std::string& reportPath,
                        std::optional<std::vector<oskel::settings::NativeFrame>> frames,
                        std::function<void(bool passed)> finished);

}  // namespace pelko
