// Image operations: bilinear and pixel-art sampling, mirrored sources, grey and tint.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "navo/internal/raster/convert.h"
#include "navo/internal/raster/drawer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace navo::raster {

namespace {

// The texel bounds a source rectangle (positive size) clamps to: never outside the image.
SampleBounds SourceBounds(const scene::Image& img, const scene::Rect& src) {
  SampleBounds b;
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
    : img_(*op.Image),
      pix_(op.Image->Pix.data()),
      w_(op.Image->W),
      pixelated_(op.Pixelated),
      grey_(op.Grayscale),
      tint_(!(op.Color == scene::Color{})) {
  b_ = SourceBounds(img_, Positive(op.Src));
  // Texel columns and rows fit 15 bits: the four-pixel path finds a texel's offset y x w + x
  // with one 16-bit multiply-add per lane.
  narrow_ = img_.W < (int64_t{1} << 15) && img_.H < (int64_t{1} << 15);
  float a = op.Color.A / 255.0f;
  tint4_ = {op.Color.R / 255.0f * a, op.Color.G / 255.0f * a, op.Color.B / 255.0f * a, a};
}

// How many pixels ahead the four-pixel picture path fetches texels.
constexpr float kAhead = 32;

#if defined(__SSE2__)
namespace {

// Pixel I of a group: its two texels of the upper row (bytes RGBA RGBA in the low half of top)
// and of the lower row, blended as LerpByte does. wt and wb hold per lane the upper and lower
// row weights in both 16-bit halves; wx holds the left weight in the low half and the right one
// in the high half. Returns the four channels in 32-bit lanes.
template <int I>
inline __m128i LerpPixel(__m128i top, __m128i bot, __m128i wt, __m128i wb, __m128i wx) {
  const __m128i z = _mm_setzero_si128();
  constexpr int kLane = I * 0x55;  // lane I in all four places
  __m128i t = _mm_unpacklo_epi8(top, z), b = _mm_unpacklo_epi8(bot, z);
  // Down the columns: left and right texels, 16-bit channels below 2^15.
  __m128i v = _mm_add_epi16(_mm_mullo_epi16(t, _mm_shuffle_epi32(wt, kLane)),
                            _mm_mullo_epi16(b, _mm_shuffle_epi32(wb, kLane)));
  // Left and right of each channel side by side, then across in one multiply-add.
  v = _mm_unpacklo_epi16(v, _mm_unpackhi_epi64(v, v));
  __m128i sum = _mm_madd_epi16(v, _mm_shuffle_epi32(wx, kLane));
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << (2 * kWeightBits - 1))), 2 * kWeightBits);
}

// Two pixels' channels in 16-bit lanes with red and blue swapped: RGBA to the target's BGRA.
inline __m128i ToBGRA16(__m128i p0, __m128i p1) {
  __m128i p = _mm_packs_epi32(p0, p1);
  p = _mm_shufflelo_epi16(p, _MM_SHUFFLE(3, 0, 1, 2));
  return _mm_shufflehi_epi16(p, _MM_SHUFFLE(3, 0, 1, 2));
}

// Weight pairs per lane: lo in the low 16 bits, hi in the high ones.
inline __m128i Pairs(__m128i lo, __m128i hi) { return _mm_or_si128(lo, _mm_slli_epi32(hi, 16)); }

}  // namespace
#endif

int64_t Sampler::DrawRun(uint8_t* row, int64_t x0, int64_t x1, float cy, const scene::Affine& inv, float rx,
                         float ry, float isx, float isy, float src_x, float src_y, float k) const {
#if defined(__SSE2__)
  if (pixelated_ || !inv.Set || inv.Perspective()) return x0;
  const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  const __m128 c255 = _mm_set1_ps(255.0f), lim = _mm_set1_ps(1e9f);
  const __m128 wscale = _mm_set1_ps(static_cast<float>(kWeightOne));
  const __m128i mask8 = _mm_set1_epi32(0xff), wone = _mm_set1_epi32(kWeightOne);
  const __m128i alpha_full = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
  // Point: (A x + C y) + X, (B x + D y) + Y, as the scalar transform computes it.
  const __m128 cyA = _mm_set1_ps(inv.C * cy), cyB = _mm_set1_ps(inv.D * cy);
  const __m128 vA = _mm_set1_ps(inv.A), vB = _mm_set1_ps(inv.B);
  const __m128 vX = _mm_set1_ps(inv.X), vY = _mm_set1_ps(inv.Y);
  const __m128 vrx = _mm_set1_ps(rx), vry = _mm_set1_ps(ry), visx = _mm_set1_ps(isx);
  const __m128 visy = _mm_set1_ps(isy), vsx = _mm_set1_ps(src_x), vsy = _mm_set1_ps(src_y);
  const __m128 vk = _mm_set1_ps(k);
  const __m128 ahead = _mm_set1_ps(kAhead);
  auto channel = [&](__m128i px, int c) {
    return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8 * c), mask8));
  };
  // At full coverage without grey or tint, a pixel whose sample is opaque or whose target is
  // empty takes the sample's bytes exactly: byte / 255 x 255 + 0.5 truncates to the byte.
  const bool plain = k == 1.0f && !grey_ && !tint_;
  // Prefetching pays when the row crosses texel rows often (a turned or tall-scaled picture).
  bool prefetch = narrow_ && std::fabs(inv.B * isy) >= 0.25f;
  const __m128 pre_hix = _mm_set1_ps(static_cast<float>(w_ - 1));
  const __m128 pre_loy = _mm_set1_ps(static_cast<float>(b_.loy));
  const __m128 pre_hiy = _mm_set1_ps(static_cast<float>(b_.hiy));
  const __m128i lox = _mm_set1_epi32(static_cast<int32_t>(b_.lox) - 1);
  const __m128i hix = _mm_set1_epi32(static_cast<int32_t>(b_.hix));
  const __m128i loy = _mm_set1_epi32(static_cast<int32_t>(b_.loy) - 1);
  const __m128i hiy = _mm_set1_epi32(static_cast<int32_t>(b_.hiy));
  // Multiplies (x, y) pairs of 15-bit texel indexes into offsets y x w + x (w below 2^15 then).
  const __m128i texel_row = _mm_set1_epi32(static_cast<int32_t>(w_));
  const __m128i offset = Pairs(_mm_set1_epi32(1), _mm_set1_epi32(narrow_ ? static_cast<int32_t>(w_) : 0));
  int64_t x = x0;
  for (; x + 4 <= x1; x += 4) {
    int32_t xi = static_cast<int32_t>(x);
    if (static_cast<int64_t>(xi) != x) return x;
    __m128 cx = _mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(xi, xi + 1, xi + 2, xi + 3)), half);
    __m128 lx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vA, cx), cyA), vX);
    __m128 ly = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vB, cx), cyB), vY);
    __m128 u = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(lx, vrx), visx), vsx);
    __m128 v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(ly, vry), visy), vsy);
    __m128 tu = _mm_sub_ps(u, half), tv = _mm_sub_ps(v, half);
    // Outside +-1e9 (or NaN) the scalar path pins the coordinate; leave such groups to it.
    __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(tu, lim), _mm_cmpgt_ps(tu, _mm_sub_ps(zero, lim))),
                               _mm_and_ps(_mm_cmplt_ps(tv, lim), _mm_cmpgt_ps(tv, _mm_sub_ps(zero, lim))));
    if (_mm_movemask_ps(inside) != 15) return x;
    __m128i iu = _mm_cvttps_epi32(tu), iv = _mm_cvttps_epi32(tv);
    __m128 fu = _mm_cvtepi32_ps(iu), fv = _mm_cvtepi32_ps(iv);
    __m128 bu = _mm_cmpgt_ps(fu, tu), bv = _mm_cmpgt_ps(fv, tv);
    fu = _mm_sub_ps(fu, _mm_and_ps(bu, one));
    fv = _mm_sub_ps(fv, _mm_and_ps(bv, one));
    // Weights as Weight computes them: the fractions lie in [0, 1), so no clamping.
    __m128i wx = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(tu, fu), wscale), half));
    __m128i wy = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(tv, fv), wscale), half));
    __m128i ix = _mm_cvttps_epi32(fu), iy = _mm_cvttps_epi32(fv);
    if (prefetch) {
      // Texels of the group after next: a turned picture steps to a new texel row at almost
      // every pixel, so its reads would otherwise wait on memory one by one.
      // Clamped in float (NaN goes to the lower bound), then truncated: the texel of each lane
      // and the one below it, kept inside the image.
      __m128 pu = _mm_add_ps(tu, _mm_mul_ps(ahead, _mm_mul_ps(vA, visx)));
      __m128 pv = _mm_add_ps(tv, _mm_mul_ps(ahead, _mm_mul_ps(vB, visy)));
      pu = _mm_min_ps(_mm_max_ps(pu, zero), pre_hix);
      pv = _mm_min_ps(_mm_max_ps(pv, pre_loy), pre_hiy);
      __m128i qy = _mm_cvttps_epi32(pv);
      alignas(16) int32_t pre[4], below[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(pre),
                      _mm_madd_epi16(Pairs(_mm_cvttps_epi32(pu), qy), offset));
      // The row below, or the same one on the last row.
      _mm_store_si128(reinterpret_cast<__m128i*>(below), _mm_and_si128(_mm_cmplt_epi32(qy, hiy), texel_row));
#pragma GCC unroll 4
      for (int i = 0; i < 4; i++) {
        const char* q = reinterpret_cast<const char*>(pix_ + int64_t{pre[i]} * 4);
        _mm_prefetch(q, _MM_HINT_T0);
        _mm_prefetch(q + int64_t{below[i]} * 4, _MM_HINT_T0);
      }
    }
    // Per pixel the two texels of the upper row and the two of the lower one.
    __m128i top[4], bot[4];
    __m128i inx = _mm_and_si128(_mm_cmpgt_epi32(ix, lox), _mm_cmplt_epi32(ix, hix));
    __m128i iny = _mm_and_si128(_mm_cmpgt_epi32(iy, loy), _mm_cmplt_epi32(iy, hiy));
    if (narrow_ && _mm_movemask_epi8(_mm_and_si128(inx, iny)) == 0xffff) {
      // All four 2 x 2 blocks inside the clamping bounds: two 8-byte loads per pixel.
      alignas(16) int32_t at[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_madd_epi16(Pairs(ix, iy), offset));
#pragma GCC unroll 4
      for (int i = 0; i < 4; i++) {
        const uint8_t* q = pix_ + int64_t{at[i]} * 4;
        top[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
        bot[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + w_ * 4));
      }
    } else {
      alignas(16) int32_t xs[4], ys[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(xs), ix);
      _mm_store_si128(reinterpret_cast<__m128i*>(ys), iy);
      auto texel = [&](int64_t tx, int64_t ty) {
        int32_t bits;
        std::memcpy(&bits, pix_ + (ty * w_ + tx) * 4, 4);
        return _mm_cvtsi32_si128(bits);
      };
      for (int i = 0; i < 4; i++) {
        int64_t xa = std::clamp<int64_t>(xs[i], b_.lox, b_.hix);
        int64_t xb = std::clamp<int64_t>(int64_t{xs[i]} + 1, b_.lox, b_.hix);
        int64_t ya = std::clamp<int64_t>(ys[i], b_.loy, b_.hiy);
        int64_t yb = std::clamp<int64_t>(int64_t{ys[i]} + 1, b_.loy, b_.hiy);
        top[i] = _mm_unpacklo_epi32(texel(xa, ya), texel(xb, ya));
        bot[i] = _mm_unpacklo_epi32(texel(xa, yb), texel(xb, yb));
      }
    }
    __m128i wt = _mm_sub_epi32(wone, wy), wl = _mm_sub_epi32(wone, wx);
    wt = Pairs(wt, wt);
    __m128i wb = Pairs(wy, wy), wp = Pairs(wl, wx);
    // The four samples as bytes in the target's order: blue, green, red, alpha.
    __m128i s01 =
        ToBGRA16(LerpPixel<0>(top[0], bot[0], wt, wb, wp), LerpPixel<1>(top[1], bot[1], wt, wb, wp));
    __m128i s23 =
        ToBGRA16(LerpPixel<2>(top[2], bot[2], wt, wb, wp), LerpPixel<3>(top[3], bot[3], wt, wb, wp));
    __m128i smp = _mm_packus_epi16(s01, s23);
    uint8_t* p = row + x * 4;
    __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i alpha = _mm_and_si128(smp, alpha_full);
    __m128i none = _mm_cmpeq_epi32(alpha, _mm_setzero_si128());
    if (plain) {
      // Samples with alpha 0 leave their pixel as it is.
      __m128i exact = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(alpha, alpha_full), none),
                                   _mm_cmpeq_epi32(dst, _mm_setzero_si128()));
      if (_mm_movemask_epi8(exact) == 0xffff) {
        __m128i out = _mm_or_si128(_mm_and_si128(none, dst), _mm_andnot_si128(none, smp));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
        continue;
      }
    }
    // The sample as At gives it, channel by channel (red, green, blue, alpha), then grey and tint.
    const int order[4] = {2, 1, 0, 3};
    __m128 s[4];
    for (int c = 0; c < 4; c++) s[c] = _mm_div_ps(channel(smp, order[c]), c255);
    if (grey_) {
      __m128 l = _mm_add_ps(
          _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.2126f), s[0]), _mm_mul_ps(_mm_set1_ps(0.7152f), s[1])),
          _mm_mul_ps(_mm_set1_ps(0.0722f), s[2]));
      s[0] = s[1] = s[2] = l;
    }
    if (tint_) {
      for (int c = 0; c < 4; c++) s[c] = _mm_mul_ps(s[c], _mm_set1_ps(tint4_[c]));
    }
    // Blend: byte / 255 x (1 - a) + channel x k with a = alpha x k; pixels with a <= 0 stay.
    __m128 a = _mm_mul_ps(s[3], vk);
    __m128 keep = _mm_cmpgt_ps(a, zero);
    __m128 rest = _mm_sub_ps(one, a);
    // Target bytes are blue, green, red, alpha; the sample is red, green, blue, alpha.
    __m128i out = _mm_setzero_si128();
    // Where every a is exactly 1 the old pixel is multiplied by 0 and drops out.
    // Over a group of fully transparent pixels the old bytes are +0, so byte / 255 x (1 - a)
    // adds a zero and the sum is the source channel alone, without the divisions.
    bool opaque = _mm_movemask_ps(_mm_cmpeq_ps(rest, zero)) == 15 ||
                  _mm_movemask_epi8(_mm_cmpeq_epi32(dst, _mm_setzero_si128())) == 0xffff;
    for (int b = 0; b < 4; b++) {
      __m128 src = b == 3 ? a : _mm_mul_ps(s[order[b]], vk);
      __m128 val = src;
      if (!opaque) val = _mm_add_ps(_mm_mul_ps(_mm_div_ps(channel(dst, b), c255), rest), src);
      val = _mm_min_ps(_mm_max_ps(val, zero), one);
      val = _mm_add_ps(_mm_mul_ps(val, c255), half);
      out = _mm_or_si128(out, _mm_slli_epi32(_mm_cvttps_epi32(val), 8 * b));
    }
    __m128i km = _mm_castps_si128(keep);
    out = _mm_or_si128(_mm_and_si128(km, out), _mm_andnot_si128(km, dst));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
  }
  return x;
#else
  (void)row, (void)x1, (void)cy, (void)inv, (void)rx, (void)ry, (void)isx, (void)isy;
  (void)src_x, (void)src_y, (void)k;
  return x0;
#endif
}

Color4 SampleOp(const scene::Op& op, float u, float v, float sx, float sy) {
  return Sampler(op).At(u, v, sx, sy);
}

bool DrawableImage(const scene::Op& op) {
  const scene::Image* img = op.Image;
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
  // The identity as a set transform: the four-pixel path then maps a centre to itself exactly.
  scene::Affine same;
  same.A = same.D = 1;
  same.Set = true;
  for (int64_t y = by0; y < by1; y++) {
    float fy = static_cast<float>(y);
    auto [c0, c1] = ClipSolid(y);
    auto [f0, f1] = SolidSpan(shape, fy, fy + 1);
    uint8_t* row = Row(y);
    float cy = fy + 0.5f;
    float v = (cy - op.Rect.Y) * ky + op.Src.Y;
    // Fully inside the shape and the clips the coverage is the opacity alone.
    int64_t s0 = std::max({f0, c0, bx0}), s1 = std::min({f1, c1, bx1});
    for (int64_t x = bx0; x < bx1; x++) {
      if (x >= s0 && x < s1) {
        int64_t next =
            sampler.DrawRun(row, x, s1, cy, same, op.Rect.X, op.Rect.Y, kx, ky, op.Src.X, op.Src.Y, o);
        if (next > x) {
          x = next - 1;
          continue;
        }
      }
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
