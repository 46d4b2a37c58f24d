// Matrices and boxes.
#include "navo/internal/vec/geom.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace navo::vec {

namespace {
double radians(double degrees) { return degrees * std::numbers::pi / 180; }
}  // namespace

Box Box::Union(const Box& o) const {
  Box r;
  r.x = std::min(x, o.x);
  r.y = std::min(y, o.y);
  r.w = std::max(x + w, o.x + o.w) - r.x;
  r.h = std::max(y + h, o.y + o.h) - r.y;
  return r;
}

Box Box::Transform(const Matrix& m) const {
  Point p = m.Apply(x, y);
  Box r{p.x, p.y, 0, 0};
  for (Point q : {m.Apply(x + w, y), m.Apply(x, y + h), m.Apply(x + w, y + h)})
    r = r.Union(Box{q.x, q.y, 0, 0});
  return r;
}

Matrix Matrix::Rotate(double degrees) {
  double a = radians(degrees);
  double c = std::cos(a), s = std::sin(a);
  return {c, s, -s, c, 0, 0};
}

Matrix Matrix::Rotate(double degrees, double cx, double cy) {
  return Translate(cx, cy).Mul(Rotate(degrees)).Mul(Translate(-cx, -cy));
}

Matrix Matrix::SkewX(double degrees) { return {1, 0, std::tan(radians(degrees)), 1, 0, 0}; }
Matrix Matrix::SkewY(double degrees) { return {1, std::tan(radians(degrees)), 0, 1, 0, 0}; }

Matrix Matrix::Mul(const Matrix& n) const {
  return {a * n.a + c * n.b, b * n.a + d * n.b, a * n.c + c * n.d,
          b * n.c + d * n.d, a * n.e + c * n.f + e, b * n.e + d * n.f + f};
}

bool Matrix::Invert(Matrix* out) const {
  double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) {
    *out = Matrix{};
    return false;
  }
  *out = {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
  return true;
}

double Matrix::Stretch() const {
  double p = a * c + b * d;
  double q = a * a + b * b - c * c - d * d;
  return std::sqrt((a * a + b * b + c * c + d * d + std::sqrt(4 * p * p + q * q)) / 2);
}

}  // namespace navo::vec
