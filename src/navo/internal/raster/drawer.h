// Band drawing: operation dispatch, the clip stack and the per-worker drawing state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "navo/internal/raster/paint.h"
#include "navo/internal/raster/raster.h"
#include "navo/internal/raster/sample.h"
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

// The blurred copy of a blurred image operation's source, made per draw.
struct BlurredImage {
  std::shared_ptr<scene::Image> img;  // not registered: id 0
  scene::Rect src;                    // the operation's Src in the copy's pixels
};
using BlurredList = std::vector<std::shared_ptr<BlurredImage>>;

// The opacity an operation draws with: the stored 0 means fully opaque. Negative and NaN values
// have no meaning in the display list; they give 0 so that such an operation draws nothing
// instead of being read as opaque or as a brightening hole.
inline float OpacityOf(const scene::Op& op) {
  if (op.Opacity == 0) return 1.0f;
  if (!(op.Opacity > 0)) return 0.0f;
  return op.Opacity;
}

// Per-worker drawing state; the drawing routines are its methods.
class BandRenderer {
 public:
  // Draws operations [from, to) over the area (the clips of [0, from) followed too). With a list,
  // only the operations it names are walked, in its order: the clips among [0, to) and the
  // drawing operations whose bounds overlap the area; the others would be skipped anyway.
  void RenderArea(Image* dst, const scene::Scene* s, PixRect area, int64_t from, int64_t to,
                  const std::vector<PixRect>& bounds, scene::EffectPixels* px = nullptr,
                  const scene::BackdropImage* b = nullptr, const std::span<const int32_t>* list = nullptr);

  // Fraction of pixel (x, y) inside every clip of the stack.
  float ClipCoverage(int64_t x, int64_t y);
  bool HasClips() const { return !clips_.empty(); }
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
  void Transformed(const scene::Op& op, scene::EffectPixels* px = nullptr,
                   const scene::BackdropImage* b = nullptr);
  void Glyphs(const scene::Op& op);
  void MaskOpaque(const scene::Atlas& atlas, const scene::Glyph& g, int64_t ox, int64_t oy, int64_t gx0,
                  int64_t gy0, int64_t gx1, int64_t gy1);
  // The last blend of each mask value at full clip coverage for one colour: the pixel beneath and
  // what it became.
  struct CorrectedMemo {
    std::array<bool, 256> known{};
    std::array<uint32_t, 256> under{}, result{};
  };
  // A mask glyph of one solid colour with contrast or gamma correction: the corrected coverage of
  // each mask value from the run's table `lut` (-1: not yet known), the same arithmetic as the
  // general path without its per-pixel choices, and a blend repeated over the same pixel taken
  // from `memo` (cleared with the table).
  void CorrectedMask(const scene::Atlas& atlas, const scene::Glyph& g, int64_t ox, int64_t oy, int64_t gx0,
                     int64_t gy0, int64_t gx1, int64_t gy1, const Color4& c,
                     const std::array<float, 3>& straight, float contrast, float boost,
                     std::array<float, 256>& lut, CorrectedMemo& memo);
  // CorrectedMask's way for a glyph over one background value with no clips: the glyph's pixels
  // blended once over that value into a block kept per thread, then copied row by row. False
  // (nothing drawn) when the pixels beneath are not all one value or the glyph cannot be kept.
  bool CorrectedBlock(const scene::Atlas& atlas, const scene::Glyph& g, int64_t ox, int64_t oy, int64_t gx0,
                      int64_t gy0, int64_t gx1, int64_t gy1, const Color4& c, float contrast, float boost,
                      std::array<float, 256>& lut, const std::array<float, 3>& straight);
  void TransformedGlyphs(const scene::Op& op);
  void DrawImage(const scene::Op& op);
  void Effect(const scene::Op& op, scene::EffectPixels* px, const scene::BackdropImage* b);
  void MaskedEffect(const scene::Op& op, const scene::EffectOp& e, scene::EffectPixels* px);

 public:
  const BlurredList* blurred = nullptr;  // the drawer's list for the current draw, or null

 private:
  Image* dst_ = nullptr;
  const scene::Scene* s_ = nullptr;
  std::vector<Clip> clips_;
  PixRect area_;
  std::vector<float> profile_;
  std::vector<Color4> colours_;  // paint colours per column of a fill whose paint varies along x
  std::vector<int32_t> span_buf_;
  bool blocks_ = false;  // the glyph run being drawn may use the thread's glyph blocks
};

// Tests: whether the raster's shortcuts that promise the general loops' bytes (the corrected
// mask memo and blocks, the per-band operation lists) are skipped, so the general loops draw
// everything they would have drawn. Off by default.
void SetGeneralPaths(bool on);
bool GeneralPaths();

// Coverage of a transformed shape at a device pixel centre.
float TransformedCoverage(const Shape& s, const scene::Affine& t, const scene::Affine& inverse, float x,
                          float y);

// Whether a glyph's atlas rectangle lies inside its atlas (and the atlas holds its pixels).
bool GlyphInAtlas(const scene::Atlas& a, const scene::Glyph& g);
// Whether an operation's glyph range lies within the scene's glyph list.
bool GlyphRangeOK(const scene::Scene& s, int64_t start, int64_t end);

// The image sample of an image operation at source position (u, v), with the texels per pixel
// (sx, sy) used by pixel-art filtering; working colour.
Color4 SampleOp(const scene::Op& op, float u, float v, float sx, float sy);
// Whether an image operation's picture can be drawn: present, with pixels for its size, and a
// source rectangle of non-zero size.
bool DrawableImage(const scene::Op& op);
// Bilinear sample of an image at (u, v), clamped to the source rectangle (positive size).
Color4 Sample(const scene::Image& img, float u, float v, const scene::Rect& src);
// Bilinear sample of an atlas rectangle at (x, y) in atlas texels, clamped to the rectangle.
std::array<float, 4> AtlasSample(const scene::Atlas& a, int64_t u, int64_t v, int64_t w, int64_t h, float x,
                                 float y);

// The longest blur kernel side drawn: a larger radius (from an absurd blur) is cut here so that
// its weights stay allocatable; every real blur (down-sampled by 8) stays far below it.
inline constexpr int64_t kMaxBlurRadius = 65536;

// The blurred copy of an image's source region.
std::shared_ptr<BlurredImage> BlurImage(const scene::Image& img, const scene::Rect& src, float blur);
// Blurs count lines of length len from src into dst; line i starts at i * next, pixels are step
// floats apart. Weights: index 0 the centre, then one side; total their two-sided sum.
void BlurLines(float* dst, const float* src, const std::vector<float>& weights, float total, int64_t step,
               int64_t next, int64_t len, int64_t count);

// Reads the pixels under a backdrop effect into a down-sampled, blurred float image.
class BackdropReader {
 public:
  void Read(const Image& dst, const scene::Backdrop& b);
  scene::BackdropImage img;

 private:
  void Line(int64_t line);
  void Run(int pass, int64_t lines, int64_t work);

  std::vector<float> tmp_;
  std::vector<float> weights_;
  std::vector<float> tail_;
  float total_ = 1;
  Team lines_;
  const Image* dst_ = nullptr;
  int pass_ = 0;
};

// The band drawer of one Renderer.
class Drawer {
 public:
  // Redraws everything of the scene inside area; bounds holds one rectangle per operation.
  void Draw(Image* dst, const scene::Scene& s, PixRect area, const std::vector<PixRect>& bounds);
  // The pixel function of an effect, made on first use; null when it has none.
  scene::EffectPixels* Pixels(const std::shared_ptr<const scene::Effect>& e);
  // How many workers and bands an area of w x h is drawn with.
  static std::pair<int64_t, int64_t> Split(int64_t w, int64_t h, int64_t rows, int64_t procs);
  static int64_t Processors();

 private:
  void DrawOps(Image* dst, const scene::Scene& s, PixRect area, int64_t from, int64_t to,
               const std::vector<PixRect>& bounds, scene::EffectPixels* px, const scene::BackdropImage* b);
  void Band(int64_t member, int64_t part);
  // Lists the operations each band of the job walks (band_ops_ from band_at_[part]), so that a
  // band of a large frame does not read every operation of it.
  void ListBands(int64_t parts);
  void BlurImages(const scene::Scene& s, PixRect area, const std::vector<PixRect>& bounds);

  struct Job {
    Image* dst = nullptr;
    const scene::Scene* s = nullptr;
    PixRect area;
    const std::vector<PixRect>* bounds = nullptr;
    int64_t from = 0, to = 0, rows = 64;
    scene::EffectPixels* px = nullptr;
    const scene::BackdropImage* b = nullptr;
    bool listed = false;  // bands walk their lists of band_ops_
  };
  // A pixel function with the effect it was made for: holding the effect keeps its address
  // from being reused by a new effect while the entry exists.
  struct FxEntry {
    std::shared_ptr<const scene::Effect> effect;
    std::unique_ptr<scene::EffectPixels> px;
  };
  std::vector<BandRenderer> rs_;
  std::vector<int64_t> band_at_, fill_at_;
  std::vector<int32_t> band_ops_;
  Team bands_;
  Job job_;
  std::unordered_map<const scene::Effect*, FxEntry> fx_;
  BackdropReader bd_;
  BlurredList blurred_;
  bool any_blurred_ = false;
};

// The pixels a glyph of a glyph run may touch (with a pixel of margin), before any clip.
PixRect GlyphBounds(const scene::Op& op, const scene::Glyph& g, const scene::Affine& own);
// One pixel rectangle per operation: its bounds clipped to the enclosing clips and the scene.
void OpBounds(const scene::Scene& s, std::vector<PixRect>* out, std::vector<PixRect>* clips);
// OpBounds with the bounds of some operations known: ops [0, head) have known[i] and the last
// tail ops have the last tail entries of known (operations that draw what the known ones drew, in
// the same clips). Only the others are measured.
void OpBoundsKnown(const scene::Scene& s, const std::vector<PixRect>& known, size_t head, size_t tail,
                   std::vector<PixRect>* out, std::vector<PixRect>* clips);
// Brings every canvas of the scene up to date.
void DrawCanvases(const scene::Scene& s);

}  // namespace navo::raster
