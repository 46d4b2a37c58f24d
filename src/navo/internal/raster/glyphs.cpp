// Glyph runs from the scene's atlases: mask, subpixel and colour glyphs, untransformed and
// transformed, with gradient text and the text contrast and gamma correction.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "navo/internal/raster/convert.h"
#include "navo/internal/raster/drawer.h"

namespace navo::raster {

namespace {

bool In(int64_t x, int64_t lo, int64_t hi) { return x >= lo && x < hi; }

// Rounds to the nearest integer, halves away from zero.
int64_t RoundInt(float v) { return ToInt(std::round(static_cast<double>(v))); }

bool PaintedText(scene::Paint p) {
  return p == scene::Paint::kLinear || p == scene::Paint::kLinearOklab || scene::HasStops(p);
}

std::array<float, 3> Straight(const Color4& c) {
  if (!(c[3] > 0)) return {0, 0, 0};
  return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

bool Corrected(float contrast, float boost, const std::array<float, 4>& ratios) {
  return contrast != 0 || boost != 0 || ratios[0] != 0 || ratios[1] != 0 || ratios[2] != 0 ||
         ratios[3] != 0;
}

}  // namespace

bool GlyphInAtlas(const scene::Atlas& a, const scene::Glyph& g) {
  if (a.BPP < 1 || a.W < 0 || a.H < 0) return false;
  if (static_cast<int64_t>(a.Pix.size()) < a.W * a.H * a.BPP) return false;
  return int64_t{g.U} + g.UW <= a.W && int64_t{g.V} + g.VH <= a.H;
}

std::array<float, 4> AtlasSample(const scene::Atlas& a, int64_t u, int64_t v, int64_t w, int64_t h,
                                 float x, float y) {
  std::array<float, 4> out{};
  if (w <= 0 || h <= 0) return out;
  float fx = x - 0.5f, fy = y - 0.5f;
  float flx = std::floor(fx), fly = std::floor(fy);
  float tx = fx - flx, ty = fy - fly;
  int64_t x0 = ToInt(flx), y0 = ToInt(fly);
  auto cx = [&](int64_t c) { return std::clamp(c, u, u + w - 1); };
  auto cy = [&](int64_t c) { return std::clamp(c, v, v + h - 1); };
  const int64_t xs[2] = {cx(x0), cx(x0 + 1)}, ys[2] = {cy(y0), cy(y0 + 1)};
  const float wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
  int64_t bpp = std::min<int64_t>(a.BPP, 4);
  for (int j = 0; j < 2; j++) {
    for (int i = 0; i < 2; i++) {
      float wt = wx[i] * wy[j];
      const uint8_t* p = a.Pix.data() + (xs[i] + ys[j] * a.W) * a.BPP;
      for (int64_t k = 0; k < bpp; k++) out[static_cast<size_t>(k)] += wt * (p[k] / 255.0f);
    }
  }
  return out;
}

void BandRenderer::Glyphs(const scene::Op& op) {
  const scene::Scene& s = *s_;
  std::optional<Painter> painter;
  if (PaintedText(op.Paint)) painter.emplace(op, s.Stops, OpacityOf(op));
  const scene::TextParams& tp = s.Text;
  for (int32_t gi = op.Start; gi < op.End; gi++) {
    const scene::Glyph& g = s.Glyphs[static_cast<size_t>(gi)];
    bool four = g.Colored || g.Subpixel;
    const scene::Atlas* atlas = four ? s.ColorAtlas.get() : s.MaskAtlas.get();
    if (atlas == nullptr || !GlyphInAtlas(*atlas, g)) continue;
    if (four && atlas->BPP < 4) continue;
    int64_t ox = RoundInt(g.X), oy = RoundInt(g.Y);
    int64_t gx0 = std::max(x0, ox), gx1 = std::min(x1, ox + g.UW);
    int64_t gy0 = std::max(y0, oy), gy1 = std::min(y1, oy + g.VH);
    if (gx0 >= gx1 || gy0 >= gy1) continue;
    float contrast = g.Subpixel ? tp.SubpixelContrast : tp.Contrast;
    float boost = g.Thin ? 0.5f : 0.0f;
    bool correct = Corrected(contrast, boost, tp.GammaRatios);
    if (!four && !painter && !correct && g.Color.A == 255) {
      MaskOpaque(*atlas, g, ox, oy, gx0, gy0, gx1, gy1);
      continue;
    }
    Color4 base = scene::Premul(g.Color, 1);
    int64_t bpp = atlas->BPP;
    for (int64_t y = gy0; y < gy1; y++) {
      auto [c0, c1] = ClipSolid(y);
      uint8_t* row = Row(y);
      const uint8_t* tex = atlas->Pix.data() + ((y - oy + g.V) * atlas->W + (g.U - ox)) * bpp;
      float cy = static_cast<float>(y) + 0.5f;
      for (int64_t x = gx0; x < gx1; x++) {
        const uint8_t* t = tex + x * bpp;
        if (!four && t[0] == 0) continue;
        if (g.Subpixel && t[0] == 0 && t[1] == 0 && t[2] == 0) continue;
        float k = In(x, c0, c1) ? 1.0f : ClipCoverage(x, y);
        if (k == 0) continue;
        uint8_t* p = row + x * 4;
        float cx = static_cast<float>(x) + 0.5f;
        if (g.Colored) {
          float a = g.Color.A / 255.0f;
          Blend(p, k, Color4{t[0] / 255.0f * a, t[1] / 255.0f * a, t[2] / 255.0f * a,
                             t[3] / 255.0f * a});
          continue;
        }
        Color4 c = painter ? painter->At(cx, cy) : base;
        std::array<float, 3> straight = Straight(c);
        if (g.Subpixel) {
          std::array<float, 3> cov{t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f};
          if (correct) cov = scene::SubpixelCoverage(contrast, boost, cov, straight, tp.GammaRatios);
          BlendSubpixel(p, c[3] * k, straight, cov);
          continue;
        }
        float m = t[0] / 255.0f;
        if (correct) m = scene::TextCoverage(m, contrast, boost, straight, tp.GammaRatios);
        Blend(p, k * m, c);
      }
    }
  }
}

void BandRenderer::MaskOpaque(const scene::Atlas& atlas, const scene::Glyph& g, int64_t ox,
                              int64_t oy, int64_t gx0, int64_t gy0, int64_t gx1, int64_t gy1) {
  const uint32_t cr = g.Color.R, cg = g.Color.G, cb = g.Color.B;
  const uint32_t solid = cb | (cg << 8) | (cr << 16) | (255u << 24);
  Color4 c = scene::Premul(g.Color, 1);
  for (int64_t y = gy0; y < gy1; y++) {
    auto [c0, c1] = ClipSolid(y);
    uint8_t* row = Row(y);
    const uint8_t* tex = atlas.Pix.data() + (y - oy + g.V) * atlas.W + (g.U - ox);
    int64_t s0 = std::max(gx0, c0), s1 = std::min(gx1, c1);
    for (int64_t x = gx0; x < gx1; x++) {
      uint32_t m = tex[x];
      if (m == 0) continue;
      uint8_t* p = row + x * 4;
      if (!In(x, s0, s1)) {
        Blend(p, ClipCoverage(x, y) * (m / 255.0f), c);
        continue;
      }
      if (m == 255) {
        std::memcpy(p, &solid, 4);
        continue;
      }
      uint32_t n = 255 - m;
      p[0] = static_cast<uint8_t>(Div255(cb * m + p[0] * n));
      p[1] = static_cast<uint8_t>(Div255(cg * m + p[1] * n));
      p[2] = static_cast<uint8_t>(Div255(cr * m + p[2] * n));
      p[3] = static_cast<uint8_t>(std::min<uint32_t>(255, m + Div255(n * p[3])));
    }
  }
}

void BandRenderer::TransformedGlyphs(const scene::Op& op) {
  const scene::Scene& s = *s_;
  std::optional<Painter> painter;
  if (PaintedText(op.Paint)) painter.emplace(op, s.Stops, OpacityOf(op));
  const scene::TextParams& tp = s.Text;
  for (int32_t gi = op.Start; gi < op.End; gi++) {
    const scene::Glyph& g = s.Glyphs[static_cast<size_t>(gi)];
    scene::Affine t = op.Transform.Mul(g.Transform);
    scene::Affine inv;
    if (!t.Inverse(&inv)) continue;
    bool four = g.Colored || g.Subpixel;
    const scene::Atlas* atlas = four ? s.ColorAtlas.get() : s.MaskAtlas.get();
    if (atlas == nullptr || !GlyphInAtlas(*atlas, g)) continue;
    if (g.UW == 0 || g.VH == 0) continue;
    float qx = static_cast<float>(RoundInt(g.X)), qy = static_cast<float>(RoundInt(g.Y));
    scene::Rect quad{qx, qy, static_cast<float>(g.UW), static_cast<float>(g.VH)};
    Shape shape = NewShape(quad, {});
    int64_t bx0, by0, bx1, by1;
    if (!PixelBounds(t.Bounds(quad), &bx0, &by0, &bx1, &by1)) continue;
    Color4 base = scene::Premul(g.Color, 1);
    float contrast = g.Subpixel ? tp.SubpixelContrast : tp.Contrast;
    float boost = g.Thin ? 0.5f : 0.0f;
    for (int64_t y = by0; y < by1; y++) {
      uint8_t* row = Row(y);
      float cy = static_cast<float>(y) + 0.5f;
      for (int64_t x = bx0; x < bx1; x++) {
        float cx = static_cast<float>(x) + 0.5f;
        float cov = TransformedCoverage(shape, t, inv, cx, cy);
        if (cov <= 0) continue;
        cov *= ClipCoverage(x, y);
        if (cov <= 0) continue;
        auto l = inv.Point(cx, cy);
        auto smp = AtlasSample(*atlas, g.U, g.V, g.UW, g.VH, l[0] + g.U - qx, l[1] + g.V - qy);
        uint8_t* p = row + x * 4;
        if (g.Colored) {
          float a = g.Color.A / 255.0f;
          Blend(p, cov, Color4{smp[0] * a, smp[1] * a, smp[2] * a, smp[3] * a});
          continue;
        }
        Color4 c = painter ? painter->At(l[0], l[1]) : base;
        float m = g.Subpixel ? (smp[0] + smp[1] + smp[2]) / 3 : smp[0];
        float tc = scene::TextCoverage(m, contrast, boost, Straight(c), tp.GammaRatios);
        Blend(p, tc * cov, c);
      }
    }
  }
}

}  // namespace navo::raster
