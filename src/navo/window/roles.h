// Menu clicks and the roles they carry out. A click reported by the back end, by a window's
// native menu or by a popup runs the item's radio or checkbox change, then its role on the window
// it was made in (the focused window for the application menu), then its Click callback. UI
// thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace navo {

class Window;

// Runs a click of the item with the registry number (nothing for an unknown one).
void menuItemClicked(uint64_t uid, Window* window);

// Carries out a role on the window (which may be absent): document roles go to the program's
// document handler, "quit" quits after the click, edit and format roles reach the content or the
// page, and the window roles close, minimise, zoom, reload or switch full screen or the
// developer tools. Roles of web pages do nothing in a window that shows content.
void performRole(std::string_view role, Window* window);

// The next zoom level up or down from z.
double nextZoom(double z, bool in);

}  // namespace navo
