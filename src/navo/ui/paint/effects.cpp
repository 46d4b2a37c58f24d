// Element effects: layers, blur and shader effects of whole elements.
#include "navo/ui/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

bool Painter::paintEffect(node* n) {
  (void)n;
  return false;
}

}  // namespace navo::ui
