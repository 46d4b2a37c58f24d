/*
 * Turns a draw operation's paint into premultiplied colours and composites colours into rows of
 * BGRA bytes. A painter does its costly work once, at construction: opacity goes into the colours,
 * and the Oklab forms and gradient stops are copied in. At then only reads that state, choosing a
 * formula by paint kind and sending stop gradients through StopsAt. The blend functions are
 * separate from it and take finished colours, and Dash yields a factor for dashed borders from
 * geometry alone.
 */
#include "navo/internal/raster/paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "navo/internal/raster/convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace navo::raster {

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

Color4 Mix(const Color4& a, const Color4& b, float t) {
  return {a[0] * (1 - t) + b[0] * t, a[1] * (1 - t) + b[1] * t, a[2] * (1 - t) + b[2] * t,
          a[3] * (1 - t) + b[3] * t};
}

// Weights the Oklab coordinates by alpha, so that a nearly transparent end pulls a gradient's hue
// only as much as it shows.
std::array<float, 3> LabTimes(scene::Color c, float a) {
  auto lab = scene::Oklab(c);
  return {lab[0] * a, lab[1] * a, lab[2] * a};
}

// Expects l1 and l2 from LabTimes and alpha mixed with the same t, since dividing by it undoes the
// weighting. Half way from an opaque L of 0.6 to a transparent end, 0.3 / 0.5 gives 0.6 again.
// Clamping before the final multiplication keeps each channel at or below alpha.
Color4 OklabMix(const std::array<float, 3>& l1, const std::array<float, 3>& l2, float t, float alpha) {
  if (alpha <= 0) return {0, 0, 0, 0};
  float L = (l1[0] * (1 - t) + l2[0] * t) / alpha;
  float a = (l1[1] * (1 - t) + l2[1] * t) / alpha;
  float b = (l1[2] * (1 - t) + l2[2] * t) / alpha;
  auto rgb = FromOklab(L, a, b);
  return {Clamp01(rgb[0]) * alpha, Clamp01(rgb[1]) * alpha, Clamp01(rgb[2]) * alpha, alpha};
}

// The bars' period, width and origin as whole pixels (see scene::Paint::kBars).
struct BarGeometry {
  int64_t origin, period, width;
};

BarGeometry BarsOf(const std::array<float, 4>& g) { return {FloorInt(g[0]), FloorInt(g[1]), FloorInt(g[2])}; }

// Whether device column x lies in a bar.
bool BarAt(const std::array<float, 4>& g, int64_t x) {
  BarGeometry b = BarsOf(g);
  if (b.period <= 0 || b.width <= 0) return false;
  // The remainder takes the sign of the dividend, so columns left of the origin need the shift
  // below: origin 10, period 8 and x 7 give -3, then 5.
  int64_t m = (x - b.origin) % b.period;
  if (m < 0) m += b.period;
  return m < b.width;
}

}  // namespace

Painter::Painter(const scene::Op& op, const std::vector<scene::Stop>& stops, float opacity) {
  paint_ = op.Paint;
  c1_ = scene::Premul(op.Color, opacity);
  c2_ = scene::Premul(op.Color2, opacity);
  g_ = op.Gradient;
  origin_ = {op.Rect.X, op.Rect.Y};
  // Runs after c1_ and c2_ are set: their alphas already hold the opacity, and At mixes those same
  // alphas for OklabMix to divide by.
  if (paint_ == scene::Paint::kLinearOklab) {
    lab1_ = LabTimes(op.Color, c1_[3]);
    lab2_ = LabTimes(op.Color2, c2_[3]);
  }
  if (scene::HasStops(paint_)) {
    int64_t first = op.Stops[0], last = op.Stops[1];
    // A range that doesn't fit the list leaves n_stops_ at 0, which StopsAt paints as transparent
    // and Visible reports as nothing to draw.
    if (first >= 0 && last <= static_cast<int64_t>(stops.size()) && first < last) {
      // Stops past kMaxStops are dropped: a range of 5 to 50 ends at 37, and the last one kept
      // colours the rest.
      int64_t end = std::min(last, first + static_cast<int64_t>(kMaxStops));
      for (int64_t i = first; i < end; i++) {
        PaintStop& p = stops_[n_stops_++];
        p.c = scene::Premul(stops[i].Color, opacity);
        p.lab = LabTimes(stops[i].Color, p.c[3]);
        p.at = stops[i].At;
      }
    }
  }
}

void Painter::BlendBars(uint8_t* row, int64_t x0, int64_t x1) const {
  BarGeometry b = BarsOf(g_);
  if (b.period <= 0 || b.width <= 0 || x1 <= x0) return;
  // The first bar that can reach x0: the one starting at or before it.
  int64_t m = (x0 - b.origin) % b.period;
  if (m < 0) m += b.period;
  // The first bar may end before x0. With origin 10, period 8, width 3 and x0 7 it covers 2 to 5,
  // and BlendSpan ignores the reversed span [7, 5).
  for (int64_t start = x0 - m; start < x1; start += b.period) {
    BlendSpan(row, std::max(start, x0), std::min(start + b.width, x1), 1, c1_);
  }
}

Painter Painter::Solid(const Color4& c) {
  Painter p;
  p.c1_ = c;
  return p;
}

bool Painter::Visible() const {
  if (scene::HasStops(paint_)) {
    for (size_t i = 0; i < n_stops_; i++) {
      if (stops_[i].c[3] > 0) return true;
    }
    return false;
  }
  return c1_[3] > 0 || (paint_ != scene::Paint::kSolid && c2_[3] > 0);
}

namespace {

bool IsLinear(scene::Paint p) {
  return p == scene::Paint::kLinear || p == scene::Paint::kLinearOklab || p == scene::Paint::kLinearStops ||
         p == scene::Paint::kLinearStopsOklab;
}

}  // namespace

// With a zero component of the gradient vector the other coordinate's term is an exact zero,
// so the colour is the same along the whole row or column.
bool Painter::AlongX() const { return IsLinear(paint_) && g_[3] - g_[1] == 0 && std::isfinite(g_[1]); }
bool Painter::AlongY() const { return IsLinear(paint_) && g_[2] - g_[0] == 0 && std::isfinite(g_[0]); }

// Relies on stops in ascending order of position; outside them the end colours hold. Two stops at
// one position make a hard edge: with stops at 0, 0.5, 0.5 and 1, t = 0.5 finds the last as the
// upper stop and so returns the third's colour.
Color4 Painter::StopsAt(float t) const {
  size_t n = n_stops_;
  if (n == 0) return {0, 0, 0, 0};
  if (t <= stops_[0].at) return stops_[0].c;
  if (t >= stops_[n - 1].at) return stops_[n - 1].c;
  size_t i = n - 1;
  for (size_t k = 1; k < n; k++) {
    if (stops_[k].at > t) {
      i = k;
      break;
    }
  }
  const PaintStop& A = stops_[i - 1];
  const PaintStop& B = stops_[i];
  float f = Clamp01((t - A.at) / std::max(B.at - A.at, 0.000001f));
  if (paint_ == scene::Paint::kLinearStops || paint_ == scene::Paint::kConicStops) {
    return Mix(A.c, B.c, f);
  }
  float alpha = A.c[3] * (1 - f) + B.c[3] * f;
  return OklabMix(A.lab, B.lab, f, alpha);
}

Color4 Painter::At(float x, float y) const {
  const auto& g = g_;
  switch (paint_) {
    case scene::Paint::kSolid:
      return c1_;
    case scene::Paint::kStripes: {
      float t = (x - origin_[0]) * g[0] + (y - origin_[1]) * g[1];
      float m = t - std::floor(t / g[3]) * g[3];
      // Signed distance to the nearest stripe, negative inside; g[3] - m measures to the next one.
      // With width 4 and period 10, m = 1 gives -1 and full c1_, while m = 9.75 gives 0.25 and a
      // quarter of c1_.
      float d = std::min(std::max(-m, m - g[2]), g[3] - m);
      float l = Clamp01(0.5f - d);
      return Mix(c2_, c1_, l);
    }
    case scene::Paint::kBars:
      return BarAt(g, FloorInt(x)) ? c1_ : Color4{0, 0, 0, 0};
    case scene::Paint::kLinearStops:
    case scene::Paint::kLinearStopsOklab: {
      float dx = g[2] - g[0], dy = g[3] - g[1];
      // Projects the point onto the gradient vector; t stays unclamped because StopsAt holds the
      // end colours.
      float t = ((x - g[0]) * dx + (y - g[1]) * dy) / std::max(dx * dx + dy * dy, 0.0001f);
      return StopsAt(t);
    }
    case scene::Paint::kConicStops:
    case scene::Paint::kConicStopsOklab:
      return StopsAt(ConicT(x - g[0], y - g[1], g[2]));
    case scene::Paint::kLinear:
    case scene::Paint::kLinearOklab: {
      float dx = g[2] - g[0], dy = g[3] - g[1];
      float len2 = dx * dx + dy * dy;
      // A vector of zero length gives the first colour everywhere.
      float t = len2 > 0 ? Clamp01(((x - g[0]) * dx + (y - g[1]) * dy) / std::max(len2, 0.0001f)) : 0.0f;
      if (paint_ == scene::Paint::kLinear) return Mix(c1_, c2_, t);
      float alpha = c1_[3] * (1 - t) + c2_[3] * t;
      return OklabMix(lab1_, lab2_, t, alpha);
    }
  }
  return {0, 0, 0, 0};
}

std::pair<Painter, std::optional<Painter>> BorderPainter(const scene::Op& op,
                                                         const std::vector<scene::Stop>& stops,
                                                         float opacity) {
  if (!op.BorderPaint) return {Painter(op, stops, opacity), std::nullopt};
  // The gradient goes to the border here, so the fill falls back to the operation's plain first
  // colour.
  return {Painter::Solid(scene::Premul(op.Color, opacity)), Painter(op, stops, opacity)};
}

// Fraction of a turn in [0, 1), from straight up and clockwise as rows grow downwards; angle is in
// radians. At angle 0, a point to the right gives 0.25 and one to the left -0.25, which the floor
// wraps to 0.75.
float ConicT(float dx, float dy, float angle) {
  float at = static_cast<float>(std::atan2(static_cast<double>(dx), -static_cast<double>(dy)));
  float f = (at - angle) * 0.15915494f;
  return f - std::floor(f);
}

float ToSRGB(float x) {
  // The linear branch also takes negative input, for which pow would return NaN.
  if (x <= 0.0031308f) return 12.92f * x;
  return 1.055f * static_cast<float>(std::pow(static_cast<double>(x), 1.0 / 2.4)) - 0.055f;
}

// Colours outside the sRGB gamut come back below 0 or above 1, so the caller has to clamp, as
// OklabMix does.
std::array<float, 3> FromOklab(float L, float a, float b) {
  float l_ = L + 0.3963377774f * a + 0.2158037573f * b;
  float m_ = L - 0.1055613458f * a - 0.0638541728f * b;
  float s_ = L - 0.0894841775f * a - 1.2914855480f * b;
  float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  return {ToSRGB(4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s),
          ToSRGB(-1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s),
          ToSRGB(-0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s)};
}

void BlendSubpixel(uint8_t* p, float a, const std::array<float, 3>& rgb, const std::array<float, 3>& k) {
  float ar = k[0] * a, ag = k[1] * a, ab = k[2] * a;
  // The pixel has a single alpha, so it takes the mean of the three coverages.
  float m = (ar + ag + ab) / 3;
  p[0] = To8((1 - ab) * (p[0] / 255.0f) + rgb[2] * ab);
  p[1] = To8((1 - ag) * (p[1] / 255.0f) + rgb[1] * ag);
  p[2] = To8((1 - ar) * (p[2] / 255.0f) + rgb[0] * ar);
  p[3] = To8((1 - m) * (p[3] / 255.0f) + m);
}

void BlendSpan(uint8_t* row, int64_t x0, int64_t x1, float k, const Color4& c) {
  if (x1 <= x0) return;
  float a = c[3] * k;
  if (!(a > 0)) return;
  uint8_t s[4] = {To8(c[2] * k), To8(c[1] * k), To8(c[0] * k),
                  a >= 1 ? uint8_t{255} : static_cast<uint8_t>(a * 255 + 0.5f)};
  uint8_t* p = row + x0 * 4;
  size_t n = static_cast<size_t>(x1 - x0);
  // Tests the rounded byte, so an alpha just under 1 also takes the copying path.
  if (s[3] == 255) {
    std::memcpy(p, s, 4);
    size_t done = 1;
    while (done < n) {
      // Copies what is already filled, doubling it each time: 10 pixels grow as 1, 2, 4, 8, 10.
      // Source and target never overlap, as m is at most done.
      size_t m = std::min(done, n - done);
      std::memcpy(p + done * 4, p, m * 4);
      done += m;
    }
    return;
  }
  uint32_t inv = 255u - s[3];
  for (size_t i = 0; i < n * 4; i += 4) {
    for (int ch = 0; ch < 4; ch++) {
      uint32_t v = s[ch] + Div255(p[i + ch] * inv);
      // The cap matters for a channel larger than its alpha: 200 at alpha 128 over 255 sums to
      // 327, which would wrap in a byte.
      p[i + ch] = static_cast<uint8_t>(std::min<uint32_t>(255, v));
    }
  }
}

float Dash(const scene::Rect& r, float x, float y, const std::array<float, 4>& widths) {
  float lx = x - r.X, ty = y - r.Y;
  // Distances count in border widths, so corners split along their diagonal; a side without width
  // is pushed out of reach.
  auto norm = [](float d, float w) { return w > 0 ? d / w : 1000000000.0f; };
  float dist[4] = {norm(ty, widths[0]), norm(r.W - lx, widths[1]), norm(r.H - ty, widths[2]),
                   norm(lx, widths[3])};
  int side = 0;
  for (int i = 1; i < 4; i++) {
    if (dist[i] < dist[side]) side = i;
  }
  // Positions run clockwise round the rectangle, each side starting at its own corner.
  float pos, len;
  switch (side) {
    case 0:
      pos = lx, len = r.W;
      break;
    case 1:
      pos = ty, len = r.H;
      break;
    case 2:
      pos = r.W - lx, len = r.W;
      break;
    default:
      pos = r.H - ty, len = r.H;
      break;
  }
  float w = widths[side];
  // Fits n dashes and n - 1 equal gaps, each near three widths long, so a side starts and ends
  // with a dash. Length 90 at width 2 gives n = 8 and pieces of 90 / 15 = 6.
  float n = std::max(1.0f, std::floor((len / (3 * w) + 1) * 0.5f + 0.5f));
  float p = len / (2 * n - 1);
  float k = std::floor(pos / p);
  float m = pos - k * p;
  // Distance to the nearest end of the piece; negated inside a dash, it gives a ramp one pixel
  // wide across each end.
  float e = std::min(m, p - m);
  // k is even for a dash; fmod keeps the test free of an integer conversion.
  if (std::fmod(k, 2.0f) == 0) e = -e;
  return Clamp01(0.5f - e);
}

}  // namespace navo::raster
