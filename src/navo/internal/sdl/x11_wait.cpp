#include "navo/internal/sdl/x11_wait.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace navo::sdl {

X11Connection X11ConnectionOf(SDL_Window* window) {
  X11Connection c;
  if (!window) return c;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display)
    return c;
  c.display = info.info.x11.display;
  c.fd = ConnectionNumber(info.info.x11.display);
  return c;
}

void X11Sync(const X11Connection& c) {
  if (c.display) XSync(static_cast<Display*>(c.display), False);
}

bool X11EventsQueued(const X11Connection& c) {
  return c.display && XEventsQueued(static_cast<Display*>(c.display), QueuedAlready) > 0;
}

}  // namespace navo::sdl
