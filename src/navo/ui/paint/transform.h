// Element transforms: the two- or three-dimensional Transform value, its constructors and
// composition, and the rule that turns an element's transform, pose and origin into its world
// transform.
#pragma once

#include <array>
#include <memory>

#include "navo/internal/scene/affine.h"
#include "navo/ui/element/types.h"

namespace navo::ui {

// A 4 x 4 matrix, row-major, acting on column vectors (x, y, z, 1): row r, column c at 4r + c.
using Matrix4 = std::array<float, 16>;

// A transform value. The zero value is the identity. A three-dimensional transform keeps its
// matrix in d3 (never changed after composition, so it may be shared); m is then unset.
struct Transform {
  scene::Affine m;
  std::shared_ptr<const ui::Matrix4> d3;

  // Whether the transform is in effect.
  bool set() const { return m.Set || d3 != nullptr; }
  // The 4 x 4 form: a two-dimensional transform widened, the identity when unset.
  ui::Matrix4 mat4() const;
  // The plane z = 0 as the viewer sees it; the collapsed transform when m[15] is 0 or NaN.
  scene::Affine flat() const;
  // Whether the transform turns the element's front away from the viewer.
  bool facesAway() const;
  // This transform followed by u (a point is transformed by this first).
  Transform Then(const Transform& u) const;

  bool operator==(const Transform& o) const;
};

// Constructors; each stops the program on a non-finite argument.
Transform Translation(float x, float y);
Transform Scaling(float sx, float sy);
Transform Rotation(float degrees);
Transform Skewing(float ax, float ay);
Transform RotationX(float degrees);
Transform RotationY(float degrees);
Transform Perspective(float d);

// The collapsed transform: Set with all coefficients zero, so whatever it carries disappears.
scene::Affine collapsed();
// The bounding box of r under m: r itself when m is unset; the two-million-unit square at
// -1000000 when a projective m puts a corner at or behind the viewer.
Rect transformRect(const scene::Affine& m, const Rect& r);

}  // namespace navo::ui
