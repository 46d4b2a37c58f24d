#include "navo/internal/scene/effect.h"

#include <algorithm>
#include <cmath>

namespace navo::scene {

std::vector<uint8_t> ShaderLayout::Pack(std::vector<uint8_t> dst,
                                        std::span<const uint32_t> words) const {
  size_t size = Size > 0 ? static_cast<size_t>(Size) : 0;
  if (dst.capacity() < size) dst = std::vector<uint8_t>();
  dst.assign(size, 0);
  for (size_t i = 0; i < Lanes.size() && i < words.size(); i++) {
    int64_t lane = Lanes[i];
    // A negative lane would write before the block: such a word has no place and is skipped.
    if (lane < 0) continue;
    for (int64_t k = 0; k < 4; k++) {
      int64_t at = lane + k;
      if (at >= Size) break;
      dst[static_cast<size_t>(at)] = static_cast<uint8_t>(words[i] >> (8 * k));
    }
  }
  return dst;
}

bool EffectOp::Same(const EffectOp& o) const {
  if (Effect != o.Effect || Blur != o.Blur) return false;
  for (int i = 0; i < 5; i++) {
    for (int j = 0; j < 4; j++) {
      if (Params[i][j] != o.Params[i][j]) return false;
    }
  }
  if (Uniforms.size() != o.Uniforms.size() || Masked() != o.Masked()) return false;
  if (int64_t{Glyphs[1]} - Glyphs[0] != int64_t{o.Glyphs[1]} - o.Glyphs[0]) return false;
  if (Origin[0] != o.Origin[0] || Origin[1] != o.Origin[1]) return false;
  for (int i = 0; i < 4; i++) {
    if (Images[i] || o.Images[i]) return false;
  }
  if (Uniforms != o.Uniforms || WideUniforms != o.WideUniforms) return false;
  return true;
}

Rect Backdrop::ImageSrc(const Rect& r) const {
  float d = static_cast<float>(Down);
  return Rect{(r.X - static_cast<float>(Area.x0)) / d, (r.Y - static_cast<float>(Area.y0)) / d,
              r.W / d, r.H / d};
}

std::array<int64_t, 2> Backdrop::Size() const {
  return {(Area.x1 - Area.x0 + Down - 1) / Down, (Area.y1 - Area.y0 + Down - 1) / Down};
}

namespace {

// Double to int64 with NaN and out-of-range values clamped first (converting those is undefined).
int64_t ClampToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -9.0e18) return static_cast<int64_t>(-9.0e18);
  if (v >= 9.0e18) return static_cast<int64_t>(9.0e18);
  return static_cast<int64_t>(v);
}

IRect Ordered(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  return IRect{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

IRect Clip(const IRect& r, int64_t w, int64_t h) {
  IRect o{std::max<int64_t>(r.x0, 0), std::max<int64_t>(r.y0, 0), std::min(r.x1, w),
          std::min(r.y1, h)};
  if (o.x0 >= o.x1 || o.y0 >= o.y1) return IRect{};
  return o;
}

}  // namespace

Backdrop BackdropOf(int64_t width, int64_t height, const Rect& r, float sigma) {
  float s = std::max(sigma, 0.0f);
  int64_t d = 1;
  while (d < 8 && s / (2.0f * static_cast<float>(d)) >= 2.0f) d *= 2;
  float rest = 0;
  if (s != 0) {
    float s2 = s * s;
    double dd = static_cast<double>(d);
    rest = static_cast<float>(std::sqrt(std::max(static_cast<double>(s2) - dd * dd / 12.0, 0.0))) /
           static_cast<float>(d);
  }
  Backdrop b;
  b.Down = d;
  b.Sigma = rest;
  b.Radius = ClampToInt(std::ceil(3.0 * static_cast<double>(rest)));
  // In double: an infinite sigma gives a radius near the int64 limit, and d x radius must not
  // overflow; for every real radius the product is exact either way.
  double dd = static_cast<double>(d);
  float p = static_cast<float>(dd + dd * static_cast<double>(b.Radius));
  IRect a = Ordered(ClampToInt(std::floor(static_cast<double>(r.X - p))),
                    ClampToInt(std::floor(static_cast<double>(r.Y - p))),
                    ClampToInt(std::ceil(static_cast<double>(r.X + r.W + p))),
                    ClampToInt(std::ceil(static_cast<double>(r.Y + r.H + p))));
  b.Area = Clip(a, width, height);
  return b;
}

IRect ImageArea(int64_t w, int64_t h, const Rect& r) {
  float x = r.X, y = r.Y, rw = r.W, rh = r.H;
  if (rw < 0) x = r.X + r.W, rw = -r.W;
  if (rh < 0) y = r.Y + r.H, rh = -r.H;
  IRect a = Ordered(ClampToInt(std::floor(static_cast<double>(x))),
                    ClampToInt(std::floor(static_cast<double>(y))),
                    ClampToInt(std::ceil(static_cast<double>(x + rw))),
                    ClampToInt(std::ceil(static_cast<double>(y + rh))));
  return Clip(a, w, h);
}

Backdrop ImageBlur(int64_t w, int64_t h, const Rect& r, float sigma) {
  Backdrop b = BackdropOf(0, 0, Rect{}, sigma);
  b.Area = ImageArea(w, h, r);
  return b;
}

float BlurWeight(int64_t i, float sigma) {
  if (sigma <= 0) return 1;
  float fi = static_cast<float>(i);
  float e = -(fi * fi) / ((sigma + sigma) * sigma);
  return static_cast<float>(std::exp(static_cast<double>(e)));
}

std::array<float, 3> BackdropImage::Sample(float x, float y) const {
  if (W <= 0 || H <= 0 || Pix.size() < static_cast<size_t>(W * H * 4)) return {0, 0, 0};
  auto p = Transform.Point(x, y);
  float d = static_cast<float>(Down);
  float u = (p[0] - static_cast<float>(Area.x0)) / d - 0.5f;
  float v = (p[1] - static_cast<float>(Area.y0)) / d - 0.5f;
  float fx0 = std::floor(u), fy0 = std::floor(v);
  float fx = u - fx0, fy = v - fy0;
  auto clampi = [](float f, int64_t hi) {
    if (!(f >= 0)) return int64_t{0};  // NaN and negatives
    if (f >= static_cast<float>(hi)) return hi;
    return static_cast<int64_t>(f);
  };
  int64_t x0 = clampi(fx0, W - 1), x1 = clampi(fx0 + 1, W - 1);
  int64_t y0 = clampi(fy0, H - 1), y1 = clampi(fy0 + 1, H - 1);
  auto tex = [&](int64_t tx, int64_t ty, int c) { return Pix[static_cast<size_t>((ty * W + tx) * 4 + c)]; };
  std::array<float, 3> out{};
  for (int c = 0; c < 3; c++) {
    float top = tex(x1, y0, c) * fx + tex(x0, y0, c) * (1 - fx);
    float bottom = tex(x1, y1, c) * fx + tex(x0, y1, c) * (1 - fx);
    out[c] = bottom * fy + top * (1 - fy);
  }
  return out;
}

}  // namespace navo::scene
