// The stroker: a stroke outline as many small closed polygons of one orientation (a rectangle
// per segment, a piece per join and cap) whose non-zero union is the stroke; and the dasher.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "navo/internal/svg/internal.h"

namespace navo::svg {

namespace {
}

// Cleans each polyline, then emits its segments, joins and caps as separate pieces. A closed one
// gets a closing segment and a join at each vertex; an open one gets joins at inner vertices and
// two caps.
void Stroker::Stroke(const Polys& in) {
  for (size_t i = 0; i < in.Len(); i++) {
    if (Full()) return;
    auto [a, b] = in.Range(i);
    bool closed = in.closed[i];
    pts.clear();
    // Repeated points are dropped because a zero-length segment has no direction for a join or
    // cap.
    for (size_t k = a; k < b; k++)
      if (pts.empty() || !(in.pts[k] == pts.back())) pts.push_back(in.pts[k]);
    // A closing point equal to the first would likewise give a zero-length closing segment.
    if (closed && pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
    size_t n = pts.size();
    if (n == 1) {
      Dot(pts[0]);
      continue;
    }
    for (size_t j = 0; j + 1 < n; j++) Segment(pts[j], pts[j + 1]);
    if (closed) Segment(pts[n - 1], pts[0]);
    if (closed) {
      for (size_t j = 0; j < n; j++) JoinAt(pts[(j + n - 1) % n], pts[j], pts[(j + 1) % n]);
    } else {
      for (size_t j = 1; j + 1 < n; j++) JoinAt(pts[j - 1], pts[j], pts[j + 1]);
      CapAt(pts[0], pts[1]);
      CapAt(pts[n - 1], pts[n - 2]);
    }
  }
}

void Stroker::Segment(Point p, Point q) {
  double dx = q.x - p.x, dy = q.y - p.y, L = std::sqrt(dx * dx + dy * dy);
  if (!(L > 0)) return;
  // The normal scaled to half the width, so the rectangle extends hw to each side.
  Point n{-dy * hw / L, dx * hw / L};
  Polygon({{p.x + n.x, p.y + n.y}, {q.x + n.x, q.y + n.y}, {q.x - n.x, q.y - n.y},
           {p.x - n.x, p.y - n.y}});
}

// Fills the gap on the outer side of the turn at v. The inner side needs nothing, since the two
// segment rectangles overlap there.
void Stroker::JoinAt(Point a, Point v, Point b) {
  double ax = v.x - a.x, ay = v.y - a.y, bx = b.x - v.x, by = b.y - v.y;
  double l1 = std::sqrt(ax * ax + ay * ay), l2 = std::sqrt(bx * bx + by * by);
  if (!(l1 > 0) || !(l2 > 0)) return;
  Point in{(v.x - a.x) / l1, (v.y - a.y) / l1}, out{(b.x - v.x) / l2, (b.y - v.y) / l2};
  double cross = in.x * out.y - in.y * out.x, dot = in.x * out.x + in.y * out.y;
  // Straight on: the rectangles already meet without a gap.
  if (std::fabs(cross) < 1e-12 && dot > 0) return;
  // Picks the outer side from the turn's sign. For in = (1, 0) and out = (0, 1) cross is 1, giving
  // s1 = (0, -hw) and s2 = (hw, 0).
  double l = cross > 0 ? -hw : hw;
  Point s1{-in.y * l, in.x * l}, s2{-out.y * l, out.x * l};
  auto bevel = [&] { Polygon({v, {v.x + s1.x, v.y + s1.y}, {v.x + s2.x, v.y + s2.y}}); };
  if (join == 2) return bevel();
  // The cosine of half the turning angle (in and out are unit vectors, so dot is cos θ).
  double c = std::sqrt(std::max(0.5 * (dot + 1), 0.0));
  if (join == 1) {
    // The arc rises above its chord by hw * (1 - c); if that is below the tolerance, a bevel looks
    // the same.
    if (tol > hw * (1 - c)) return bevel();
    Wedge(v, s1, std::atan2(s1.x * s2.y - s1.y * s2.x, s1.x * s2.x + s1.y * s2.y));
    return;
  }
  // The miter length divided by the line width is 1 / c, so this is the limit test without a
  // division. A right angle has c = 0.707 and a ratio of 1.414; beyond the limit the join falls
  // back to a bevel.
  if (miter * c >= 1) {
    Point m{s1.x + s2.x, s1.y + s2.y};
    double ml = std::hypot(m.x, m.y);
    if (!(ml > 0)) return bevel();
    Point tip{v.x + m.x / ml * (hw / c), v.y + m.y / ml * (hw / c)};
    Polygon({v, {v.x + s1.x, v.y + s1.y}, tip, {v.x + s2.x, v.y + s2.y}});
    return;
  }
  bevel();
}

// u points out of the line at its end e, and the half turn from n passes through u, so the round
// cap bulges outwards. Other cap values than 1 and 2 add nothing.
void Stroker::CapAt(Point e, Point f) {
  double ex = e.x - f.x, ey = e.y - f.y, L = std::sqrt(ex * ex + ey * ey);
  if (!(L > 0)) return;
  Point u{(e.x - f.x) / L, (e.y - f.y) / L}, n{u.y * hw, -u.x * hw};
  if (cap == 1) {
    Wedge(e, n, std::numbers::pi);
  } else if (cap == 2) {
    Polygon({{e.x + n.x, e.y + n.y},
             {e.x + n.x + hw * u.x, e.y + n.y + hw * u.y},
             {e.x - n.x + hw * u.x, e.y - n.y + hw * u.y},
             {e.x - n.x, e.y - n.y}});
  }
}

// A subpath shrunk to one point has no direction, so the square is aligned with the axes; a butt
// cap draws nothing.
void Stroker::Dot(Point p) {
  if (cap == 1) {
    Wedge(p, {hw, 0}, 2 * std::numbers::pi);
  } else if (cap == 2) {
    Polygon({{p.x - hw, p.y - hw}, {p.x + hw, p.y - hw}, {p.x + hw, p.y + hw}, {p.x - hw, p.y + hw}});
  }
}

void Stroker::Wedge(Point c, Point s, double sweep) {
  if (Full()) return;
  // Half the angle of a chord that strays from the arc by tol. With hw = 5 and tol = 0.1 it is
  // about 0.2, so a half circle takes 8 steps.
  double f = std::acos(std::max(1 - tol / hw, -1.0));
  int steps = 1;
  if (2 * f > 0) {
    double n = std::ceil(std::fabs(sweep) / (2 * f));
    steps = !(n >= 1) ? 1 : (n > 256 ? 256 : int(n));
  }
  bool full = std::fabs(sweep) >= 2 * std::numbers::pi;
  if (full && steps < 8) steps = 8;
  double alpha = std::fabs(sweep) / steps;
  // Pushes the inner points out slightly so that the polygon has the area of the true arc; 8 steps
  // over a half circle give R = 1.013 * hw.
  double R = hw * std::sqrt(alpha / std::sin(alpha));
  if (!std::isfinite(R)) R = hw;
  double a0 = std::atan2(s.y, s.x);
  out->Start();
  if (full) {
    out->Add({c.x + s.x * R / hw, c.y + s.y * R / hw});
  } else {
    out->Add(c);
    out->Add({c.x + s.x, c.y + s.y});
  }
  for (int i = 1; i < steps; i++) {
    double t = a0 + i * sweep / steps;
    out->Add({c.x + R * std::cos(t), c.y + R * std::sin(t)});
  }
  if (!full) out->Add({c.x + hw * std::cos(a0 + sweep), c.y + hw * std::sin(a0 + sweep)});
  Finish();
}

void Stroker::Polygon(std::initializer_list<Point> points) {
  if (Full()) return;
  out->Start();
  for (Point p : points) out->Add(p);
  Finish();
}

// Gives each piece a non-negative signed area. Overlapping pieces of opposite direction would
// cancel under the non-zero rule and leave holes.
void Stroker::Finish() {
  size_t before = out->Len();
  out->End(true);
  // End may have kept no polygon, and the last range would then belong to an earlier piece.
  if (out->Len() == before) return;
  auto [a, b] = out->Range(out->Len() - 1);
  double sum = 0;
  Point prev = out->pts[b - 1];
  for (size_t i = a; i < b; i++) {
    sum += prev.x * out->pts[i].y - prev.y * out->pts[i].x;
    prev = out->pts[i];
  }
  if (sum < 0) std::reverse(out->pts.begin() + long(a), out->pts.begin() + long(b));
}

// Cuts each polyline into open dashes, restarting the pattern for each one. On a closed polyline
// the first and last dash stay separate, and limit counts the completed dashes over all of them.
void Dash(const Polys& in, const std::vector<double>& dashes, Polys* out, int64_t limit,
          double offset) {
  double S = 0;
  for (double d : dashes) S += d;
  if (!(S > 0) || !std::isfinite(S)) return;
  double o = std::fmod(offset, S);
  if (!std::isfinite(o)) o = 0;
  size_t count = dashes.size();
  int64_t made = 0;
  for (size_t i = 0; i < in.Len(); i++) {
    auto [a, b] = in.Range(i);
    bool closed = in.closed[i];
    // fmod keeps the sign, so a negative offset is moved up by one period: -2 with a period of 8
    // becomes 6.
    double r = o < 0 ? o + S : o;
    size_t k = 0;
    // A pattern entry of length 0 never absorbs the offset, so this ends within one period.
    for (size_t guard = 0; r > dashes[k] && guard < 2 * count; guard++) {
      r -= dashes[k];
      k = (k + 1) % count;
    }
    // With dashes 5, 3 and offset 6, r drops to 1 in entry 1, so the line starts with the
    // remaining 2 units of a gap.
    double rem = dashes[k] - r;
    bool on = k % 2 == 0;
    if (on) {
      out->Start();
      out->Add(in.pts[a]);
    }
    size_t nseg = b - a - 1 + (closed ? 1 : 0);
    for (size_t j = 0; j < nseg; j++) {
      Point p = in.pts[a + j], q = in.pts[j + 1 < b - a ? a + j + 1 : a];
      double L = std::hypot(q.x - p.x, q.y - p.y), t = 0;
      if (!std::isfinite(L)) return;
      // For dashes 5, 3 and a segment of length 10 this cuts at 5 and 8. The dash begun at 8 uses
      // 2 units here and carries the other 3 into the next segment.
      while (rem < L - t) {
        t += rem;
        Point m{p.x + (q.x - p.x) * (t / L), p.y + (q.y - p.y) * (t / L)};
        if (on) {
          out->Add(m);
          out->End(false);
          if (++made >= limit) return;
        } else {
          out->Start();
          out->Add(m);
        }
        k = (k + 1) % count;
        on = !on;
        rem = dashes[k];
      }
      // Keeps the corner in a dash that runs across it, so Stroke makes a join there.
      if (on) out->Add(q);
      rem -= L - t;
    }
    if (out->building) out->End(false);
  }
}

}  // namespace navo::svg
