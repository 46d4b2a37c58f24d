// The drawing surface of an SDL window: the software renderer's premultiplied BGRA frames are
// copied into the window's SDL surface (only the damaged rectangles) and shown; sizes are in
// device-independent pixels with the scale taken from the display's DPI; the pointer shape
// follows the toolkit's cursor values; text input places the input method at the caret.
// Drops from other programs reach the window through the loop (X drag and drop); drags of an
// in-process value run in the loop across the program's windows. Web views, data drags out of
// the program and accessibility are not offered by this back end.
#pragma once

#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_video.h>

#include <functional>
#include <optional>

#include "navo/internal/platform/platform.h"

namespace navo::sdl {

// The scale (DPI / 96) of the display a window is on: the override when one is set (tests), else
// the NAVO_SCALE environment variable when it holds a number from 0.5 to 4, else the display's
// DPI rounded to quarter steps, 1 when SDL reports none.
double ScaleOf(SDL_Window* w);
// Sets (or with nullopt clears) the scale every window reports.
void SetScaleOverride(std::optional<double> scale);

// The SDL system cursor of a toolkit cursor value (the arrow for unknown values; value 22,
// hidden, also gives the arrow: it is shown by hiding the pointer).
SDL_SystemCursor SystemCursorFor(platform::Cursor c);

class Surface final : public platform::Surface, public platform::DamageSurface {
 public:
  // request_frame asks the loop for a paint event of this window at the end of its turn.
  Surface(SDL_Window* window, std::function<void()> request_frame);
  ~Surface() override;

  SDL_Window* Window() const { return window_; }
  // The cursor value last set.
  platform::Cursor CurrentCursor() const { return cursor_; }
  // The pointer entered the window: its cursor takes effect.
  void PointerEntered();
  // The text-input state last set.
  const platform::TextInputState& TextInput() const { return input_; }
  // Frames presented so far.
  int Presents() const { return presents_; }

  // The loop's drag of an in-process value between the program's windows: started from this
  // window and cancelled. Unset, such drags are refused as data drags are.
  std::function<void(platform::DragRequest)> startValueDrag;
  std::function<void()> cancelValueDrag;

  // ---- platform::Surface ----
  void CancelDataDrag() override {
    if (cancelValueDrag) cancelValueDrag();
  }
  platform::SurfaceNative Native() override { return {}; }
  base::Result<std::shared_ptr<platform::WebView>> NewWebView(const platform::WindowOptions*,
                                                              platform::WindowHandler*) override;
  void PlaceWebViews(const std::vector<platform::WebViewPlacement>&) override {}
  void PresentPixels(std::span<const uint8_t> pixels, int stride, int width, int height) override;
  double RefreshRate() override;
  void RequestFrame() override;
  void SetCursor(platform::Cursor c) override;
  void SetDropFormats(const std::vector<transfer::Format>&) override {}
  void SetTextInput(const platform::TextInputState& state) override;
  platform::SurfaceSize Size() override;
  // A drag of an in-process value goes to the loop; native data drags are not supported: Done
  // reports the error at once.
  void StartDataDrag(platform::DragRequest request) override;
  void UpdateAccessibility(const platform::AccessTree*) override {}

  // ---- platform::DamageSurface ----
  void PresentDamage(std::span<const uint8_t> pixels, int stride, int width, int height,
                     const std::vector<platform::Rect>& damage) override;

 private:
  void applyCursor();

  SDL_Window* window_;
  std::function<void()> requestFrame_;
  platform::Cursor cursor_ = platform::kCursorArrow;
  platform::TextInputState input_;
  int presents_ = 0;
};

}  // namespace navo::sdl
