// Helpers of the custom drawing tests: a painter ready for direct calls and a scene effect.
#pragma once

#include <memory>

#include "paint_harness.h"

namespace navo::ui::testing {

// The painter after painting an empty window at the scale, its scene's operations emptied.
inline Painter& Fresh(PaintHarness& h, float scale = 1) {
  h.paint(200, 200, scale);
  h.e.painting.scene.Ops.clear();
  return h.painter();
}

inline std::shared_ptr<scene::Effect> AnEffect() {
  auto e = std::make_shared<scene::Effect>();
  e->Name = "test";
  return e;
}

}  // namespace navo::ui::testing
