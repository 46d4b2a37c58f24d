// Paint evaluation (solid, gradients, stripes, bars), compositing into BGRA pixels, dash patterns.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "navo/internal/scene/scene.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace navo::raster {

using Color4 = std::array<float, 4>;  // premultiplied red, green, blue, alpha

// Float to byte: NaN and values at or below 0 give 0, values at or above 1 give 255.
inline uint8_t To8(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(v * 255 + 0.5f);
}

// The 8-bit rounding of a float, as a float multiple of 1/255.
inline float Round8(float v) { return To8(v) / 255.0f; }

// Left uninitialised on purpose: a painter is built per operation and band, and only its first
// n stops are ever read.
struct PaintStop {
  Color4 c;
  std::array<float, 3> lab;
  float at;
};

inline constexpr size_t kMaxStops = 32;

class Painter {
 public:
  Painter() = default;
  Painter(const scene::Op& op, const std::vector<scene::Stop>& stops, float opacity);
  // A solid painter of one colour.
  static Painter Solid(const Color4& c);

  Color4 At(float x, float y) const;
  Color4 StopsAt(float t) const;
  bool IsSolid() const { return paint_ == scene::Paint::kSolid; }
  bool IsBars() const { return paint_ == scene::Paint::kBars; }
  // Blends the bars' colour over the columns [x0, x1) of one row that lie in a bar, at full
  // coverage: for each bar what BlendSpan of a solid fill of that bar alone gives.
  void BlendBars(uint8_t* row, int64_t x0, int64_t x1) const;
  // The colour depends on x alone (a linear paint along x), or on y alone (along y).
  bool AlongX() const;
  bool AlongY() const;
  bool Visible() const;
  const Color4& C1() const { return c1_; }

 private:
  scene::Paint paint_ = scene::Paint::kSolid;
  Color4 c1_{}, c2_{};
  std::array<float, 3> lab1_{}, lab2_{};
  std::array<float, 4> g_{};
  std::array<float, 2> origin_{};
  std::array<PaintStop, kMaxStops> stops_;
  size_t n_stops_ = 0;
};

// The fill painter, and the border painter when the op's paint belongs to its border.
std::pair<Painter, std::optional<Painter>> BorderPainter(const scene::Op& op,
                                                         const std::vector<scene::Stop>& stops,
                                                         float opacity);

float ConicT(float dx, float dy, float angle);
float ToSRGB(float x);
std::array<float, 3> FromOklab(float L, float a, float b);

// Composites working colour c at coverage k over one BGRA pixel.
inline void Blend(uint8_t* p, float k, const Color4& c) {
  float a = c[3] * k;
  if (!(a > 0)) return;
#if defined(__SSE2__)
  // The same arithmetic on the four bytes at once: byte / 255 x (1 - a) + channel x k, then
  // to8 (0 at or below 0, NaN included; 255 at or above 1; else v x 255 + 0.5 truncated).
  int32_t bits;
  std::memcpy(&bits, p, 4);
  const __m128i z = _mm_setzero_si128();
  __m128 d = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), z), z));
  d = _mm_div_ps(d, _mm_set1_ps(255.0f));
  __m128 src = _mm_mul_ps(_mm_setr_ps(c[2], c[1], c[0], c[3]), _mm_set1_ps(k));
  __m128 v = _mm_add_ps(_mm_mul_ps(d, _mm_set1_ps(1 - a)), src);
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  v = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
  __m128i q = _mm_cvttps_epi32(v);
  q = _mm_packus_epi16(_mm_packs_epi32(q, z), z);
  bits = _mm_cvtsi128_si32(q);
  std::memcpy(p, &bits, 4);
#else
  p[0] = To8(p[0] / 255.0f * (1 - a) + c[2] * k);
  p[1] = To8(p[1] / 255.0f * (1 - a) + c[1] * k);
  p[2] = To8(p[2] / 255.0f * (1 - a) + c[0] * k);
  p[3] = To8(p[3] / 255.0f * (1 - a) + a);
#endif
}

// Composites a straight colour at alpha a with per-channel coverages (red, green, blue) over one
// BGRA pixel: the subpixel text blend.
void BlendSubpixel(uint8_t* p, float a, const std::array<float, 3>& rgb, const std::array<float, 3>& k);
// The exactly rounded t / 255 for t in [0, 255 * 255].
inline uint32_t Div255(uint32_t t) { return (t + ((t + 128) >> 8) + 128) >> 8; }
// Composites c at coverage k over the pixels [x0, x1) of a row.
void BlendSpan(uint8_t* row, int64_t x0, int64_t x1, float k, const Color4& c);
// Dash factor of a dashed border at (x, y) of rectangle r with widths top, right, bottom, left.
float Dash(const scene::Rect& r, float x, float y, const std::array<float, 4>& widths);

}  // namespace navo::raster
