// Small scenes shared by the renderer tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "navo/internal/raster/raster.h"
#include "navo/internal/scene/scene.h"

namespace navo::raster::testing {

using Rgba = std::array<uint8_t, 4>;

// The straight-order (R, G, B, A) bytes of one pixel of a BGRA target.
inline Rgba At(const Image& img, int64_t x, int64_t y) {
  const uint8_t* p = img.Pix.data() + y * img.Stride + x * 4;
  return {p[2], p[1], p[0], p[3]};
}

// A fresh target of the scene's size with the scene drawn into it.
inline Image Draw(const scene::Scene& s) {
  Image img = NewImage(s.Width, s.Height);
  Render(&img, s);
  return img;
}

inline scene::Op FillOp(float x, float y, float w, float h, scene::Color c) {
  scene::Op op;
  op.Kind = scene::Kind::kFill;
  op.Rect = scene::Rect{x, y, w, h};
  op.Color = c;
  return op;
}

inline scene::Op PushClip(float x, float y, float w, float h, scene::Radii radii = {}) {
  scene::Op op;
  op.Kind = scene::Kind::kPushClip;
  op.Rect = scene::Rect{x, y, w, h};
  op.Radii = radii;
  return op;
}

inline scene::Op PopClip() {
  scene::Op op;
  op.Kind = scene::Kind::kPopClip;
  return op;
}

inline constexpr scene::Color kWhite{255, 255, 255, 255};
inline constexpr scene::Color kBlack{0, 0, 0, 255};
inline constexpr scene::Color kRed{255, 0, 0, 255};
inline constexpr scene::Color kGreen{0, 160, 0, 255};
inline constexpr scene::Color kBlue{0, 0, 255, 255};

// An empty w x h scene cleared to `clear`.
inline scene::Scene BlankScene(int64_t w, int64_t h, scene::Color clear = kWhite) {
  scene::Scene s;
  s.Reset(w, h, clear);
  return s;
}

// An RGBA (premultiplied) image of w x h filled by fn(x, y).
template <typename Fn>
std::shared_ptr<scene::Image> MakeRGBA(int64_t w, int64_t h, Fn fn) {
  auto img = scene::NewImageRGBA(w, h);
  for (int64_t y = 0; y < h; y++) {
    for (int64_t x = 0; x < w; x++) {
      std::array<uint8_t, 4> p = fn(x, y);
      for (int c = 0; c < 4; c++) img->Pix[static_cast<size_t>((y * w + x) * 4 + c)] = p[c];
    }
  }
  return img;
}

// An image operation whose picture the scene holds.
inline scene::Op ImageOp(scene::Scene& s, std::shared_ptr<scene::Image> img, scene::Rect r, scene::Rect src) {
  scene::Op op;
  op.Kind = scene::Kind::kImage;
  op.Image = s.Keep(std::move(img));
  op.Rect = r;
  op.Src = src;
  return op;
}

inline scene::Op GlyphsOp(int32_t start, int32_t end) {
  scene::Op op;
  op.Kind = scene::Kind::kGlyphs;
  op.Start = start;
  op.End = end;
  return op;
}

// A glyph quad at (x, y) showing the atlas rectangle (u, v, w, h), drawn in colour c.
inline scene::Glyph GlyphAt(float x, float y, uint16_t u, uint16_t v, uint16_t w, uint16_t h,
                            scene::Color c) {
  scene::Glyph g;
  g.X = x, g.Y = y, g.W = w, g.H = h;
  g.U = u, g.V = v, g.UW = w, g.VH = h;
  g.Color = c;
  return g;
}

}  // namespace navo::raster::testing
