// Window probes for self tests: the custom caption buttons of a window, pressing one, the popup
// menus open on the UI thread, ending them, and opening a window's menu from the keyboard. Call
// them on the UI thread. A back end without a custom caption bar reports no buttons and opens no
// menu from the caption. On Linux the caption is the window manager's: its buttons are the
// actions the manager allows, none without a manager, and no menu opens from the keyboard (the
// menu row is drawn by the toolkit).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace navo::nativetest {

// "minimize", "maximize" or "close" for each shown custom caption button in caption order (any
// other hit-test answer as its decimal code); empty for an unknown window or one without a custom
// caption.
std::vector<std::string> CaptionButtons(uintptr_t handle);
// Presses and releases the named shown caption button; false when no such button is shown.
bool PressCaptionButton(uintptr_t handle, std::string_view name);
// The item labels of every open popup menu, one list per popup, as the menu shows them (the
// accelerator after a tab).
std::vector<std::vector<std::string>> Popups();
// Ends the open popup menus; each reports that nothing was chosen.
void EndMenu();
// False unless the window shows three caption buttons and has a menu the keyboard opens;
// otherwise opens that menu and returns true once it has ended.
bool EnterMenu(uintptr_t handle);

}  // namespace navo::nativetest
