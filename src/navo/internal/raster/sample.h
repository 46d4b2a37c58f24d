// Bilinear image sampling with pixel-art filtering, grey and tint; inline so that the drawing
// loops keep the whole pixel in registers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "navo/internal/raster/paint.h"
#include "navo/internal/scene/scene.h"

namespace navo::raster {

// floor(v), without a library call; NaN and huge values are pinned far outside any image
// (the callers clamp indexes to the image anyway).
inline float Floor(float v) {
  if (!(v > -1e9f)) return -1e9f;
  if (!(v < 1e9f)) return 1e9f;
  float f = static_cast<float>(static_cast<int64_t>(v));
  return f > v ? f - 1 : f;
}

struct SampleBounds {
  int64_t lox, hix, loy, hiy;
};

// Pixel-art filtering: inside a texel the coordinate snaps to its centre, and the step to the
// next texel becomes a ramp one destination pixel wide.
inline float PixelArt(float t, float scale) {
  float f = std::floor(t - 0.5f);
  return std::clamp(((t - 0.5f - f) - 0.5f) / std::min(std::max(scale, 0.00001f), 1.0f) + 0.5f,
                    0.0f, 1.0f) +
         f + 0.5f;
}

// Bilinear weights are whole 1/128ths: a texel byte times both weights stays within 31 bits and
// a byte times one weight within 15, so the four-pixel path blends in 16-bit lanes. A fraction
// f in [0, 1) becomes round(f x 128); NaN gives 0 and anything past 1 gives 128.
inline constexpr int kWeightBits = 7;
inline constexpr int32_t kWeightOne = 1 << kWeightBits;

inline int32_t Weight(float f) {
  float w = f * static_cast<float>(kWeightOne) + 0.5f;
  if (!(w > 0)) return 0;
  if (w >= static_cast<float>(kWeightOne)) return kWeightOne;
  return static_cast<int32_t>(w);
}

// One channel of four texels blended with weights wx (towards the right column) and wy (towards
// the lower row), rounded to a byte: first down the columns, then across.
inline uint8_t LerpByte(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, int32_t wx,
                        int32_t wy) {
  int32_t l = static_cast<int32_t>(t00) * (kWeightOne - wy) + static_cast<int32_t>(t01) * wy;
  int32_t r = static_cast<int32_t>(t10) * (kWeightOne - wy) + static_cast<int32_t>(t11) * wy;
  return static_cast<uint8_t>((l * (kWeightOne - wx) + r * wx + (1 << (2 * kWeightBits - 1))) >>
                              (2 * kWeightBits));
}

// The picture at (u, v): the four texels around it, clamped to the bounds b, blended to bytes
// (premultiplied RGBA) and returned as fractions of 255.
inline Color4 Bilinear(const uint8_t* pix, int64_t w, const SampleBounds& b, float u, float v) {
  float tu = u - 0.5f, tv = v - 0.5f;
  float fu = Floor(tu), fv = Floor(tv);
  int32_t wx = Weight(tu - fu), wy = Weight(tv - fv);
  int64_t x0 = static_cast<int64_t>(fu), y0 = static_cast<int64_t>(fv);
  int64_t xa = std::clamp(x0, b.lox, b.hix), xb = std::clamp(x0 + 1, b.lox, b.hix);
  int64_t ya = std::clamp(y0, b.loy, b.hiy), yb = std::clamp(y0 + 1, b.loy, b.hiy);
  const uint8_t* t00 = pix + (ya * w + xa) * 4;
  const uint8_t* t10 = pix + (ya * w + xb) * 4;
  const uint8_t* t01 = pix + (yb * w + xa) * 4;
  const uint8_t* t11 = pix + (yb * w + xb) * 4;
  Color4 out;
  for (int c = 0; c < 4; c++) {
    out[c] = static_cast<float>(LerpByte(t00[c], t10[c], t01[c], t11[c], wx, wy)) / 255.0f;
  }
  return out;
}

// The sampling state of one image operation, prepared once: the source rectangle made positive,
// the texel bounds it clamps to, the grey, tint and pixel-art settings.
class Sampler {
 public:
  explicit Sampler(const scene::Op& op);
  Color4 At(float u, float v, float sx, float sy) const;
  // Draws the pixels [x0, x1) of a row whose centres (x + 0.5, cy) map through the affine inverse
  // inv to local points fully inside the operation's shape: the picture at
  // u = (lx - rx) * isx + src_x, v = (ly - ry) * isy + src_y, blended at coverage k. Works four
  // pixels at a time with the arithmetic of At and Blend; returns the first column it left for
  // the caller (0 to 3 pixels at the end, or all of them where it cannot run).
  int64_t DrawRun(uint8_t* row, int64_t x0, int64_t x1, float cy, const scene::Affine& inv,
                  float rx, float ry, float isx, float isy, float src_x, float src_y,
                  float k) const;

 private:
  const scene::Image& img_;
  const uint8_t* pix_;
  int64_t w_;
  SampleBounds b_{};
  bool pixelated_, grey_, tint_;
  bool narrow_ = false;
  Color4 tint4_{};
};

inline Color4 Sampler::At(float u, float v, float sx, float sy) const {
  if (pixelated_) {
    u = PixelArt(u, sx);
    v = PixelArt(v, sy);
  }
  Color4 c = Bilinear(pix_, w_, b_, u, v);
  if (grey_) {
    float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    c[0] = c[1] = c[2] = l;
  }
  if (tint_) {
    for (int k = 0; k < 4; k++) c[k] *= tint4_[k];
  }
  return c;
}

}  // namespace navo::raster
