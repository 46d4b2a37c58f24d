// Element transforms: constructors, composition, flattening and the world-transform rule.
#include <cmath>
#include <numbers>

#include "navo/ui/frame/engine.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/paint/transform.h"

namespace navo::ui {

namespace {

constexpr const char* kFinite = "ui: transform values must be finite";

void requireFinite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) Fatal(kFinite);
  }
}

ui::Matrix4 identity4() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Transform of3(const ui::Matrix4& m) {
  Transform t;
  t.d3 = std::make_shared<const ui::Matrix4>(m);
  return t;
}

double radians(float degrees) { return static_cast<double>(degrees) * std::numbers::pi / 180.0; }

}  // namespace

ui::Matrix4 Transform::mat4() const {
  if (d3 != nullptr) return *d3;
  if (!m.Set) return identity4();
  return {m.A, m.C, 0, m.X, m.B, m.D, 0, m.Y, 0, 0, 1, 0, m.G, m.H, 0, 1};
}

scene::Affine Transform::flat() const {
  if (d3 == nullptr) return m;
  const ui::Matrix4& q = *d3;
  float s = q[15];
  if (s == 0 || std::isnan(s)) return collapsed();
  return scene::Projective(q[0] / s, q[4] / s, q[1] / s, q[5] / s, q[3] / s, q[7] / s, q[12] / s,
                           q[13] / s);
}

bool Transform::facesAway() const {
  if (d3 == nullptr) return false;
  const ui::Matrix4& q = *d3;
  double det = static_cast<double>(q[0]) * (static_cast<double>(q[5]) * q[10] - static_cast<double>(q[6]) * q[9]) -
               static_cast<double>(q[1]) * (static_cast<double>(q[4]) * q[10] - static_cast<double>(q[6]) * q[8]) +
               static_cast<double>(q[2]) * (static_cast<double>(q[4]) * q[9] - static_cast<double>(q[5]) * q[8]);
  if (det == 0) return false;
  return (static_cast<double>(q[0]) * q[5] - static_cast<double>(q[1]) * q[4]) / det < 0;
}

Transform Transform::Then(const Transform& u) const {
  if (d3 != nullptr || u.d3 != nullptr) {
    ui::Matrix4 t = mat4(), v = u.mat4(), p{};
    for (int r = 0; r < 4; r++) {
      for (int c = 0; c < 4; c++) {
        float sum = 0;
        for (int k = 0; k < 4; k++) sum += v[4 * r + k] * t[4 * k + c];
        if (!std::isfinite(sum)) Fatal(kFinite);
        p[4 * r + c] = sum;
      }
    }
    return of3(p);
  }
  Transform out;
  out.m = u.m.Mul(m);
  if (out.m.Set) {
    requireFinite({out.m.A, out.m.B, out.m.C, out.m.D, out.m.X, out.m.Y, out.m.G, out.m.H});
  }
  return out;
}

bool Transform::operator==(const Transform& o) const {
  if ((d3 == nullptr) != (o.d3 == nullptr)) return false;
  if (d3 != nullptr) return *d3 == *o.d3;
  return m == o.m;
}

Transform Translation(float x, float y) {
  requireFinite({x, y});
  return Transform{scene::Translation(x, y), nullptr};
}

Transform Scaling(float sx, float sy) {
  requireFinite({sx, sy});
  return Transform{scene::Scaling(sx, sy), nullptr};
}

Transform Rotation(float degrees) {
  requireFinite({degrees});
  return Transform{scene::Rotation(degrees), nullptr};
}

Transform Skewing(float ax, float ay) {
  requireFinite({ax, ay});
  double tx = std::tan(radians(ax)), ty = std::tan(radians(ay));
  requireFinite({tx, ty});
  return Transform{scene::Matrix(1, static_cast<float>(ty), static_cast<float>(tx), 1, 0, 0), nullptr};
}

Transform RotationX(float degrees) {
  requireFinite({degrees});
  double a = radians(degrees);
  ui::Matrix4 q = identity4();
  q[5] = static_cast<float>(std::cos(a));
  q[6] = static_cast<float>(-std::sin(a));
  q[9] = static_cast<float>(std::sin(a));
  q[10] = static_cast<float>(std::cos(a));
  return of3(q);
}

Transform RotationY(float degrees) {
  requireFinite({degrees});
  double a = radians(degrees);
  ui::Matrix4 q = identity4();
  q[0] = static_cast<float>(std::cos(a));
  q[2] = static_cast<float>(std::sin(a));
  q[8] = static_cast<float>(-std::sin(a));
  q[10] = static_cast<float>(std::cos(a));
  return of3(q);
}

Transform Perspective(float d) {
  if (!(d > 0)) Fatal("ui: Perspective's distance must be positive");
  requireFinite({d});
  ui::Matrix4 q = identity4();
  q[14] = -1 / d;
  return of3(q);
}

scene::Affine collapsed() {
  scene::Affine a;
  a.Set = true;
  return a;
}

Rect transformRect(const scene::Affine& m, const Rect& r) {
  scene::Rect b = m.Bounds(scene::Rect{r.X, r.Y, r.W, r.H});
  return Rect{b.X, b.Y, b.W, b.H};
}

// ---- element settings ----

Node* Node::Transform(const ui::Transform& t) {
  transform = t;
  owns |= ownsTransform;
  return this;
}
Node* Node::Translate(float x, float y) { return Transform(transform.Then(Translation(x, y))); }
Node* Node::Scale(float sx, float sy) { return Transform(transform.Then(Scaling(sx, sy))); }
Node* Node::Skew(float ax, float ay) { return Transform(transform.Then(Skewing(ax, ay))); }
Node* Node::Rotate(float degrees) {
  requireFinite({degrees});
  if (kind == kindIcon) {
    rotate = degrees;
    return this;
  }
  return Transform(transform.Then(Rotation(degrees)));
}
Node* Node::RotateX(float degrees) { return Transform(transform.Then(RotationX(degrees))); }
Node* Node::RotateY(float degrees) { return Transform(transform.Then(RotationY(degrees))); }
Node* Node::Perspective(float d) { return Transform(transform.Then(ui::Perspective(d))); }
Node* Node::TransformOrigin(float fx, float fy) {
  requireFinite({fx, fy});
  originX = fx;
  originY = fy;
  originSet = true;
  return this;
}
Node* Node::BackfaceHidden() {
  backface = true;
  return this;
}

scene::Affine Node::transformAt(float px, float py) const {
  // Most elements have neither a pose nor a transform: their contribution is unset.
  if (!poseM.Set && !transform.set()) return transform.m;
  scene::Affine m = poseM.Mul(transform.flat());
  if (!m.Set) return m;
  float ox = originSet ? originX : 0.5f, oy = originSet ? originY : 0.5f;
  float cx = px + ox * w, cy = py + oy * h;
  return scene::Translation(cx, cy).Mul(m.Mul(scene::Translation(-cx, -cy)));
}

Rect Node::LayoutBounds() const {
  if (c == nullptr || c->rt == nullptr || c->rt->closed || st == nullptr) return {};
  return {st->x, st->y, st->w, st->h};
}

}  // namespace navo::ui
