// Pictures the painter shows: fit modes, image sources and options, scroll bar geometry, and
// canvases (retained offscreen images drawn with a painter of their own).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "navo/internal/scene/scene.h"
#include "navo/ui/paint/bitmap.h"
#include "navo/ui/paint/color.h"
#include "navo/ui/element/types.h"

namespace navo::ui {

struct Painter;
struct SVG;

// How an image sits in its box; every mode centres it. Any other value behaves as FitNone.
enum Fit : uint8_t {
  FitContain = 0,    // the whole image, as large as fits
  FitCover = 1,      // fills the box, the overflow cropped
  FitFill = 2,       // stretched to the box
  FitScaleDown = 3,  // as FitContain, never enlarged
  FitNone = 4,       // natural size, one unit per pixel, cropped to the box
};

// A fitted image: the destination in the box's units and the source as fractions of the image.
struct Fitted {
  Rect dst;
  Rect src;
};
Fitted fitIn(uint8_t mode, float x, float y, float w, float h, float iw, float ih);

// Which scroll bars show, their thumbs and the areas that take presses on them (element units).
struct ScrollBarGeometry {
  bool vertical = false, horizontal = false;
  Rect vThumb, hThumb, vHit, hHit;
};
// insets: top, right, bottom, left.
ScrollBarGeometry scrollBars(bool scrollX, bool scrollY, bool rtl, float x, float y, float w, float h,
                             float contentW, float contentH, float scrollXOffset, float scrollYOffset,
                             float barWidth, std::array<float, 4> insets);

// An image that Image can draw: a bitmap or an SVG picture.
struct ImageSource {
  std::shared_ptr<Bitmap> bitmap;
  std::shared_ptr<SVG> svg;
  ImageSource() = default;
  ImageSource(std::shared_ptr<Bitmap> b) : bitmap(std::move(b)) {}  // NOLINT: implicit on purpose
  ImageSource(std::shared_ptr<SVG> s) : svg(std::move(s)) {}        // NOLINT: implicit on purpose
};

struct ImageOptions {
  bool FlipX = false, FlipY = false;
  Color Tint;  // the zero colour means no tint
};

// A retained offscreen image whose content is drawn with a painter of its own and shown like a
// bitmap. Its size is fixed at creation.
class Canvas {
 public:
  Canvas() = default;
  std::pair<int, int> Size() const;
  // The bitmap that shows the canvas (for Image, ImageRegion or image elements).
  std::shared_ptr<ui::Bitmap> Bitmap() const { return bm; }
  // Redraws the canvas at scale 1 with a new painter; p is the painter of the frame.
  void Draw(Painter& p, const std::function<void(Painter&)>& fn);
  // The same at a given scale.
  void draw(Painter& p, const std::function<void(Painter&)>& fn, float scale);

  std::shared_ptr<scene::Image> img;
  std::shared_ptr<ui::Bitmap> bm;
};

// A canvas of w x h pixels: a new scene image owning a nested scene, and a bitmap over it.
Canvas NewCanvas(int w, int h);

}  // namespace navo::ui
