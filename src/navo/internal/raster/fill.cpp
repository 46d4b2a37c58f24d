// Fills with borders and dashes, holes, and the transformed drawing of fills,
// shadows and holes.
#include <algorithm>
#include <cmath>
#include <optional>

#include "navo/internal/raster/convert.h"
#include "navo/internal/raster/drawer.h"
#include "navo/internal/raster/shadow.h"

namespace navo::raster {

namespace {

bool PositiveSize(const scene::Rect& r) { return r.W > 0 && r.H > 0; }

// The border colour at a point: the border colour multiplies the border paint.
Color4 BorderAt(const std::optional<Painter>& bp, scene::Color bc, float x, float y, const Color4& fallback) {
  if (!bp) return fallback;
  Color4 c = bp->At(x, y);
  float a = bc.A / 255.0f;
  return {bc.R / 255.0f * c[0] * a, bc.G / 255.0f * c[1] * a, bc.B / 255.0f * c[2] * a, c[3] * a};
}

// The real interval of x where lo <= p + q x <= hi; false when it is empty.
bool Solve(double p, double q, double lo, double hi, double* a, double* b) {
  if (q == 0) {
    *a = -1e18, *b = 1e18;
    return lo <= p && p <= hi;
  }
  double x0 = (lo - p) / q, x1 = (hi - p) / q;
  *a = std::min(x0, x1), *b = std::max(x0, x1);
  return *a <= *b;
}

// For an affine (not perspective) transform, the columns of one row that a
// shape certainly misses and those it certainly covers whole, found from the
// local points of the row's pixel centres, which move along a line. Pixels
// between the two are evaluated one by one, so both spans are taken with a
// pixel of safety margin.
class RowSpans {
 public:
  RowSpans(const Shape& s, const scene::Affine& inv) : s_(s), inv_(inv) {
    auto p = inv.VectorAt(0, 0, 0.5f, 0.5f), q = inv.VectorAt(0, 0, 0.5f, -0.5f);
    double m = std::max(std::fabs(p[0]) + std::fabs(p[1]), std::fabs(q[0]) + std::fabs(q[1]));
    // Beyond 2m from the outline TransformedCoverage gives exactly 0 or 1.
    g_ = 2 * m + 0.05;
    float k = 0;
    for (float v : s.radii) k = std::max(k, v);
    k_ = s.continuous ? kContExtent * k : k;
    const scene::Rect& r = s.r;
    ok_ = std::isfinite(g_) && std::isfinite(k_) && std::isfinite(r.X) && std::isfinite(r.Y) &&
          std::isfinite(r.W) && std::isfinite(r.H) && std::isfinite(inv.A) && std::isfinite(inv.B) &&
          std::isfinite(inv.C) && std::isfinite(inv.D) && std::isfinite(inv.X) && std::isfinite(inv.Y);
  }
  bool ok() const { return ok_; }

  // For row y within [bx0, bx1): the columns [*lo, *hi) that may be covered,
  // and within them
  // [*in0, *in1) that are covered whole.
  void Row(int64_t y, int64_t bx0, int64_t bx1, int64_t* lo, int64_t* hi, int64_t* in0, int64_t* in1) const {
    double cy = static_cast<double>(y) + 0.5;
    // Local point of column x: (px + A x, py + B x).
    double px = inv_.A * 0.5 + inv_.C * cy + inv_.X, py = inv_.B * 0.5 + inv_.D * cy + inv_.Y;
    const scene::Rect& r = s_.r;
    double x0 = r.X, y0 = r.Y, x1 = static_cast<double>(r.X) + r.W, y1 = static_cast<double>(r.Y) + r.H;
    *lo = *hi = *in0 = *in1 = bx0;
    double a1, b1, a2, b2;
    if (!Solve(px, inv_.A, x0 - g_, x1 + g_, &a1, &b1) || !Solve(py, inv_.B, y0 - g_, y1 + g_, &a2, &b2)) {
      return;
    }
    *lo = std::clamp<int64_t>(FloorInt(std::max(a1, a2)) - 1, bx0, bx1);
    *hi = std::clamp<int64_t>(CeilInt(std::min(b1, b2)) + 2, *lo, bx1);
    *in0 = *in1 = *lo;
    // Covered whole: inside one arm of the cross the rounded corners leave
    // alone.
    int64_t best = 0;
    for (int arm = 0; arm < 2; arm++) {
      double kx = arm == 0 ? 0 : k_, ky = arm == 0 ? k_ : 0;
      if (!Solve(px, inv_.A, x0 + g_ + kx, x1 - g_ - kx, &a1, &b1) ||
          !Solve(py, inv_.B, y0 + g_ + ky, y1 - g_ - ky, &a2, &b2)) {
        continue;
      }
      int64_t s0 = std::clamp<int64_t>(CeilInt(std::max(a1, a2)) + 1, *lo, *hi);
      int64_t s1 = std::clamp<int64_t>(FloorInt(std::min(b1, b2)), s0, *hi);
      if (s1 - s0 > best) best = s1 - s0, *in0 = s0, *in1 = s1;
    }
  }

 private:
  const Shape& s_;
  const scene::Affine& inv_;
  double g_ = 0;
  float k_ = 0;
  bool ok_ = false;
};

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
  // Bars paint whole columns of one colour: their columns inside the solid span are blended as
  // a solid fill's are, each bar's columns at once.
  bool visible = fp.Visible(), solid = fp.IsSolid(), bars = fp.IsBars();
  int64_t bx0, by0, bx1, by1;
  if (!PixelBounds(op.Rect, &bx0, &by0, &bx1, &by1)) return;
  // A paint that varies along one axis only is evaluated once per column or
  // once per row.
  bool along_x = !solid && fp.AlongX(), along_y = !solid && !along_x && fp.AlongY();
  if (along_x) {
    colours_.resize(static_cast<size_t>(bx1 - bx0));
    for (int64_t x = bx0; x < bx1; x++) {
      colours_[static_cast<size_t>(x - bx0)] =
          fp.At(static_cast<float>(x) + 0.5f, static_cast<float>(by0) + 0.5f);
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
    if (s0 < s1 && visible && bars) fp.BlendBars(row, s0, s1);
    for (int64_t x = bx0; x < bx1; x++) {
      float cx = static_cast<float>(x) + 0.5f;
      uint8_t* p = row + x * 4;
      if (In(x, s0, s1)) {
        if (!solid && !bars && visible) {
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

void BandRenderer::Transformed(const scene::Op& op, scene::EffectPixels* px, const scene::BackdropImage* b) {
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
  // Fills without a border, images, effects and holes under an affine transform
  // skip the pixels their shape certainly misses and take full coverage where
  // it certainly covers.
  bool plain = op.Kind == scene::Kind::kImage || op.Kind == scene::Kind::kEffect ||
               op.Kind == scene::Kind::kHole || (op.Kind == scene::Kind::kFill && !border);
  RowSpans spans(outer, inv);
  bool fast = plain && !t.Perspective() && spans.ok();
  bool clipped = HasClips();
  std::optional<Sampler> sampler;
  float fx = 0, fy = 0;
  if (op.Kind == scene::Kind::kImage) sampler.emplace(op);
  bool run = fast && !clipped && op.Kind == scene::Kind::kImage;
  bool affine = !t.Perspective();
  if (op.Kind == scene::Kind::kImage && affine) {
    auto vp = inv.VectorAt(0, 0, 1, 0), vq = inv.VectorAt(0, 0, 0, 1);
    fx = (std::fabs(vp[0]) + std::fabs(vq[0])) * std::fabs(isx);
    fy = (std::fabs(vp[1]) + std::fabs(vq[1])) * std::fabs(isy);
  }
  // Rows go in groups of 8 and each group in column blocks of 64, so that a
  // picture's texels are fetched while still cached from the neighbouring rows.
  constexpr int64_t kGroup = 8, kBlock = 64;
  std::array<std::array<int64_t, 4>, kGroup> rs;
  // Per row of the group, the first column not yet drawn: a four-pixel run may finish its last
  // group past the end of its block, and the next block then starts after it.
  std::array<int64_t, kGroup> done;
  for (int64_t gy = by0; gy < by1; gy += kGroup) {
    int64_t gn = std::min(kGroup, by1 - gy);
    done.fill(bx0);
    int64_t glo = bx1, ghi = bx0;
    for (int64_t k = 0; k < gn; k++) {
      auto& r = rs[static_cast<size_t>(k)];
      r = {bx0, bx1, bx0, bx0};
      if (fast) spans.Row(gy + k, bx0, bx1, &r[0], &r[1], &r[2], &r[3]);
      if (r[0] < r[1]) glo = std::min(glo, r[0]), ghi = std::max(ghi, r[1]);
    }
    for (int64_t bx = glo; bx < ghi; bx += kBlock)
      for (int64_t k = 0; k < gn; k++) {
        int64_t y = gy + k;
        uint8_t* row = Row(y);
        const auto& r = rs[static_cast<size_t>(k)];
        int64_t lo = std::max({r[0], bx, done[static_cast<size_t>(k)]});
        int64_t hi = std::min(r[1], bx + kBlock), in0 = r[2], in1 = r[3];
        int64_t x = lo;
        for (; x < hi; x++) {
          if (run && x >= in0 && x < in1) {
            // Inside the shape, unclipped: the picture four pixels at a time, up to whole
            // groups of four past the block's end.
            int64_t end = std::min(in1, x + (hi - x + 3) / 4 * 4);
            int64_t next = sampler->DrawRun(row, x, end, static_cast<float>(y) + 0.5f, inv, op.Rect.X,
                                            op.Rect.Y, isx, isy, op.Src.X, op.Src.Y, o * 1.0f * 1.0f);
            if (next > x) {
              x = next - 1;
              continue;
            }
          }
          float clip = clipped ? ClipCoverage(x, y) : 1.0f;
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
          float c = x >= in0 && x < in1 ? 1.0f : TransformedCoverage(outer, t, inv, cx, cy);
          if (c <= 0) continue;
          if (op.Kind == scene::Kind::kHole) {
            float a = o * c * clip;
            for (int ch = 0; ch < 4; ch++) p[ch] = To8(p[ch] / 255.0f * (1 - a));
            continue;
          }
          if (op.Kind == scene::Kind::kImage) {
            if (!affine) {
              auto vp = inv.VectorAt(cx, cy, 1, 0), vq = inv.VectorAt(cx, cy, 0, 1);
              fx = (std::fabs(vp[0]) + std::fabs(vq[0])) * std::fabs(isx);
              fy = (std::fabs(vp[1]) + std::fabs(vq[1])) * std::fabs(isy);
            }
            Color4 smp =
                sampler->At((l[0] - op.Rect.X) * isx + op.Src.X, (l[1] - op.Rect.Y) * isy + op.Src.Y, fx, fy);
            Blend(p, o * c * clip, smp);
            continue;
          }
          if (op.Kind == scene::Kind::kEffect) {
            Blend(p, o * c * clip, px->Color(l[0], l[1], b));
            continue;
          }
          if (fp.Visible()) Blend(p, c * clip, fp.At(l[0], l[1]));
          if (border) {
            float ring =
                std::max(c - (inner_positive ? TransformedCoverage(inner, t, inv, cx, cy) : 0.0f), 0.0f);
            if (op.Dashed) ring *= Dash(op.Rect, l[0], l[1], widths);
            Blend(p, ring * clip, BorderAt(bp, bc, l[0], l[1], border_color));
          }
        }
        done[static_cast<size_t>(k)] = std::max(done[static_cast<size_t>(k)], x);
      }
  }
}

}  // namespace navo::raster
