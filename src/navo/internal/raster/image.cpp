// Image operations: bilinear and pixel-art sampling, mirrored sources, grey and tint.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "navo/internal/raster/convert.h"
#include "navo/internal/raster/drawer.h"

namespace navo::raster {

namespace {

bool In(int64_t x, int64_t lo, int64_t hi) { return x >= lo && x < hi; }

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Pixel-art filtering: inside a texel the coordinate snaps to its centre, and the step to the
// next texel becomes a ramp one destination pixel wide.
float PixelArt(float t, float scale) {
  float f = std::floor(t - 0.5f);
  return Clamp01(((t - 0.5f - f) - 0.5f) / std::min(std::max(scale, 0.00001f), 1.0f) + 0.5f) + f +
         0.5f;
}

}  // namespace

namespace {

// floor(v), without a library call; NaN and huge values are pinned far outside any image
// (the callers clamp indexes to the image anyway).
inline float Floor(float v) {
  if (!(v > -1e9f)) return -1e9f;
  if (!(v < 1e9f)) return 1e9f;
  float f = static_cast<float>(static_cast<int64_t>(v));
  return f > v ? f - 1 : f;
}

struct Bounds {
  int64_t lox, hix, loy, hiy;
};

// The texel bounds a source rectangle (positive size) clamps to: never outside the image.
Bounds SourceBounds(const scene::Image& img, const scene::Rect& src) {
  Bounds b;
  b.lox = ToInt(std::trunc(static_cast<double>(src.X)));
  b.hix = std::min(img.W - 1, CeilInt(static_cast<double>(src.X + src.W)) - 1);
  b.loy = ToInt(std::trunc(static_cast<double>(src.Y)));
  b.hiy = std::min(img.H - 1, CeilInt(static_cast<double>(src.Y + src.H)) - 1);
  b.lox = std::clamp<int64_t>(b.lox, 0, std::max<int64_t>(img.W - 1, 0));
  b.loy = std::clamp<int64_t>(b.loy, 0, std::max<int64_t>(img.H - 1, 0));
  b.hix = std::max(b.hix, b.lox);
  b.hiy = std::max(b.hiy, b.loy);
  return b;
}

inline Color4 Bilinear(const uint8_t* pix, int64_t w, const Bounds& b, float u, float v) {
  float fu = Floor(u - 0.5f), fv = Floor(v - 0.5f);
  float fx = u - 0.5f - fu, fy = v - 0.5f - fv;
  int64_t x0 = static_cast<int64_t>(fu), y0 = static_cast<int64_t>(fv);
  int64_t xa = std::clamp(x0, b.lox, b.hix), xb = std::clamp(x0 + 1, b.lox, b.hix);
  int64_t ya = std::clamp(y0, b.loy, b.hiy), yb = std::clamp(y0 + 1, b.loy, b.hiy);
  const uint8_t* t00 = pix + (ya * w + xa) * 4;
  const uint8_t* t10 = pix + (ya * w + xb) * 4;
  const uint8_t* t01 = pix + (yb * w + xa) * 4;
  const uint8_t* t11 = pix + (yb * w + xb) * 4;
  float gx = 1 - fx, gy = 1 - fy;
  Color4 out;
#if defined(__SSE2__)
  // The same arithmetic, four channels at once.
  auto load = [](const uint8_t* t) {
    int32_t bits;
    std::memcpy(&bits, t, 4);
    __m128i z = _mm_setzero_si128();
    __m128i v8 = _mm_cvtsi32_si128(bits);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(v8, z), z));
  };
  __m128 vfx = _mm_set1_ps(fx), vgx = _mm_set1_ps(gx), vfy = _mm_set1_ps(fy), vgy = _mm_set1_ps(gy);
  __m128 bottom = _mm_add_ps(_mm_mul_ps(load(t11), vfx), _mm_mul_ps(load(t01), vgx));
  __m128 top = _mm_add_ps(_mm_mul_ps(load(t10), vfx), _mm_mul_ps(load(t00), vgx));
  __m128 r = _mm_div_ps(_mm_add_ps(_mm_mul_ps(bottom, vfy), _mm_mul_ps(top, vgy)), _mm_set1_ps(255.0f));
  _mm_storeu_ps(out.data(), r);
  return out;
#endif
  for (int c = 0; c < 4; c++) {
    out[c] = ((t11[c] * fx + t01[c] * gx) * fy + (t10[c] * fx + t00[c] * gx) * gy) / 255.0f;
  }
  return out;
}

scene::Rect Positive(scene::Rect src) {
  if (src.W < 0) src.X += src.W, src.W = -src.W;
  if (src.H < 0) src.Y += src.H, src.H = -src.H;
  return src;
}

}  // namespace

Color4 Sample(const scene::Image& img, float u, float v, const scene::Rect& src) {
  return Bilinear(img.Pix.data(), img.W, SourceBounds(img, src), u, v);
}

Sampler::Sampler(const scene::Op& op)
    : img_(*op.Image), pix_(op.Image->Pix.data()), w_(op.Image->W),
      pixelated_(op.Pixelated), grey_(op.Grayscale), tint_(!(op.Color == scene::Color{})) {
  Bounds b = SourceBounds(img_, Positive(op.Src));
  lox_ = b.lox, hix_ = b.hix, loy_ = b.loy, hiy_ = b.hiy;
  float a = op.Color.A / 255.0f;
  tint4_ = {op.Color.R / 255.0f * a, op.Color.G / 255.0f * a, op.Color.B / 255.0f * a, a};
}

Color4 Sampler::At(float u, float v, float sx, float sy) const {
  if (pixelated_) {
    u = PixelArt(u, sx);
    v = PixelArt(v, sy);
  }
  Color4 c = Bilinear(pix_, w_, Bounds{lox_, hix_, loy_, hiy_}, u, v);
  if (grey_) {
    float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    c[0] = c[1] = c[2] = l;
  }
  if (tint_) {
    for (int k = 0; k < 4; k++) c[k] *= tint4_[k];
  }
  return c;
}

Color4 SampleOp(const scene::Op& op, float u, float v, float sx, float sy) {
  return Sampler(op).At(u, v, sx, sy);
}

bool DrawableImage(const scene::Op& op) {
  const scene::Image* img = op.Image.get();
  if (img == nullptr || img->W <= 0 || img->H <= 0) return false;
  if (static_cast<int64_t>(img->Pix.size()) / 4 / img->W < img->H) return false;
  return op.Src.W != 0 && op.Src.H != 0 && !std::isnan(op.Src.W) && !std::isnan(op.Src.H);
}

void BandRenderer::DrawImage(const scene::Op& op) {
  if (!DrawableImage(op) || op.Rect.Empty()) return;
  float o = OpacityOf(op);
  if (!(o > 0)) return;
  Shape shape = NewShape(op.Rect, scene::Corners(op));
  float kx = op.Src.W / op.Rect.W, ky = op.Src.H / op.Rect.H;
  float sx = std::fabs(kx), sy = std::fabs(ky);
  int64_t bx0, by0, bx1, by1;
  if (!PixelBounds(op.Rect, &bx0, &by0, &bx1, &by1)) return;
  Sampler sampler(op);
  for (int64_t y = by0; y < by1; y++) {
    float fy = static_cast<float>(y);
    auto [c0, c1] = ClipSolid(y);
    auto [f0, f1] = SolidSpan(shape, fy, fy + 1);
    uint8_t* row = Row(y);
    float cy = fy + 0.5f;
    float v = (cy - op.Rect.Y) * ky + op.Src.Y;
    for (int64_t x = bx0; x < bx1; x++) {
      float cx = static_cast<float>(x) + 0.5f;
      float a = In(x, f0, f1) ? o : Coverage(shape, cx, cy) * o;
      if (!In(x, c0, c1)) a *= ClipCoverage(x, y);
      if (!(a > 0)) continue;
      float u = kx * (cx - op.Rect.X) + op.Src.X;
      Blend(row + x * 4, a, sampler.At(u, v, sx, sy));
    }
  }
}

}  // namespace navo::raster
