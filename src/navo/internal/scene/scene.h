// The display list of one frame: operations, glyph quads, gradient stops, effects, images.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "navo/internal/scene/affine.h"
#include "navo/internal/scene/atlas.h"
#include "navo/internal/scene/effect.h"

namespace navo::scene {

// 8-bit sRGB-encoded colour with straight alpha. All zero doubles as "no colour".
struct Color {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  bool operator==(const Color&) const = default;
};

enum class Kind : uint8_t {
  kFill = 0,
  kShadow = 1,
  kGlyphs = 2,
  kImage = 3,
  kPushClip = 4,
  kPopClip = 5,
  kEffect = 6,
  kHole = 7,
};

// How the paint of an operation varies over its area.
enum class Paint : uint8_t {
  kSolid = 0,
  kLinear = 1,       // two colours, premultiplied sRGB
  kLinearOklab = 2,  // two colours, Oklab
  kStripes = 3,
  kLinearStops = 4,  // stops, premultiplied sRGB
  kLinearStopsOklab = 5,
  kConicStops = 6,
  kConicStopsOklab = 7,
  // Color in vertical bars of whole device columns: column x is painted where
  // (x - Gradient[0]) mod Gradient[1] < Gradient[2] (origin, period and bar width, whole
  // pixels), nothing between them. One operation draws a dotted or dashed line.
  kBars = 8,
};

inline bool HasStops(Paint p) {
  auto v = static_cast<uint8_t>(p);
  return v > 3 && v < 8;
}

using Radii = std::array<float, 4>;  // top-left, top-right, bottom-right, bottom-left

struct Image;

// One drawing operation: a plain value, copied as bytes (a display list is appended and
// remembered whole, frame after frame).
struct Op {
  navo::scene::Kind Kind = navo::scene::Kind::kFill;
  navo::scene::Rect Rect;
  Affine Transform;
  navo::scene::Radii Radii{};
  bool Continuous = false;
  navo::scene::Color Color;
  navo::scene::Paint Paint = navo::scene::Paint::kSolid;
  navo::scene::Color Color2;
  uint16_t Wide = 0;
  std::array<float, 4> Gradient{};
  std::array<float, 4> Border{};  // top, right, bottom, left
  navo::scene::Color BorderColor;
  bool Dashed = false;
  bool BorderPaint = false;
  bool Inset = false;
  float Blur = 0;
  navo::scene::Rect Cast;
  navo::scene::Radii CastRadii{};
  int32_t Start = 0;
  int32_t End = 0;
  std::array<int32_t, 2> Stops{};
  // The picture an image operation shows, held for the frame by its scene's Images (Keep).
  navo::scene::Image* Image = nullptr;
  navo::scene::Rect Src;
  bool Grayscale = false;
  bool Pixelated = false;
  float Opacity = 0;  // 0 means fully opaque
};

static_assert(std::is_trivially_copyable_v<Op>);

struct Stop {
  navo::scene::Color Color;
  float At = 0;
};

// One glyph quad. Its own transform (few glyphs have one: an inline element's under a transform)
// is kept in its scene's GlyphTransforms, so that a glyph takes 40 bytes where a transform held in
// place made it 72: a display list, and every stretch of it kept for replay, holds mostly glyphs.
struct Glyph {
  float X = 0, Y = 0, W = 0, H = 0;
  uint16_t U = 0, V = 0, UW = 0, VH = 0;
  navo::scene::Color Color;
  uint16_t Wide = 0;
  bool Colored = false;
  bool Subpixel = false;
  bool Thin = false;
  uint32_t TransformAt = 0;  // 1 + the index of its transform in the scene's GlyphTransforms; 0: none
};

static_assert(sizeof(Glyph) == 40, "a Glyph holds no transform of its own");

struct TextParams {
  std::array<float, 4> GammaRatios{};
  float Contrast = 0;
  float SubpixelContrast = 0;
};

enum WideSet : uint8_t { kWideColor = 1, kWideColor2 = 2, kWideBorder = 4 };

struct WideColors {
  std::array<float, 4> Color{};
  std::array<float, 4> Color2{};
  std::array<float, 4> Border{};
  uint8_t Set = 0;
};

// The geometry of one pushed clip, as the GPU renderer records it.
struct ClipShape {
  navo::scene::Rect Rect;
  navo::scene::Radii Radii{};
  Affine Transform;
  bool Continuous = false;
};

struct Scene;

// Constructing a byte of Pixels from this leaves it unwritten (see ResizeUnwritten). The
// conversion is for std::vector's branch that assigns over bytes already there, which appending
// at the end never takes.
struct Unwritten {
  constexpr operator uint8_t() const { return 0; }
};

// The allocator of picture bytes. It is std::allocator in all but one thing: a byte constructed
// from Unwritten is left as it is, so that a decoder that writes every byte of a picture does not
// pay for zeroing it first. Every other growth (resize, the counted constructor) zeroes as usual.
template <class T>
struct PixelAllocator : std::allocator<T> {
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p, Unwritten) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

// The bytes of a picture or an image.
using Pixels = std::vector<uint8_t, PixelAllocator<uint8_t>>;

// Sizes px to n bytes; the bytes it adds are left unwritten, for a caller that writes every one
// of them before any is read. A smaller n drops the bytes past it.
void ResizeUnwritten(Pixels& px, size_t n);

// A picture that operations show, shared by reference. Pixels are premultiplied RGBA.
struct Image {
  int64_t W = 0, H = 0;
  Pixels Pix;
  std::shared_ptr<navo::scene::Scene> Scene;  // set for a canvas
  uint64_t PixVersion = 0;

  uint64_t ID() const { return id_; }
  uint64_t Version() const { return version_; }
  void Changed() { version_++; }
  void Resize(int64_t w, int64_t h);

 private:
  friend std::shared_ptr<Image> MakeImage(int64_t w, int64_t h);
  uint64_t id_ = 0;
  uint64_t version_ = 1;
};

// Pixel layouts a decoded picture may come in.
enum class PixelFormat : uint8_t {
  kRGBAPremul,  // 8-bit premultiplied RGBA
  kRGBA,        // 8-bit straight RGBA
  kBGRA,        // 8-bit straight BGRA
  kGray,        // 8-bit grey, opaque
  kGrayAlpha,   // 8-bit grey and straight alpha
  kRGB,         // 8-bit RGB, opaque
};

// A decoded raster picture: its bounds, layout and pixels (row i of the bounds starts at byte
// i * Stride).
struct Picture {
  int64_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  PixelFormat Format = PixelFormat::kRGBAPremul;
  int64_t Stride = 0;
  Pixels Pix;
};

std::shared_ptr<Image> MakeImage(int64_t w, int64_t h);  // next id, no pixels
std::shared_ptr<Image> NewImage(Picture pic);
std::shared_ptr<Image> NewImageRGBA(int64_t w, int64_t h);
std::shared_ptr<Image> NewCanvas(int64_t w, int64_t h);

struct Scene {
  int64_t Width = 0;
  int64_t Height = 0;
  float Scale = 1;
  navo::scene::Color Clear;
  std::vector<Op> Ops;
  std::vector<Glyph> Glyphs;
  std::vector<Affine> GlyphTransforms;  // the glyphs' own transforms (Glyph::TransformAt)
  std::vector<Stop> Stops;
  std::vector<EffectOp> Effects;
  std::vector<uint32_t> Words;
  std::vector<WideColors> Wide;
  TextParams Text;
  std::shared_ptr<Atlas> MaskAtlas;
  std::shared_ptr<Atlas> ColorAtlas;
  std::vector<std::shared_ptr<Image>> Canvases;
  // The pictures the image operations show, in the order they were first kept.
  std::vector<std::shared_ptr<Image>> Images;

  // The transform of glyph g (the unset one when it has none), and the TransformAt of a glyph
  // drawn under t (0 when t is unset).
  const Affine& GlyphTransform(const Glyph& g) const;
  uint32_t AddGlyphTransform(const Affine& t);
  // Holds img for as long as the scene is not reset, and answers the pointer an operation holds.
  navo::scene::Image* Keep(std::shared_ptr<Image> img);
  void Reset(int64_t width, int64_t height, navo::scene::Color clear);
  // Every canvas this frame depends on, nested canvases before those that show them.
  void EachCanvas(const std::function<void(const std::shared_ptr<Image>&)>& fn) const;
  // Every image the image operations show (as kept), then the four images of every effect.
  void EachShown(const std::function<void(const std::shared_ptr<Image>&)>& fn) const;
};

// The glyph transform of an index from a table (the unset one for 0 or an index past the table).
inline const Affine& GlyphTransformIn(const std::vector<Affine>& table, uint32_t at) {
  static constexpr Affine kNone{};
  return at != 0 && at <= table.size() ? table[at - 1] : kNone;
}
inline const Affine& Scene::GlyphTransform(const Glyph& g) const {
  return GlyphTransformIn(GlyphTransforms, g.TransformAt);
}

std::array<float, 4> Premul(Color c, float opacity);
Radii FitRadii(const Rect& r, const Radii& radii);
struct Inner {
  Rect R;
  navo::scene::Radii Radii{};
};
Inner InnerRadii(const Rect& r, const Radii& radii, const std::array<float, 4>& border);
Radii Corners(const Op& op);
bool HasBorder(const Op& op);
std::array<float, 4> GammaRatios(float gamma);
float TextCoverage(float coverage, float contrast, float thin, const std::array<float, 3>& color,
                   const std::array<float, 4>& ratios);
std::array<float, 3> SubpixelCoverage(float contrast, float thin, const std::array<float, 3>& coverage,
                                      const std::array<float, 3>& color, const std::array<float, 4>& ratios);

// Single-precision Oklab of an 8-bit colour (alpha ignored); both renderers interpolate with it.
std::array<float, 3> Oklab(Color c);

}  // namespace navo::scene
