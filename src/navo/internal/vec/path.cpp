// Path building (lines, cubics, quadratics, arcs, ellipses, rounded rectangles), tight bounds and
// flattening into polygon lists.
#include "navo/internal/vec/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace navo::vec {

namespace {

// 4/3·(√2 − 1): the control distance of a quarter circle of radius 1.
constexpr double kKappa = 0.5522847498307936;

}  // namespace

// ---- Polys ----

void Polys::Reset() {
  pts.clear();
  starts.clear();
  closed.clear();
  begin = 0;
  building = false;
}

void Polys::Start() {
  if (building) End(false);
  begin = int64_t(pts.size());
  building = true;
}

void Polys::End(bool isClosed) {
  if (!building) return;
  building = false;
  if (int64_t(pts.size()) - begin >= 2) {
    starts.push_back(begin);
    closed.push_back(isClosed ? 1 : 0);
  } else {
    pts.resize(size_t(begin));
  }
}

Polys::Poly Polys::At(int64_t i) const {
  int64_t s = starts[size_t(i)];
  int64_t e = i + 1 < Len() ? starts[size_t(i + 1)] : int64_t(pts.size());
  if (building && i + 1 == Len()) e = std::min(e, begin);
  return {std::span<const Point>(pts.data() + s, size_t(e - s)), closed[size_t(i)] != 0};
}

void Polys::Transform(const Matrix& m) {
  for (Point& p : pts) p = m.Apply(p);
}

// ---- building ----

void Path::Clear() {
  ops.clear();
  pts.clear();
  start = cur = {};
  open = false;
}

void Path::Begin() {
  if (open) return;
  ops.push_back(PathOp::kMove);
  pts.push_back(cur);
  start = cur;
  open = true;
}

void Path::MoveTo(double x, double y) {
  ops.push_back(PathOp::kMove);
  pts.push_back({x, y});
  start = cur = {x, y};
  open = true;
}

void Path::LineTo(double x, double y) {
  Begin();
  ops.push_back(PathOp::kLine);
  pts.push_back({x, y});
  cur = {x, y};
}

void Path::CubicTo(double x1, double y1, double x2, double y2, double x, double y) {
  Begin();
  ops.push_back(PathOp::kCubic);
  pts.push_back({x1, y1});
  pts.push_back({x2, y2});
  pts.push_back({x, y});
  cur = {x, y};
}

void Path::QuadTo(double cx, double cy, double x, double y) {
  constexpr double k = 0.6666666666666666;
  Point c0 = cur;
  CubicTo(c0.x + k * (cx - c0.x), c0.y + k * (cy - c0.y), x + k * (cx - x), y + k * (cy - y), x, y);
}

void Path::ArcTo(bool large, bool sweep, double rx, double ry, double degrees, double x, double y) {
  double x0 = cur.x, y0 = cur.y;
  if (x == x0 && y == y0) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    LineTo(x, y);
    return;
  }
  double phi = degrees * std::numbers::pi / 180;
  double s = std::sin(phi), k = std::cos(phi);
  double x1p = k * (x0 - x) / 2 + s * (y0 - y) / 2;
  double y1p = -s * (x0 - x) / 2 + k * (y0 - y) / 2;
  double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  if (lambda > 1) {
    double g = std::sqrt(lambda);
    rx *= g;
    ry *= g;
  }
  double u = rx * rx * y1p * y1p, v = ry * ry * x1p * x1p;
  double coef = 0;
  if (u + v > 0) coef = std::sqrt(std::max((rx * rx * ry * ry - u - v) / (u + v), 0.0));
  if (large == sweep) coef = -coef;
  double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  double cx = k * cxp - s * cyp + (x0 + x) / 2;
  double cy = s * cxp + k * cyp + (y0 + y) / 2;
  double px = (x1p - cxp) / rx, py = (y1p - cyp) / ry;
  double qx = (-x1p - cxp) / rx, qy = (-y1p - cyp) / ry;
  double theta1 = std::atan2(py, px);
  double delta = std::atan2(px * qy - py * qx, px * qx + py * qy);
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // At most a quarter turn per cubic; a non-finite sweep (huge or NaN input) draws one chord.
  double quarters = std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-7);
  int n = quarters >= 1 && quarters <= 4 ? int(quarters) : 1;
  double step = delta / n;
  double h = 4.0 / 3.0 * std::tan(step / 4);
  auto e = [&](double t) -> Point {
    double ex = rx * std::cos(t), ey = ry * std::sin(t);
    return {cx + k * ex - s * ey, cy + s * ex + k * ey};
  };
  auto de = [&](double t) -> Point {
    double ex = -rx * std::sin(t), ey = ry * std::cos(t);
    return {k * ex - s * ey, s * ex + k * ey};
  };
  double ta = theta1;
  for (int i = 0; i < n; i++) {
    double tb = ta + step;
    Point a = e(ta), da = de(ta), b = e(tb), db = de(tb);
    if (i == n - 1) b = {x, y};
    Point pb = e(tb);
    CubicTo(a.x + h * da.x, a.y + h * da.y, pb.x - h * db.x, pb.y - h * db.y, b.x, b.y);
    ta += step;
  }
}

void Path::Close() {
  if (!open) return;
  ops.push_back(PathOp::kClose);
  cur = start;
  open = false;
}

void Path::Ellipse(double cx, double cy, double rx, double ry) {
  double kx = kKappa * rx, ky = kKappa * ry;
  MoveTo(cx + rx, cy);
  CubicTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  CubicTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  CubicTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  CubicTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
  Close();
}

void Path::Rect(double x, double y, double w, double h, double rx, double ry) {
  double r = x + w, b = y + h;
  if (!(rx > 0) || !(ry > 0)) {
    MoveTo(x, y);
    LineTo(r, y);
    LineTo(r, b);
    LineTo(x, b);
    Close();
    return;
  }
  double kx = kKappa * rx, ky = kKappa * ry;
  MoveTo(x + rx, y);
  LineTo(r - rx, y);
  CubicTo(r - rx + kx, y, r, y + ry - ky, r, y + ry);
  LineTo(r, b - ry);
  CubicTo(r, b - ry + ky, r - rx + kx, b, r - rx, b);
  LineTo(x + rx, b);
  CubicTo(x + rx - kx, b, x, b - ry + ky, x, b - ry);
  LineTo(x, y + ry);
  CubicTo(x, y + ry - ky, x + rx - kx, y, x + rx, y);
  Close();
}

void Path::Append(const Path& p, const Matrix& m) {
  ops.insert(ops.end(), p.ops.begin(), p.ops.end());
  for (Point q : p.pts) pts.push_back(m.Apply(q));
  start = m.Apply(p.start);
  cur = m.Apply(p.cur);
  open = p.open;
}

// ---- measuring ----

int Extrema(double p0, double p1, double p2, double p3, double out[2]) {
  double a = -p0 + 3 * p1 - 3 * p2 + p3;
  double b = 2 * (p0 - 2 * p1 + p2);
  double c = p1 - p0;
  int n = 0;
  auto keep = [&](double t) {
    if (t > 0 && t < 1) out[n++] = t;
  };
  if (std::abs(a) < 1e-12) {
    if (b != 0) keep(-c / b);
    return n;
  }
  double disc = b * b - 4 * a * c;
  if (disc >= 0) {
    double r = std::sqrt(disc);
    keep((r - b) / (2 * a));
    keep((-b - r) / (2 * a));
  }
  return n;
}

Point Bezier(Point p0, Point p1, Point p2, Point p3, double t) {
  double u = 1 - t;
  return {u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
          u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y};
}

bool Path::Bounds(Box* out) const {
  bool ok = false;
  Box box;
  auto unite = [&](Point p) { box = box.Union(Box{p.x, p.y, 0, 0}); };
  Point c;
  size_t pi = 0;
  for (PathOp op : ops) {
    switch (op) {
      case PathOp::kMove:
        c = pts[pi++];
        break;
      case PathOp::kLine: {
        Point e = pts[pi++];
        if (!ok) box = Box{c.x, c.y, 0, 0};
        ok = true;
        unite(c);
        unite(e);
        c = e;
        break;
      }
      case PathOp::kCubic: {
        Point p1 = pts[pi], p2 = pts[pi + 1], p3 = pts[pi + 2];
        pi += 3;
        if (!ok) box = Box{c.x, c.y, 0, 0};
        ok = true;
        unite(c);
        unite(p3);
        double ts[2];
        int n = Extrema(c.x, p1.x, p2.x, p3.x, ts);
        for (int i = 0; i < n; i++) unite(Bezier(c, p1, p2, p3, ts[i]));
        n = Extrema(c.y, p1.y, p2.y, p3.y, ts);
        for (int i = 0; i < n; i++) unite(Bezier(c, p1, p2, p3, ts[i]));
        c = p3;
        break;
      }
      case PathOp::kClose:
        break;
    }
  }
  *out = ok ? box : Box{};
  return ok;
}

int Steps(Point p0, Point p1, Point p2, Point p3) {
  double lx = std::max(std::abs(p0.x - 2 * p1.x + p2.x), std::abs(p1.x - 2 * p2.x + p3.x));
  double ly = std::max(std::abs(p0.y - 2 * p1.y + p2.y), std::abs(p1.y - 2 * p2.y + p3.y));
  double l = std::hypot(lx, ly);
  if (!std::isfinite(l)) return 1;
  // Compared as a double before converting: huge lengths would overflow the integer.
  double n = std::ceil(std::sqrt(7.5 * l));
  if (!(n >= 1)) return 1;
  if (n >= 1000) return 1000;
  return int(n);
}

void Path::Flatten(bool transform, Polys& out, const Matrix& m) const {
  Point c, s;
  size_t pi = 0;
  auto map = [&](Point p) { return transform ? m.Apply(p) : p; };
  for (PathOp op : ops) {
    switch (op) {
      case PathOp::kMove:
        c = s = pts[pi++];
        out.Start();
        out.Add(map(c));
        break;
      case PathOp::kLine:
        c = pts[pi++];
        if (!out.building) {
          out.Start();
        }
        out.Add(map(c));
        break;
      case PathOp::kCubic: {
        Point p1 = pts[pi], p2 = pts[pi + 1], p3 = pts[pi + 2];
        pi += 3;
        if (!out.building) out.Start();
        int n = int64_t(out.pts.size()) < kFlattenPointBudget
                    ? Steps(m.Apply(c), m.Apply(p1), m.Apply(p2), m.Apply(p3))
                    : 1;
        for (int k = 1; k < n; k++) out.Add(map(Bezier(c, p1, p2, p3, double(k) / n)));
        out.Add(map(p3));
        c = p3;
        break;
      }
      case PathOp::kClose:
        if (out.building) {
          if (int64_t(out.pts.size()) - out.begin == 1) out.Add(out.pts.back());
          out.End(true);
        }
        c = s;
        break;
    }
  }
  out.End(false);
}

}  // namespace navo::vec
