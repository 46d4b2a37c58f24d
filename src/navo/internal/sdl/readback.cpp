#include "navo/internal/sdl/readback.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstring>

namespace navo::sdl {

namespace {

bool WMInfo(SDL_Window* window, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

// Where a channel sits in a pixel value: worked out once a capture from its mask, rather than for
// every pixel (a 1920 x 1080 capture reads six million channels).
struct ChannelMap {
  unsigned long mask = 0;
  int shift = 0;
  int bits = 0;
  explicit ChannelMap(unsigned long m) : mask(m) {
    if (!m) return;
    while (!(m & 1)) {
      m >>= 1;
      ++shift;
    }
    while (m & 1) {
      m >>= 1;
      ++bits;
    }
  }
  uint8_t operator()(unsigned long pixel) const {
    if (!bits) return 0;
    unsigned long v = (pixel & mask) >> shift;
    if (bits == 8) return static_cast<uint8_t>(v);
    unsigned long max = (1ul << bits) - 1;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

bool HostIsLSBFirst() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The image's rows as straight RGBA. The fast path reads 32-bit pixels straight from the image's
// rows when they are in the host's byte order with 8-bit channels (a TrueColor visual of depth 24
// or 32, what X servers give SDL windows): each pixel is one load and three shifts, against a call
// of XGetPixel per pixel otherwise.
void ConvertImage(XImage* img, surface::Capture& c) {
  const ChannelMap r(img->red_mask), g(img->green_mask), b(img->blue_mask);
  const bool direct = img->bits_per_pixel == 32 && (img->byte_order == LSBFirst) == HostIsLSBFirst() &&
                      r.bits == 8 && g.bits == 8 && b.bits == 8;
  for (int y = 0; y < c.Height; ++y) {
    uint8_t* o = &c.Pixels[static_cast<size_t>(y) * c.Width * 4];
    if (direct) {
      const char* row = img->data + static_cast<ptrdiff_t>(y) * img->bytes_per_line;
      for (int x = 0; x < c.Width; ++x, o += 4) {
        uint32_t p;
        std::memcpy(&p, row + static_cast<ptrdiff_t>(x) * 4, 4);
        o[0] = static_cast<uint8_t>(p >> r.shift);
        o[1] = static_cast<uint8_t>(p >> g.shift);
        o[2] = static_cast<uint8_t>(p >> b.shift);
        o[3] = 255;
      }
      continue;
    }
    for (int x = 0; x < c.Width; ++x, o += 4) {
      unsigned long p = XGetPixel(img, x, y);
      o[0] = r(p);
      o[1] = g(p);
      o[2] = b(p);
      o[3] = 255;
    }
  }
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
  ConvertImage(img, c);
  XDestroyImage(img);
  return c;
}

}  // namespace navo::sdl
