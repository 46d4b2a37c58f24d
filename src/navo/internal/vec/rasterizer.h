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
#include <span>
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

  // The accumulation buffer, for tests: h rows of Pitch() cells, the first w of each the row's;
  // the pitch is w except for widths that are multiples of 128.
  std::span<const float> Cells() const { return {acc_.data(), size_t(pitch_) * size_t(h_)}; }
  int Pitch() const { return pitch_; }

 private:
  void line(float ax, float ay, float bx, float by);
  // The rows of a line from (x, y0) down to y1 with slope dxdy and direction d: inside, for a line
  // whose x run from lo to hi stays inside the row by more than the drift of its stepping, needs
  // no clamping (with marks or without); clipped clamps to the area.
  template <bool kMarks>
  void inside(float x, float dxdy, float d, float lo, float hi, float drift, float yt, float yb, int y0, int y1);
  [[gnu::noinline]] void insideMarked(float x, float dxdy, float d, float lo, float hi, float drift, float yt,
                                      float yb, int y0, int y1);
  [[gnu::noinline]] void clipped(float x, float dxdy, float d, float yt, float yb, int y0, int y1);
  template <uint8_t (*Byte)(float)>
  void resolve(uint8_t* dst, int64_t stride);
  // Notes that row y was written from column c0 to column c1 (both inside the row).
  void touch(int y, int c0, int c1) {
    uint64_t* m = blocks_.data() + size_t(y) * size_t(words_);
    int b0 = c0 >> kBlockShift, b1 = c1 >> kBlockShift;
    if ((b0 >> 6) == (b1 >> 6)) {
      // Bits b0..b1 of one word (2 << 63 wraps to 0, so a full word is all ones).
      m[b0 >> 6] |= ((uint64_t(2) << (b1 - b0)) - 1) << (b0 & 63);
      return;
    }
    for (int b = b0; b <= b1; b++) m[b >> 6] |= uint64_t(1) << (b & 63);
  }
  // Cells are grouped in sixteens; a row's bit set names the groups written since the last Reset,
  // and every other cell is zero. Reset then clears, and Mask sums, only the groups a path
  // touched; a run of untouched groups is one fill of the row's running value, so a large mask
  // costs about its edges rather than a pass over every cell. (Groups of four or eight mark fewer
  // cells but cost more per group than they save.)
  static constexpr int kBlockShift = 4;
  // An area at most this wide and this large keeps no marks: Reset clears it whole and Mask sums
  // every cell, which costs less than marking each row a small path writes.
  static constexpr int kDenseWidth = 64;
  static constexpr size_t kDenseCells = 8192;
  int w_ = 0, h_ = 0;
  int pitch_ = 0;  // cells from one row to the next
  int words_ = 0;  // bit-set words per row
  std::vector<float> acc_;
  std::vector<uint64_t> blocks_;
  float penX_ = 0, penY_ = 0;
  float firstX_ = 0, firstY_ = 0;
  bool open_ = false;
  bool dense_ = false;  // the area keeps no marks (see kDenseWidth)
  float driftPerRow_ = 0;  // w·2⁻²¹: twice the most a row's step may move x off the line
  float lastColumn_ = 0;   // w − 1
};

// The number of straight pieces the rasterizer cuts a quadratic (p0, p1, p2) or a cubic into:
// 1 to 100; non-finite input gives 1.
int QuadSegments(float x0, float y0, float x1, float y1, float x2, float y2);
int CubeSegments(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);

}  // namespace navo::vec
