// The stroker (segment rectangles, join and cap pieces of one orientation) and the dasher.
#include "navo/internal/vec/stroke.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace navo::vec {

void Stroker::Setup(const StrokeStyle& s, Polys* o) {
  hw = 0.5 * s.width;
  join = s.join;
  cap = s.cap;
  miter = s.miter;
  tol = s.tol;
  out = o;
}

bool Stroker::Full() const { return int64_t(out->pts.size()) >= kMaxPoints; }

void Stroker::Stroke(const Polys& in) {
  for (int64_t i = 0; i < in.Len(); i++) {
    if (Full()) return;
    Polys::Poly poly = in.At(i);
    pts_.clear();
    for (Point p : poly.pts)
      if (pts_.empty() || !(pts_.back() == p)) pts_.push_back(p);
    bool closed = poly.closed;
    if (closed && pts_.size() > 1 && pts_.back() == pts_.front()) pts_.pop_back();
    size_t n = pts_.size();
    if (n == 1) {
      Dot(pts_[0].x, pts_[0].y);
      continue;
    }
    for (size_t j = 0; j + 1 < n; j++) Segment(pts_[j].x, pts_[j].y, pts_[j + 1].x, pts_[j + 1].y);
    if (closed) Segment(pts_[n - 1].x, pts_[n - 1].y, pts_[0].x, pts_[0].y);
    if (closed) {
      for (size_t j = 0; j < n; j++) JoinAt(pts_[(j + n - 1) % n], pts_[j], pts_[(j + 1) % n]);
    } else {
      for (size_t j = 1; j + 1 < n; j++) JoinAt(pts_[j - 1], pts_[j], pts_[j + 1]);
      CapAt(pts_[0], pts_[1]);
      CapAt(pts_[n - 1], pts_[n - 2]);
    }
  }
}

void Stroker::Segment(double x0, double y0, double x1, double y1) {
  double dx = x1 - x0, dy = y1 - y0;
  double l = std::sqrt(dx * dx + dy * dy);
  if (!(l > 0)) return;  // a zero-length or non-finite segment has no direction
  double nx = -dy * hw / l, ny = dx * hw / l;
  Point q[4] = {{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}};
  Polygon(q);
}

void Stroker::JoinAt(Point a, Point v, Point b) {
  double ax = v.x - a.x, ay = v.y - a.y, bx = b.x - v.x, by = b.y - v.y;
  double il = std::sqrt(ax * ax + ay * ay), ol = std::sqrt(bx * bx + by * by);
  if (!(il > 0) || !(ol > 0)) return;
  Point in{(v.x - a.x) / il, (v.y - a.y) / il}, ou{(b.x - v.x) / ol, (b.y - v.y) / ol};
  double cross = in.x * ou.y - in.y * ou.x;
  double dot = in.x * ou.x + in.y * ou.y;
  if (std::abs(cross) < 1e-12 && dot > 0) return;
  // The outer side of the turn.
  double l = cross > 0 ? -hw : hw;
  Point s1{-in.y * l, in.x * l}, s2{-ou.y * l, ou.x * l};
  Point bevel[3] = {v, {v.x + s1.x, v.y + s1.y}, {v.x + s2.x, v.y + s2.y}};
  if (join == Join::kBevel) {
    Polygon(bevel);
    return;
  }
  // The cosine of half the turning angle (in and out are unit vectors, so dot is its cosine).
  double c = std::sqrt(std::max(0.5 * (dot + 1), 0.0));
  if (join == Join::kRound) {
    // A turn whose arc stays within the tolerance of its chord is bevelled.
    if (tol > hw * (1 - c)) {
      Polygon(bevel);
      return;
    }
    double sweep = std::atan2(s1.x * s2.y - s1.y * s2.x, s1.x * s2.x + s1.y * s2.y);
    Wedge(v.x, v.y, s1.x, s1.y, sweep);
    return;
  }
  if (miter * c >= 1) {
    double mx = s1.x + s2.x, my = s1.y + s2.y;
    double ml = std::hypot(mx, my);
    if (ml > 0) {
      Point tip{v.x + mx / ml * (hw / c), v.y + my / ml * (hw / c)};
      Point q[4] = {v, {v.x + s1.x, v.y + s1.y}, tip, {v.x + s2.x, v.y + s2.y}};
      Polygon(q);
      return;
    }
  }
  Polygon(bevel);
}

void Stroker::CapAt(Point e, Point f) {
  double ex = e.x - f.x, ey = e.y - f.y;
  double l = std::sqrt(ex * ex + ey * ey);
  if (!(l > 0)) return;
  Point u{(e.x - f.x) / l, (e.y - f.y) / l};
  Point n{u.y * hw, -u.x * hw};
  switch (cap) {
    case Cap::kRound:
      Wedge(e.x, e.y, n.x, n.y, std::numbers::pi);
      break;
    case Cap::kSquare: {
      Point q[4] = {{e.x + n.x, e.y + n.y},
                    {e.x + n.x + hw * u.x, e.y + n.y + hw * u.y},
                    {e.x - n.x + hw * u.x, e.y - n.y + hw * u.y},
                    {e.x - n.x, e.y - n.y}};
      Polygon(q);
      break;
    }
    default:
      break;
  }
}

void Stroker::Dot(double x, double y) {
  if (cap == Cap::kRound) {
    Wedge(x, y, hw, 0, 2 * std::numbers::pi);
  } else if (cap == Cap::kSquare) {
    Point q[4] = {{x - hw, y - hw}, {x + hw, y - hw}, {x + hw, y + hw}, {x - hw, y + hw}};
    Polygon(q);
  }
}

void Stroker::Wedge(double cx, double cy, double sx, double sy, double sweep) {
  if (Full()) return;
  double f = std::acos(std::max(1 - tol / hw, -1.0));
  int steps = 1;
  if (2 * f > 0) {
    // Compared as a double before converting: a NaN or huge count would make the cast undefined.
    double n = std::ceil(std::abs(sweep) / (2 * f));
    steps = n >= 256 ? 256 : n >= 1 ? int(n) : 1;
  }
  bool full = std::abs(sweep) >= 2 * std::numbers::pi;
  if (full) steps = std::max(steps, 8);
  // The inner vertices sit slightly outside the radius so that the chords' area matches the arc.
  double alpha = std::abs(sweep) / steps;
  double rr = hw * std::sqrt(alpha / std::sin(alpha));
  if (!std::isfinite(rr)) rr = hw;
  double a0 = std::atan2(sy, sx);
  out->Start();
  if (full) {
    out->Add(cx + sx * rr / hw, cy + sy * rr / hw);
  } else {
    out->Add(cx, cy);
    out->Add(cx + sx, cy + sy);
  }
  for (int i = 1; i < steps; i++) {
    double a = a0 + i * sweep / steps;
    out->Add(cx + rr * std::cos(a), cy + rr * std::sin(a));
  }
  if (!full) out->Add(cx + hw * std::cos(a0 + sweep), cy + hw * std::sin(a0 + sweep));
  finish();
}

void Stroker::Polygon(std::span<const Point> points) {
  if (Full()) return;
  out->Start();
  for (Point p : points) out->Add(p);
  finish();
}

void Stroker::finish() {
  int64_t before = out->Len();
  out->End(true);
  if (out->Len() == before) return;
  Point* p = out->pts.data() + out->starts.back();
  size_t n = out->pts.size() - size_t(out->starts.back());
  double sum = 0;
  Point prev = p[n - 1];
  for (size_t i = 0; i < n; i++) {
    sum += prev.x * p[i].y - prev.y * p[i].x;
    prev = p[i];
  }
  if (sum < 0) std::reverse(p, p + n);
}

void Dash(const Polys& in, std::span<const double> dashes, Polys& out, int64_t limit, double offset) {
  size_t count = dashes.size();
  if (count == 0) return;
  double total = 0;
  for (double d : dashes) total += d;
  if (!(total > 0) || !std::isfinite(total)) return;
  double o = std::fmod(offset, total);
  if (!std::isfinite(o)) o = 0;
  int64_t made = 0;
  for (int64_t i = 0; i < in.Len(); i++) {
    Polys::Poly poly = in.At(i);
    double r = o < 0 ? o + total : o;
    size_t k = 0;
    // An entry of length 0 never absorbs the offset, so the walk ends within one period.
    for (size_t guard = 0; r > dashes[k] && guard < 2 * count; guard++) {
      r -= dashes[k];
      k = (k + 1) % count;
    }
    double remain = dashes[k] - r;
    bool on = k % 2 == 0;
    if (on) {
      out.Start();
      out.Add(poly.pts[0]);
    }
    size_t n = poly.pts.size();
    size_t segs = poly.closed ? n : n - 1;
    for (size_t j = 0; j < segs; j++) {
      Point p = poly.pts[j], q = poly.pts[(j + 1) % n];
      double len = std::hypot(q.x - p.x, q.y - p.y);
      if (!std::isfinite(len)) return;
      double t = 0;
      while (remain < len - t) {
        t += remain;
        Point at{p.x + (q.x - p.x) * (t / len), p.y + (q.y - p.y) * (t / len)};
        if (on) {
          out.Add(at);
          out.End(false);
          if (++made >= limit) return;
        } else {
          out.Start();
          out.Add(at);
        }
        k = (k + 1) % count;
        on = !on;
        remain = dashes[k];
      }
      if (on) out.Add(q);
      remain -= len - t;
    }
    out.End(false);
  }
}

}  // namespace navo::vec
