// The public drawing methods of the painter for custom painting.
#include "navo/ui/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

void Painter::FocusRing(Rect r, Radii4 radii) {
  (void)r;
  (void)radii;
}

}  // namespace navo::ui
