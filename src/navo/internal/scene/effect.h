// Custom pixel programs of effect operations, their parameters and backdrops.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "navo/internal/scene/affine.h"
#include "navo/internal/scene/atlas.h"

namespace navo::scene {

struct Image;
struct EffectOp;
struct BackdropImage;

// One platform's program of an effect.
struct EffectCode {
  std::string Source;
  std::vector<uint8_t> Compiled;
  std::string Sum;  // lowercase hex SHA-256 of the complete program text Compiled came from
};

// The CPU implementation of an effect, made once per effect per software renderer.
class EffectPixels {
 public:
  virtual ~EffectPixels() = default;
  virtual void Begin(const EffectOp& op, const Rect& r, const std::array<float, 4>& radii) = 0;
  // Premultiplied colour at a local pixel centre; backdrop is null when the effect reads none.
  // Called from several threads at once.
  virtual std::array<float, 4> Color(float x, float y, const BackdropImage* backdrop) = 0;
};

// How a shader effect's uniform words are laid out in its constant block.
struct ShaderLayout {
  std::vector<int32_t> Lanes;  // byte offset of each uniform word
  int64_t Size = 0;            // size of the block in bytes

  // Packs words into dst's storage (reused when large enough) and returns the block.
  std::vector<uint8_t> Pack(std::vector<uint8_t> dst, std::span<const uint32_t> words) const;
};

struct Effect {
  std::string Name;
  bool Backdrop = false;
  EffectCode Metal;
  EffectCode HLSL;
  std::string GLSL;
  std::function<std::unique_ptr<EffectPixels>()> Pixels;  // null: no software implementation
  std::shared_ptr<const ShaderLayout> Shader;
};

// The parameters of one run of an effect.
struct EffectOp {
  std::shared_ptr<const navo::scene::Effect> Effect;
  float Blur = 0;
  std::array<std::array<float, 4>, 5> Params{};
  std::vector<uint32_t> Uniforms;
  std::array<std::shared_ptr<Image>, 4> Images;
  std::vector<uint32_t> WideUniforms;
  std::array<int32_t, 2> Glyphs{};
  std::array<float, 2> Origin{};

  bool Masked() const { return Glyphs[0] < Glyphs[1]; }
  // Whether two runs draw the same thing wherever they are.
  bool Same(const EffectOp& o) const;
};

// Where and how a backdrop is taken.
struct Backdrop {
  IRect Area;
  int64_t Down = 1;
  float Sigma = 0;
  int64_t Radius = 0;

  Rect ImageSrc(const Rect& r) const;
  std::array<int64_t, 2> Size() const;
};

// A backdrop made on the CPU: premultiplied sRGB-encoded floats, 4 per texel.
struct BackdropImage : Backdrop {
  Affine Transform;
  int64_t W = 0, H = 0;
  std::vector<float> Pix;

  std::array<float, 3> Sample(float x, float y) const;
};

Backdrop BackdropOf(int64_t width, int64_t height, const Rect& r, float sigma);
IRect ImageArea(int64_t w, int64_t h, const Rect& r);
Backdrop ImageBlur(int64_t w, int64_t h, const Rect& r, float sigma);
float BlurWeight(int64_t i, float sigma);
// Signed distance to a rounded rectangle (radii top-left, top-right, bottom-right, bottom-left);
// inline because coverage loops call it for every sample.
inline float SDRoundRect(const Rect& r, float x, float y, const std::array<float, 4>& radii) {
  float hw = r.W / 2, hh = r.H / 2;
  float dx = x - r.X - hw, dy = y - r.Y - hh;
  float k;
  if (dx < 0 && dy < 0) {
    k = radii[0];
  } else if (dx >= 0 && dy < 0) {
    k = radii[1];
  } else if (dx >= 0 && dy >= 0) {
    k = radii[2];
  } else {
    k = radii[3];
  }
  float qx = std::fabs(dx) - hw + k, qy = std::fabs(dy) - hh + k;
  float mx = std::max(qx, 0.0f), my = std::max(qy, 0.0f);
  return std::sqrt(mx * mx + my * my) + std::min(std::max(qx, qy), 0.0f) - k;
}

}  // namespace navo::scene
