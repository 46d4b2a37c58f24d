// Which strokes a focused terminal gives up to the window's commands and menu accelerators.
#pragma once

#include <string_view>

#include "oskel/keymap/keymap.h"

namespace pelko {

// The system the program runs on: "windows" in the Windows build, "darwin" on macOS, else "linux".
std::string_view hostPlatform();

// Whether a focused terminal gives the stroke of a command up: the command is one the terminal
// never keeps (Quick Open, the command palette, tab and terminal switching, the sidebar, zoom), or
// the stroke holds the platform's command modifier (Cmd on "darwin", Ctrl elsewhere) and Shift
// and is not that modifier with Shift and C or V (copy and paste stay with the terminal), or the
// key is F1 to F12.
bool terminalCommandKeyForOS(std::string_view platform, const oskel::keymap::Stroke& stroke,
                             std::string_view command);
// terminalCommandKeyForOS on the host platform.
inline bool terminalCommandKey(const oskel::keymap::Stroke& stroke, std::string_view command) {
  return terminalCommandKeyForOS(hostPlatform(), stroke, command);
}

}  // namespace pelko
