// Fills with borders and dashes, holes, and the transformed drawing of fills, shadows and holes.
#include <algorithm>
#include <cmath>
#include <optional>

#include "navo/internal/raster/convert.h"
#include "navo/internal/raster/drawer.h"
#include "navo/internal/raster/shadow.h"

namespace navo::raster {

namespace {

bool PositiveSize(const scene::Rect& r) { return r.W > 0 && r.H > 0; }

bool In(int64_t x, int64_t lo, int64_t hi) { return x >= lo && x < hi; }

// The border colour at a point: the border colour multiplies the border paint.
Color4 BorderAt(const std::optional<Painter>& bp, scene::Color bc, float x, float y,
                const Color4& fallback) {
  if (!bp) return fallback;
  Color4 c = bp->At(x, y);
  float a = bc.A / 255.0f;
  return {bc.R / 255.0f * c[0] * a, bc.G / 255.0f * c[1] * a, bc.B / 255.0f * c[2] * a, c[3] * a};
}

scene::Radii Negated(scene::Radii r, bool continuous) {
  if (continuous) {
    for (float& v : r) v = -v;
  }
  return r;
}

}  // namespace

void BandRenderer::Fill(const scene::Op& op) {
  if (!PositiveSize(op.Rect)) return;
  float o = OpacityOf(op);
  if (!(o > 0)) return;
  scene::Radii corners = scene::Corners(op);
  Shape outer = NewShape(op.Rect, corners);
  auto [fp, bp] = BorderPainter(op, s_->Stops, o);
  Color4 fallback = scene::Premul(op.BorderColor, o);
  bool border = scene::HasBorder(op);
  Shape inner;
  bool inner_empty = true;
  if (border) {
    scene::Inner in = scene::InnerRadii(op.Rect, corners, op.Border);
    inner = NewShape(in.R, in.Radii);
    inner_empty = !PositiveSize(in.R);
  }
  bool visible = fp.Visible(), solid = fp.IsSolid();
  int64_t bx0, by0, bx1, by1;
  if (!PixelBounds(op.Rect, &bx0, &by0, &bx1, &by1)) return;
  // A paint that varies along one axis only is evaluated once per column or once per row.
  bool along_x = !solid && fp.AlongX(), along_y = !solid && !along_x && fp.AlongY();
  if (along_x) {
    colours_.resize(static_cast<size_t>(bx1 - bx0));
    for (int64_t x = bx0; x < bx1; x++) {
      colours_[static_cast<size_t>(x - bx0)] = fp.At(static_cast<float>(x) + 0.5f, static_cast<float>(by0) + 0.5f);
    }
  }
  Color4 row_colour{};
  auto paint_at = [&](int64_t x, float cx, float cy) {
    if (along_x) return colours_[static_cast<size_t>(x - bx0)];
    if (along_y) return row_colour;
    return fp.At(cx, cy);
  };
  for (int64_t y = by0; y < by1; y++) {
    float fy = static_cast<float>(y);
    if (along_y) row_colour = fp.At(static_cast<float>(bx0) + 0.5f, fy + 0.5f);
    auto [c0, c1] = ClipSolid(y);
    auto [f0, f1] = SolidSpan(outer, fy, fy + 1);
    std::pair<int64_t, int64_t> is{f0, f1};
    if (border) is = inner_empty ? std::pair<int64_t, int64_t>{0, 0} : SolidSpan(inner, fy, fy + 1);
    int64_t s0 = std::max({is.first, c0, bx0}), s1 = std::min({is.second, c1, bx1});
    uint8_t* row = Row(y);
    float cy = fy + 0.5f;
    if (s0 < s1 && visible && solid) BlendSpan(row, s0, s1, 1, fp.C1());
    for (int64_t x = bx0; x < bx1; x++) {
      float cx = static_cast<float>(x) + 0.5f;
      uint8_t* p = row + x * 4;
      if (In(x, s0, s1)) {
        if (!solid && visible) {
          Blend(p, 1, paint_at(x, cx, cy));
        } else {
          x = s1 - 1;
        }
        continue;
      }
      float k = In(x, c0, c1) ? 1.0f : ClipCoverage(x, y);
      if (k == 0) continue;
      float d = In(x, f0, f1) ? 1.0f : Coverage(outer, cx, cy);
      if (d == 0) continue;
      if (visible) Blend(p, d * k, paint_at(x, cx, cy));
      if (border) {
        float i = inner_empty ? 0.0f : Coverage(inner, cx, cy);
        float b = d - i;
        if (b > 0 && op.Dashed) b *= Dash(op.Rect, cx, cy, op.Border);
        if (b > 0) Blend(p, k * b, BorderAt(bp, op.BorderColor, cx, cy, fallback));
      }
    }
  }
}

void BandRenderer::Hole(const scene::Op& op) {
  if (!PositiveSize(op.Rect)) return;
  float o = OpacityOf(op);
  if (!(o > 0)) return;
  Shape shape = NewShape(op.Rect, scene::Corners(op));
  int64_t bx0, by0, bx1, by1;
  if (!PixelBounds(op.Rect, &bx0, &by0, &bx1, &by1)) return;
  for (int64_t y = by0; y < by1; y++) {
    float fy = static_cast<float>(y);
    auto [c0, c1] = ClipSolid(y);
    auto [f0, f1] = SolidSpan(shape, fy, fy + 1);
    int64_t s0 = std::max({f0, c0, bx0}), s1 = std::min({f1, c1, bx1});
    uint8_t* row = Row(y);
    for (int64_t x = bx0; x < bx1; x++) {
      uint8_t* p = row + x * 4;
      if (In(x, s0, s1)) {
        for (int ch = 0; ch < 4; ch++) p[ch] = o >= 1 ? 0 : To8(p[ch] / 255.0f * (1 - o));
        continue;
      }
      float k = ClipCoverage(x, y);
      if (k == 0) continue;
      float a = In(x, f0, f1) ? k : Coverage(shape, static_cast<float>(x) + 0.5f, fy + 0.5f) * k;
      if (a > 0) {
        for (int ch = 0; ch < 4; ch++) p[ch] = To8(p[ch] / 255.0f * (1 - a * o));
      }
    }
  }
}

void BandRenderer::Transformed(const scene::Op& op, scene::EffectPixels* px,
                               const scene::BackdropImage* b) {
  scene::Affine inv;
  if (!op.Transform.Inverse(&inv)) return;
  const scene::Affine& t = op.Transform;
  bool inset = op.Kind == scene::Kind::kShadow && op.Inset;
  if (inset ? !PositiveSize(op.Cast) : !PositiveSize(op.Rect)) return;
  if (op.Kind == scene::Kind::kImage && !DrawableImage(op)) return;
  if (op.Kind == scene::Kind::kEffect && px == nullptr) return;
  // Signed texels per local unit of an image (a negative source size mirrors).
  float isx = op.Src.W / op.Rect.W, isy = op.Src.H / op.Rect.H;
  scene::Radii corners = scene::Corners(op);
  Shape outer = NewShape(op.Rect, corners);
  scene::Color bc = op.BorderColor;
  std::array<float, 4> widths = bc.A == 0 ? std::array<float, 4>{} : op.Border;
  bool border = std::any_of(widths.begin(), widths.end(), [](float w) { return w > 0; });
  Shape inner = outer;
  bool inner_positive = PositiveSize(op.Rect);
  if (border) {
    scene::Inner in = scene::InnerRadii(op.Rect, corners, widths);
    inner = NewShape(in.R, in.Radii);
    inner_positive = PositiveSize(in.R);
  }
  float o = OpacityOf(op);
  if (!(o > 0)) return;
  auto [fp, bp] = BorderPainter(op, s_->Stops, o);
  Color4 border_color = scene::Premul(bc, o);
  Color4 color = scene::Premul(op.Color, o);
  Shape cast = NewShape(op.Cast, Negated(scene::FitRadii(op.Cast, op.CastRadii), op.Continuous));
  bool has_cast = PositiveSize(op.Cast);
  scene::Rect local = op.Rect;
  if (inset) {
    local = op.Cast;
  } else if (op.Kind == scene::Kind::kShadow) {
    float e = 1.5f * op.Blur + 1;
    local = scene::Rect{op.Rect.X - e, op.Rect.Y - e, op.Rect.W + 2 * e, op.Rect.H + 2 * e};
  }
  int64_t bx0, by0, bx1, by1;
  if (!PixelBounds(t.Bounds(local), &bx0, &by0, &bx1, &by1)) return;
  ShadowProfile shadow(op, outer);
  for (int64_t y = by0; y < by1; y++) {
    uint8_t* row = Row(y);
    for (int64_t x = bx0; x < bx1; x++) {
      float clip = ClipCoverage(x, y);
      if (clip <= 0) continue;
      float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
      auto l = inv.Point(cx, cy);
      if (t.Perspective() && t.G * l[0] + t.H * l[1] + 1 <= 0) continue;
      uint8_t* p = row + x * 4;
      if (op.Kind == scene::Kind::kShadow) {
        float s = op.Blur < 1 ? TransformedCoverage(outer, t, inv, cx, cy) : shadow.At(l[0], l[1]);
        float c;
        if (inset) {
          c = TransformedCoverage(cast, t, inv, cx, cy);
          if (PositiveSize(op.Rect)) c *= 1 - s;
        } else {
          c = s;
          if (has_cast) c *= 1 - TransformedCoverage(cast, t, inv, cx, cy);
        }
        Blend(p, c * clip, color);
        continue;
      }
      float c = TransformedCoverage(outer, t, inv, cx, cy);
      if (c <= 0) continue;
      if (op.Kind == scene::Kind::kHole) {
        float a = o * c * clip;
        for (int ch = 0; ch < 4; ch++) p[ch] = To8(p[ch] / 255.0f * (1 - a));
        continue;
      }
      if (op.Kind == scene::Kind::kImage) {
        auto vp = inv.VectorAt(cx, cy, 1, 0), vq = inv.VectorAt(cx, cy, 0, 1);
        float fx = (std::fabs(vp[0]) + std::fabs(vq[0])) * std::fabs(isx);
        float fy = (std::fabs(vp[1]) + std::fabs(vq[1])) * std::fabs(isy);
        Color4 smp = SampleOp(op, (l[0] - op.Rect.X) * isx + op.Src.X,
                              (l[1] - op.Rect.Y) * isy + op.Src.Y, fx, fy);
        Blend(p, o * c * clip, smp);
        continue;
      }
      if (op.Kind == scene::Kind::kEffect) {
        Blend(p, o * c * clip, px->Color(l[0], l[1], b));
        continue;
      }
      if (fp.Visible()) Blend(p, c * clip, fp.At(l[0], l[1]));
      if (border) {
        float ring = std::max(c - (inner_positive ? TransformedCoverage(inner, t, inv, cx, cy) : 0.0f), 0.0f);
        if (op.Dashed) ring *= Dash(op.Rect, l[0], l[1], widths);
        Blend(p, ring * clip, BorderAt(bp, bc, l[0], l[1], border_color));
      }
    }
  }
}

}  // namespace navo::raster
