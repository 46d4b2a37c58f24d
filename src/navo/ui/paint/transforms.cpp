// Element transforms: constructors, composition, flattening and the world-transform rule.
#include "navo/ui/engine.h"
#include "navo/ui/paint/transform.h"

namespace navo::ui {

ui::mat4 Transform::mat4() const { return {}; }
scene::Affine Transform::flat() const { return m; }
bool Transform::facesAway() const { return false; }
Transform Transform::Then(const Transform& u) const { return u; }
bool Transform::operator==(const Transform& o) const { return m == o.m && d3 == o.d3; }

Transform Translation(float, float) { return {}; }
Transform Scaling(float, float) { return {}; }
Transform Rotation(float) { return {}; }
Transform Skewing(float, float) { return {}; }
Transform RotationX(float) { return {}; }
Transform RotationY(float) { return {}; }
Transform Perspective(float) { return {}; }
scene::Affine collapsed() {
  scene::Affine a;
  a.Set = true;
  return a;
}
Rect transformRect(const scene::Affine&, const Rect& r) { return r; }

node* node::Transform(const ui::Transform& t) { transform = t; return this; }
node* node::Translate(float, float) { return this; }
node* node::Scale(float, float) { return this; }
node* node::Skew(float, float) { return this; }
node* node::Rotate(float) { return this; }
node* node::RotateX(float) { return this; }
node* node::RotateY(float) { return this; }
node* node::Perspective(float) { return this; }
node* node::TransformOrigin(float, float) { return this; }
node* node::BackfaceHidden() { backface = true; return this; }
scene::Affine node::transformAt(float, float) const { return {}; }
Rect node::LayoutBounds() const { return {}; }

}  // namespace navo::ui
