// Rectangle helpers shared by the frame, input and paint files.
#pragma once

#include <algorithm>

#include "navo/internal/platform/platform.h"
#include "navo/ui/element/types.h"

namespace navo::ui {

// The overlap of two rectangles; an empty overlap keeps its left and top edges and has neither
// width nor height.
inline Rect intersect(Rect a, Rect b) {
  float l = std::max(a.X, b.X), t = std::max(a.Y, b.Y);
  float r = std::min(a.X + a.W, b.X + b.W), btm = std::min(a.Y + a.H, b.Y + b.H);
  if (r <= l || btm <= t) return Rect{l, t, 0, 0};
  return Rect{l, t, r - l, btm - t};
}

inline platform::RectF toRectF(Rect r) { return {r.X, r.Y, r.W, r.H}; }

}  // namespace navo::ui
