// Custom paint of whole elements: the Effect interface (an element drawn through an offscreen
// layer), materials (code that paints an element's background) and the inputs of shader effects.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "navo/ui/paint/bitmap.h"
#include "navo/ui/element/types.h"

namespace navo::ui {

struct Painter;
struct Node;
class Element;

// A custom effect of an element. The element and its subtree are painted into a layer first;
// PaintEffect then decides what reaches the frame (drawing nothing hides the element).
class Effect {
 public:
  virtual ~Effect() = default;
  // Extra room around the element's box in layout units: X left and right, Y above and below.
  virtual Point EffectMargin() = 0;
  // Called once per painted frame with the frame painter (its transform is the element's), the
  // element's box in layout units, the layer and the box's top-left corner inside the layer in
  // device pixels.
  virtual void PaintEffect(Painter& p, Rect box, std::shared_ptr<Bitmap> layer, Point at) = 0;
};

// Paints an element's background in place of its fill.
class Material {
 public:
  virtual ~Material() = default;
  virtual void PaintMaterial(Painter& p, Rect box, std::array<float, 4> radii) = 0;
};

// A material that makes the material to use for each element it is given to.
class MaterialBuilder : public Material {
 public:
  virtual std::shared_ptr<Material> BuildMaterial(Element e) = 0;
};

// The same, given the element record.
class NodeMaterialBuilder : public Material {
 public:
  virtual std::shared_ptr<Material> BuildMaterial(Node* n) = 0;
};

// The inputs of one shader operation.
struct ShaderInput {
  std::vector<uint32_t> Uniforms;
  std::vector<uint32_t> WideUniforms;  // used instead of Uniforms in wide-gamut frames when set
  std::array<std::shared_ptr<Bitmap>, 4> Images;
  float Blur = 0;  // blur of the backdrop the effect samples, device pixels
};

// Where the blurred backdrop of an effect lies: a backdrop texel for a local point p is
// (ToFrame * p - Origin) / Down.
struct EffectBackdrop {
  std::array<std::array<float, 3>, 2> ToFrame{};
  std::array<float, 2> Origin{};
  float Down = 1;
  int W = 0, H = 0;
};

}  // namespace navo::ui
