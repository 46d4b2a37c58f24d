// Materials: elements whose background is painted by code of their own.
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

Node* Node::Material(std::shared_ptr<ui::Material> m) {
  // A builder makes the material for this element.
  if (auto* b = dynamic_cast<NodeMaterialBuilder*>(m.get()); b != nullptr) m = b->BuildMaterial(this);
  rareMut().material = std::move(m);
  fill = FillKind::Material;
  return this;
}

void Painter::paintMaterial(Node* n, float x, float y, float w, float h, Radii4 radii) {
  if (n->rare().material == nullptr || !shows()) return;
  n->rare().material->PaintMaterial(*this, {x, y, w, h}, radii);
}

const ui::Theme& Painter::Theme() const {
  static const ui::Theme fallback;
  return rt != nullptr ? rt->themeState.theme : fallback;
}

}  // namespace navo::ui
