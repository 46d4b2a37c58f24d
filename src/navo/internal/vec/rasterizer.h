// The path coverage rasterizer: lines and Bézier curves into an 8-bit coverage mask with exact
// area anti-aliasing, by the non-zero or the even-odd rule.
//
// Each line adds its signed area and coverage contributions into a float accumulation buffer, one
// cell per pixel; a running sum along every row then yields the winding coverage of each pixel.
// Coordinates are pixels with y growing downwards; pixel (x, y) covers [x, x + 1) × [y, y + 1).
// Geometry outside the area is allowed: what lies above, below or to the right of it is dropped,
// what lies to its left accumulates into column 0, so coverage inside the area stays exact.
// Non-finite coordinates add nothing (the pen still moves).
#pragma once

#include <cstdint>
#include <vector>

#include "navo/internal/vec/path.h"

namespace navo::vec {

class Rasterizer {
 public:
  // Sets the size and clears the accumulation buffer (its storage is reused when large enough);
  // no sub-path is open afterwards. A non-positive side gives an empty area.
  void Reset(int w, int h);
  int Width() const { return w_; }
  int Height() const { return h_; }

  // Closes an open sub-path, then starts a new one at (x, y).
  void MoveTo(float x, float y);
  // Accumulates the line from the pen to (x, y) and moves the pen there.
  void LineTo(float x, float y);
  // Flattens the curve from the pen (segments by the curve's second difference, at most 100).
  void QuadTo(float cx, float cy, float x, float y);
  void CubeTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  // Adds the line back to the sub-path's start when one is open.
  void ClosePath();

  // Adds every polygon of p as a closed contour, mapped through m (points minus nothing else).
  void AddPolys(const Polys& p, const Matrix& m = {});
  // Adds every drawn sub-path of a path, flattened with the rasterizer's own curve rule.
  void AddPath(const Path& p, const Matrix& m = {});

  // Closes an open sub-path, then writes row y (w bytes) at dst + y × stride by the non-zero rule:
  // min(|sum|, 1) as a byte. dst must hold (h − 1) × stride + w bytes.
  void Mask(uint8_t* dst, int64_t stride);
  // The same by the even-odd rule.
  void MaskEvenOdd(uint8_t* dst, int64_t stride);

  // The accumulation buffer (w × h cells), for tests.
  const std::vector<float>& Cells() const { return acc_; }

 private:
  void line(float ax, float ay, float bx, float by);
  int w_ = 0, h_ = 0;
  std::vector<float> acc_;
  float penX_ = 0, penY_ = 0;
  float firstX_ = 0, firstY_ = 0;
  bool open_ = false;
};

// The number of straight pieces the rasterizer cuts a quadratic (p0, p1, p2) or a cubic into:
// 1 to 100; non-finite input gives 1.
int QuadSegments(float x0, float y0, float x1, float y1, float x2, float y2);
int CubeSegments(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);

}  // namespace navo::vec
