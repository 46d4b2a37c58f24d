// Box painting: backgrounds, borders, gradients, shadows and dividers.
#include "navo/ui/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

Radii4 Painter::borders(Radii4 widths) const { return widths; }
void Painter::fill(float, float, float, float, float, Radii4, Color, Color) {}
void Painter::background(node*, bool, float, float, float, float) {}
void Painter::border(node*, float, float, float, float) {}
void Painter::gradient(scene::Op&, const LinearGradient&) {}
void Painter::conic(scene::Op&, const std::vector<GradientStop>&, bool, float, float, float) {}
std::array<int32_t, 2> Painter::stops(const std::vector<GradientStop>&) { return {}; }
void Painter::shadow(float, float, float, float, Radii4, const ui::shadow&) {}
void Painter::insetShadow(float, float, float, float, Radii4, Radii4, const ui::shadow&) {}
void Painter::dividers(node*) {}
void Painter::divider(bool, float, float, float, float, Color) {}

}  // namespace navo::ui
