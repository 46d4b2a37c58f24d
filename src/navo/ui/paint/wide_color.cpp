// Wide-gamut colours in the display list.
#include "navo/ui/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

uint16_t Painter::wide(const Color* c1, const Color* c2, const Color* border) {
  (void)c1;
  (void)c2;
  (void)border;
  return 0;
}

uint16_t Painter::glyphWide(Color c) {
  (void)c;
  return 0;
}

}  // namespace navo::ui
