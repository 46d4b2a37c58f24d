// The X11 window of an SDL window, kept apart from the test: Xlib's macros clash with our names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace navo::test {

unsigned long X11WindowOf(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (w == nullptr || !SDL_GetWindowWMInfo(w, &info)) return 0;
  return static_cast<unsigned long>(info.info.x11.window);
}

}  // namespace navo::test
