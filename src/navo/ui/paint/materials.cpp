// Materials: elements whose box is filled by a shader effect.
#include "navo/ui/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

void Painter::paintMaterial(node* n, float x, float y, float w, float h, Radii4 radii) {
  (void)n;
  (void)x;
  (void)y;
  (void)w;
  (void)h;
  (void)radii;
}

}  // namespace navo::ui
