// The public drawing methods of the painter for custom painting.
#include "navo/ui/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

void Painter::FocusRing(Rect r, Radii4 radii) {
  (void)r;
  (void)radii;
}

void Painter::strokePolyline(std::span<const Point> points, float width, Color c) {
  (void)points;
  (void)width;
  (void)c;
}

}  // namespace navo::ui
