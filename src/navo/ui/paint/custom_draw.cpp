// The element's custom drawing callback, run by the paint pass after the
// element's background.
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui {

Element Element::Draw(std::function<void(Painter&, Rect)> fn) const {
  Node* n = resolve();
  if (n == nullptr) return {};
  n->rareMut().paintFn = std::move(fn);
  return *this;
}

Element Element::DrawOver(std::function<void(Painter&, Rect)> fn) const {
  Node* n = resolve();
  if (n == nullptr) return {};
  n->rareMut().paintAfterFn = std::move(fn);
  return *this;
}

Element Element::PaintKey(uint64_t key) const {
  Node* n = resolve();
  if (n == nullptr) return {};
  n->rareMut().paintKey = key;
  return *this;
}

}  // namespace navo::ui
