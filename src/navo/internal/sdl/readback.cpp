#include "navo/internal/sdl/readback.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace navo::sdl {

namespace {

bool WMInfo(SDL_Window* window, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

// The shift and width of a channel mask.
void MaskShift(unsigned long mask, int& shift, int& bits) {
  shift = 0;
  bits = 0;
  if (!mask) return;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++bits;
  }
}

uint8_t Channel(unsigned long pixel, unsigned long mask) {
  int shift, bits;
  MaskShift(mask, shift, bits);
  if (!bits) return 0;
  unsigned long v = (pixel & mask) >> shift;
  unsigned long max = (1ul << bits) - 1;
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

}  // namespace

unsigned long X11WindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!WMInfo(window, info)) return 0;
  return info.info.x11.window;
}

base::Result<surface::Capture> ReadWindowPixels(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!WMInfo(window, info)) return base::Fail(base::Error(base::kNotSupported));
  Display* dpy = info.info.x11.display;
  ::Window xw = info.info.x11.window;
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, xw, &attrs)) return base::Fail("sdl: cannot read the window's attributes");
  XImage* img = XGetImage(dpy, xw, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!img) return base::Fail("sdl: cannot read the window's pixels");
  surface::Capture c;
  c.Width = attrs.width;
  c.Height = attrs.height;
  c.Pixels.resize(static_cast<size_t>(c.Width) * c.Height * 4);
  for (int y = 0; y < c.Height; ++y) {
    for (int x = 0; x < c.Width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      uint8_t* o = &c.Pixels[(static_cast<size_t>(y) * c.Width + x) * 4];
      o[0] = Channel(p, img->red_mask);
      o[1] = Channel(p, img->green_mask);
      o[2] = Channel(p, img->blue_mask);
      o[3] = 255;
    }
  }
  XDestroyImage(img);
  return c;
}

}  // namespace navo::sdl
