// The pannable, zoomable picture pane: image tabs show a raster picture in it, SVG previews their
// rendered document. It fits the picture to the pane by default (shrinking, never enlarging),
// zooms in fixed steps or smoothly about the pointer, pans by dragging or scrolling, and draws a
// checkerboard aligned to the picture behind it. Held by value in its owner's state; UI thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "navo/ui/element/element.h"
#include "navo/ui/input/input_event.h"
#include "navo/ui/paint/images.h"
#include "oskel/theme/theme.h"

namespace oskel::imageview {

// The zoom steps; the smallest zoom is the first, the largest the last (for a bitmap).
inline constexpr std::array<float, 17> kZoomSteps = {
    0.05f, 0.1f, 0.25f, 1.0f / 3, 0.5f, 2.0f / 3, 1, 1.5f, 2, 3, 4, 6, 8, 12, 16, 24, 32};

// The placed picture in pane coordinates.
struct Placed {
  float x = 0, y = 0, w = 0, h = 0;
};

class View {
 public:
  // A new source; a size different from the current one resets to fit (zoom 0, pans 0).
  void Set(const navo::ui::ImageSource& src, int w, int h) {
    SetSource(src, static_cast<float>(w), static_cast<float>(h));
  }
  void SetSource(const navo::ui::ImageSource& src, float w, float h);
  // One zoom step in (n > 0) or out (n < 0) about the pane's centre; 0 (or no source): fit.
  void Zoom(int n) { zoomBy(n); }
  bool Input(navo::ui::InputEvent& e) { return input(e); }
  void Focus() { pane_.Focus(); }
  // Drops the picture; size, zoom and pan stay.
  void ReleaseBitmap() { src_ = {}; }
  // The current scale as "N%" (nearest integer, halves away from zero), from the last pane size.
  std::string Percent() const;
  std::pair<int, int> Dimensions() const { return {static_cast<int>(w_), static_cast<int>(h_)}; }
  // Builds the pane: fills its parent on the palette's editor colour, clipped, focusable.
  navo::ui::Element Render(navo::ui::Context& c, const theme::Palette& pal, std::string_view label);

  // ---- the geometry, public for the owner's commands and for tests ----
  float fitScale(float pw, float ph) const;
  float scaleIn(float pw, float ph) const { return zoom_ != 0 ? zoom_ : fitScale(pw, ph); }
  // Clamps the pans so a larger picture never shows empty space and answers the placement.
  Placed place(float pw, float ph);
  void zoomAt(float z, float px, float py, float pw, float ph);
  void zoomBy(int n);
  bool input(navo::ui::InputEvent& e);
  // The largest zoom: 32 for a bitmap, max(1, 2048 / max(w, h)) for an SVG.
  float maxScale() const;

  bool hasSource() const { return src_.bitmap != nullptr || src_.svg != nullptr; }
  const navo::ui::ImageSource& source() const { return src_; }
  float zoom() const { return zoom_; }
  float panX() const { return panX_; }
  float panY() const { return panY_; }
  bool grabbing() const { return grab_; }
  // The pane's size as laid out in the previous frame (set by Render; tests set it directly).
  void setPane(float w, float h) {
    paneW_ = w;
    paneH_ = h;
  }
  std::pair<float, float> paneSize() const { return {paneW_, paneH_}; }

 private:
  navo::ui::ImageSource src_;
  float w_ = 0, h_ = 0;
  float zoom_ = 0;
  float panX_ = 0, panY_ = 0;
  navo::ui::Handle pane_;
  float paneW_ = 0, paneH_ = 0;
  bool grab_ = false;
  float grabX_ = 0, grabY_ = 0;
};

// The 256 x 256 checkerboard tile of 8 x 8 squares: levels 255/232 light, 46/38 dark; the square
// in row i, column j has the first level when i + j is even. Made once each.
const navo::ui::BitmapRef& checkTileOf(bool dark);

}  // namespace oskel::imageview
