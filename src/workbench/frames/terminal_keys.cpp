/*
 * Decides from a command's name, the modifiers and the key whether a focused terminal passes a
 * stroke on to the window.
 */
#include "workbench/frames/terminal_keys.h"

#include <algorithm>
#include <array>

namespace pelko {

namespace ui = navo::ui;

std::string_view hostPlatform() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

bool terminalCommandKeyForOS(std::string_view platform, const oskel::keymap::Stroke& stroke,
                             std::string_view command) {
  static constexpr std::array<std::string_view, 10> kGivenUp = {
      "go.quickOpen",     "go.commands",  "go.nextTab",  "go.prevTab",   "view.terminal",
      "view.newTerminal", "view.sidebar", "view.zoomIn", "view.zoomOut", "view.zoomReset"};
  if (std::find(kGivenUp.begin(), kGivenUp.end(), command) != kGivenUp.end()) return true;
  ui::Modifiers primary = platform == "darwin" ? ui::Modifiers::kSuper : ui::Modifiers::kCtrl;
  bool chord = (stroke.Mods & primary) != ui::Modifiers::kNone &&
               (stroke.Mods & ui::Modifiers::kShift) != ui::Modifiers::kNone;
  // The modifiers must match exactly: on "linux" Ctrl+Shift+C stays with the terminal, but with a
  // third modifier held it is given up, since chord ignores extra ones.
  bool clipboard = stroke.Mods == (primary | ui::Modifiers::kShift) &&
                   (stroke.Key == ui::Key::kC || stroke.Key == ui::Key::kV);
  if (chord && !clipboard) return true;
  // The range test relies on F1 to F12 having consecutive values in ui::Key.
  int key = static_cast<int>(stroke.Key);
  return key >= static_cast<int>(ui::Key::kF1) && key <= static_cast<int>(ui::Key::kF12);
}

}  // namespace pelko
