// Band drawing: operation dispatch, the clip stack and the per-worker drawing state.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "navo/internal/raster/paint.h"
#include "navo/internal/raster/raster.h"
#include "navo/internal/raster/shape.h"
#include "navo/internal/raster/team.h"

namespace navo::raster {

struct Clip {
  Shape shape;
  scene::Affine transform;
  scene::Affine inverse;
  bool valid = false;
  bool round = false;
  int64_t spans = -1;  // first entry of this clip's rows in span_buf, or -1
};

inline constexpr int32_t kSpanUnknown = INT32_MIN;

// Per-worker drawing state; the drawing routines are its methods.
class BandRenderer {
 public:
  void RenderArea(Image* dst, const scene::Scene* s, PixRect area, int64_t from, int64_t to,
                  const std::vector<PixRect>& bounds);

  // Fraction of pixel (x, y) inside every clip of the stack.
  float ClipCoverage(int64_t x, int64_t y);
  // Columns [lo, hi) of row y whose clip coverage is exactly 1.
  std::pair<int64_t, int64_t> ClipSolid(int64_t y);

  // Drawing box: the area intersected with every clip's pixel bounds.
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

 private:
  void Clear(scene::Color c);
  void UpdateBounds();
  void PushClip(const scene::Op& op);
  void PopClip();
  // Pixel bounds of a rectangle within the drawing box; false when empty.
  bool PixelBounds(const scene::Rect& r, int64_t* bx0, int64_t* by0, int64_t* bx1, int64_t* by1) const;
  uint8_t* Row(int64_t y) { return dst_->Pix.data() + y * dst_->Stride; }

  void Fill(const scene::Op& op);
  void Hole(const scene::Op& op);
  void Shadow(const scene::Op& op);
  void InsetShadow(const scene::Op& op);
  void Transformed(const scene::Op& op);

  Image* dst_ = nullptr;
  const scene::Scene* s_ = nullptr;
  std::vector<Clip> clips_;
  PixRect area_;
  std::vector<float> profile_;
  std::vector<Color4> colours_;  // paint colours per column of a fill whose paint varies along x
  std::vector<int32_t> span_buf_;
};

// Coverage of a transformed shape at a device pixel centre.
float TransformedCoverage(const Shape& s, const scene::Affine& t, const scene::Affine& inverse,
                          float x, float y);

// The band drawer of one Renderer.
class Drawer {
 public:
  // Redraws everything of the scene inside area; bounds holds one rectangle per operation.
  void Draw(Image* dst, const scene::Scene& s, PixRect area, const std::vector<PixRect>& bounds);
  // How many workers and bands an area of w x h is drawn with.
  static std::pair<int64_t, int64_t> Split(int64_t w, int64_t h, int64_t rows, int64_t procs);
  static int64_t Processors();

 private:
  void DrawOps(Image* dst, const scene::Scene& s, PixRect area, int64_t from, int64_t to,
               const std::vector<PixRect>& bounds);
  void Band(int64_t member, int64_t part);

  struct Job {
    Image* dst = nullptr;
    const scene::Scene* s = nullptr;
    PixRect area;
    const std::vector<PixRect>* bounds = nullptr;
    int64_t from = 0, to = 0, rows = 64;
  };
  std::vector<BandRenderer> rs_;
  Team bands_;
  Job job_;
};

// One pixel rectangle per operation: its bounds clipped to the enclosing clips and the scene.
void OpBounds(const scene::Scene& s, std::vector<PixRect>* out, std::vector<PixRect>* clips);
// Brings every canvas of the scene up to date.
void DrawCanvases(const scene::Scene& s);

}  // namespace navo::raster
