// Double-precision plane geometry of the vector stack: points, boxes and affine matrices.
#pragma once

namespace navo::vec {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Matrix;

// An axis-aligned rectangle by origin and size; a zero width or height is legal.
struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Box&, const Box&) = default;

  // The smallest box holding both.
  Box Union(const Box& o) const;
  // The axis-aligned box of the four corners mapped through m.
  Box Transform(const Matrix& m) const;
};

// The affine map (x, y) -> (a·x + c·y + e, b·x + d·y + f), in the order of the SVG matrix
// notation. The default value is the identity.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  friend bool operator==(const Matrix&, const Matrix&) = default;

  static Matrix Translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static Matrix Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Rotation by degrees (clockwise on screen for positive values, y growing down).
  static Matrix Rotate(double degrees);
  // Rotation by degrees about (cx, cy).
  static Matrix Rotate(double degrees, double cx, double cy);
  static Matrix SkewX(double degrees);
  static Matrix SkewY(double degrees);

  // this × n: the map that applies n first and then this.
  Matrix Mul(const Matrix& n) const;
  // The inverse; false (and the identity in *out) when the determinant is 0, NaN or infinite.
  bool Invert(Matrix* out) const;
  // The largest scale factor of the linear part (largest singular value), used to turn device
  // tolerances into user-space ones.
  double Stretch() const;
  Point Apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
  Point Apply(Point p) const { return Apply(p.x, p.y); }
  bool IsIdentity() const { return *this == Matrix{}; }
};

}  // namespace navo::vec
