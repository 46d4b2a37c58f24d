// Translation of SDL input events of one window into the surface events the toolkit's window
// host reads: keys with their meaning and position, modifier changes, typed text between a key's
// down and up, input-method composition, pointer moves, presses with a click count, releases,
// wheel notches, focus, leaving, resizes, exposure and SDL's dropped files (SDL's drops are off
// while the loop takes drops through X drag and drop itself).
#pragma once

#include <SDL2/SDL_events.h>

#include <string>
#include <vector>

#include "navo/internal/platform/clicks.h"
#include "navo/internal/platform/scancode.h"
#include "navo/internal/platform/platform.h"

namespace navo::sdl {

// The SDL window a window-bound event belongs to, or 0.
Uint32 WindowIDOf(const SDL_Event& e);

class Translator {
 public:
  // The double-click rule (the system default of 500 ms and a 4-pixel square).
  platform::DoubleClick doubleClick{std::chrono::milliseconds(500), 2, 2};
  // DIP of one wheel notch: three lines of 33 DIP.
  static constexpr double kNotch = 99;

  // The surface events of e for a window whose device pixels are scale times its DIP. Events
  // that do not concern the surface give none.
  std::vector<platform::SurfaceEvent> Translate(const SDL_Event& e, double scale);

 private:
  void key(const SDL_KeyboardEvent& k, bool down, std::vector<platform::SurfaceEvent>& out);
  void button(const SDL_MouseButtonEvent& b, bool down, double scale,
              std::vector<platform::SurfaceEvent>& out);

  platform::ClickCounter clicks_;
  unsigned buttons_ = 0;      // bit 0 primary, 1 secondary, 2 middle held
  bool textBlocked_ = false;  // the last key down held Ctrl or Alt: its text is a shortcut's
  bool composing_ = false;
  bool dropping_ = false;
  std::vector<std::string> drops_;
};

}  // namespace navo::sdl
