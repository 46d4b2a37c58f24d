// Reading a window's pixels back from the X server (XGetImage), so tests can check what the
// display really shows.
#pragma once

#include <SDL2/SDL_video.h>

#include "base/error.h"
#include "navo/internal/surface/conn.h"

namespace navo::sdl {

// The client area as the X server holds it: straight RGBA, alpha 255.
base::Result<surface::Capture> ReadWindowPixels(SDL_Window* window);
// The X window id of an SDL window (0 when it has none).
unsigned long X11WindowOf(SDL_Window* window);

}  // namespace navo::sdl
