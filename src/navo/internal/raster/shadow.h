// Gaussian-blurred rounded boxes: the analytic shadow profile shared by the shadow routines.
#pragma once

#include <array>

#include "navo/internal/raster/shape.h"
#include "navo/internal/scene/scene.h"

namespace navo::raster {

// The normal density exp(-t^2 / (2 sigma^2)) / (sqrt(2 pi) sigma).
float Gaussian(float t, float sigma);
// The error function, by a four-term rational approximation.
float Erf(float v);

// One row of the vertical integration of a blurred box: four samples with their weights and the
// box's half width at each.
struct ShadowRow {
  float sum = 0;
  std::array<float, 4> w{};
  std::array<float, 4> hw{};
  float c = 0;  // the narrowest half width of the row
};

// The blur of one shadow box: its size, sigma and corner.
struct ShadowBox {
  ShadowBox(const scene::Rect& r, const std::array<float, 4>& fitted_radii, bool continuous,
            float sigma);
  ShadowRow Row(float dy) const;
  // Blurred coverage of a straight box edge pair at horizontal offset q for half width w.
  float Profile(float q, float w) const;

  float sigma, s, hw, hh, rho;
  bool continuous;
  ContCorner corner;
};

// The blurred coverage of a transformed shadow's box at a local point.
class ShadowProfile {
 public:
  ShadowProfile(const scene::Op& op, const Shape& shape);
  float At(float lx, float ly) const;

 private:
  const scene::Op& op_;
  const Shape& shape_;
  float sigma_;
  float radius_;
  ContCorner corner_;
};

}  // namespace navo::raster
