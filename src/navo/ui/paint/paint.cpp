// The paint pass: the element walk, snapping, visibility, clips and the opaque backdrop.
#include "navo/internal/text/system.h"
#include "navo/ui/engine.h"
#include "navo/ui/paint/painter.h"

namespace navo::ui {

std::chrono::system_clock::time_point Painter::Now() const { return rt->build.now; }
bool Painter::Accelerated() const { return rt->accelerated && rt->accelerated(); }
void Painter::AnimationFrame() { rt->repainting = true; }
void Painter::After(std::chrono::nanoseconds) {}
scene::Rect Painter::snap(float, float, float, float) const { return {}; }
bool Painter::visible(float, float, float, float, float) const { return true; }
void Painter::element(node*) {}
bool Painter::covered(float, float, float, float) const { return false; }
void Painter::pushClip(Rect, Radii4) {}
void Painter::popClip() {}
void Painter::debug(node*) {}
void Painter::add(scene::Op op) { s->Ops.push_back(std::move(op)); }
bool Painter::inlineTransforms() const { return false; }
scene::Affine Painter::inlineTransform(int64_t) const { return {}; }
bool Painter::inlineVisible(node*) const { return false; }

std::pair<Rect, Radii4> clipRect(const node*) { return {}; }
Rect contentBox(const node*) { return {}; }

void engine::paint(node*, float, float, float) {}
text::System& engine::textSystem() { return text ? *text : text::System::Shared(); }

}  // namespace navo::ui
