// Rules of integer pixel rectangles [x0, x1) x [y0, y1).
#pragma once

#include <algorithm>
#include <cstdint>

#include "navo/internal/scene/atlas.h"

namespace navo::raster {

using PixRect = scene::IRect;

inline PixRect Normalized(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  return PixRect{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}
inline bool Empty(const PixRect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }
inline PixRect Intersect(const PixRect& a, const PixRect& b) {
  PixRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  if (Empty(r)) return PixRect{};
  return r;
}
inline PixRect Union(const PixRect& a, const PixRect& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return PixRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                 std::max(a.y1, b.y1)};
}
inline bool Overlaps(const PixRect& a, const PixRect& b) {
  return !Empty(a) && !Empty(b) && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
inline bool Inside(const PixRect& a, const PixRect& b) {
  if (Empty(a)) return true;
  return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
}
inline PixRect Grown(const PixRect& r, int64_t n) {
  return PixRect{r.x0 - n, r.y0 - n, r.x1 + n, r.y1 + n};
}
inline int64_t Area(const PixRect& r) { return (r.x1 - r.x0) * (r.y1 - r.y0); }

}  // namespace navo::raster
