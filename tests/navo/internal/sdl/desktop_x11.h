// The X11 side of the message box and idle tests, kept apart from the test framework's names:
// finding a top-level window by its title and asking a window to close.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace navo::sdl::test {

// Waits until a top-level window titled title (its _NET_WM_NAME, else WM_NAME) is viewable and
// answers its id, or 0 when the deadline passes first. Uses a connection of its own, so it may
// run on any thread.
uint64_t WaitForTopLevel(const std::string& title, std::chrono::seconds deadline);

// Sends the window the close request a window manager's close button sends.
bool RequestClose(uint64_t window);

}  // namespace navo::sdl::test
