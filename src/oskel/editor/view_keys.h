// The editor view's own key commands: which key-down queues which command on the view. The view
// asks this table last, after the caller's key route and Vim; a command it names is queued and run
// in order the next time the view is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "navo/ui/input/input_event.h"

namespace oskel::editor {

enum class ViewCommand : uint8_t {
  kIndent,           // Tab
  kOutdent,          // Shift+Tab
  kNewLine,          // Enter: a new line with the indentation kept
  kUndo,             // Ctrl+Z
  kRedo,             // Ctrl+Shift+Z, Ctrl+Y
  kToggleComment,    // Ctrl+/
  kMoveLinesUp,      // Alt+Up
  kMoveLinesDown,    // Alt+Down
  kCopyLinesUp,      // Alt+Shift+Up
  kCopyLinesDown,    // Alt+Shift+Down
  kSmartHome,        // Home
  kSmartHomeExtend,  // Shift+Home: smart home extending the selection
};

// The command a key-down event names, or none (other kinds of event, other keys, other modifier
// sets: the modifiers must be exactly those of the table).
std::optional<ViewCommand> ViewKeyCommand(const navo::ui::InputEvent& ev);

// A short name of the command ("indent", "copyLinesDown", ...) for logs and tests.
std::string_view ViewCommandName(ViewCommand c);

}  // namespace oskel::editor
