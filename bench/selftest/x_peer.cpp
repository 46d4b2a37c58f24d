// The peer of the capture's read-back: the X server's copy of a window's pixels alone.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <benchmark/benchmark.h>

bool copyWindowImage(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attrs)) return false;
  XImage* img = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, attrs.width, attrs.height,
                          AllPlanes, ZPixmap);
  if (img == nullptr) return false;
  benchmark::DoNotOptimize(img->data);
  XDestroyImage(img);
  return true;
}
