// The accumulation rasterizer: signed area and cover per cell, resolved by a running sum per row.
#include "navo/internal/vec/rasterizer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace navo::vec {

namespace {

// A segment count from a second-difference length: ceil(√(f·len)), 1 to 100, 1 for non-finite
// lengths (compared as a double before any integer conversion).
int segmentsFor(double f, double len) {
  if (!std::isfinite(len)) return 1;
  double n = std::ceil(std::sqrt(f * len));
  if (!(n >= 1)) return 1;
  if (n >= 100) return 100;
  return int(n);
}

// v − v is 0 for a finite v and NaN for an infinite or NaN one, and a NaN survives the sum.
bool finite(float a, float b, float c, float d) {
  float z = (a - a) + (b - b) + (c - c) + (d - d);
  return z == z;
}

// Adds v to column c of a row of w cells: columns left of the area collect in column 0, columns
// at or past w are dropped. c is a whole number held as a float, possibly huge.
inline void addCell(float* row, int w, float c, float v) {
  if (c >= float(w)) return;
  row[c < 0 ? 0 : int(c)] += v;
}

// Spreads a row's share s of a line that crosses columns c0 to c1 (c1 >= c0 + 2, all inside the
// row) over its cells: a0 and am are the partial first and last cells, k the share of each whole
// column between, f0 where the line starts within column c0.
inline void spreadInside(float* row, int c0, int c1, float s, float k, float f0, float a0, float am) {
  row[c0] += s * a0;
  if (c1 == c0 + 2) {
    row[c0 + 1] += s * (1 - a0 - am);
  } else {
    float a1 = k * (1.5f - f0);
    row[c0 + 1] += s * (a1 - a0);
    float sk = s * k;
    for (int c = c0 + 2; c <= c1 - 2; c++) row[c] += sk;
    float a2 = a1 + k * float(c1 - c0 - 3);
    row[c1 - 1] += s * (1 - a2 - am);
  }
  row[c1] += s * am;
}

}  // namespace

// ceil(√(f·√len2)) for a squared second-difference length: small curves by comparing
// f²·len2 with k⁴ (ceil(√(f·L)) ≤ k exactly when f²·L² ≤ k⁴), larger ones by square roots.
int segmentsForSquared(double f, double len2) {
  double v = f * f * len2;
  if (v <= 1) return 1;
  if (v <= 16) return 2;
  if (v <= 81) return 3;
  if (v <= 256) return 4;
  return segmentsFor(f, std::sqrt(len2));
}

int QuadSegments(float x0, float y0, float x1, float y1, float x2, float y2) {
  double dx = double(x0) - 2 * double(x1) + double(x2), dy = double(y0) - 2 * double(y1) + double(y2);
  return segmentsForSquared(2, dx * dx + dy * dy);
}

int CubeSegments(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
  double ax = double(x0) - 2 * double(x1) + double(x2), ay = double(y0) - 2 * double(y1) + double(y2);
  double bx = double(x1) - 2 * double(x2) + double(x3), by = double(y1) - 2 * double(y2) + double(y3);
  return segmentsForSquared(3, std::max(ax * ax + ay * ay, bx * bx + by * by));
}

void Rasterizer::Reset(int w, int h) {
  if (w <= 0 || h <= 0) w = h = 0;
  const int blockW = 1 << kBlockShift;
  if (dense_) {
    // A small area is cleared whole; its marks were never set.
    if (h_ > 0) std::memset(acc_.data(), 0, size_t(pitch_) * size_t(h_) * sizeof(float));
    h_ = 0;
  }
  // Clear the groups the last path wrote, in its own layout; every other cell is already zero.
  for (int y = 0; y < h_; y++) {
    uint64_t* m = blocks_.data() + size_t(y) * size_t(words_);
    float* row = acc_.data() + size_t(y) * size_t(pitch_);
    for (int k = 0; k < words_; k++) {
      for (uint64_t bits = m[k]; bits != 0; bits &= bits - 1) {
        int c = ((k << 6) + std::countr_zero(bits)) << kBlockShift;
        if (c + blockW <= w_) {
          std::memset(row + c, 0, sizeof(float) << kBlockShift);  // a whole group: fixed-size stores
        } else {
          std::fill(row + c, row + w_, 0.0f);
        }
      }
      m[k] = 0;
    }
  }
  w_ = w;
  h_ = h;
  // Sixteen cells of slack past the area let the last group of the last row be read whole.
  // Rows a multiple of 512 bytes long would put a column's cells of many rows in the same cache
  // sets, and a path's edges run down columns: such rows get a cache line of padding.
  pitch_ = (w >= 128 && w % 128 == 0) ? w + 16 : w;
  size_t n = size_t(pitch_) * size_t(h) + (w > 0 ? 16 : 0);
  if (acc_.size() < n) acc_.resize(n, 0.0f);
  int nb = (w + blockW - 1) >> kBlockShift;
  words_ = (nb + 63) >> 6;
  // Every mark is zero again, so the marks need only grow.
  size_t nm = size_t(words_) * size_t(h);
  if (blocks_.size() < nm) blocks_.resize(nm, 0);
  dense_ = w <= kDenseWidth && size_t(w) * size_t(h) <= kDenseCells;
  driftPerRow_ = float(w) * 0x1p-21f;
  lastColumn_ = float(w) - 1;
  open_ = false;
}

void Rasterizer::MoveTo(float x, float y) {
  if (open_) line(penX_, penY_, firstX_, firstY_);
  firstX_ = penX_ = x;
  firstY_ = penY_ = y;
  open_ = true;
}

void Rasterizer::LineTo(float x, float y) {
  line(penX_, penY_, x, y);
  penX_ = x;
  penY_ = y;
}

void Rasterizer::QuadTo(float cx, float cy, float x, float y) {
  float x0 = penX_, y0 = penY_;
  int n = QuadSegments(x0, y0, cx, cy, x, y);
  for (int i = 1; i < n; i++) {
    float t = float(i) / float(n), u = 1 - t;
    LineTo(u * u * x0 + 2 * u * t * cx + t * t * x, u * u * y0 + 2 * u * t * cy + t * t * y);
  }
  LineTo(x, y);
}

void Rasterizer::CubeTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  float x0 = penX_, y0 = penY_;
  int n = CubeSegments(x0, y0, c1x, c1y, c2x, c2y, x, y);
  for (int i = 1; i < n; i++) {
    float t = float(i) / float(n), u = 1 - t;
    float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    LineTo(a * x0 + b * c1x + c * c2x + d * x, a * y0 + b * c1y + c * c2y + d * y);
  }
  LineTo(x, y);
}

void Rasterizer::ClosePath() {
  if (!open_) return;
  LineTo(firstX_, firstY_);
  open_ = false;
}

void Rasterizer::AddPolys(const Polys& p, const Matrix& m) {
  bool id = m.IsIdentity();
  for (int64_t i = 0; i < p.Len(); i++) {
    Polys::Poly poly = p.At(i);
    for (size_t j = 0; j < poly.pts.size(); j++) {
      Point q = id ? poly.pts[j] : m.Apply(poly.pts[j]);
      if (j == 0)
        MoveTo(float(q.x), float(q.y));
      else
        LineTo(float(q.x), float(q.y));
    }
    ClosePath();
  }
}

void Rasterizer::AddPath(const Path& p, const Matrix& m) {
  size_t pi = 0;
  for (PathOp op : p.ops) {
    switch (op) {
      case PathOp::kMove: {
        Point q = m.Apply(p.pts[pi++]);
        MoveTo(float(q.x), float(q.y));
        break;
      }
      case PathOp::kLine: {
        Point q = m.Apply(p.pts[pi++]);
        LineTo(float(q.x), float(q.y));
        break;
      }
      case PathOp::kCubic: {
        Point a = m.Apply(p.pts[pi]), b = m.Apply(p.pts[pi + 1]), c = m.Apply(p.pts[pi + 2]);
        pi += 3;
        CubeTo(float(a.x), float(a.y), float(b.x), float(b.y), float(c.x), float(c.y));
        break;
      }
      case PathOp::kClose:
        ClosePath();
        break;
    }
  }
  ClosePath();
}

void Rasterizer::line(float ax, float ay, float bx, float by) {
  if (!finite(ax, ay, bx, by)) return;
  float d = 1, xt = ax, yt = ay, xb = bx, yb = by;
  if (ay > by) {
    d = -1;
    xt = bx, yt = by, xb = ax, yb = ay;
  }
  if (yb - yt <= 0 || yb <= 0 || yt >= float(h_)) return;
  float dxdy = (xb - xt) / (yb - yt);
  float x = xt;
  int y0;
  if (yt < 0) {
    x = xt + (0 - yt) * dxdy;
    yt = 0;
    y0 = 0;
  } else {
    y0 = int(yt);  // the floor: 0 <= yt < h here
  }
  // The last row: ceil(yb) − 1, or the area's last row; yb > 0, and the comparison comes before
  // any cast. Truncation and a correction stand in for floor and ceil, which cost a call here.
  int y1 = h_ - 1;
  if (yb < float(h_)) {
    y1 = int(yb);
    y1 -= !(float(y1) < yb);
  }
  // The stepped x may stray from the exact line by the rounding of each row's step (the product
  // and the sum, each within half a unit in the last place of a value below 2w) and of the slope:
  // at most (rows + 2)·w·2⁻²² in all. Twice that is the room the unclamped loop needs from the
  // sides: every x at least 0, and every column a row writes, up to max(int(x0) + 1, ceil(x1)),
  // inside the row.
  const float drift = float(y1 - y0 + 3) * driftPerRow_;
  const float lo = std::min(xt, xb), hi = std::max(xt, xb);
  // Only the unclamped loop of a small area stays inline: the others, for large areas or lines
  // reaching past the sides, would only add register saves to the common short line.
  if (lo - drift >= 0 && hi + drift < lastColumn_) {
    if (dense_)
      inside<false>(x, dxdy, d, lo, hi, drift, yt, yb, y0, y1);
    else
      insideMarked(x, dxdy, d, lo, hi, drift, yt, yb, y0, y1);
  } else {
    clipped(x, dxdy, d, yt, yb, y0, y1);
  }
}

void Rasterizer::clipped(float x, float dxdy, float d, float yt, float yb, int y0, int y1) {
  const int w = w_;
  const float fw = float(w);
  for (int y = y0; y <= y1; y++) {
    float fy = float(y);
    float dy = std::min(fy + 1, yb) - std::max(fy, yt);
    float xn = x + dy * dxdy;
    float s = dy * d;
    float* row = acc_.data() + size_t(y) * size_t(pitch_);
    float x0 = std::min(x, xn), x1 = std::max(x, xn);
    float fx0i = std::floor(x0), fx1i = std::ceil(x1);
    // The columns this row may write, clamped to the area (both are whole numbers held as floats).
    if (!dense_ && fx0i < fw) touch(y, fx0i <= 0 ? 0 : int(fx0i), fx1i + 1 >= fw ? w - 1 : fx1i <= 0 ? 0 : int(fx1i) + 1);
    if (fx1i <= 0) {
      // Wholly left of the area: all of it lands in column 0.
      if (w > 0) row[0] += s;
    } else if (fx0i >= fw) {
      // Wholly right of the area.
    } else if (fx1i <= fx0i + 1) {
      float m = 0.5f * (x + xn) - fx0i;
      if (fx0i >= 0 && fx0i + 1 < fw) {
        int c = int(fx0i);
        row[c] += s - s * m;
        row[c + 1] += s * m;
      } else {
        addCell(row, w, fx0i, s - s * m);
        addCell(row, w, fx0i + 1, s * m);
      }
    } else {
      float k = 1 / (x1 - x0);
      float f0 = x0 - fx0i;
      float a0 = 0.5f * k * (1 - f0) * (1 - f0);
      float g = x1 - fx1i + 1;
      float am = 0.5f * k * g * g;
      if (fx0i >= 0 && fx1i < fw) {
        spreadInside(row, int(fx0i), int(fx1i), s, k, f0, a0, am);
      } else {
        addCell(row, w, fx0i, s * a0);
        if (fx1i == fx0i + 2) {
          addCell(row, w, fx0i + 1, s * (1 - a0 - am));
        } else {
          float a1 = k * (1.5f - f0);
          addCell(row, w, fx0i + 1, s * (a1 - a0));
          float sk = s * k;
          float m0 = fx0i + 2, m1 = fx1i - 2;
          if (m0 < 0) {
            // The middle columns left of the area all collect in column 0.
            float left = std::min(m1, -1.0f) - m0 + 1;
            if (left > 0) row[0] += sk * left;
          }
          int c0 = m0 < 0 ? 0 : int(m0);
          int c1 = int(std::min(m1, fw - 1));
          for (int c = c0; c <= c1; c++) row[c] += sk;
          float a2 = a1 + k * (fx1i - fx0i - 3);
          addCell(row, w, fx1i - 1, s * (1 - a2 - am));
        }
        addCell(row, w, fx1i, s * am);
      }
    }
    x = xn;
  }
}

// Every x of the line lies well inside the row: whole-number parts by truncation and no clamping;
// the arithmetic is the general loop's in line(). With marks, a line whose columns all fall in one
// group marks that group in each of its rows, and a wider one marks each row's own groups.
void Rasterizer::insideMarked(float x, float dxdy, float d, float lo, float hi, float drift, float yt, float yb, int y0,
                              int y1) {
  inside<true>(x, dxdy, d, lo, hi, drift, yt, yb, y0, y1);
}

template <bool kMarks>
void Rasterizer::inside(float x, float dxdy, float d, float lo, float hi, float drift, float yt, float yb, int y0,
                        int y1) {
  const int w = w_;
  uint64_t* marks = nullptr;
  uint64_t bits = 0;
  bool narrow = true;
  if constexpr (kMarks) {
    // The line's columns widened by the drift bound (see line()), so that a stepped x just left
    // of a whole column still lands in a marked group. A row writes from int(x0) to
    // max(int(x0) + 1, ceil(x1)).
    const int first = std::max(int(lo - drift), 0);
    const int last = std::min(int(hi + drift) + 1, w - 1);
    const int b0 = first >> kBlockShift, b1 = last >> kBlockShift;
    narrow = b1 == b0;
    bits = uint64_t(1) << (b0 & 63);
    marks = blocks_.data() + size_t(y0) * size_t(words_);
    if (narrow) marks += size_t(b0 >> 6);
  }
  const int pitch = pitch_;
  float* row = acc_.data() + size_t(y0) * size_t(pitch);
  for (int y = y0; y <= y1; y++, row += pitch) {
    float fy = float(y);
    float dy = std::min(fy + 1, yb) - std::max(fy, yt);
    float xn = x + dy * dxdy;
    float s = dy * d;
    float x0 = std::min(x, xn), x1 = std::max(x, xn);
    int c0 = int(x0), c1 = int(x1);
    c1 += float(c1) < x1;  // the ceiling
    if constexpr (kMarks) {
      if (narrow) {
        *marks |= bits;
      } else {
        // The row's own groups, through the row's marks: it writes columns c0 to
        // max(c0 + 1, c1), all inside the row here.
        const int g0 = c0 >> kBlockShift, g1 = std::max(c0 + 1, c1) >> kBlockShift;
        if ((g0 >> 6) == (g1 >> 6))
          marks[g0 >> 6] |= ((uint64_t(2) << (g1 - g0)) - 1) << (g0 & 63);
        else
          for (int g = g0; g <= g1; g++) marks[g >> 6] |= uint64_t(1) << (g & 63);
      }
      marks += words_;
    }
    float fx0i = float(c0);
    if (c1 <= c0 + 1) {
      float m = 0.5f * (x + xn) - fx0i;
      row[c0] += s - s * m;
      row[c0 + 1] += s * m;
    } else {
      float k = 1 / (x1 - x0);
      float f0 = x0 - fx0i;
      float a0 = 0.5f * k * (1 - f0) * (1 - f0);
      float g = x1 - float(c1) + 1;
      float am = 0.5f * k * g * g;
      spreadInside(row, c0, c1, s, k, f0, a0, am);
    }
    x = xn;
  }
}

namespace {

// The non-zero byte of an accumulated sum: min(|a|, 1) × 255 + 0.5 truncated (1 for a NaN sum,
// so that the conversion is always defined).
inline uint8_t nonZero(float a) {
  float v = std::abs(a);
  v = v < 1 ? v : 1;
  return uint8_t(v * 255 + 0.5f);
}

// The even-odd byte: the distance of |a| from the nearest even number, folded to 0..1.
inline uint8_t evenOdd(float a) {
  float m = std::abs(a);
  float v = m - 2 * std::trunc(m / 2);
  float c = v > 1 ? 2 - v : v;
  if (!(c >= 0 && c <= 1)) c = 0;  // a non-finite sum
  return uint8_t(c * 255 + 0.5f);
}

#if defined(__SSE2__)
// Four cells: their prefix sum (lane i holds ((a_i + a_i−1) + (a_i−2 + a_i−3)) as the shifts
// pair them), continued from the running value in every lane of run, which then becomes the last
// lane; returns the four non-zero levels as integers.
inline __m128i nonZero4(const float* cells, __m128& run) {
  const __m128 one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 v = _mm_loadu_ps(cells);
  v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
  v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
  v = _mm_add_ps(v, run);
  run = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
  // min(|a|, 1), with a NaN sum giving 1 as in the scalar form: minps returns its second
  // operand when either is NaN.
  __m128 a = _mm_min_ps(_mm_and_ps(v, absMask), one);
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a, scale), half));
}

// Sixteen cells of a row: the running sum continued from carry (four prefix sums of four lanes)
// and their non-zero bytes; returns the sum after the last cell. The four groups are written out
// so that their levels stay in registers.
inline float nonZero16(const float* cells, uint8_t* out, float carry) {
  __m128 run = _mm_set1_ps(carry);
  __m128i q0 = nonZero4(cells, run);
  __m128i q1 = nonZero4(cells + 4, run);
  __m128i q2 = nonZero4(cells + 8, run);
  __m128i q3 = nonZero4(cells + 12, run);
  __m128i w0 = _mm_packs_epi32(q0, q1), w1 = _mm_packs_epi32(q2, q3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(w0, w1));
  return _mm_cvtss_f32(run);
}
#endif

// Copies n < 16 bytes in fixed-size pieces, which compile to plain moves rather than a call.
inline void copyShort(uint8_t* dst, const uint8_t* src, int n) {
  if (n & 8) std::memcpy(dst, src, 8), dst += 8, src += 8;
  if (n & 4) std::memcpy(dst, src, 4), dst += 4, src += 4;
  if (n & 2) std::memcpy(dst, src, 2), dst += 2, src += 2;
  if (n & 1) *dst = *src;
}

// Sets n bytes to v by plain stores, the last ones overlapping the ones before rather than
// stepping down in size. No call to memset: the resolve loops that use it then keep their running
// values in registers, which a call would clobber.
inline void fill(uint8_t* dst, uint8_t v, size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i p = _mm_set1_epi8(char(v));
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), p);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), p);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 32), p);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 48), p);
    }
    for (; i + 16 <= n; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), p);
    if (i < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16), p);
    return;
  }
#else
  if (n >= 64) {
    std::memset(dst, v, n);
    return;
  }
#endif
  const uint64_t pattern = 0x0101010101010101ull * v;
  if (n >= 8) {
    for (; n >= 16; n -= 8, dst += 8) std::memcpy(dst, &pattern, 8);
    std::memcpy(dst, &pattern, 8);
    std::memcpy(dst + n - 8, &pattern, 8);
  } else if (n >= 4) {
    std::memcpy(dst, &pattern, 4);
    std::memcpy(dst + n - 4, &pattern, 4);
  } else {
    copyShort(dst, reinterpret_cast<const uint8_t*>(&pattern), int(n));
  }
}

}  // namespace

template <uint8_t (*Byte)(float)>
void Rasterizer::resolve(uint8_t* dst, int64_t stride) {
  ClosePath();
  const int blockW = 1 << kBlockShift;
  // With rows packed back to back, the bytes a whole group writes past its row's end belong to
  // later rows, which are written afterwards: up to this many bytes in all may be written whole.
  [[maybe_unused]] const int64_t packedEnd = stride == w_ ? int64_t(w_) * h_ : 0;
  if (dense_) {
    // Every row whole, without marks.
    for (int y = 0; y < h_; y++) {
      uint8_t* out = dst + y * stride;
      const float* row = acc_.data() + size_t(y) * size_t(pitch_);
      float sum = 0;
#if defined(__SSE2__)
      if (Byte == nonZero) {
        int c = 0;
        for (; c + 16 <= w_; c += 16) sum = nonZero16(row + c, out + c, sum);
        if (c < w_) {
          // The row's last 1 to 15 cells: only the groups of four that hold them.
          const int n = w_ - c;
          __m128 run = _mm_set1_ps(sum);
          __m128i q0 = nonZero4(row + c, run), q1 = _mm_setzero_si128(), q2 = q1, q3 = q1;
          if (n > 4) q1 = nonZero4(row + c + 4, run);
          if (n > 8) q2 = nonZero4(row + c + 8, run);
          if (n > 12) q3 = nonZero4(row + c + 12, run);
          __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
          if (int64_t(y) * w_ + c + 16 <= packedEnd) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), bytes);
          } else {
            alignas(16) uint8_t tail[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(tail), bytes);
            copyShort(out + c, tail, n);
          }
        }
        continue;
      }
#endif
      for (int i = 0; i < w_; i++) {
        sum += row[i];
        out[i] = Byte(sum);
      }
    }
    return;
  }
#if defined(__SSE2__)
  if (Byte == nonZero) {
    for (int y = 0; y < h_; y++) {
      uint8_t* out = dst + y * stride;
      const float* row = acc_.data() + size_t(y) * size_t(pitch_);
      const uint64_t* m = blocks_.data() + size_t(y) * size_t(words_);
      // The running value in every lane, carried from group to group.
      __m128 run = _mm_setzero_ps();
      int x = 0;  // columns before x are written
      for (int k = 0; k < words_; k++) {
        for (uint64_t bits = m[k]; bits != 0; bits &= bits - 1) {
          int c = ((k << 6) + std::countr_zero(bits)) << kBlockShift;
          // The untouched groups before this one hold zeros: the running value does not change.
          if (c > x) fill(out + x, nonZero(_mm_cvtss_f32(run)), size_t(c - x));
          // Sixteen cells as in nonZero16, with the running value kept in its register.
          __m128i q0 = nonZero4(row + c, run);
          __m128i q1 = nonZero4(row + c + 4, run);
          __m128i q2 = nonZero4(row + c + 8, run);
          __m128i q3 = nonZero4(row + c + 12, run);
          __m128i q = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
          if (c + blockW <= w_ || int64_t(y) * w_ + c + blockW <= packedEnd) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), q);
          } else {
            // The row's last, partial group: the cells past it (the next row's, or the slack)
            // only feed lanes whose bytes are not kept.
            alignas(16) uint8_t bytes[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes), q);
            copyShort(out + c, bytes, w_ - c);
          }
          x = c + blockW;
        }
      }
      if (x < w_) fill(out + x, nonZero(_mm_cvtss_f32(run)), size_t(w_ - x));
    }
    return;
  }
#endif
  for (int y = 0; y < h_; y++) {
    uint8_t* out = dst + y * stride;
    const float* row = acc_.data() + size_t(y) * size_t(pitch_);
    const uint64_t* m = blocks_.data() + size_t(y) * size_t(words_);
    float sum = 0;
    int x = 0;  // columns before x are written
    for (int k = 0; k < words_; k++) {
      for (uint64_t bits = m[k]; bits != 0; bits &= bits - 1) {
        int c = ((k << 6) + std::countr_zero(bits)) << kBlockShift;
        // The untouched groups before this one hold zeros: the running value does not change.
        if (c > x) fill(out + x, Byte(sum), size_t(c - x));
        int e = std::min(c + blockW, w_);
        for (int i = c; i < e; i++) {
          sum += row[i];
          out[i] = Byte(sum);
        }
        x = e;
      }
    }
    if (x < w_) fill(out + x, Byte(sum), size_t(w_ - x));
  }
}

void Rasterizer::Mask(uint8_t* dst, int64_t stride) { resolve<nonZero>(dst, stride); }

void Rasterizer::MaskEvenOdd(uint8_t* dst, int64_t stride) { resolve<evenOdd>(dst, stride); }

}  // namespace navo::vec
