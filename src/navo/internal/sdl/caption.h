// The caption of a window as the X window manager draws it, for self tests: which of its buttons
// (minimise, maximise, close) the manager offers for the window (_NET_WM_ALLOWED_ACTIONS) and
// pressing one, which sends the request that button sends (_NET_WM_STATE, WM_CHANGE_STATE,
// _NET_CLOSE_WINDOW) so the window goes through the manager like a click. Without a window
// manager (no _NET_SUPPORTING_WM_CHECK) a window has no buttons. UI thread, on SDL's connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace navo::sdl {

// "minimize", "maximize", "close" for each action the manager allows, in this order; a refused
// one is left out; empty without a window manager or for a window it does not manage.
std::vector<std::string> X11CaptionButtons(void* display, unsigned long window);
// Sends the named button's request; false when the button is not offered.
bool X11PressCaptionButton(void* display, unsigned long window, std::string_view name);

// Asks the manager to bring the window back and activate it, as a task bar does
// (_NET_ACTIVE_WINDOW from the user); nothing without a display or window.
void X11ActivateWindow(void* display, unsigned long window);

}  // namespace navo::sdl
