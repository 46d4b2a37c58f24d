// The X11 side of the message box and idle tests, kept apart from the test framework's names:
// finding a top-level window by its title and asking a window to close.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace navo::sdl::test {

// Finds top-level windows by title (their _NET_WM_NAME, else WM_NAME) over a connection of its
// own, so Wait may run on any thread. Make it before the window is asked for: SDL shows a message
// box from a forked copy of the process, and a connection being opened on another thread at that
// moment leaves the copy waiting for Xlib's global lock, which nothing there releases.
class TopLevelFinder {
 public:
  TopLevelFinder();
  ~TopLevelFinder();
  TopLevelFinder(const TopLevelFinder&) = delete;
  TopLevelFinder& operator=(const TopLevelFinder&) = delete;

  // Waits until a top-level window titled title is viewable and answers its id, or 0 when the
  // deadline passes first (or there is no display).
  uint64_t Wait(const std::string& title, std::chrono::seconds deadline);

 private:
  void* display_ = nullptr;
  void* oldHandler_ = nullptr;
};

// Sends the window the close request a window manager's close button sends.
bool RequestClose(uint64_t window);

}  // namespace navo::sdl::test
