/*
 * Maps a key-down event to an editor command, and a command to its printable name. Both functions
 * are plain switches without state, so the result depends on the argument alone and calls may come
 * in any order. A new command needs a case in each switch: one to be reachable from a key, the
 * other to have a name.
 */
#include "oskel/editor/view_keys.h"

namespace oskel::editor {

std::optional<ViewCommand> ViewKeyCommand(const navo::ui::InputEvent& ev) {
  using navo::ui::Key;
  using M = navo::ui::Modifiers;
  if (ev.Kind != navo::ui::InputKind::kKeyDown) return std::nullopt;
  const M mods = ev.Mods;
  // Modifiers are compared as a whole set rather than tested bit by bit, so Ctrl+Tab matches
  // neither of these and gives no command.
  const bool none = mods == M::kNone;
  const bool shift = mods == M::kShift;
  switch (ev.Key) {
    case Key::kTab:
      if (none) return ViewCommand::kIndent;
      if (shift) return ViewCommand::kOutdent;
      break;
    case Key::kEnter:
      if (none) return ViewCommand::kNewLine;
      break;
    case Key::kZ:
      if (mods == M::kCtrl) return ViewCommand::kUndo;
      // Ctrl+Shift+Z fails the equality test for undo above, so the order of the two checks does
      // not matter.
      if (mods == (M::kCtrl | M::kShift)) return ViewCommand::kRedo;
      break;
    case Key::kY:
      if (mods == M::kCtrl) return ViewCommand::kRedo;
      break;
    case Key::kSlash:
      if (mods == M::kCtrl) return ViewCommand::kToggleComment;
      break;
    case Key::kUp:
    // Both arrows share the modifier checks, and the key only picks the direction. Without Alt
    // they give no command.
    case Key::kDown: {
      const bool up = ev.Key == Key::kUp;
      if (mods == M::kAlt) return up ? ViewCommand::kMoveLinesUp : ViewCommand::kMoveLinesDown;
      if (mods == (M::kAlt | M::kShift)) return up ? ViewCommand::kCopyLinesUp : ViewCommand::kCopyLinesDown;
      break;
    }
    case Key::kHome:
      if (none) return ViewCommand::kSmartHome;
      if (shift) return ViewCommand::kSmartHomeExtend;
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::string_view ViewCommandName(ViewCommand c) {
  switch (c) {
    case ViewCommand::kIndent:
      return "indent";
    case ViewCommand::kOutdent:
      return "outdent";
    case ViewCommand::kNewLine:
      return "newLine";
    case ViewCommand::kUndo:
      return "undo";
    case ViewCommand::kRedo:
      return "redo";
    case ViewCommand::kToggleComment:
      return "toggleComment";
    case ViewCommand::kMoveLinesUp:
      return "moveLinesUp";
    case ViewCommand::kMoveLinesDown:
      return "moveLinesDown";
    case ViewCommand::kCopyLinesUp:
      return "copyLinesUp";
    case ViewCommand::kCopyLinesDown:
      return "copyLinesDown";
    case ViewCommand::kSmartHome:
      return "smartHome";
    case ViewCommand::kSmartHomeExtend:
      return "smartHomeExtend";
  }
  // Reached only by a value outside the enumerators, since each of them returns from its own case.
  return "";
}

}  // namespace oskel::editor
