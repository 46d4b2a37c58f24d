// The keys a focused terminal gives up: the program in a terminal needs nearly every chord, so
// only ten navigation commands, Ctrl+Shift chords other than copy and paste, and the function
// keys still reach the window's commands.
#include <algorithm>
#include <array>

#include "oskel/keymap/keymap.h"
#include "workbench/app/application.h"
#include "workbench/keys/keys.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

constexpr std::array<std::string_view, 10> kTerminalCommandKeys = {
    "go.quickOpen",     "go.commands",  "go.nextTab",  "go.prevTab",   "view.terminal",
    "view.newTerminal", "view.sidebar", "view.zoomIn", "view.zoomOut", "view.zoomReset",
};

bool functionKey(ui::Key key) {
  const auto k = static_cast<int>(key);
  return k >= static_cast<int>(ui::Key::kF1) && k <= static_cast<int>(ui::Key::kF12);
}

}  // namespace

bool terminalCommandKeyForOS(std::string_view, std::string_view command, ui::Modifiers mods, ui::Key key) {
  // The rule is the one written for Windows; every system gets it.
  if (std::find(kTerminalCommandKeys.begin(), kTerminalCommandKeys.end(), command) !=
      kTerminalCommandKeys.end())
    return true;
  if (ui::Has(mods, ui::Modifiers::kCtrl | ui::Modifiers::kShift) && key != ui::Key::kC && key != ui::Key::kV)
    return true;
  return functionKey(key);
}

bool terminalCommandKey(std::string_view command, ui::Modifiers mods, ui::Key key) {
  return terminalCommandKeyForOS("windows", command, mods, key);
}

std::string Remote::shellSkip(ui::Modifiers mods, ui::Key key) {
  if (mods == ui::Modifiers::kNone && !functionKey(key)) return {};
  static const std::vector<CommandShortcut> defaults = [] {
    std::vector<CommandShortcut> out;
    for (const DefaultAccel& row : defaultAccels()) {
      if (auto s = oskel::keymap::ParseAccel(row.accel)) out.push_back({row.id, *s, false});
    }
    return out;
  }();
  // The window's state, read when the first candidate asks and shared by the rest.
  const WindowState* state = nullptr;
  for (const CommandShortcut& d : defaults) {
    if (d.stroke.Mods != mods || d.stroke.Key != key) continue;
    if (!terminalCommandKey(d.id, mods, key)) continue;
    if (app_.keys().defaultKeyDisabled(d.id, mods, key)) continue;
    if (state == nullptr) state = &app_.commands().keptWindowState();
    if (!app_.commands().commandAvailable(d.id, *state)) continue;
    return std::string(d.id);
  }
  return {};
}

bool Remote::terminalFocused(ui::Context& c) {
  FolderWorkspace* ws = app_.columns().fileSpace();
  const std::string& root = ws != nullptr ? ws->root : app_.fileRoot();
  // One reference captured, so the callback of this per-frame walk fits without allocating.
  struct Probe {
    const std::string& root;
    ui::Context& c;
    bool focused = false;
  } probe{root, c};
  eachTerminal([&probe](const SessionViewPtr& v) {
    if (!probe.focused && v->data && v->data->Dir == probe.root && v->terminalHandle.Focused(probe.c))
      probe.focused = true;
  });
  focused_ = probe.focused;
  return probe.focused;
}

}  // namespace pelko
