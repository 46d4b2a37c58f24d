#include "navo/internal/scene/affine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace navo::scene {

Rect Rect::Intersect(const Rect& o) const {
  float l = std::max(X, o.X), t = std::max(Y, o.Y);
  float r = std::min(X + W, o.X + o.W), b = std::min(Y + H, o.Y + o.H);
  if (l >= r || t >= b) return Rect{l, t, 0, 0};
  return Rect{l, t, r - l, b - t};
}

namespace {

bool IsIdentity(float a, float b, float c, float d, float x, float y, float g, float h) {
  return a == 1 && b == 0 && c == 0 && d == 1 && x == 0 && y == 0 && g == 0 && h == 0;
}

}  // namespace

Affine Projective(float a, float b, float c, float d, float x, float y, float g, float h) {
  // NaN compares unequal to everything, so a NaN coefficient is never the identity.
  if (IsIdentity(a, b, c, d, x, y, g, h)) return Affine{};
  return Affine{a, b, c, d, x, y, g, h, true};
}

Affine Matrix(float a, float b, float c, float d, float x, float y) {
  return Projective(a, b, c, d, x, y, 0, 0);
}

Affine Translation(float x, float y) { return Matrix(1, 0, 0, 1, x, y); }

Affine Scaling(float sx, float sy) { return Matrix(sx, 0, 0, sy, 0, 0); }

Affine Rotation(float degrees) {
  double r = std::remainder(static_cast<double>(degrees), 360.0);
  Affine t;
  if (r == 0) return t;
  if (r == 90) {
    t.B = 1, t.C = -1, t.Set = true;
    return t;
  }
  if (r == -90) {
    t.B = -1, t.C = 1, t.Set = true;
    return t;
  }
  if (r == 180 || r == -180) {
    t.A = -1, t.D = -1, t.Set = true;
    return t;
  }
  double rad = r * std::numbers::pi / 180.0;
  float s = static_cast<float>(std::sin(rad)), c = static_cast<float>(std::cos(rad));
  if (c == 1 && s == 0) return t;
  return Affine{c, s, -s, c, 0, 0, 0, 0, true};
}

Mat3 Affine::Matrix3() const {
  if (!Set) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return {A, C, X, B, D, Y, G, H, 1};
}

bool FromMatrix(const Mat3& m, Affine* out) {
  *out = Affine{};
  double m22 = m[8];
  if (!std::isfinite(m22) || std::fabs(m22) < 1e-12) return false;
  double v[8] = {m[0] / m22, m[3] / m22, m[1] / m22, m[4] / m22,
                 m[2] / m22, m[5] / m22, m[6] / m22, m[7] / m22};  // A B C D X Y G H
  for (double x : v) {
    if (!std::isfinite(x) || std::fabs(x) > 3.4028234663852886e38) return false;
  }
  float f[8];
  for (int i = 0; i < 8; i++) f[i] = static_cast<float>(v[i]);
  *out = Projective(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
  return true;
}

Affine Affine::Mul(const Affine& b) const {
  const Affine& a = *this;
  if (!a.Set) return b;
  if (!b.Set) return a;
  if (!a.Perspective() && !b.Perspective()) {
    return Matrix(a.A * b.A + a.C * b.B, a.B * b.A + a.D * b.B, a.A * b.C + a.C * b.D,
                  a.B * b.C + a.D * b.D, a.A * b.X + a.C * b.Y + a.X, a.B * b.X + a.D * b.Y + a.Y);
  }
  Mat3 x = a.Matrix3(), y = b.Matrix3(), p{};
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) {
      p[r * 3 + c] = x[r * 3] * y[c] + x[r * 3 + 1] * y[3 + c] + x[r * 3 + 2] * y[6 + c];
    }
  }
  Affine out;
  if (!FromMatrix(p, &out)) {
    // The product cannot be represented: collapse everything onto the origin.
    out = Affine{};
    out.Set = true;
  }
  return out;
}

float Affine::W(float x, float y) const {
  if (!Set) return 1;
  return (G * x + H * y) + 1;
}

bool Affine::Inverse(Affine* out) const {
  if (!Set) {
    *out = *this;
    return true;
  }
  *out = Affine{};
  if (!Perspective()) {
    double det = static_cast<double>(D) * A - static_cast<double>(C) * B;
    if (det == 0 || !std::isfinite(det)) return false;
    float a = static_cast<float>(D / det), b = static_cast<float>(-B / det);
    float c = static_cast<float>(-C / det), d = static_cast<float>(A / det);
    float x = -(a * X + c * Y), y = -(b * X + d * Y);
    for (float v : {a, b, c, d, x, y}) {
      if (!std::isfinite(v)) return false;
    }
    *out = Matrix(a, b, c, d, x, y);
    return true;
  }
  Mat3 m = Matrix3();
  auto at = [&](int r, int c) { return m[r * 3 + c]; };
  double c00 = at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1);
  double c01 = at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2);
  double c02 = at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0);
  double det = at(0, 0) * c00 + at(0, 1) * c01 + at(0, 2) * c02;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  // Adjugate (transposed cofactors); the scale by 1/det is removed by the normalisation.
  Mat3 adj = {
      c00,
      at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2),
      at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1),
      c01,
      at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0),
      at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2),
      c02,
      at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1),
      at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0),
  };
  return FromMatrix(adj, out);
}

Rect Affine::Bounds(const Rect& r) const {
  if (!Set) return r;
  float xs[4] = {r.X, r.X + r.W, r.X, r.X + r.W};
  float ys[4] = {r.Y, r.Y, r.Y + r.H, r.Y + r.H};
  if (Perspective()) {
    for (int i = 0; i < 4; i++) {
      float w = 1 + G * xs[i] + H * ys[i];
      if (!(w > 1e-6f)) return Rect{-1000000, -1000000, 2000000, 2000000};
    }
  }
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  for (int i = 0; i < 4; i++) {
    auto p = Point(xs[i], ys[i]);
    x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]);
    x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
  }
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

Affine Affine::Pixels(float s) const {
  if (!Set) return *this;
  Affine t = *this;
  t.X *= s, t.Y *= s, t.G /= s, t.H /= s;
  return t;
}

}  // namespace navo::scene
