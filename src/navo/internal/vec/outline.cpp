// Flattened paths in device pixels: trimming, the curve step rule, and the round-joined offset
// outline of strokes.
#include "navo/internal/vec/outline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace navo::vec {

namespace {

// The most pieces one round join may take; far more than any mask-sized radius needs, it keeps
// the count finite and small for absurd radii.
constexpr int kMaxJoinSegments = 4096;

// The distance of two points: the hypotenuse in double precision, as a float.
float dist(PointF a, PointF b) { return float(std::hypot(double(b.x) - a.x, double(b.y) - a.y)); }

struct Dir {
  double x = 0, y = 0;
};

Dir unit(PointF a, PointF b) {
  double dx = double(b.x) - double(a.x), dy = double(b.y) - double(a.y);
  double l = std::sqrt(dx * dx + dy * dy);
  return {dx / l, dy / l};
}

}  // namespace

void FlatPath::Clear() {
  pts.clear();
  starts.clear();
  closed.clear();
  trimmed = false;
  kept = 0;
}

FlatPath::Poly FlatPath::At(int i) const {
  size_t s = size_t(starts[size_t(i)]);
  size_t e = i + 1 < Polys() ? size_t(starts[size_t(i) + 1]) : pts.size();
  return {std::span<const PointF>(pts.data() + s, e - s), closed[size_t(i)] != 0};
}

void FlatPath::EndPoly(int32_t from, bool isClosed) {
  if (int64_t(pts.size()) - from < 2) {
    pts.resize(size_t(from));
    return;
  }
  starts.push_back(from);
  closed.push_back(isClosed ? 1 : 0);
}

void FlatPath::Trim(float from, float to) {
  float total = 0;
  for (int i = 0; i < Polys(); i++) {
    Poly p = At(i);
    for (size_t j = 1; j < p.pts.size(); j++) total += dist(p.pts[j - 1], p.pts[j]);
    if (p.closed) total += dist(p.pts.back(), p.pts.front());
  }
  trimmed = true;
  float a = from * total, b = to * total;
  kept = std::max(b - a, 0.0f);
  keptPts.clear();
  keptStarts.clear();
  keptClosed.clear();
  float pos = 0;
  for (int i = 0; i < Polys(); i++) {
    Poly p = At(i);
    bool run = false;
    size_t n = p.pts.size();
    size_t segs = p.closed ? n : n - 1;
    for (size_t j = 0; j < segs; j++) {
      PointF ps = p.pts[j], q = p.pts[(j + 1) % n];
      float d = dist(ps, q);
      float s = std::max(a, pos);
      pos += d;
      float e = std::min(b, pos);
      if (d == 0 || s >= e) {
        if (d != 0) run = false;
        continue;
      }
      float t0 = (s - (pos - d)) / d, t1 = (e - (pos - d)) / d;
      if (!run) {
        keptStarts.push_back(int32_t(keptPts.size()));
        keptClosed.push_back(0);
        keptPts.push_back({ps.x + (q.x - ps.x) * t0, ps.y + (q.y - ps.y) * t0});
      }
      keptPts.push_back({ps.x + (q.x - ps.x) * t1, ps.y + (q.y - ps.y) * t1});
      run = t1 >= 1;
    }
  }
  pts.swap(keptPts);
  starts.swap(keptStarts);
  closed.swap(keptClosed);
}

float FlatPath::CapFade(float width) const {
  if (!trimmed || !(width > 0) || width <= kept) return 1;
  return kept / width;
}

int CurveSteps(PointF p0, PointF p1, PointF p2, PointF p3) {
  float l = dist(p0, p1) + dist(p1, p2) + dist(p2, p3);
  // Compared as a double before converting: a NaN or huge length would make the cast undefined.
  double n = std::trunc(2 * std::sqrt(double(l)));
  if (n >= 64) return 64;
  if (!(n >= 2)) return 2;
  return int(n);
}

void FillInto(Rasterizer& r, const FlatPath& f, float x0, float y0) {
  for (int i = 0; i < f.Polys(); i++) {
    FlatPath::Poly p = f.At(i);
    r.MoveTo(p.pts[0].x - x0, p.pts[0].y - y0);
    for (size_t j = 1; j < p.pts.size(); j++) r.LineTo(p.pts[j].x - x0, p.pts[j].y - y0);
    r.ClosePath();
  }
}

int JoinSegments(double sweep, double hw) {
  double step = 2 * std::acos(std::max(1 - 0.02 / hw, -1.0));
  double n = std::ceil(std::abs(sweep) / step);
  if (!(n >= 1)) return 1;
  if (n >= kMaxJoinSegments) return kMaxJoinSegments;
  return int(n);
}

void Disc(Rasterizer& r, float cx, float cy, float radius) {
  float k = 0.5522848f * radius;
  r.MoveTo(cx + radius, cy);
  r.CubeTo(cx + radius, cy + k, cx + k, cy + radius, cx, cy + radius);
  r.CubeTo(cx - k, cy + radius, cx - radius, cy + k, cx - radius, cy);
  r.CubeTo(cx - radius, cy - k, cx - k, cy - radius, cx, cy - radius);
  r.CubeTo(cx + k, cy - radius, cx + radius, cy - k, cx + radius, cy);
  r.ClosePath();
}

void OffsetLoop(Rasterizer& r, std::span<const PointF> loop, float hw) {
  size_t n = loop.size();
  if (n < 2) return;
  double rw = hw;
  auto off = [&](PointF p, Dir d) { return PointF{float(p.x + rw * -d.y), float(p.y + rw * d.x)}; };
  Dir d = unit(loop[0], loop[1]);
  PointF first = off(loop[0], d);
  r.MoveTo(first.x, first.y);
  for (size_t i = 1; i <= n; i++) {
    PointF v = loop[i % n];
    PointF a = off(v, d);
    r.LineTo(a.x, a.y);
    Dir e = unit(v, loop[(i + 1) % n]);
    double c = d.x * e.y - d.y * e.x;
    double t = d.x * e.x + d.y * e.y;
    if (c > 0) {
      PointF b = off(v, e);
      r.LineTo(v.x, v.y);
      r.LineTo(b.x, b.y);
    } else if (c < 0 || (c == 0 && t < 0)) {
      double a0 = std::atan2(d.x, -d.y);  // the angle of the offset rw·(−d.y, d.x)
      double sweep = c == 0 ? -std::numbers::pi : std::atan2(c, t);
      int segs = JoinSegments(sweep, rw);
      for (int j = 1; j <= segs; j++) {
        double ang = a0 + j * sweep / segs;
        r.LineTo(float(v.x + rw * std::cos(ang)), float(v.y + rw * std::sin(ang)));
      }
    }
    d = e;
  }
  r.ClosePath();
}

void StrokeInto(Rasterizer& r, std::vector<PointF>& loop, const FlatPath& f, float hw, float x0, float y0) {
  for (int i = 0; i < f.Polys(); i++) {
    FlatPath::Poly p = f.At(i);
    loop.clear();
    for (PointF q : p.pts) {
      PointF m{q.x - x0, q.y - y0};
      if (!loop.empty() && loop.back() == m) continue;
      loop.push_back(m);
    }
    if (p.closed && loop.size() > 2 && loop.back() == loop.front()) loop.pop_back();
    if (loop.size() == 1) {
      Disc(r, loop[0].x, loop[0].y, hw);
    } else if (!p.closed || loop.size() < 3) {
      for (size_t j = loop.size() - 1; j-- > 1;) {
        PointF q = loop[j];
        loop.push_back(q);
      }
      OffsetLoop(r, loop, hw);
    } else {
      OffsetLoop(r, loop, hw);
      std::reverse(loop.begin(), loop.end());
      OffsetLoop(r, loop, hw);
    }
  }
  loop.clear();
}

}  // namespace navo::vec
