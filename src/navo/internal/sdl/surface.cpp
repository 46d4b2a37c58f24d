/*
 * Copies finished frames into the window's SDL surface and turns scale, pointer shape and caret
 * position into SDL calls. ScaleOf works the scale out anew at each call, so a changed override or
 * display counts from the next one. PresentPixels goes through PresentDamage, which counts the
 * frames shown. SetCursor and SetTextInput store their state first; a shape set while the pointer
 * is elsewhere reaches SDL later, through PointerEntered.
 */
#include "navo/internal/sdl/surface.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_mouse.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "navo/internal/sdl/x11_wait.h"

namespace navo::sdl {

namespace {

std::optional<double> g_scale;  // UI thread only

std::optional<double> EnvScale() {
  const char* v = std::getenv("NAVO_SCALE");
  if (!v || !*v) return std::nullopt;
  char* end = nullptr;
  double d = std::strtod(v, &end);
  // The whole string must be a number: 1.5 passes, while 1.5x leaves end on the x and is refused.
  // The range test is negated so that NaN, which fails both comparisons, is refused too.
  if (end == v || *end != 0 || !(d >= 0.5 && d <= 4)) return std::nullopt;
  return d;
}

// Cursors are made once per shape and kept for the life of the process.
SDL_Cursor* CursorFor(SDL_SystemCursor id) {
  static std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> cache{};
  if (!cache[id]) cache[id] = SDL_CreateSystemCursor(id);
  return cache[id];
}

}  // namespace

double ScaleOf(SDL_Window* w) {
  if (g_scale) return *g_scale;
  if (auto e = EnvScale()) return *e;
  float ddpi = 0, hdpi = 0, vdpi = 0;
  int display = w ? SDL_GetWindowDisplayIndex(w) : 0;
  if (display < 0 || SDL_GetDisplayDPI(display, &ddpi, &hdpi, &vdpi) != 0 || !(hdpi > 0)) return 1;
  // 110 DPI gives 110 / 96 * 4 = 4.58, rounded to 5, so 1.25. 72 DPI gives 0.75 and is raised to
  // 1: only the override or NAVO_SCALE can go below 1.
  double s = std::round(hdpi / 96.0 * 4) / 4;
  return std::clamp(s, 1.0, 4.0);
}

void SetScaleOverride(std::optional<double> scale) { g_scale = scale; }

SDL_SystemCursor SystemCursorFor(platform::Cursor c) {
  using namespace platform;
  switch (c) {
    case kCursorPointer:
    case kCursorGrab:
      return SDL_SYSTEM_CURSOR_HAND;
    case kCursorText:
    case kCursorVerticalText:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case kCursorMove:
    case kCursorGrabbing:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case kCursorResizeHorizontal:
    case kCursorResizeEast:
    case kCursorResizeWest:
    case kCursorResizeColumn:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case kCursorResizeVertical:
    case kCursorResizeNorth:
    case kCursorResizeSouth:
    case kCursorResizeRow:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case kCursorResizeDiagonalDown:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
    case kCursorResizeDiagonalUp:
      return SDL_SYSTEM_CURSOR_SIZENESW;
    case kCursorNotAllowed:
      return SDL_SYSTEM_CURSOR_NO;
    case kCursorCrosshair:
      return SDL_SYSTEM_CURSOR_CROSSHAIR;
    default:
      return SDL_SYSTEM_CURSOR_ARROW;
  }
}

Surface::Surface(SDL_Window* window, std::function<void()> request_frame)
    : window_(window), requestFrame_(std::move(request_frame)) {}

// The SDL window is not destroyed here: its owner does that, after this object is gone.
Surface::~Surface() = default;

base::Result<std::shared_ptr<platform::WebView>> Surface::NewWebView(const platform::WindowOptions*,
                                                                     platform::WindowHandler*) {
  return base::Fail(base::Error(base::kNotSupported));
}

void Surface::StartDataDrag(platform::DragRequest request) {
  if (request.InProcess && startValueDrag) {
    startValueDrag(std::move(request));
    return;
  }
  // Done runs before this call returns, so the caller must be ready for it.
  if (request.Done) {
    transfer::Result r;
    r.Canceled = true;
    r.Err = base::Error(base::kNotSupported);
    auto done = std::move(request.Done);
    done(r);
  }
}

void Surface::PresentPixels(std::span<const uint8_t> pixels, int stride, int width, int height) {
  PresentDamage(pixels, stride, width, height, {platform::Rect{0, 0, width, height}});
}

void Surface::PresentDamage(std::span<const uint8_t> pixels, int stride, int width, int height,
                            const std::vector<platform::Rect>& damage) {
  if (!platform::PixelsWellFormed(pixels.size(), stride, width, height)) return;
  SDL_Surface* dst = nullptr;
  // The count rises only after an update, so the wait stays bounded until a first frame has been
  // shown.
  if (presents_ == 0) {
    // The first surface may replace the window by one made for SDL's renderer and show it.
    X11MapWaitBound bound(window_, kMapWaitLimit);
    dst = SDL_GetWindowSurface(window_);
  } else {
    // Asked for at each frame because SDL replaces the surface when the window is resized; a kept
    // pointer would dangle.
    dst = SDL_GetWindowSurface(window_);
  }
  if (!dst) return;  // the next frame tries again
  std::vector<SDL_Rect> rects;
  rects.reserve(damage.size());
  for (const platform::Rect& d : damage) {
    // Clip to the frame and to the window's surface (a resize may be in flight).
    int x0 = std::max(0, d.X), y0 = std::max(0, d.Y);
    // Damage from 90 to 110 in a frame 100 wide, on a surface 95 wide, ends at 95: 5 columns are
    // copied.
    int x1 = std::min({d.X + d.Width, width, dst->w}), y1 = std::min({d.Y + d.Height, height, dst->h});
    if (x1 <= x0 || y1 <= y0) continue;
    // Widened to size_t before multiplying, so that the offset into a large frame does not
    // overflow int.
    const uint8_t* src = pixels.data() + static_cast<size_t>(y0) * stride + static_cast<size_t>(x0) * 4;
    uint8_t* to = static_cast<uint8_t*>(dst->pixels) + static_cast<size_t>(y0) * dst->pitch +
                  static_cast<size_t>(x0) * dst->format->BytesPerPixel;
    // BGRA bytes in memory are SDL's ARGB8888 on a little-endian machine; the window is opaque,
    // so alpha is dropped as the display does.
    SDL_ConvertPixels(x1 - x0, y1 - y0, SDL_PIXELFORMAT_ARGB8888, src, stride, dst->format->format, to,
                      dst->pitch);
    rects.push_back(SDL_Rect{x0, y0, x1 - x0, y1 - y0});
  }
  if (rects.empty()) return;
  SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  ++presents_;
}

double Surface::RefreshRate() {
  SDL_DisplayMode mode;
  int display = SDL_GetWindowDisplayIndex(window_);
  // A result of 0 means the rate is unknown, as it does in SDL's own display mode.
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 1) return 0;
  return mode.refresh_rate;
}

void Surface::RequestFrame() {
  if (requestFrame_) requestFrame_();
}

void Surface::applyCursor() {
  if (cursor_ == platform::kCursorNone) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  // An earlier kCursorNone may have hidden the pointer, so it is shown again before the shape is
  // set.
  SDL_ShowCursor(SDL_ENABLE);
  if (SDL_Cursor* c = CursorFor(SystemCursorFor(cursor_))) SDL_SetCursor(c);
}

void Surface::SetCursor(platform::Cursor c) {
  cursor_ = c;
  // The pointer shape is shared by the process: only the window under the pointer sets it; the
  // others keep theirs for when the pointer enters.
  if (SDL_GetMouseFocus() == window_) applyCursor();
}

void Surface::PointerEntered() { applyCursor(); }

void Surface::SetTextInput(const platform::TextInputState& state) {
  bool ime = state.Active && !state.NoInputMethod;
  // Taken before input_ is overwritten, since the change from on to off is what ends a
  // composition.
  bool was = input_.Active && !input_.NoInputMethod;
  input_ = state;
  if (ime) {
    double s = ScaleOf(window_);
    // Values are cut to whole device-independent pixels before scaling: at scale 1.5, X 10.7
    // becomes 10 and then 15, and H 17.6 becomes 18 and then 27.
    SDL_Rect r{static_cast<int>(std::trunc(state.Caret.X) * s),
               static_cast<int>(std::trunc(state.Caret.Y) * s), 1,
               static_cast<int>(std::trunc(state.Caret.H + 0.5) * s)};
    SDL_SetTextInputRect(&r);
  }
  if (ime != was) {
    // Typed text keeps flowing either way; the input method's composition only while on.
    if (!ime) SDL_ClearComposition();
  }
}

platform::SurfaceSize Surface::Size() {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  // SDL's size is in pixels here, so 1200 wide at scale 1.5 is reported as 800.
  double s = ScaleOf(window_);
  return {w / s, h / s, s};
}

}  // namespace navo::sdl
