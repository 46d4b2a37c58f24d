// Image operations: bilinear and pixel-art sampling, mirrored sources, grey and tint.
#include <algorithm>
#include <cmath>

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

Color4 Sample(const scene::Image& img, float u, float v, const scene::Rect& src) {
  float fu = std::floor(u - 0.5f), fv = std::floor(v - 0.5f);
  float fx = u - 0.5f - fu, fy = v - 0.5f - fv;
  int64_t x0 = ToInt(fu), y0 = ToInt(fv);
  int64_t lox = ToInt(std::trunc(static_cast<double>(src.X)));
  int64_t hix = std::min(img.W - 1, CeilInt(static_cast<double>(src.X + src.W)) - 1);
  int64_t loy = ToInt(std::trunc(static_cast<double>(src.Y)));
  int64_t hiy = std::min(img.H - 1, CeilInt(static_cast<double>(src.Y + src.H)) - 1);
  // The source rectangle may lie partly outside the image; never read outside the image.
  lox = std::clamp<int64_t>(lox, 0, std::max<int64_t>(img.W - 1, 0));
  loy = std::clamp<int64_t>(loy, 0, std::max<int64_t>(img.H - 1, 0));
  hix = std::max(hix, lox);
  hiy = std::max(hiy, loy);
  int64_t xa = std::clamp(x0, lox, hix), xb = std::clamp(x0 + 1, lox, hix);
  int64_t ya = std::clamp(y0, loy, hiy), yb = std::clamp(y0 + 1, loy, hiy);
  const uint8_t* base = img.Pix.data();
  const uint8_t* t00 = base + (ya * img.W + xa) * 4;
  const uint8_t* t10 = base + (ya * img.W + xb) * 4;
  const uint8_t* t01 = base + (yb * img.W + xa) * 4;
  const uint8_t* t11 = base + (yb * img.W + xb) * 4;
  Color4 out;
  for (int c = 0; c < 4; c++) {
    out[c] = ((t11[c] * fx + t01[c] * (1 - fx)) * fy + (t10[c] * fx + t00[c] * (1 - fx)) * (1 - fy)) /
             255.0f;
  }
  return out;
}

Color4 SampleOp(const scene::Op& op, float u, float v, float sx, float sy) {
  if (op.Pixelated) {
    u = PixelArt(u, sx);
    v = PixelArt(v, sy);
  }
  scene::Rect src = op.Src;
  if (src.W < 0) src.X += src.W, src.W = -src.W;
  if (src.H < 0) src.Y += src.H, src.H = -src.H;
  Color4 c = Sample(*op.Image, u, v, src);
  if (op.Grayscale) {
    float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    c[0] = c[1] = c[2] = l;
  }
  if (!(op.Color == scene::Color{})) {
    float a = op.Color.A / 255.0f;
    c[0] *= op.Color.R / 255.0f * a;
    c[1] *= op.Color.G / 255.0f * a;
    c[2] *= op.Color.B / 255.0f * a;
    c[3] *= a;
  }
  return c;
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
      Blend(row + x * 4, a, SampleOp(op, u, v, sx, sy));
    }
  }
}

}  // namespace navo::raster
