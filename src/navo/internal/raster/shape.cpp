/*
 * Turns a rounded rectangle into antialiased pixel coverage and into column spans that need no
 * blending. NewShape decides once between circular and continuous corners, and Coverage, Inset and
 * SolidSpan branch on that flag. Corners are indexed from low x, low y, then high x, low y, and on
 * around the box. Continuous corners are evaluated in a mirrored local frame, so one distance
 * function serves all four.
 */
#include "navo/internal/raster/shape.h"

#include <algorithm>
#include <cmath>

#include "navo/internal/raster/convert.h"

namespace navo::raster {

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Overlap of the unit pixel centred on p with [a, a + len]: a = 2.25, len = 10, p = 2.5 gives 3 -
// 2.25 = 0.75.
float AreaCoverage(float a, float len, float p) {
  return Clamp01(std::min(a + len, p + 0.5f) - std::max(a, p - 0.5f));
}

}  // namespace

ContCorner NewContCorner(float r, float rh, float rv, float w, float h) {
  ContCorner c;
  c.r = r;
  // Crowding is 0 while the side has room for both extents and 1 when the radii fill it: two radii
  // of 10 give 1 at w = 20 and 0 from about 30.6.
  c.cx = Clamp01((kContExtent - w / (rh + r)) / 0.528665f);
  c.cy = Clamp01((kContExtent - h / (rv + r)) / 0.528665f);
  c.e = kContExtent * r;
  c.eff = c.e + (r - c.e) * std::max(c.cx, c.cy);
  return c;
}

float ContCorner::Dist(float x, float y) const {
  float u = std::max(0.0f, 1 - x / e), v = std::max(0.0f, 1 - y / e);
  float M = std::max(u, v), m = std::min(u, v);
  float t = M > 0 ? std::min(m / M, 1.0f) : 0.0f;
  float rho = std::sqrt(u * u + v * v);
  float P = 0.268531f + t * (1.26803f + t * (-3.64122f + t * (3.15601f - 0.926054f * t)));
  float n_round = 1 + rho - 1 / (1 - P * t * t * std::min(rho, 1.0f));
  float a = std::max(0.0f, kContExtent * u - 0.528665f);
  float b = std::max(0.0f, kContExtent * v - 0.528665f);
  float n_circle = 0.345834f + 0.654166f * std::sqrt(a * a + b * b);
  float s = v > u ? 1.0f : -1.0f;
  // Blends the two sides' crowding, meeting at 0.5 on the diagonal (t = 1) from either half, so
  // the distance doesn't jump there.
  float w = Clamp01(s * t + 0.5f - s);
  float nx = n_round + cx * (n_circle - n_round);
  float ny = n_round + cy * (n_circle - n_round);
  float n = nx + w * (ny - nx);
  return (n - 1) * e + std::min(std::max(eff - x, eff - y), 0.0f);
}

std::pair<float, float> ContCorner::Inset(float y) const {
  if (y >= e || r <= 0) return {0, 0};
  float lo = y >= r ? 0.0f : r - std::sqrt((2 * r - y) * y);
  float hi = e - std::sqrt((2 * e - y) * y);
  float dlo = Dist(lo, y), dhi = Dist(hi, y);
  if (dlo <= 0) return {lo, lo};
  if (dhi >= 0) return {hi, hi};
  // False position keeps dlo > 0 > dhi at the start; halving the value of an end that stays put
  // twice stops it from stalling.
  int last = 0;  // +1: the previous step moved lo, -1: it moved hi
  for (int i = 0; i < 5; i++) {
    float m = (lo * dhi - hi * dlo) / (dhi - dlo);
    float dm = Dist(m, y);
    if (dm > 0) {
      lo = m, dlo = dm;
      if (last == 1) dhi *= 0.5f;
      last = 1;
    } else {
      hi = m, dhi = dm;
      if (last == -1) dlo *= 0.5f;
      last = -1;
    }
  }
  return {(lo * dhi - hi * dlo) / (dhi - dlo), hi};
}

Shape NewShape(const scene::Rect& r, const std::array<float, 4>& radii) {
  Shape s;
  s.r = r;
  s.radii = radii;
  bool negative = false;
  for (float v : radii) negative = negative || v < 0;
  if (!negative) return s;
  s.continuous = true;
  // Must finish before the corners are built, since each one reads its neighbours' radii.
  for (float& v : s.radii) v = std::fabs(v);
  static constexpr int kH[4] = {1, 0, 3, 2}, kV[4] = {3, 2, 1, 0};
  for (int i = 0; i < 4; i++) {
    s.corners[i] = NewContCorner(s.radii[i], s.radii[kH[i]], s.radii[kV[i]], r.W, r.H);
  }
  return s;
}

float Coverage(const Shape& s, float x, float y) {
  if (s.continuous) return ContCoverage(s, x, y);
  const scene::Rect& r = s.r;
  float dx = x - r.X - r.W / 2, dy = y - r.Y - r.H / 2;
  float rho;
  if (dx < 0 && dy < 0) {
    rho = s.radii[0];
  } else if (dx >= 0 && dy < 0) {
    rho = s.radii[1];
  } else if (dx >= 0 && dy >= 0) {
    rho = s.radii[2];
  } else {
    rho = s.radii[3];
  }
  if (!(rho > 0)) return AreaCoverage(r.X, r.W, x) * AreaCoverage(r.Y, r.H, y);
  float qx = std::fabs(dx) - r.W / 2 + rho, qy = std::fabs(dy) - r.H / 2 + rho;
  // Distance from the arc's centre minus rho: q = (3, 4) with rho = 5 gives d = 0, hence half
  // coverage.
  float d = (qx > 0 && qy > 0) ? std::sqrt(qx * qx + qy * qy) - rho : std::max(qx, qy) - rho;
  return Clamp01(0.5f - d);
}

std::pair<float, bool> Shape::ContDist(float x, float y) const {
  float l = x - r.X, t = y - r.Y, rt = r.X + r.W - x, b = r.Y + r.H - y;
  float d = -std::min(std::min(l, rt), std::min(t, b));
  bool in_corner = false;
  const float local[4][2] = {{l, t}, {rt, t}, {rt, b}, {l, b}};
  for (int i = 0; i < 4; i++) {
    const ContCorner& c = corners[i];
    if (c.r > 0 && local[i][0] < c.e && local[i][1] < c.e) {
      d = std::max(d, c.Dist(local[i][0], local[i][1]));
      in_corner = true;
    }
  }
  return {d, in_corner};
}

float ContCoverage(const Shape& s, float x, float y) {
  auto [d, in_corner] = s.ContDist(x, y);
  if (!in_corner) return AreaCoverage(s.r.X, s.r.W, x) * AreaCoverage(s.r.Y, s.r.H, y);
  if (std::fabs(d) > 2) return d < 0 ? 1.0f : 0.0f;
  float dx = s.ContDist(x + 0.0625f, y).first, dy = s.ContDist(x, y + 0.0625f).first;
  float g = std::fabs(dx - d) + std::fabs(dy - d);
  // g is the gradient's L1 norm times the 0.0625 step, so this divides d by that norm; the floor
  // avoids division by zero.
  return Clamp01(0.5f - 0.0625f * d / std::max(g, 0.000001f));
}

float Inset(const Shape& s, int c, float y) {
  // Takes the bracket's inside end, so a solid span doesn't reach past the curve.
  if (s.continuous) return s.corners[c].Inset(y).second;
  float rho = s.radii[c];
  if (rho <= 0 || y >= rho) return 0;
  if (y <= 0) return rho;
  return rho - std::sqrt(rho * rho - (rho - y) * (rho - y));
}

std::pair<int64_t, int64_t> SolidSpan(const Shape& s, float y0, float y1) {
  const scene::Rect& r = s.r;
  if (!(y0 >= r.Y) || !(y1 <= r.Y + r.H)) return {0, 0};
  if (!s.continuous && s.radii[0] <= 0 && s.radii[1] <= 0 && s.radii[2] <= 0 && s.radii[3] <= 0) {
    return {CeilInt(r.X), FloorInt(static_cast<double>(r.X + r.W))};  // no corner insets
  }
  // Insets shrink with depth, so each corner is measured at the band edge nearest its own
  // horizontal side.
  float left = r.X + std::max(Inset(s, 0, y0 - r.Y), Inset(s, 3, r.Y + r.H - y1));
  float right = r.X + r.W - std::max(Inset(s, 1, y0 - r.Y), Inset(s, 2, r.Y + r.H - y1));
  // Rounds inward to whole columns; a narrow shape can yield a first column beyond the second,
  // meaning none.
  return {CeilInt(left), FloorInt(right)};
}

}  // namespace navo::raster
