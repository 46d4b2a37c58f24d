// Rounded rectangles with circular or continuous corners: analytic pixel coverage and the
// row spans they cover completely.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "navo/internal/scene/scene.h"

namespace navo::raster {

inline constexpr float kContExtent = 1.528665f;

// One continuous (squircle-like) corner.
struct ContCorner {
  float r = 0;    // nominal radius
  float e = 0;    // extent along each side where the curve departs from the edge
  float eff = 0;  // effective extent after crowding
  float cx = 0;   // crowding of the horizontal side, 0..1
  float cy = 0;   // crowding of the vertical side, 0..1

  // Signed distance to the curve at a point in the corner's frame (x from the vertical side,
  // y from the horizontal side), negative inside.
  float Dist(float x, float y) const;
  // Horizontal inset of the curve at depth y: (best estimate, inside end of the bracket).
  std::pair<float, float> Inset(float y) const;
};

ContCorner NewContCorner(float r, float rh, float rv, float w, float h);

struct Shape {
  scene::Rect r;
  std::array<float, 4> radii{};  // magnitudes
  bool continuous = false;
  std::array<ContCorner, 4> corners{};

  // Signed distance of a continuous shape, and whether a corner region decided it.
  std::pair<float, bool> ContDist(float x, float y) const;
};

// Negative radii (negative zero excluded) make every corner continuous.
Shape NewShape(const scene::Rect& r, const std::array<float, 4>& radii);
// Coverage of the pixel whose centre is (x, y).
float Coverage(const Shape& s, float x, float y);
float ContCoverage(const Shape& s, float x, float y);
// Horizontal inset of corner c at depth y below that corner's horizontal side.
float Inset(const Shape& s, int c, float y);
// Columns [x0, x1) inside the shape for every y of the band [y0, y1].
std::pair<int64_t, int64_t> SolidSpan(const Shape& s, float y0, float y1);

}  // namespace navo::raster
