// Matrices, boxes, the number scanner, transform lists, path data, bounds and flattening.
#include <cmath>
#include <cstdlib>
#include <string>
#include <numbers>

#include "navo/internal/svg/internal.h"

namespace navo::svg {

namespace {
constexpr double kKappa = 0.5522847498307936;
}  // namespace

Matrix Mul(const Matrix& m, const Matrix& n) {
  return {m.a * n.a + m.c * n.b,       m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
          m.b * n.c + m.d * n.d,       m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

std::pair<Matrix, bool> Invert(const Matrix& m) {
  double det = m.a * m.d - m.b * m.c;
  if (det == 0 || !std::isfinite(det)) return {kIdentity, false};
  return {{m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det,
           (m.b * m.e - m.a * m.f) / det},
          true};
}

double Stretch(const Matrix& m) {
  double p = m.a * m.c + m.b * m.d;
  double q = m.a * m.a + m.b * m.b - m.c * m.c - m.d * m.d;
  return std::sqrt((m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d + std::sqrt(4 * p * p + q * q)) /
                   2);
}

Box Union(const Box& p, const Box& q) {
  Box r;
  r.x = std::min(p.x, q.x);
  r.y = std::min(p.y, q.y);
  r.w = std::max(p.x + p.w, q.x + q.w) - r.x;
  r.h = std::max(p.y + p.h, q.y + q.h) - r.y;
  return r;
}

Box TransformBox(const Box& bx, const Matrix& m) {
  Point c[4] = {Apply(m, bx.x, bx.y), Apply(m, bx.x + bx.w, bx.y), Apply(m, bx.x, bx.y + bx.h),
                Apply(m, bx.x + bx.w, bx.y + bx.h)};
  Box r{c[0].x, c[0].y, 0, 0};
  for (int i = 1; i < 4; i++) r = Union(r, Box{c[i].x, c[i].y, 0, 0});
  return r;
}

// ---- scanner ------------------------------------------------------------------------------------

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

void Scanner::SkipSpace() {
  while (pos < s.size() && IsSpace(s[pos])) pos++;
}

void Scanner::SkipSep() {
  SkipSpace();
  if (pos < s.size() && s[pos] == ',') pos++;
  SkipSpace();
}

bool Scanner::Number(double* v) {
  size_t i = pos, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) i++;
  size_t digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') i++, digits++;
  if (i < n && s[i] == '.') {
    size_t j = i + 1, frac = 0;
    while (j < n && s[j] >= '0' && s[j] <= '9') j++, frac++;
    if (frac > 0 || digits > 0) {
      digits += frac;
      i = j;
    }
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) j++;
    size_t ed = 0;
    while (j < n && s[j] >= '0' && s[j] <= '9') j++, ed++;
    if (ed > 0) i = j;
  }
  std::string text(s.substr(pos, i - pos));
  errno = 0;
  char* end = nullptr;
  double d = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  if (!std::isfinite(d)) return false;
  if (errno == ERANGE && std::fabs(d) > 1) return false;  // overflow; underflow to 0 is fine
  *v = d;
  pos = i;
  return true;
}

std::vector<double> Numbers(std::string_view text) {
  std::vector<double> out;
  Scanner sc{text, 0};
  for (;;) {
    sc.SkipSep();
    double v;
    if (!sc.Number(&v)) break;
    out.push_back(v);
  }
  return out;
}

// ---- transforms ---------------------------------------------------------------------------------

namespace {
bool IsNameByte(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || u >= 0x80;
}
Matrix Rotate(double deg) {
  double a = deg * std::numbers::pi / 180;
  return {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
}
}  // namespace

Matrix ParseTransform(std::string_view text) {
  Matrix result;
  Scanner sc{text, 0};
  for (;;) {
    sc.SkipSep();
    if (sc.AtEnd()) return result;
    size_t b = sc.pos;
    while (sc.pos < text.size() && IsNameByte(text[sc.pos])) sc.pos++;
    std::string_view name = text.substr(b, sc.pos - b);
    sc.SkipSpace();
    if (sc.AtEnd() || text[sc.pos] != '(') return kIdentity;
    sc.pos++;
    double args[6];
    int n = 0;
    bool closed = false;
    for (;;) {
      sc.SkipSep();
      if (sc.AtEnd()) break;
      if (text[sc.pos] == ')') {
        sc.pos++;
        closed = true;
        break;
      }
      double v;
      if (n == 6 || !sc.Number(&v)) return kIdentity;
      args[n++] = v;
    }
    if (!closed) return kIdentity;
    Matrix t;
    if (name == "matrix" && n == 6) {
      t = {args[0], args[1], args[2], args[3], args[4], args[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      t = Translate(args[0], n == 2 ? args[1] : 0);
    } else if (name == "scale" && (n == 1 || n == 2)) {
      t = {args[0], 0, 0, n == 2 ? args[1] : args[0], 0, 0};
    } else if (name == "rotate" && n == 1) {
      t = Rotate(args[0]);
    } else if (name == "rotate" && n == 3) {
      t = Mul(Mul(Translate(args[1], args[2]), Rotate(args[0])), Translate(-args[1], -args[2]));
    } else if (name == "skewX" && n == 1) {
      t = {1, 0, std::tan(args[0] * std::numbers::pi / 180), 1, 0, 0};
    } else if (name == "skewY" && n == 1) {
      t = {1, std::tan(args[0] * std::numbers::pi / 180), 0, 1, 0, 0};
    } else {
      return kIdentity;
    }
    result = Mul(result, t);
  }
}

// ---- path builders ------------------------------------------------------------------------------

void Path::Begin() {
  if (!open) {
    ops.push_back(kMove);
    pts.push_back(cur);
    start = cur;
    open = true;
  }
}

void Path::MoveTo(double x, double y) {
  ops.push_back(kMove);
  pts.push_back({x, y});
  start = cur = {x, y};
  open = true;
}

void Path::LineTo(double x, double y) {
  Begin();
  ops.push_back(kLine);
  pts.push_back({x, y});
  cur = {x, y};
}

void Path::CubicTo(double x1, double y1, double x2, double y2, double x, double y) {
  Begin();
  ops.push_back(kCubic);
  pts.push_back({x1, y1});
  pts.push_back({x2, y2});
  pts.push_back({x, y});
  cur = {x, y};
}

void Path::QuadTo(double cx, double cy, double x, double y) {
  const double k = 0.6666666666666666;
  Point c0 = cur;
  CubicTo(c0.x + k * (cx - c0.x), c0.y + k * (cy - c0.y), x + k * (cx - x), y + k * (cy - y), x, y);
}

void Path::ArcTo(bool large, bool sweep, double rx, double ry, double angle, double x, double y) {
  double x0 = cur.x, y0 = cur.y;
  if (x == x0 && y == y0) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    LineTo(x, y);
    return;
  }
  double phi = angle * std::numbers::pi / 180;
  double s = std::sin(phi), k = std::cos(phi);
  double x1p = k * (x0 - x) / 2 + s * (y0 - y) / 2;
  double y1p = -s * (x0 - x) / 2 + k * (y0 - y) / 2;
  double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  if (lambda > 1) {
    double r = std::sqrt(lambda);
    rx *= r;
    ry *= r;
  }
  double u = rx * rx * y1p * y1p, v = ry * ry * x1p * x1p;
  double coef = 0;
  if (u + v > 0) coef = std::sqrt(std::max((rx * rx * ry * ry - u - v) / (u + v), 0.0));
  if (large == sweep) coef = -coef;
  double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  double cx = k * cxp - s * cyp + (x0 + x) / 2, cy = s * cxp + k * cyp + (y0 + y) / 2;
  double px = (x1p - cxp) / rx, py = (y1p - cyp) / ry;
  double qx = (-x1p - cxp) / rx, qy = (-y1p - cyp) / ry;
  double th1 = std::atan2(py, px);
  double dth = std::atan2(px * qy - py * qx, px * qx + py * qy);
  if (!sweep && dth > 0) dth -= 2 * std::numbers::pi;
  if (sweep && dth < 0) dth += 2 * std::numbers::pi;
  double segs = std::ceil(std::fabs(dth) / (std::numbers::pi / 2) - 1e-7);
  int n = std::isfinite(segs) ? std::max(1, std::min(int(segs), 8)) : 1;
  double delta = dth / n, h = 4.0 / 3.0 * std::tan(delta / 4);
  auto E = [&](double t) {
    double ex = rx * std::cos(t), ey = ry * std::sin(t);
    return Point{cx + k * ex - s * ey, cy + s * ex + k * ey};
  };
  auto D = [&](double t) {
    double ex = -rx * std::sin(t), ey = ry * std::cos(t);
    return Point{k * ex - s * ey, s * ex + k * ey};
  };
  double ta = th1;
  for (int i = 0; i < n; i++) {
    double tb = ta + delta;
    Point ea = E(ta), da = D(ta), eb = E(tb), db = D(tb);
    Point end = (i == n - 1) ? Point{x, y} : eb;
    CubicTo(ea.x + h * da.x, ea.y + h * da.y, eb.x - h * db.x, eb.y - h * db.y, end.x, end.y);
    ta = tb;
  }
}

void Path::Close() {
  if (!open) return;
  ops.push_back(kClose);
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
  double R = x + w, B = y + h;
  if (rx <= 0 || ry <= 0) {
    MoveTo(x, y);
    LineTo(R, y);
    LineTo(R, B);
    LineTo(x, B);
    Close();
    return;
  }
  double kx = kKappa * rx, ky = kKappa * ry;
  MoveTo(x + rx, y);
  LineTo(R - rx, y);
  CubicTo(R - rx + kx, y, R, y + ry - ky, R, y + ry);
  LineTo(R, B - ry);
  CubicTo(R, B - ry + ky, R - rx + kx, B, R - rx, B);
  LineTo(x + rx, B);
  CubicTo(x + rx - kx, B, x, B - ry + ky, x, B - ry);
  LineTo(x, y + ry);
  CubicTo(x, y + ry - ky, x + rx - kx, y, x + rx, y);
  Close();
}

// ---- path data ----------------------------------------------------------------------------------

Path ParsePath(std::string_view text) {
  Path p;
  Scanner sc{text, 0};
  char last = 0, prevUpper = 0;
  Point ctrl{0, 0};
  auto isCmd = [](char c) {
    switch (c) {
      case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v':
      case 'C': case 'c': case 'S': case 's': case 'Q': case 'q': case 'T': case 't':
      case 'A': case 'a': case 'Z': case 'z':
        return true;
      default:
        return false;
    }
  };
  for (;;) {
    sc.SkipSpace();
    if (sc.AtEnd()) break;
    char c = text[sc.pos];
    char cmd;
    if (isCmd(c)) {
      cmd = c;
      sc.pos++;
    } else if (last != 0 && last != 'Z' && last != 'z') {
      cmd = last;
    } else {
      break;
    }
    if (p.ops.empty() && cmd != 'M' && cmd != 'm') break;
    bool rel = cmd >= 'a' && cmd <= 'z';
    char up = rel ? char(cmd - 32) : cmd;
    Point base = rel ? p.cur : Point{0, 0};
    double a[7];
    auto read = [&](int n) {
      for (int i = 0; i < n; i++) {
        sc.SkipSep();
        if (!sc.Number(&a[i])) return false;
      }
      return true;
    };
    auto flag = [&](double* v) {
      sc.SkipSep();
      if (sc.AtEnd() || (text[sc.pos] != '0' && text[sc.pos] != '1')) return false;
      *v = text[sc.pos] == '1';
      sc.pos++;
      return true;
    };
    bool ok = true;
    switch (up) {
      case 'M':
        if (!(ok = read(2))) break;
        p.MoveTo(base.x + a[0], base.y + a[1]);
        cmd = rel ? 'l' : 'L';
        break;
      case 'L':
        if (!(ok = read(2))) break;
        p.LineTo(base.x + a[0], base.y + a[1]);
        break;
      case 'H':
        if (!(ok = read(1))) break;
        p.LineTo(base.x + a[0], p.cur.y);
        break;
      case 'V':
        if (!(ok = read(1))) break;
        p.LineTo(p.cur.x, base.y + a[0]);
        break;
      case 'C':
        if (!(ok = read(6))) break;
        p.CubicTo(base.x + a[0], base.y + a[1], base.x + a[2], base.y + a[3], base.x + a[4],
                  base.y + a[5]);
        ctrl = {base.x + a[2], base.y + a[3]};
        break;
      case 'S': {
        if (!(ok = read(4))) break;
        Point c1 = p.cur;
        if (prevUpper == 'C' || prevUpper == 'S') c1 = {2 * p.cur.x - ctrl.x, 2 * p.cur.y - ctrl.y};
        p.CubicTo(c1.x, c1.y, base.x + a[0], base.y + a[1], base.x + a[2], base.y + a[3]);
        ctrl = {base.x + a[0], base.y + a[1]};
        break;
      }
      case 'Q':
        if (!(ok = read(4))) break;
        p.QuadTo(base.x + a[0], base.y + a[1], base.x + a[2], base.y + a[3]);
        ctrl = {base.x + a[0], base.y + a[1]};
        break;
      case 'T': {
        if (!(ok = read(2))) break;
        Point c1 = p.cur;
        if (prevUpper == 'Q' || prevUpper == 'T') c1 = {2 * p.cur.x - ctrl.x, 2 * p.cur.y - ctrl.y};
        p.QuadTo(c1.x, c1.y, base.x + a[0], base.y + a[1]);
        ctrl = c1;
        break;
      }
      case 'A': {
        if (!(ok = read(3))) break;
        double large, sweep;
        if (!(ok = flag(&large) && flag(&sweep))) break;
        double xy[2];
        for (int i = 0; i < 2 && ok; i++) {
          sc.SkipSep();
          ok = sc.Number(&xy[i]);
        }
        if (!ok) break;
        p.ArcTo(large != 0, sweep != 0, a[0], a[1], a[2], base.x + xy[0], base.y + xy[1]);
        break;
      }
      case 'Z':
        p.Close();
        break;
    }
    if (!ok) break;
    last = cmd;
    prevUpper = up;
  }
  return p;
}

// ---- bounds and flattening ----------------------------------------------------------------------

std::vector<double> Extrema(double p0, double p1, double p2, double p3) {
  std::vector<double> out;
  double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
  auto keep = [&](double t) {
    if (t > 0 && t < 1) out.push_back(t);
  };
  if (std::fabs(a) < 1e-12) {
    if (b != 0) keep(-c / b);
    return out;
  }
  double disc = b * b - 4 * a * c;
  if (disc >= 0) {
    double sq = std::sqrt(disc);
    keep((sq - b) / (2 * a));
    keep((-b - sq) / (2 * a));
  }
  return out;
}

Point Bezier(Point p0, Point p1, Point p2, Point p3, double t) {
  double u = 1 - t;
  return {u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
          u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y};
}

std::pair<bool, Box> Path::Bounds() const {
  bool ok = false;
  Box bx;
  Point c;
  size_t k = 0;
  auto add = [&](Point q) {
    if (!ok) {
      bx = {q.x, q.y, 0, 0};
      ok = true;
    } else {
      bx = Union(bx, Box{q.x, q.y, 0, 0});
    }
  };
  for (uint8_t op : ops) {
    switch (op) {
      case kMove:
        c = pts[k++];
        break;
      case kLine:
        add(c);
        add(pts[k]);
        c = pts[k++];
        break;
      case kCubic: {
        Point p1 = pts[k], p2 = pts[k + 1], p3 = pts[k + 2];
        k += 3;
        add(c);
        add(p3);
        for (double t : Extrema(c.x, p1.x, p2.x, p3.x)) add(Bezier(c, p1, p2, p3, t));
        for (double t : Extrema(c.y, p1.y, p2.y, p3.y)) add(Bezier(c, p1, p2, p3, t));
        c = p3;
        break;
      }
      default:
        break;
    }
  }
  return {ok, bx};
}

int Steps(Point p0, Point p1, Point p2, Point p3) {
  double L = std::hypot(std::max(std::fabs(p0.x - 2 * p1.x + p2.x), std::fabs(p1.x - 2 * p2.x + p3.x)),
                        std::max(std::fabs(p0.y - 2 * p1.y + p2.y), std::fabs(p1.y - 2 * p2.y + p3.y)));
  if (!std::isfinite(L)) return 1;
  double n = std::ceil(std::sqrt(7.5 * L));
  if (!(n >= 1)) return 1;
  if (n > 1000) return 1000;
  return int(n);
}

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
    closed.push_back(isClosed);
  } else {
    pts.resize(size_t(begin));
  }
}

std::pair<size_t, size_t> Polys::Range(size_t i) const {
  size_t a = size_t(starts[i]);
  size_t b = i + 1 < starts.size() ? size_t(starts[i + 1]) : pts.size();
  if (building && i + 1 == starts.size()) b = size_t(begin);
  return {a, b};
}

void Polys::Transform(const Matrix& m) {
  for (auto& p : pts) p = Apply(m, p.x, p.y);
}

void Flatten(const Path& p, bool transform, Polys* out, const Matrix& m) {
  auto map = [&](Point q) { return transform ? Apply(m, q.x, q.y) : q; };
  Point c;
  size_t k = 0;
  for (uint8_t op : p.ops) {
    switch (op) {
      case kMove:
        out->Start();
        c = p.pts[k++];
        out->Add(map(c));
        break;
      case kLine:
        c = p.pts[k++];
        out->Add(map(c));
        break;
      case kCubic: {
        Point p1 = p.pts[k], p2 = p.pts[k + 1], p3 = p.pts[k + 2];
        k += 3;
        int n = 1;
        if (out->pts.size() < 1048576)
          n = Steps(Apply(m, c.x, c.y), Apply(m, p1.x, p1.y), Apply(m, p2.x, p2.y),
                    Apply(m, p3.x, p3.y));
        for (int i = 1; i < n; i++) out->Add(map(Bezier(c, p1, p2, p3, double(i) / n)));
        out->Add(map(p3));
        c = p3;
        break;
      }
      case kClose:
        if (out->building) {
          if (int64_t(out->pts.size()) - out->begin == 1) out->Add(out->pts.back());
          out->End(true);
        }
        break;
    }
  }
  if (out->building) out->End(false);
}

}  // namespace navo::svg
