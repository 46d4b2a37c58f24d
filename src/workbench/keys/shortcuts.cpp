// The default strokes of the command table, the window's built-in shortcuts, the test that lets
// a default stroke yield to the user's keybindings, shortcut labels and Escape in overlays.
#include <algorithm>
#include <array>

#include "base/error.h"
#include "navo/ui/frame/engine.h"
#include "workbench/app/application.h"
#include "workbench/keys/keys.h"

namespace pelko {

namespace ui = navo::ui;
using oskel::keymap::Stroke;

const std::vector<DefaultAccel>& defaultAccels() {
  static const std::vector<DefaultAccel> rows = {
      {"file.new", "CmdOrCtrl+N"},
      {"file.saveAs", "Shift+CmdOrCtrl+S"},
      {"file.openFolder", "CmdOrCtrl+O"},
      {"file.openFolderWindow", "Alt+CmdOrCtrl+O"},
      {"file.save", "CmdOrCtrl+S"},
      {"file.saveAll", "Alt+CmdOrCtrl+S"},
      {"file.settings", "CmdOrCtrl+,"},
      {"file.close", "CmdOrCtrl+W"},
      {"file.reopenClosed", "Shift+CmdOrCtrl+T"},
      {"edit.find", "CmdOrCtrl+F"},
      {"edit.replace", "CmdOrCtrl+H"},
      {"edit.findNext", "F3"},
      {"edit.findPrev", "Shift+F3"},
      {"edit.findInFiles", "Shift+CmdOrCtrl+F"},
      {"edit.replaceInFiles", "Shift+CmdOrCtrl+H"},
      {"go.quickOpen", "CmdOrCtrl+P"},
      {"go.commands", "Shift+CmdOrCtrl+P"},
      {"go.line", "Ctrl+G"},
      {"go.symbol", "Shift+CmdOrCtrl+O"},
      {"go.nextTab", "Ctrl+Tab"},
      {"go.prevTab", "Ctrl+Shift+Tab"},
      {"go.nextProject", "Shift+CmdOrCtrl+]"},
      {"go.prevProject", "Shift+CmdOrCtrl+["},
      {"view.explorer", "Shift+CmdOrCtrl+E"},
      {"view.sidebar", "CmdOrCtrl+B"},
      {"view.scm", "Ctrl+Shift+G"},
      {"git.nextChange", "Alt+F5"},
      {"git.prevChange", "Shift+Alt+F5"},
      {"view.newTerminal", "Ctrl+Shift+`"},
      {"view.terminal", "Ctrl+`"},
      {"view.splitRight", "CmdOrCtrl+\\"},
      {"view.nextColumn", "Alt+CmdOrCtrl+Right"},
      {"view.prevColumn", "Alt+CmdOrCtrl+Left"},
      {"view.wordWrapTab", "Alt+Z"},
      {"view.togglePreview", "Shift+CmdOrCtrl+V"},
      {"view.zoomIn", "CmdOrCtrl+="},
      {"view.zoomOut", "CmdOrCtrl+-"},
      {"view.zoomReset", "CmdOrCtrl+0"},
      {"edit.undo", "CmdOrCtrl+Z"},
      {"edit.redo", "Shift+CmdOrCtrl+Z"},
      {"sel.comment", "CmdOrCtrl+/"},
      {"sel.indent", "CmdOrCtrl+]"},
      {"sel.outdent", "CmdOrCtrl+["},
      {"sel.moveUp", "Alt+Up"},
      {"sel.moveDown", "Alt+Down"},
      {"sel.copyUp", "Shift+Alt+Up"},
      {"sel.copyDown", "Shift+Alt+Down"},
      {"sel.deleteLine", "Shift+CmdOrCtrl+K"},
      {"sel.lineBelow", "CmdOrCtrl+Enter"},
      {"sel.lineAbove", "Shift+CmdOrCtrl+Enter"},
      {"sel.line", "CmdOrCtrl+L"},
      {"go.bracket", "Shift+CmdOrCtrl+\\"},
  };
  return rows;
}

namespace {

// The ids of the built-in window shortcuts; the overlay ones are marked.
struct BuiltinRow {
  std::string_view id;
  bool overlay;
};
constexpr std::array<BuiltinRow, 29> kBuiltin = {{
    {"file.new", false},         {"file.saveAs", false},
    {"file.openFolder", false},  {"file.openFolderWindow", false},
    {"file.saveAll", false},     {"file.close", false},
    {"file.reopenClosed", true}, {"edit.replaceInFiles", true},
    {"go.line", false},          {"go.symbol", false},
    {"go.nextTab", false},       {"go.prevTab", false},
    {"go.nextProject", false},   {"go.prevProject", false},
    {"view.explorer", false},    {"view.sidebar", true},
    {"view.scm", false},         {"git.nextChange", false},
    {"git.prevChange", false},   {"view.newTerminal", false},
    {"view.terminal", false},    {"view.splitRight", false},
    {"view.nextColumn", true},   {"view.prevColumn", true},
    {"view.wordWrapTab", false}, {"view.togglePreview", false},
    {"view.zoomIn", false},      {"view.zoomOut", false},
    {"view.zoomReset", false},
}};

// The accelerators a native menu bar would take.
constexpr std::array<std::string_view, 19> kMenuRows = {
    "file.save",     "edit.find",     "edit.replace", "edit.findNext", "edit.findPrev",
    "edit.undo",     "edit.redo",     "sel.comment",  "sel.indent",    "sel.outdent",
    "sel.moveUp",    "sel.moveDown",  "sel.copyUp",   "sel.copyDown",  "sel.deleteLine",
    "sel.lineBelow", "sel.lineAbove", "sel.line",     "go.bracket",
};

}  // namespace

const std::vector<CommandShortcut>& builtinShortcuts() {
  static const std::vector<CommandShortcut> rows = [] {
    std::vector<CommandShortcut> out;
    // Table order: the order of defaultAccels, keeping the built-in rows.
    for (const DefaultAccel& row : defaultAccels()) {
      auto it =
          std::find_if(kBuiltin.begin(), kBuiltin.end(), [&](const BuiltinRow& b) { return b.id == row.id; });
      if (it == kBuiltin.end()) continue;
      if (auto s = oskel::keymap::ParseAccel(row.accel)) out.push_back({row.id, *s, it->overlay});
    }
    return out;
  }();
  return rows;
}

const std::vector<CommandShortcut>& menuShortcuts() {
  static const std::vector<CommandShortcut> rows = [] {
    std::vector<CommandShortcut> out;
    for (const DefaultAccel& row : defaultAccels()) {
      if (std::find(kMenuRows.begin(), kMenuRows.end(), row.id) == kMenuRows.end()) continue;
      if (auto s = oskel::keymap::ParseAccel(row.accel)) out.push_back({row.id, *s, false});
    }
    return out;
  }();
  return rows;
}

bool Keys::defaultKeyDisabled(std::string_view id, ui::Modifiers mods, ui::Key key) {
  const oskel::keymap::Map& m = mapping();
  if (m.Bindings.empty()) return false;
  if (bindsFirst(Stroke{mods, key})) return true;
  return removesAny(app_.commandNames(id));
}

bool Keys::defaultShortcut(ui::Element el, std::string_view id, ui::Modifiers mods, ui::Key key) {
  if (defaultKeyDisabled(id, mods, key)) return false;
  return el.Shortcut(mods, key);
}

bool Keys::defaultOverlay(ui::Element el, std::string_view id, ui::Modifiers mods, ui::Key key) {
  if (defaultKeyDisabled(id, mods, key)) return false;
  return el.OverlayShortcut(mods, key);
}

bool Keys::escapeOverlay(ui::Element el) {
  if (!chording()) return defaultOverlay(el, "ui.dismiss", ui::Modifiers::kNone, ui::Key::kEscape);
  if (el.OverlayShortcut(ui::Modifiers::kNone, ui::Key::kEscape)) {
    resetKeys();
    wake();
  }
  return false;
}

std::string Keys::shortcutLabel(std::string_view id, std::string_view accel) {
  const oskel::keymap::Map& m = mapping();
  if (auto keys = m.Last(app_.commandNames(id))) {
    std::string out;
    for (const Stroke& s : *keys) {
      if (!out.empty()) out += ' ';
      out += s.Accel();
    }
    return out;
  }
  if (auto s = oskel::keymap::ParseAccel(accel); s && defaultKeyDisabled(id, s->Mods, s->Key)) return "";
  return std::string(accel);
}

void Keys::commandShortcuts(ui::Context& c, ui::Element root) {
  if (app_.pickerShowing()) return;
  indexedShortcuts(c);
  const bool terminal = app_.terminalFocused();
  // An ordinary shortcut on the root element arrives only while the focus is inside the root. A
  // window whose focus is nowhere (a new window before any click, or after the focused element
  // went) would let Ctrl+Shift+G and the rest reach nothing, where a native menu bar's
  // accelerators still take them; then the stroke is also a window shortcut, which the routing
  // tries after any element and overlay that registered it.
  bool nowhere = false;
  if (ui::Engine* rt = c.runtime()) {
    rt->focusChain(focusChain_);
    nowhere = focusChain_.empty();
  }
  // The window's state, read once for all the shortcuts of this frame when the first one asks:
  // nothing between here and the end of the loop changes it (a shortcut that fires only queues
  // its command), and the next frame reads it afresh.
  const WindowState* state = nullptr;
  // What depends on the keymap and the command table alone is worked out once per keymap: the
  // strokes the keymap takes or whose commands it removes, the commands that do not exist or are
  // not built, and each command's test found by its id. A frame runs only the tests.
  if (KeyboardState& st = ensureKeys(); routedMap_ != st.mapping) {
    routedMap_ = st.mapping;
    routed_.clear();
    for (const CommandShortcut& sc : builtinShortcuts()) {
      if (defaultKeyDisabled(sc.id, sc.stroke.Mods, sc.stroke.Key)) continue;
      if (app_.commands().find(sc.id) == nullptr || !commandOperationReady(sc.id)) continue;
      routed_.push_back({&sc, commandCheck(sc.id)});
    }
  }
  auto route = [&](const RoutedShortcut& routed) {
    const CommandShortcut& sc = *routed.shortcut;
    // A focused terminal keeps its keys; the terminal's own rule gives some of them up.
    if (terminal && !app_.terminalGivesUp(sc.id, sc.stroke)) return;
    if (state == nullptr) state = &app_.commands().keptWindowState();
    if (!routed.check(*state)) return;
    // Ctrl+B reaches Vim while the focused editor's Vim mode is not insert.
    if (sc.id == "view.sidebar" && app_.vimOwnsControlKeys()) return;
    bool fired = false;
    if (sc.overlay) {
      fired = root.OverlayShortcut(sc.stroke.Mods, sc.stroke.Key);
    } else {
      // Both registrations are made each frame they apply (a press is routed by the last frame's).
      fired = root.Shortcut(sc.stroke.Mods, sc.stroke.Key);
      if (nowhere) fired = c.Shortcut(sc.stroke.Mods, sc.stroke.Key) || fired;
    }
    if (!fired) return;
    std::string id(sc.id);
    app_.post([this, id] { (void)app_.commands().runCommand(id); });
  };
  for (const RoutedShortcut& routed : routed_) route(routed);
  // The accelerators of menuShortcuts() are the menu bar's (MenuBar::routeAccelerators).
}

}  // namespace pelko
