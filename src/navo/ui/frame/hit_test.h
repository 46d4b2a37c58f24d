// Point and displacement mapping of retained states, and the rounded-rectangle containment test
// of hit testing (HitList::contains in hit_list.h).
#pragma once

#include <array>
#include <utility>

#include "navo/ui/frame/engine.h"

namespace navo::ui {

// Whether (x, y) lies in r with circular corners of the given radii (top-left, top-right,
// bottom-right, bottom-left; fitted to r first). Half-open at the straight edges; points on a
// rounded edge are inside.
bool roundedContains(Rect r, const std::array<float, 4>& radii, float x, float y);
// The element's local point shown at window point (wx, wy); (0, 0) when its world transform
// cannot be inverted.
std::pair<float, float> localPoint(const State* st, float wx, float wy);
// The window displacement (dx, dy) at (wx, wy) in the element's local units; (0, 0) when its
// world transform cannot be inverted.
std::pair<float, float> localVector(const State* st, float wx, float wy, float dx, float dy);

}  // namespace navo::ui
