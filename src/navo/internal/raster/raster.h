// The software renderer: draws a frame's display list into a premultiplied BGRA image,
// redrawing only what changed since the previous frame, in bands spread over the processors.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "navo/internal/raster/rect.h"
#include "navo/internal/scene/scene.h"

namespace navo::raster {

// The raster target: W x H pixels of 4 bytes blue, green, red, alpha, premultiplied.
struct Image {
  int64_t W = 0, H = 0;
  int64_t Stride = 0;
  std::vector<uint8_t> Pix;

  // Keeps the buffer when it is large enough (its bytes stay), else a zeroed new one.
  void Resize(int64_t w, int64_t h);
  // A tightly packed premultiplied RGBA copy.
  std::vector<uint8_t> RGBA() const;
};

Image NewImage(int64_t w, int64_t h);

class Drawer;
struct Remembered;

// One per window. Not thread-safe: one thread calls Render at a time.
class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Draws the frame and returns the damaged rectangles (at most 8, inside the image). Empty when
  // nothing changed (or the scene has no pixels); exactly the whole image when all was redrawn.
  // The list and the image stay valid until the next Render or Release.
  const std::vector<PixRect>& Render(const scene::Scene& scene);
  // Frees the pixels and everything remembered.
  void Release();
  // The next Render redraws everything (the memory stays).
  void Invalidate();

  raster::Image Image;

 private:
  std::unique_ptr<Drawer> d_;
  std::unique_ptr<Remembered> m_;
  std::vector<PixRect> damage_;
};

// Draws the whole scene into dst with no damage tracking (window captures).
void Render(Image* dst, const scene::Scene& scene);

// Whether (x, y) lies in the rounded rectangle: the rectangle is half-open, points on a corner's
// curve count as inside. The toolkit's hit test of rounded elements.
bool Contains(const scene::Rect& r, const scene::Radii& radii, bool continuous, float x, float y);

// The coverage mask of the intersection of clip shapes over a device-pixel area, for the GPU
// renderer: premultiplied RGBA pixels (0, 0, 0, coverage). dst (or a new image when null) is
// resized to the area and returned with a higher version.
std::shared_ptr<scene::Image> ClipMask(std::shared_ptr<scene::Image> dst,
                                       const std::vector<scene::ClipShape>& clips, PixRect area);

}  // namespace navo::raster
