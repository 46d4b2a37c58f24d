#include "navo/internal/raster/shadow.h"

#include <algorithm>
#include <cmath>

#include "navo/internal/raster/convert.h"
#include "navo/internal/raster/drawer.h"

namespace navo::raster {

namespace {

constexpr float kFaint = 0.002f;      // contributions at or below this are dropped
constexpr float kSaturated = 2.6f;    // the profile counts as 1 this far (times 1/s) inside an edge

float MaxAbs(const std::array<float, 4>& r) {
  float m = 0;
  for (float v : r) m = std::max(m, std::fabs(v));
  return m;
}

}  // namespace

float Gaussian(float t, float sigma) {
  double e = std::exp(static_cast<double>(-(t * t) / (2 * sigma * sigma)));
  return static_cast<float>(e) / (2.5066283f * sigma);
}

float Erf(float v) {
  float a = std::fabs(v);
  float a2 = a * a;
  float d = 1 + 0.278393f * a + 0.230389f * a2 + 0.078108f * a2 * a2;
  d = d * d;
  d = d * d;
  float r = 1 - 1 / d;
  return v < 0 ? -r : r;
}

ShadowBox::ShadowBox(const scene::Rect& r, const std::array<float, 4>& fitted_radii,
                     bool cont, float sig)
    : sigma(sig), s(0.70710677f / sig), hw(r.W / 2), hh(r.H / 2), rho(MaxAbs(fitted_radii)),
      continuous(cont && rho > 0) {
  if (continuous) corner = NewContCorner(rho, rho, rho, r.W, r.H);
}

float ShadowBox::Profile(float q, float w) const {
  return 0.5f * (Erf((q + w) * s) - Erf((q - w) * s));
}

ShadowRow ShadowBox::Row(float dy) const {
  ShadowRow row;
  float L = 3 * sigma;
  float a = std::min(std::max(dy - hh, -L), dy + hh);
  float b = std::min(std::max(dy - hh, L), dy + hh);
  float h = (b - a) / 4;
  row.c = hw;
  for (int i = 0; i < 4; i++) {
    float t = a + (static_cast<float>(i) + 0.5f) * h;
    row.w[i] = Gaussian(t, sigma) * h;
    row.sum += row.w[i];
    float ay = std::fabs(dy - t);
    float half = hw;
    if (continuous) {
      if (corner.e > hh - ay) half = hw - corner.Inset(hh - ay).first;
    } else {
      float z = std::min(hh - rho - ay, 0.0f);
      if (z < 0) half = std::sqrt(std::max(rho * rho - z * z, 0.0f)) + hw - rho;
    }
    row.hw[i] = half;
    row.c = std::min(row.c, half);
  }
  return row;
}

ShadowProfile::ShadowProfile(const scene::Op& op, const Shape& shape)
    : op_(op), shape_(shape), sigma_(op.Blur * 0.5f), radius_(0) {
  for (float v : shape.radii) radius_ = std::max(radius_, v);
  if (shape.continuous) corner_ = NewContCorner(radius_, radius_, radius_, op.Rect.W, op.Rect.H);
}

float ShadowProfile::At(float lx, float ly) const {
  if (sigma_ < 0.5f) return Coverage(shape_, lx, ly);
  float hw = op_.Rect.W / 2, hh = op_.Rect.H / 2;
  float px = lx - op_.Rect.X - hw, py = ly - op_.Rect.Y - hh;
  float lo = std::clamp(-3 * sigma_, py - hh, py + hh);
  float hi = std::clamp(3 * sigma_, py - hh, py + hh);
  float step = (hi - lo) / 4;
  float s = 0.70710677f / sigma_;
  float sum = 0;
  for (int i = 0; i < 4; i++) {
    float u = lo + (static_cast<float>(i) + 0.5f) * step;
    float d = std::fabs(py - u);
    float B;
    if (shape_.continuous) {
      B = hw - corner_.Inset(hh - d).first;
    } else {
      float e = hh - radius_ - d;
      B = e >= 0 ? hw : hw - radius_ + std::sqrt(std::max(0.0f, radius_ * radius_ - e * e));
    }
    sum += Gaussian(u, sigma_) * step * 0.5f * (Erf((px + B) * s) - Erf((px - B) * s));
  }
  return sum;
}

void BandRenderer::Shadow(const scene::Op& op) {
  float sigma = op.Blur * 0.5f;
  bool caster = op.Cast.W > 0 && op.Cast.H > 0;
  if (!(op.Rect.W > 0 && op.Rect.H > 0)) return;
  if (sigma < 0.5f && !caster) {
    scene::Op f = op;
    f.Kind = scene::Kind::kFill;
    f.Border = {};
    f.Paint = scene::Paint::kSolid;
    Fill(f);
    return;
  }
  float o = OpacityOf(op);
  if (!(o > 0)) return;
  Color4 color = scene::Premul(op.Color, o);
  scene::Radii corners = scene::Corners(op);
  Shape box = NewShape(op.Rect, corners);
  scene::Radii cast_radii = scene::FitRadii(op.Cast, op.CastRadii);
  if (op.Continuous) {
    for (float& v : cast_radii) v = -v;
  }
  Shape cast = NewShape(op.Cast, cast_radii);
  int64_t bx0, by0, bx1, by1;
  if (sigma < 0.5f) {
    if (!PixelBounds(op.Rect, &bx0, &by0, &bx1, &by1)) return;
    for (int64_t y = by0; y < by1; y++) {
      uint8_t* row = Row(y);
      float cy = static_cast<float>(y) + 0.5f;
      for (int64_t x = bx0; x < bx1; x++) {
        float cx = static_cast<float>(x) + 0.5f;
        float a = Coverage(box, cx, cy) * (1 - Coverage(cast, cx, cy));
        if (a > 0) Blend(row + x * 4, a * ClipCoverage(x, y), color);
      }
    }
    return;
  }
  float L = 3 * sigma;
  const scene::Rect& r = op.Rect;
  if (!PixelBounds(scene::Rect{r.X - L, r.Y - L, r.W + 2 * L, r.H + 2 * L}, &bx0, &by0, &bx1, &by1)) {
    return;
  }
  ShadowBox sb(r, corners, op.Continuous, sigma);
  float cx0 = r.X + sb.hw, cy0 = r.Y + sb.hh;
  profile_.resize(static_cast<size_t>(bx1 - bx0));
  for (int64_t x = bx0; x < bx1; x++) {
    profile_[static_cast<size_t>(x - bx0)] = sb.Profile(static_cast<float>(x) + 0.5f - cx0, sb.hw);
  }
  int64_t k0 = 0, k1 = 0, kr0 = 0, kr1 = 0;
  if (caster) {
    k0 = FloorInt(op.Cast.X), k1 = CeilInt(static_cast<double>(op.Cast.X + op.Cast.W));
    kr0 = FloorInt(op.Cast.Y), kr1 = CeilInt(static_cast<double>(op.Cast.Y + op.Cast.H));
  }
  float inside = kSaturated / sb.s;
  for (int64_t y = by0; y < by1; y++) {
    float cy = static_cast<float>(y) + 0.5f;
    ShadowRow sr = sb.Row(cy - cy0);
    if (sr.sum <= kFaint) continue;
    auto [c0, c1] = ClipSolid(y);
    int64_t sat0 = std::max({CeilInt(static_cast<double>(cx0 - sr.c + inside - 0.5f)), bx0, c0});
    int64_t sat1 = std::min({FloorInt(static_cast<double>(cx0 + sr.c - inside - 0.5f)) + 1, bx1, c1});
    int64_t ck0 = 0, ck1 = 0, cs0 = 0, cs1 = 0;
    if (caster && In(y, kr0, kr1)) {
      ck0 = k0, ck1 = k1;
      auto sp = SolidSpan(cast, static_cast<float>(y), static_cast<float>(y + 1));
      cs0 = sp.first, cs1 = sp.second;
    }
    uint8_t* row = Row(y);
    if (ck0 < ck1) {
      BlendSpan(row, sat0, std::min(sat1, ck0), sr.sum, color);
      BlendSpan(row, std::max(sat0, ck1), sat1, sr.sum, color);
    } else {
      BlendSpan(row, sat0, sat1, sr.sum, color);
    }
    for (int64_t x = bx0; x < bx1; x++) {
      bool in_cast = In(x, ck0, ck1);
      if (In(x, sat0, sat1) && !in_cast) continue;
      if (In(x, cs0, cs1)) continue;
      float q = static_cast<float>(x) + 0.5f - cx0;
      float v;
      if (sr.c == sb.hw) {
        v = profile_[static_cast<size_t>(x - bx0)] * sr.sum;
      } else {
        v = 0;
        for (int i = 0; i < 4; i++) v += sr.w[i] * sb.Profile(q, sr.hw[i]);
      }
      if (in_cast) v *= 1 - Coverage(cast, static_cast<float>(x) + 0.5f, cy);
      if (v <= kFaint) continue;
      if (!In(x, c0, c1)) v *= ClipCoverage(x, y);
      Blend(row + x * 4, v, color);
    }
  }
}

void BandRenderer::InsetShadow(const scene::Op& op) {
  int64_t bx0, by0, bx1, by1;
  if (!(op.Cast.W > 0 && op.Cast.H > 0)) return;
  if (!PixelBounds(op.Cast, &bx0, &by0, &bx1, &by1)) return;
  float sigma = op.Blur * 0.5f;
  bool hole_empty = !(op.Rect.W > 0 && op.Rect.H > 0);
  float o = OpacityOf(op);
  if (!(o > 0)) return;
  Color4 color = scene::Premul(op.Color, o);
  scene::Radii cast_radii = scene::FitRadii(op.Cast, op.CastRadii);
  if (op.Continuous) {
    for (float& v : cast_radii) v = -v;
  }
  Shape cast = NewShape(op.Cast, cast_radii);
  scene::Radii corners = scene::Corners(op);
  Shape hole = NewShape(op.Rect, corners);
  if (sigma < 0.5f || hole_empty) {
    for (int64_t y = by0; y < by1; y++) {
      float cy = static_cast<float>(y) + 0.5f;
      std::pair<int64_t, int64_t> skip{0, 0};
      if (!hole_empty) skip = SolidSpan(hole, static_cast<float>(y), static_cast<float>(y + 1));
      uint8_t* row = Row(y);
      for (int64_t x = bx0; x < bx1; x++) {
        if (In(x, skip.first, skip.second)) continue;
        float cx = static_cast<float>(x) + 0.5f;
        float a = Coverage(cast, cx, cy);
        if (!hole_empty) a *= 1 - Coverage(hole, cx, cy);
        if (a > 0) Blend(row + x * 4, a * ClipCoverage(x, y), color);
      }
    }
    return;
  }
  ShadowBox sb(op.Rect, corners, op.Continuous, sigma);
  float cx0 = op.Rect.X + sb.hw, cy0 = op.Rect.Y + sb.hh;
  float inside = kSaturated / sb.s;
  for (int64_t y = by0; y < by1; y++) {
    float cy = static_cast<float>(y) + 0.5f;
    ShadowRow sr = sb.Row(cy - cy0);
    auto [c0, c1] = ClipSolid(y);
    int64_t l0 = 0, l1 = 0;
    if (1 - sr.sum <= kFaint) {
      l0 = std::max(bx0, CeilInt(static_cast<double>(cx0 - sr.c + inside - 0.5f)));
      l1 = std::min(bx1, FloorInt(static_cast<double>(cx0 + sr.c - inside - 0.5f)) + 1);
    }
    uint8_t* row = Row(y);
    for (int64_t x = bx0; x < bx1; x++) {
      if (In(x, l0, l1)) continue;
      float q = static_cast<float>(x) + 0.5f - cx0;
      float total = 0;
      for (int i = 0; i < 4; i++) total += sr.w[i] * sb.Profile(q, sr.hw[i]);
      float v = Coverage(cast, static_cast<float>(x) + 0.5f, cy) * (1 - total);
      if (v <= kFaint) continue;
      if (!In(x, c0, c1)) v *= ClipCoverage(x, y);
      Blend(row + x * 4, v, color);
    }
  }
}

}  // namespace navo::raster
