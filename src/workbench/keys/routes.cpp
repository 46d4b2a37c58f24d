// The editor and terminal key routes and the indexed tab and project shortcuts (Alt+digit,
// Ctrl+Alt+digit). User bindings come first; each fixed key yields to the keybindings file.
#include "workbench/app/application.h"
#include "workbench/keys/keys.h"

namespace pelko {

namespace ui = navo::ui;
using oskel::keymap::Stroke;

namespace {

constexpr ui::Modifiers kCtrlAlt = ui::Modifiers::kCtrl | ui::Modifiers::kAlt;

int digitOf(ui::Key key) {
  int code = static_cast<int>(key) - static_cast<int>(ui::Key::k0);
  return code >= 1 && code <= 9 ? code : 0;
}

}  // namespace

Keys::Indexed Keys::indexedShortcut(ui::Modifiers mods, ui::Key key) {
  Indexed out;
  const int digit = digitOf(key);
  if (digit == 0) return out;
  if (app_.pickerShowing() || chording()) return out;
  if (!app_.activeInFrame()) return out;
  if (mapping().Binds(Stroke{mods, key})) return out;
  out.index = digit == 9 ? -1 : digit - 1;
  if (mods == ui::Modifiers::kAlt) {
    out.applies = true;
  } else if (mods == kCtrlAlt && app_.hasNativeFrame() && app_.prefs().current().ProjectTabs) {
    out.project = true;
    out.applies = true;
  }
  return out;
}

void Keys::runIndexedShortcut(ui::Modifiers mods, ui::Key key) {
  Indexed ix = indexedShortcut(mods, key);
  if (!ix.applies) return;
  if (ix.project) {
    app_.activateProjectTab(ix.index);
    return;
  }
  if (app_.activateColumnTab(ix.index)) {
    if (state_) state_->open = false;
  }
}

void Keys::indexedShortcuts(ui::Context& c) {
  for (int digit = 1; digit <= 9; ++digit) {
    for (ui::Modifiers mods : {ui::Modifiers::kAlt, kCtrlAlt}) {
      ui::Key key = ui::DigitKey(digit);
      if (!indexedShortcut(mods, key).applies) continue;
      if (c.Shortcut(mods, key)) app_.post([this, mods, key] { runIndexedShortcut(mods, key); });
    }
  }
}

bool Keys::terminalKey(uint64_t terminal, uint64_t generation, ui::Modifiers mods, ui::Key key) {
  // Only a terminal of the shown folder that keys may address takes part in workbench handling.
  if (terminal == 0 || !app_.terminalAddressable(terminal, generation)) return false;
  app_.setKeyTerminal(terminal);
  if (keyStroke(mods, key, KeyPlace::kTerminal)) return true;
  const std::string root = app_.fileRoot();
  auto sameTerminal = [this, root, terminal, generation] {
    return app_.fileRoot() == root &&
           app_.currentTerminal() == std::pair<uint64_t, uint64_t>{terminal, generation};
  };
  if (indexedShortcut(mods, key).applies) {
    app_.post([this, mods, key, sameTerminal] {
      if (sameTerminal() && app_.activeInFrame()) runIndexedShortcut(mods, key);
    });
    return true;
  }
  if (std::string id = app_.shellSkip(Stroke{mods, key}); !id.empty()) {
    app_.post([this, id, sameTerminal] {
      if (sameTerminal()) (void)app_.commands().runCommand(id);
    });
    return true;
  }
  const ui::Modifiers ctrlShift = ui::Modifiers::kCtrl | ui::Modifiers::kShift;
  if (mods == ctrlShift && key == ui::Key::kF && !defaultKeyDisabled("edit.findInFiles", mods, key)) {
    app_.post([this] { (void)app_.commands().runCommand("edit.findInFiles"); });
    return true;
  }
  if (mods == ui::Modifiers::kCtrl && key == ui::Key::kP && !defaultKeyDisabled("go.quickOpen", mods, key)) {
    app_.post([this] { (void)app_.openQuick(); });
    return true;
  }
  return false;
}

}  // namespace pelko
