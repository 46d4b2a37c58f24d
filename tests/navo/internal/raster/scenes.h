// Small scenes shared by the renderer tests.
#pragma once

#include <cstdint>
#include <string>

#include "navo/internal/scene/scene.h"

namespace navo::raster::testing {

inline scene::Op FillOp(float x, float y, float w, float h, scene::Color c) {
  scene::Op op;
  op.Kind = scene::Kind::kFill;
  op.Rect = scene::Rect{x, y, w, h};
  op.Color = c;
  return op;
}

inline scene::Op PushClip(float x, float y, float w, float h, scene::Radii radii = {}) {
  scene::Op op;
  op.Kind = scene::Kind::kPushClip;
  op.Rect = scene::Rect{x, y, w, h};
  op.Radii = radii;
  return op;
}

inline scene::Op PopClip() {
  scene::Op op;
  op.Kind = scene::Kind::kPopClip;
  return op;
}

inline constexpr scene::Color kWhite{255, 255, 255, 255};
inline constexpr scene::Color kBlack{0, 0, 0, 255};
inline constexpr scene::Color kRed{255, 0, 0, 255};
inline constexpr scene::Color kGreen{0, 160, 0, 255};
inline constexpr scene::Color kBlue{0, 0, 255, 255};

}  // namespace navo::raster::testing
