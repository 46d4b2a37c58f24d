// Image elements, icons and scroll bars.
#include "navo/ui/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

void Painter::image(node* n) { (void)n; }

void Painter::scrollbars(node* n) { (void)n; }

void Painter::drawIcon(node* n, Rect box, float degrees, Color c) {
  (void)n;
  (void)box;
  (void)degrees;
  (void)c;
}

}  // namespace navo::ui
