// Glyph runs from the scene's atlases: mask, subpixel and colour glyphs, untransformed and
// transformed, with gradient text and the text contrast and gamma correction.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/hash.h"
#include "navo/internal/raster/convert.h"
#include "navo/internal/raster/drawer.h"

namespace navo::raster {

namespace {

bool PaintedText(scene::Paint p) {
  return p == scene::Paint::kLinear || p == scene::Paint::kLinearOklab || scene::HasStops(p);
}

std::array<float, 3> Straight(const Color4& c) {
  if (!(c[3] > 0)) return {0, 0, 0};
  return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

bool Corrected(float contrast, float boost, const std::array<float, 4>& ratios) {
  return contrast != 0 || boost != 0 || ratios[0] != 0 || ratios[1] != 0 || ratios[2] != 0 || ratios[3] != 0;
}

// Corrected mask glyphs blended once over one background value, kept per thread (the raster's
// workers live as long as the process, so the blocks outlast a frame and its drawer). Text over
// a terminal's or an editor's backgrounds meets the same glyph, colour and background again and
// again; each meeting is then a copy of the block's rows. A block holds the result of every
// texel, the background value itself where the mask is 0.
struct BlockKey {
  uint64_t gen = 0;
  uint16_t u = 0, v = 0, w = 0, h = 0;
  std::array<float, 6> colour{};  // premultiplied colour, contrast, boost
  uint32_t under = 0;
  bool operator==(const BlockKey&) const = default;
};

struct BlockHash {
  size_t operator()(const BlockKey& k) const {
    uint64_t h =
        base::HashMix(k.gen, uint64_t{k.u} | uint64_t{k.v} << 16 | uint64_t{k.w} << 32 | uint64_t{k.h} << 48);
    for (float f : k.colour) {
      if (f == 0) f = 0;  // -0 and +0 compare equal, so they hash alike
      uint32_t b;
      std::memcpy(&b, &f, 4);
      h = base::HashMix(h, b);
    }
    return static_cast<size_t>(base::HashMix(h, k.under));
  }
};

struct Blocks {
  // The atlas and text parameters the blocks were made from; another clears them.
  std::weak_ptr<const scene::Atlas> atlas;
  std::array<float, 4> gamma{};
  std::unordered_map<BlockKey, std::vector<uint32_t>, BlockHash> map;
  size_t bytes = 0;
  // More than this many bytes of blocks in a thread start the cache afresh.
  static constexpr size_t kLimit = size_t{1} << 20;

  void Clear() {
    map.clear();
    bytes = 0;
  }
};

thread_local Blocks tBlocks;

// Whether the n pixels from p are all v.
bool AllEqual(const uint8_t* p, int64_t n, uint32_t v) {
  int64_t x = 0;
#if defined(__SSE2__)
  const __m128i q = _mm_set1_epi32(static_cast<int>(v));
  for (; x + 4 <= n; x += 4) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x * 4));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(d, q)) != 0xffff) return false;
  }
#endif
  for (; x < n; x++) {
    uint32_t d;
    std::memcpy(&d, p + x * 4, 4);
    if (d != v) return false;
  }
  return true;
}

}  // namespace

bool GlyphInAtlas(const scene::Atlas& a, const scene::Glyph& g) {
  if (a.BPP < 1 || a.W < 0 || a.H < 0) return false;
  if (static_cast<int64_t>(a.Pix.size()) < a.W * a.H * a.BPP) return false;
  return int64_t{g.U} + g.UW <= a.W && int64_t{g.V} + g.VH <= a.H;
}

std::array<float, 4> AtlasSample(const scene::Atlas& a, int64_t u, int64_t v, int64_t w, int64_t h, float x,
                                 float y) {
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
  // Corrected coverage by mask value for the last solid colour, contrast and boost (a run's
  // glyphs share them), worked out on first use: -1 is not yet known. The memo of blends goes
  // with it; it depends on the colour's alpha too, which the key therefore holds.
  std::array<float, 256> lut;
  std::array<float, 6> lutKey{-1, -1, -1, -1, -1, -1};
  CorrectedMemo memo;
  // The thread's glyph blocks serve this run when they were made from its mask atlas and text
  // parameters (else they start afresh) and no clip is open.
  blocks_ = false;
  if (!GeneralPaths() && !HasClips() && s.MaskAtlas) {
    Blocks& b = tBlocks;
    std::shared_ptr<const scene::Atlas> had = b.atlas.lock();
    if (had != s.MaskAtlas || b.gamma != tp.GammaRatios) {
      b.Clear();
      b.atlas = s.MaskAtlas;
      b.gamma = tp.GammaRatios;
    }
    blocks_ = true;
  }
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
    bool cached = correct && !four && !painter && !GeneralPaths();
    if (cached) {
      std::array<float, 3> st = Straight(base);
      std::array<float, 6> key{st[0], st[1], st[2], base[3], contrast, boost};
      if (key != lutKey) {
        lutKey = key;
        lut.fill(-1);
        memo.known.fill(false);
      }
      CorrectedMask(*atlas, g, ox, oy, gx0, gy0, gx1, gy1, base, st, contrast, boost, lut, memo);
      continue;
    }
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
          Blend(p, k, Color4{t[0] / 255.0f * a, t[1] / 255.0f * a, t[2] / 255.0f * a, t[3] / 255.0f * a});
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
        if (cached) {
          float& known = lut[t[0]];
          if (known < 0) known = scene::TextCoverage(m, contrast, boost, straight, tp.GammaRatios);
          m = known;
        } else if (correct) {
          m = scene::TextCoverage(m, contrast, boost, straight, tp.GammaRatios);
        }
        Blend(p, k * m, c);
      }
    }
  }
}

void BandRenderer::CorrectedMask(const scene::Atlas& atlas, const scene::Glyph& g, int64_t ox, int64_t oy,
                                 int64_t gx0, int64_t gy0, int64_t gx1, int64_t gy1, const Color4& c,
                                 const std::array<float, 3>& straight, float contrast, float boost,
                                 std::array<float, 256>& lut, CorrectedMemo& memo) {
  if (blocks_ && CorrectedBlock(atlas, g, ox, oy, gx0, gy0, gx1, gy1, c, contrast, boost, lut, straight))
    return;
  const scene::TextParams& tp = s_->Text;
  // A mask value's corrected coverage, from the run's table (worked out on first use).
  auto coverage = [&](uint8_t v) {
    float& known = lut[v];
    if (known < 0) known = scene::TextCoverage(v / 255.0f, contrast, boost, straight, tp.GammaRatios);
    return known;
  };
  // Full coverage of an opaque colour leaves nothing of the pixel beneath (it is multiplied by
  // 1 - 1): every such pixel becomes the same value, worked out once.
  bool opaque = c[3] == 1.0f;
  uint8_t full[4] = {0, 0, 0, 0};
  Blend(full, 1.0f, c);
  for (int64_t y = gy0; y < gy1; y++) {
    auto [c0, c1] = ClipSolid(y);
    uint8_t* row = Row(y);
    const uint8_t* tex = atlas.Pix.data() + (y - oy + g.V) * atlas.W + (g.U - ox);
    int64_t s0 = std::clamp(c0, gx0, gx1), s1 = std::clamp(c1, s0, gx1);
    // Outside the clip's solid span: the clip's coverage too.
    auto edge = [&](int64_t from, int64_t to) {
      for (int64_t x = from; x < to; x++) {
        if (tex[x] == 0) continue;
        float k = ClipCoverage(x, y);
        if (k == 0) continue;
        Blend(row + x * 4, k * coverage(tex[x]), c);
      }
    };
    edge(gx0, s0);
    // Inside the solid span the result is a function of the pixel beneath and the mask value
    // alone, and text over one background meets the same pixel again and again: a repeated blend
    // comes from `memo` (a mask value 0 leaves the pixel as it is), without a choice per pixel
    // on the glyph's shape.
    for (int64_t x = s0; x < s1; x++) {
      uint8_t v = tex[x];
      uint8_t* p = row + x * 4;
      uint32_t d;
      std::memcpy(&d, p, 4);
      bool hit = (v == 0) | ((memo.under[v] == d) & memo.known[v]);
      if (__builtin_expect(!hit, 0)) {
        float m = coverage(v);
        if (opaque && m == 1.0f) {
          std::memcpy(p, full, 4);
        } else {
          Blend(p, m, c);
        }
        memo.known[v] = true;
        memo.under[v] = d;
        std::memcpy(&memo.result[v], p, 4);
        continue;
      }
      uint32_t out = v == 0 ? d : memo.result[v];
      std::memcpy(p, &out, 4);
    }
    edge(s1, gx1);
  }
}

bool BandRenderer::CorrectedBlock(const scene::Atlas& atlas, const scene::Glyph& g, int64_t ox, int64_t oy,
                                  int64_t gx0, int64_t gy0, int64_t gx1, int64_t gy1, const Color4& c,
                                  float contrast, float boost, std::array<float, 256>& lut,
                                  const std::array<float, 3>& straight) {
  // Only an entry of the persistent area keeps its texels for the atlas's generation.
  if (int64_t{g.V} + g.VH > atlas.PersistentRows() || g.UW == 0 || g.VH == 0) return false;
  uint32_t under;
  std::memcpy(&under, Row(gy0) + gx0 * 4, 4);
  for (int64_t y = gy0; y < gy1; y++) {
    if (!AllEqual(Row(y) + gx0 * 4, gx1 - gx0, under)) return false;
  }
  Blocks& b = tBlocks;
  BlockKey key{atlas.Generation(), g.U, g.V, g.UW, g.VH, {c[0], c[1], c[2], c[3], contrast, boost}, under};
  auto it = b.map.find(key);
  if (it == b.map.end()) {
    size_t n = size_t{g.UW} * g.VH;
    if (b.bytes + n * 4 > Blocks::kLimit) b.Clear();
    // Each texel as CorrectedMask's loop leaves the pixel `under`: unchanged for 0, the opaque
    // colour at full corrected coverage, else the blend; worked out once per mask value.
    const scene::TextParams& tp = s_->Text;
    bool opaque = c[3] == 1.0f;
    std::array<uint32_t, 256> out;
    std::array<bool, 256> known{};
    out[0] = under, known[0] = true;
    std::vector<uint32_t> block(n);
    for (int64_t ty = 0; ty < g.VH; ty++) {
      const uint8_t* tex = atlas.Pix.data() + (ty + g.V) * atlas.W + g.U;
      for (int64_t tx = 0; tx < g.UW; tx++) {
        uint8_t v = tex[tx];
        if (!known[v]) {
          float& m = lut[v];
          if (m < 0) m = scene::TextCoverage(v / 255.0f, contrast, boost, straight, tp.GammaRatios);
          uint8_t p[4];
          std::memcpy(p, &under, 4);
          if (opaque && m == 1.0f) {
            std::memset(p, 0, 4);
            Blend(p, 1.0f, c);
          } else {
            Blend(p, m, c);
          }
          std::memcpy(&out[v], p, 4);
          known[v] = true;
        }
        block[static_cast<size_t>(ty * g.UW + tx)] = out[v];
      }
    }
    b.bytes += n * 4;
    it = b.map.emplace(key, std::move(block)).first;
  }
  const uint32_t* px = it->second.data();
  for (int64_t y = gy0; y < gy1; y++) {
    std::memcpy(Row(y) + gx0 * 4, px + (y - oy) * g.UW + (gx0 - ox), static_cast<size_t>(gx1 - gx0) * 4);
  }
  return true;
}

namespace {

// div255(s x m + d x (255 - m)) of every byte of two BGRA pixels packed in a word, two bytes
// per 16-bit lane. With s's alpha 255 the alpha byte comes out as m + div255((255 - m) x a).
inline uint32_t MixPixel(uint32_t s, uint32_t d, uint32_t m) {
  uint32_t n = 255 - m;
  uint32_t rb = (s & 0x00ff00ffu) * m + (d & 0x00ff00ffu) * n + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
  uint32_t ag = ((s >> 8) & 0x00ff00ffu) * m + ((d >> 8) & 0x00ff00ffu) * n + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
  return rb | ag;
}

// Rows of an opaque mask glyph inside the clip's solid span: mask bytes m over n pixels of each
// row. room is how many pixels a row holds from dst on (at least n): a last partial group of
// four may read and write back pixels past n unchanged (their mask counts as 0).
void MaskRows(uint8_t* dst, int64_t stride, const uint8_t* mask, int64_t mask_stride, int64_t n, int64_t rows,
              int64_t room, uint32_t solid) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
  const __m128i c257 = _mm_set1_epi16(257);
  const __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(solid)), zero);
#else
  (void)room;
#endif
  for (int64_t r = 0; r < rows; r++, dst += stride, mask += mask_stride) {
    int64_t x = 0;
#if defined(__SSE2__)
    for (; x < n && x + 4 <= room; x += 4) {
      uint32_t m4 = 0;
      if (x + 4 <= n) {
        std::memcpy(&m4, mask + x, 4);
      } else {
        for (int64_t k = n - x - 1; k >= 0; k--) m4 = (m4 << 8) | mask[x + k];
      }
      if (m4 == 0) continue;
      uint8_t* p = dst + x * 4;
      __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i mm = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(m4)), zero);
      mm = _mm_unpacklo_epi16(mm, mm);
      __m128i mlo = _mm_unpacklo_epi32(mm, mm), mhi = _mm_unpackhi_epi32(mm, mm);
      __m128i plo = _mm_unpacklo_epi8(px, zero), phi = _mm_unpackhi_epi8(px, zero);
      __m128i tlo = _mm_add_epi16(_mm_mullo_epi16(s16, mlo), _mm_mullo_epi16(plo, _mm_sub_epi16(c255, mlo)));
      __m128i thi = _mm_add_epi16(_mm_mullo_epi16(s16, mhi), _mm_mullo_epi16(phi, _mm_sub_epi16(c255, mhi)));
      // div255 of u = t + 128 as (u * 257) >> 16, the same exactly rounded quotient.
      tlo = _mm_mulhi_epu16(_mm_add_epi16(tlo, c128), c257);
      thi = _mm_mulhi_epu16(_mm_add_epi16(thi, c128), c257);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(tlo, thi));
    }
#endif
    for (; x < n; x++) {
      uint32_t m = mask[x];
      if (m == 0) continue;
      uint8_t* p = dst + x * 4;
      if (m == 255) {
        std::memcpy(p, &solid, 4);
        continue;
      }
      uint32_t d;
      std::memcpy(&d, p, 4);
      d = MixPixel(solid, d, m);
      std::memcpy(p, &d, 4);
    }
  }
}

}  // namespace

void BandRenderer::MaskOpaque(const scene::Atlas& atlas, const scene::Glyph& g, int64_t ox, int64_t oy,
                              int64_t gx0, int64_t gy0, int64_t gx1, int64_t gy1) {
  const uint32_t solid =
      uint32_t{g.Color.B} | (uint32_t{g.Color.G} << 8) | (uint32_t{g.Color.R} << 16) | (255u << 24);
  // The texel of pixel (x, y) is tex(y)[x - ox].
  auto tex = [&](int64_t y) { return atlas.Pix.data() + (y - oy + g.V) * atlas.W + g.U; };
  if (!HasClips()) {
    MaskRows(Row(gy0) + gx0 * 4, dst_->Stride, tex(gy0) + (gx0 - ox), atlas.W, gx1 - gx0, gy1 - gy0,
             dst_->W - gx0, solid);
    return;
  }
  Color4 c{g.Color.R / 255.0f, g.Color.G / 255.0f, g.Color.B / 255.0f, 1};
  for (int64_t y = gy0; y < gy1; y++) {
    auto [c0, c1] = ClipSolid(y);
    uint8_t* row = Row(y);
    const uint8_t* t = tex(y);
    int64_t s0 = std::clamp(c0, gx0, gx1), s1 = std::clamp(c1, s0, gx1);
    // Outside the clip's solid span: blended with the clip coverage.
    auto edge = [&](int64_t from, int64_t to) {
      for (int64_t x = from; x < to; x++) {
        uint32_t m = t[x - ox];
        if (m != 0) Blend(row + x * 4, ClipCoverage(x, y) * (static_cast<float>(m) / 255.0f), c);
      }
    };
    edge(gx0, s0);
    if (s0 < s1) MaskRows(row + s0 * 4, 0, t + (s0 - ox), 0, s1 - s0, 1, dst_->W - s0, solid);
    edge(s1, gx1);
  }
}

void BandRenderer::TransformedGlyphs(const scene::Op& op) {
  const scene::Scene& s = *s_;
  std::optional<Painter> painter;
  if (PaintedText(op.Paint)) painter.emplace(op, s.Stops, OpacityOf(op));
  const scene::TextParams& tp = s.Text;
  for (int32_t gi = op.Start; gi < op.End; gi++) {
    const scene::Glyph& g = s.Glyphs[static_cast<size_t>(gi)];
    scene::Affine t = op.Transform.Mul(s.GlyphTransform(g));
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
