// The X connection under SDL, so the loop can wait on it together with its own wake-up: a
// wake-up from another thread then reaches the UI thread directly instead of through the X
// server.
#pragma once

#include <SDL2/SDL_video.h>

namespace navo::sdl {

struct X11Connection {
  void* display = nullptr;  // the Xlib display SDL reads its events from
  int fd = -1;              // its socket; -1 when unknown
};

// The connection of an SDL window (fd -1 when the window has none).
X11Connection X11ConnectionOf(SDL_Window* window);
// Sends what SDL's connection holds in its buffer and waits until the server handled it, so that
// requests of another connection come after it.
void X11Sync(const X11Connection& c);
// Whether Xlib holds events it has read from the socket but not yet handed out.
bool X11EventsQueued(const X11Connection& c);

}  // namespace navo::sdl
