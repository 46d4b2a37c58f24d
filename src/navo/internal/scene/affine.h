// Rectangles and the one projective transform type of the drawing stack.
#pragma once

#include <algorithm>
#include <array>

namespace navo::scene {

// A float rectangle: left, top, width, height (device pixels unless said otherwise).
struct Rect {
  float X = 0, Y = 0, W = 0, H = 0;

  bool Empty() const { return W <= 0 || H <= 0; }
  Rect Intersect(const Rect& o) const;
  // Half-open containment test.
  bool Contains(float x, float y) const { return X <= x && x < X + W && Y <= y && y < Y + H; }
  bool operator==(const Rect&) const = default;
};

using Mat3 = std::array<double, 9>;  // row-major 3 x 3

// A 2D affine transform extended by a perspective row. The zero value is the identity, and every
// producer stores an identity result as the zero value, so `Set` alone tells the common case.
//
// As a matrix on column vectors (x, y, 1): rows (A, C, X), (B, D, Y), (G, H, 1).
struct Affine {
  float A = 0, B = 0, C = 0, D = 0, X = 0, Y = 0, G = 0, H = 0;
  bool Set = false;

  bool operator==(const Affine&) const = default;

  bool Perspective() const { return Set && (G != 0 || H != 0); }
  Affine Mul(const Affine& b) const;
  float W(float x, float y) const;
  std::array<float, 2> Point(float x, float y) const;
  std::array<float, 2> VectorAt(float x, float y, float dx, float dy) const;
  // The inverse transform; ok false when the transform is singular.
  bool Inverse(Affine* out) const;
  Rect Bounds(const Rect& r) const;
  Affine Pixels(float scale) const;
  Mat3 Matrix3() const;
};

Affine Rotation(float degrees);
Affine Matrix(float a, float b, float c, float d, float x, float y);
Affine Projective(float a, float b, float c, float d, float x, float y, float g, float h);
Affine Translation(float x, float y);
Affine Scaling(float sx, float sy);
// Inline: the coverage and sampling loops map every pixel and sample through them.
inline std::array<float, 2> Affine::Point(float x, float y) const {
  if (!Set) return {x, y};
  float px = A * x + C * y + X, py = B * x + D * y + Y;
  if (G == 0 && H == 0) return {px, py};
  float w = 1 + G * x + H * y;
  w = std::max(w, 1e-6f);
  return {px / w, py / w};
}

inline std::array<float, 2> Affine::VectorAt(float x, float y, float dx, float dy) const {
  if (!Set) return {dx, dy};
  if (!Perspective()) return {A * dx + C * dy, B * dx + D * dy};
  auto p1 = Point(x + dx, y + dy), p0 = Point(x, y);
  return {p1[0] - p0[0], p1[1] - p0[1]};
}

// Normalises a 3 x 3 matrix so that its bottom-right entry is 1; false when that is impossible
// or a coefficient does not fit a float.
bool FromMatrix(const Mat3& m, Affine* out);

}  // namespace navo::scene
