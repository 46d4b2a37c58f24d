// Length helpers the layout files share.
#pragma once

#include "navo/ui/frame/engine.h"

namespace navo::ui {

// A margin with auto counted as zero.
inline float m0(float m) { return isAuto(m) ? 0 : m; }

// Whether an available length is bounded.
inline bool finite(float v) { return v < kUnbounded; }

}  // namespace navo::ui
