// Effects drawn with their CPU pixel functions: the backdrop reader (averaging and two blur
// passes on the worker team), plain effect operations and effects masked by glyphs.
#include <algorithm>
#include <cmath>

#include "navo/internal/raster/convert.h"
#include "navo/internal/raster/drawer.h"

namespace navo::raster {

namespace {

// A pass gets one worker per 65536 units of estimated work (pixels read or blur taps), so below
// 131072 units it stays on the calling thread.
constexpr int64_t kWorkPerWorker = 65536;

}  // namespace

// Pass 0 averages d by d blocks into img.Pix, pass 1 blurs its rows into tmp_, and pass 2 blurs
// the columns of tmp_ back. The result therefore ends in img.Pix whether or not there is a blur.
// Area must lie within dst, because Line clamps only at its far edges.
void BackdropReader::Read(const Image& dst, const scene::Backdrop& b) {
  // Line takes Area and Down from img, so this copy has to come before the first pass.
  static_cast<scene::Backdrop&>(img) = b;
  int64_t d = std::max<int64_t>(b.Down, 1);
  // Rounds up so that a partial cell at the far edge is kept: 10 columns with d = 4 give (4 + 10 -
  // 1) / 4 = 3 cells.
  img.W = (d + (b.Area.x1 - b.Area.x0) - 1) / d;
  img.H = (d + (b.Area.y1 - b.Area.y0) - 1) / d;
  if (img.W < 0) img.W = 0;
  if (img.H < 0) img.H = 0;
  size_t n = static_cast<size_t>(img.W * img.H * 4);
  // Growth builds new vectors because resizing would copy old pixels that the passes overwrite
  // anyway.
  if (img.Pix.capacity() < n) {
    img.Pix = std::vector<float>(n);
    tmp_ = std::vector<float>(n);
  } else {
    img.Pix.resize(n);
    tmp_.resize(n);
  }
  if (n == 0) return;
  dst_ = &dst;
  Run(0, img.H, d * d * img.W);
  int64_t radius = std::min(b.Radius, kMaxBlurRadius);
  if (radius > 0) {
    weights_.resize(static_cast<size_t>(radius + 1));
    tail_.resize(static_cast<size_t>(radius + 2));
    float side = 0;
    for (int64_t i = 0; i <= radius; i++) {
      weights_[static_cast<size_t>(i)] = scene::BlurWeight(i, b.Sigma);
      if (i > 0) side += weights_[static_cast<size_t>(i)];
    }
    total_ = weights_[0] + 2 * side;
    // tail_[k]: the weights from k on, which all fall on the two edge samples of a line
    // shorter than k.
    tail_[static_cast<size_t>(radius + 1)] = 0;
    // Running sums from the far end, starting at the zero stored in the extra last entry. Weights
    // 1, 0.5, 0.25 give tail_[2] = 0.25, tail_[1] = 0.75 and a total_ of 2.5.
    for (int64_t i = radius; i >= 1; i--) {
      tail_[static_cast<size_t>(i)] = tail_[static_cast<size_t>(i + 1)] + weights_[static_cast<size_t>(i)];
    }
    // Pass 2 reads a column across every row of tmp_, so pass 1 must be complete before it starts.
    // The work estimate caps the radius at the line length, as Line does with its taps.
    Run(1, img.H, (2 * std::min(radius, img.W) + 1) * img.W);
    Run(2, img.W, (2 * std::min(radius, img.H) + 1) * img.H);
  }
  dst_ = nullptr;
}

// Lines of one pass can be shared out in any order, since each writes only its own row or column
// and none reads what another writes.
void BackdropReader::Run(int pass, int64_t lines, int64_t work) {
  pass_ = pass;
  int64_t n = std::min({Drawer::Processors(), lines * work / kWorkPerWorker, int64_t{8}});
  if (n <= 1) {
    for (int64_t i = 0; i < lines; i++) Line(i);
    return;
  }
  // The callback is set once and finds the current pass through pass_. It captures this, so the
  // reader must keep its address from then on.
  if (!lines_.HasWork()) lines_.SetWork([this](int64_t, int64_t line) { Line(line); });
  lines_.Run(n, lines);
}

void BackdropReader::Line(int64_t line) {
  const scene::IRect& a = img.Area;
  int64_t d = std::max<int64_t>(img.Down, 1);
  int64_t W = img.W, H = img.H;
  if (pass_ == 0) {
    float scale = 1.0f / static_cast<float>(d * d);
    float* out = img.Pix.data() + line * W * 4;
    for (int64_t i = 0; i < W; i++) {
      float r = 0, g = 0, b = 0, al = 0;
      for (int64_t j = 0; j < d; j++) {
        // Cells reaching past the area repeat its last row and column, so dividing by d * d stays
        // right. With x from 0 to 10 and d = 4, cell 2 reads columns 8, 9, 9, 9.
        int64_t y = std::min(a.y0 + d * line + j, a.y1 - 1);
        const uint8_t* row = dst_->Pix.data() + y * dst_->Stride;
        for (int64_t k = 0; k < d; k++) {
          int64_t x = std::min(a.x0 + d * i + k, a.x1 - 1);
          const uint8_t* p = row + x * 4;
          // The target stores blue first; the float image is red first.
          r += p[2] / 255.0f, g += p[1] / 255.0f, b += p[0] / 255.0f, al += p[3] / 255.0f;
        }
      }
      out[i * 4 + 0] = Round8(r * scale);
      out[i * 4 + 1] = Round8(g * scale);
      out[i * 4 + 2] = Round8(b * scale);
      out[i * 4 + 3] = Round8(al * scale);
    }
    return;
  }
  // Blur passes: edge samples repeat.
  const float* src = pass_ == 1 ? img.Pix.data() : tmp_.data();
  float* dst = pass_ == 1 ? tmp_.data() : img.Pix.data();
  // Neighbouring samples are one pixel apart along a row (4 floats) and one row apart down a
  // column (4 * W floats).
  int64_t step = pass_ == 1 ? 4 : 4 * W;
  int64_t start = pass_ == 1 ? line * 4 * W : line * 4;
  int64_t n = pass_ == 1 ? W : H;
  int64_t R = static_cast<int64_t>(weights_.size()) - 1;
  const float* w = weights_.data();
  float inv = 1 / total_;
  for (int64_t j = 0; j < n; j++) {
    const float* c = src + start + j * step;
    float s[4] = {w[0] * c[0], w[0] * c[1], w[0] * c[2], w[0] * c[3]};
    // Away from the edges every tap is in range and the clamps are skipped: with n = 10 and R = 3
    // that holds for j from 3 to 6.
    bool edge = j < R || j + R >= n;
    // Taps at n or beyond clamp to the two edge samples on both sides.
    int64_t kmax = std::min(R, n - 1);
    // With n = 4 and R = 10, kmax is 3 and tail_[4] adds weights 4 to 10 in one step, whatever j
    // is.
    if (kmax < R) {
      const float* first = src + start;
      const float* last = src + start + (n - 1) * step;
      float t = tail_[static_cast<size_t>(kmax + 1)];
      for (int ch = 0; ch < 4; ch++) s[ch] += t * (first[ch] + last[ch]);
    }
    for (int64_t k = 1; k <= kmax; k++) {
      int64_t lo = j - k, hi = j + k;
      if (edge) {
        lo = std::max<int64_t>(lo, 0);
        hi = std::min(hi, n - 1);
      }
      const float* pa = src + start + lo * step;
      const float* pb = src + start + hi * step;
      for (int ch = 0; ch < 4; ch++) s[ch] += w[k] * (pa[ch] + pb[ch]);
    }
    float* o = dst + start + j * step;
    for (int ch = 0; ch < 4; ch++) o[ch] = Round8(s[ch] * inv);
  }
}

// Evaluates the effect at the centre of each pixel with some coverage left after shape, opacity
// and clips. px must not be null by then.
void BandRenderer::Effect(const scene::Op& op, scene::EffectPixels* px, const scene::BackdropImage* b) {
  if (op.Rect.Empty()) return;
  float o = OpacityOf(op);
  if (!(o > 0)) return;
  Shape shape = NewShape(op.Rect, scene::Corners(op));
  int64_t bx0, by0, bx1, by1;
  if (!PixelBounds(op.Rect, &bx0, &by0, &bx1, &by1)) return;
  for (int64_t y = by0; y < by1; y++) {
    float fy = static_cast<float>(y);
    // Inside both spans coverage is just the opacity, so the per-pixel shape and clip calls are
    // needed only outside them.
    auto [c0, c1] = ClipSolid(y);
    auto [f0, f1] = SolidSpan(shape, fy, fy + 1);
    uint8_t* row = Row(y);
    float cy = fy + 0.5f;
    for (int64_t x = bx0; x < bx1; x++) {
      float cx = static_cast<float>(x) + 0.5f;
      float cov = In(x, f0, f1) ? o : Coverage(shape, cx, cy) * o;
      if (!In(x, c0, c1)) cov *= ClipCoverage(x, y);
      if (!(cov > 0)) continue;
      Color4 c = px->Color(cx, cy, b);
      uint8_t* p = row + x * 4;
      // A fully covered, opaque pixel hides what lies beneath, so it is written without blending.
      if (cov >= 1 && c[3] >= 1) {
        p[0] = To8(c[2]), p[1] = To8(c[1]), p[2] = To8(c[0]), p[3] = 255;
      } else {
        Blend(p, cov, c);
      }
    }
  }
}

// Uses glyph masks as the coverage and the effect as the colour. Untransformed glyphs map texels
// to pixels one to one; transformed ones are sampled through the inverse matrix.
void BandRenderer::MaskedEffect(const scene::Op& op, const scene::EffectOp& e, scene::EffectPixels* px) {
  const scene::Scene& s = *s_;
  const scene::Atlas* atlas = s.MaskAtlas.get();
  if (atlas == nullptr || atlas->BPP < 1) return;
  if (!GlyphRangeOK(s, e.Glyphs[0], e.Glyphs[1])) return;
  float o = OpacityOf(op);
  if (!(o > 0)) return;
  const scene::TextParams& tp = s.Text;
  auto draw = [&](uint8_t* p, float mask, float cov, const Color4& c, float thin) {
    std::array<float, 3> straight{0, 0, 0};
    // Effect colours are premultiplied, while the text correction takes straight ones: (0.25, 0,
    // 0, 0.5) becomes (0.5, 0, 0). Zero alpha keeps black and avoids the division.
    if (c[3] > 0) straight = {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
    float tc = scene::TextCoverage(mask, tp.Contrast, thin, straight, tp.GammaRatios);
    Blend(p, tc * cov, c);
  };
  for (int32_t gi = e.Glyphs[0]; gi < e.Glyphs[1]; gi++) {
    const scene::Glyph& g = s.Glyphs[static_cast<size_t>(gi)];
    if (g.Colored || g.Subpixel || !GlyphInAtlas(*atlas, g)) continue;
    int64_t gx = RoundInt(g.X), gy = RoundInt(g.Y);
    float thin = g.Thin ? 0.5f : 0.0f;
    scene::Affine t = op.Transform.Mul(s.GlyphTransform(g));
    int64_t bpp = atlas->BPP;
    if (!t.Set) {
      // Clamping to the drawing box and the glyph's size keeps the texel index below within the
      // glyph's atlas rectangle.
      int64_t gx0 = std::max(x0, gx), gx1 = std::min(x1, gx + g.UW);
      int64_t gy0 = std::max(y0, gy), gy1 = std::min(y1, gy + g.VH);
      for (int64_t y = gy0; y < gy1; y++) {
        auto [c0, c1] = ClipSolid(y);
        uint8_t* row = Row(y);
        for (int64_t x = gx0; x < gx1; x++) {
          uint8_t m = atlas->Pix[static_cast<size_t>(((g.V + y - gy) * atlas->W + g.U + x - gx) * bpp)];
          if (m == 0) continue;
          float cov = o;
          if (!In(x, c0, c1)) cov *= ClipCoverage(x, y);
          if (cov == 0) continue;
          Color4 c = px->Color(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, nullptr);
          draw(row + x * 4, m / 255.0f, cov, c, thin);
        }
      }
      continue;
    }
    scene::Affine inv;
    // A matrix without an inverse cannot map pixels back to texels, and an empty glyph has none to
    // sample.
    if (!t.Inverse(&inv) || g.UW == 0 || g.VH == 0) continue;
    scene::Rect quad{static_cast<float>(gx), static_cast<float>(gy), static_cast<float>(g.UW),
                     static_cast<float>(g.VH)};
    Shape shape = NewShape(quad, {});
    int64_t bx0, by0, bx1, by1;
    if (!PixelBounds(t.Bounds(quad), &bx0, &by0, &bx1, &by1)) continue;
    for (int64_t y = by0; y < by1; y++) {
      uint8_t* row = Row(y);
      float cy = static_cast<float>(y) + 0.5f;
      for (int64_t x = bx0; x < bx1; x++) {
        float cx = static_cast<float>(x) + 0.5f;
        float cov = TransformedCoverage(shape, t, inv, cx, cy) * ClipCoverage(x, y) * o;
        if (!(cov > 0)) continue;
        auto l = inv.Point(cx, cy);
        // The inverse gives a point in the glyph's untransformed space; subtracting the quad's
        // origin and adding U, V turns it into atlas texels. The effect is evaluated at that same
        // point, so its pattern is transformed along with the glyph.
        float m = AtlasSample(*atlas, g.U, g.V, g.UW, g.VH, l[0] + g.U - quad.X, l[1] + g.V - quad.Y)[0];
        draw(row + x * 4, m, cov, px->Color(l[0], l[1], nullptr), thin);
      }
    }
  }
}

}  // namespace navo::raster
