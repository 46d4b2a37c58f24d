// The native window checks the self test ends with: the menu and caption probe, the multi-window
// check and the window-restore check. They are built apart; until they land here each answers
// that it is not available yet, so a run that reaches them fails instead of passing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "oskel/settings/records.h"

namespace pelko {

class Application;
struct WindowGroup;

// What one menu and caption probe found.
struct NativeChromeProof {
  std::vector<std::string> buttons;    // the caption buttons in caption order
  std::vector<std::string> languages;  // the language tags whose probe passed
  bool menuBar = false;                // the menu row holds all six group labels
  bool menuPopup = false;              // a popup opened from the keyboard showed all six
  bool controls = false;               // the caption actions passed
  // The item labels of every popup read; unset when no popup was read.
  std::optional<std::vector<std::vector<std::string>>> popupLabels;

  bool menuReachable() const { return menuBar || menuPopup; }
};

// A probe's answer: its failure (or none) and the proof as filled so far.
using NativeChromeDone = std::function<void(base::Status, NativeChromeProof)>;

// Probes the menus and the caption in every UI language; done runs once, on the probe's task.
void smokeNativeChrome(Application& app, NativeChromeDone done);
// The multi-window check on the source window; done runs once, on the UI thread.
void smokeNativeWindows(Application& source, const std::string& reportPath,
                        std::function<void(base::Status)> done);
// The window-restore check: writes its report and runs finished on the UI thread with whether it
// said "passed": true.
void smokeNativeRestore(WindowGroup& group, const std::string& reportPath,
                        std::optional<std::vector<oskel::settings::NativeFrame>> frames,
                        std::function<void(bool passed)> finished);

}  // namespace pelko
