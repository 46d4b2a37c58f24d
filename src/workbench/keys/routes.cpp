// The editor and terminal key routes and the indexed tab and project shortcuts (Alt+digit,
// Ctrl+Alt+digit). User bindings come first; each fixed key yields to the keybindings file.
#include "oskel/editor/document.h"
#include "workbench/app/application.h"
#include "workbench/keys/keys.h"

namespace pelko {

namespace ui = navo::ui;
using oskel::keymap::Stroke;

namespace {

// Keys are judged when they arrive, but most of the resulting work is posted and runs later on the
// UI thread. Posted tasks therefore carry the folder, terminal, document or column they were meant
// for, or repeat the test, and do nothing if it no longer holds. Returning true consumes the key
// at once, whether or not the posted task still acts; returning false leaves it to the editor or
// the terminal.
constexpr ui::Modifiers kCtrlAlt = ui::Modifiers::kCtrl | ui::Modifiers::kAlt;

// Relies on the digit keys having consecutive codes: 7 gives 7, while 0 and keys outside the
// digits give 0, meaning no index.
int digitOf(ui::Key key) {
  int code = static_cast<int>(key) - static_cast<int>(ui::Key::k0);
  return code >= 1 && code <= 9 ? code : 0;
}

}  // namespace

// This changes nothing, so it serves both to decide on registration and to test again when the
// task runs. Callers must look at applies first, since index may be filled in when it is false.
Keys::Indexed Keys::indexedShortcut(ui::Modifiers mods, ui::Key key) {
  Indexed out;
  const int digit = digitOf(key);
  if (digit == 0) return out;
  if (app_.pickerShowing() || chording()) return out;
  if (!app_.activeInFrame()) return out;
  if (bindsFirst(Stroke{mods, key})) return out;
  // Digit 1 gives 0, 8 gives 7, and 9 gives -1 for the last tab, however many there are.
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
  // Tested again because a picker may have opened or a chord begun since the key was posted.
  Indexed ix = indexedShortcut(mods, key);
  if (!ix.applies) return;
  if (ix.project) {
    app_.activateProjectTab(ix.index);
    return;
  }
  // The keybindings panel is hidden only if a tab was activated, so a digit without a tab leaves
  // it open.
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
  // Recorded before the user's bindings are tried, so it is already set when one of them runs.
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
  // A non-empty id is a command that takes this stroke from the shell; an empty one lets the
  // checks go on.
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

namespace pelko {

// The order decides who gets a key: the user's bindings, then the fixed keys, then the default
// strokes the user took away, and last the editor itself. Documents other than the active one are
// not routed.
bool Keys::documentKeyInput(oskel::editor::Document& doc, const ui::InputEvent& event) {
  oskel::editor::Document* self = &doc;
  if (app_.activeDocument() != self) return false;
  ui::InputEvent ev = event;
  if (keyInput(KeyPlace::kEditorText, ev)) return true;
  // Other kinds of event have had their turn in keyInput; the fixed keys act on key-down alone.
  if (ev.Kind != ui::InputKind::kKeyDown) return false;
  const ui::Modifiers m = ev.Mods;
  const ui::Key k = ev.Key;
  const std::string root = app_.fileRoot();
  const ui::Modifiers alt = ui::Modifiers::kAlt, shiftAlt = ui::Modifiers::kShift | ui::Modifiers::kAlt;
  // Alt+F5 and Shift+Alt+F5: the next or previous change of the document.
  if (k == ui::Key::kF5 && (m == alt || m == shiftAlt)) {
    const bool next = m == alt;
    if (!defaultKeyDisabled(next ? "git.nextChange" : "git.prevChange", m, k)) {
      // The document pointer is compared with the current target before it is used, so a switch of
      // document in between drops the step.
      app_.post([this, self, root, next] {
        if (app_.hasWorkspace() && app_.fileRoot() == root && app_.editorChangeTarget() == self)
          self->StepChange(next ? 1 : -1);
      });
      return true;
    }
  }
  if (m == alt && k == ui::Key::kZ && !defaultKeyDisabled("view.wordWrapTab", m, k)) {
    // Marking the key as held makes chording true, which keeps the indexed shortcuts out until the
    // mark is cleared.
    ensureKeys().held = k;
    state_->holding = true;
    state_->heldPlace = KeyPlace::kEditorText;
    app_.post([this, self, root] {
      if (app_.fileRoot() == root && app_.activeDocument() == self)
        (void)app_.commands().runCommand("view.wordWrapTab");
    });
    return true;
  }
  if (m == ui::Modifiers::kCtrl && k == ui::Key::kB && !defaultKeyDisabled("view.sidebar", m, k) &&
      !doc.VimOwnsControlKeys()) {
    app_.post([this, root] {
      if (app_.fileRoot() == root) (void)app_.toggleFileSidebar();
    });
    return true;
  }
  if (m == kCtrlAlt && (k == ui::Key::kLeft || k == ui::Key::kRight) && app_.columnCount() > 1 &&
      !defaultKeyDisabled(k == ui::Key::kLeft ? "view.prevColumn" : "view.nextColumn", m, k)) {
    const int step = k == ui::Key::kLeft ? -1 : 1;
    // The step counts from the column where the key was pressed; if another is current by then,
    // the focus stays put.
    const int64_t column = app_.currentColumnIndex();
    app_.post([this, root, column, step] {
      if (app_.fileRoot() == root && app_.currentColumnIndex() == column) (void)app_.focusFileColumn(step);
    });
    return true;
  }
  // With no bindings, no default can have been taken away, so the search below is skipped.
  if (mapping().Bindings.empty()) return false;
  // A default stroke that the user's file took away does nothing in the editor, not even the
  // editor's own meaning of that key.
  if (defaults_.empty()) {
    // Accelerators that do not parse are left out. The list does not depend on the user's file, so
    // it survives a reload of the keymap.
    for (const DefaultAccel& row : defaultAccels())
      if (auto s = oskel::keymap::ParseAccel(row.accel)) defaults_.push_back({row.id, *s, false});
  }
  for (const CommandShortcut& d : defaults_) {
    if (d.stroke != Stroke{m, k} || !defaultKeyDisabled(d.id, m, k)) continue;
    state_->held = k;
    state_->holding = true;
    state_->heldPlace = KeyPlace::kEditorText;
    return true;
  }
  return false;
}

// Both callbacks hold this object's address, so it must outlive the document's use of them.
void Keys::routeDocument(oskel::editor::Document& doc) {
  doc.SetKeyRouting(
      [this](oskel::editor::Document& d, const ui::InputEvent& ev) { return documentKeyInput(d, ev); },
      [this] { return chording(); });
}

}  // namespace pelko
