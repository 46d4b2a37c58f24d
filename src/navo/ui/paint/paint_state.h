// What one window's painting keeps between frames: the display list it paints into and the
// painter, the storage its walks reuse (opaque boxes, holes, the glyph run, the text request,
// the path scratch), the renderer's answer, the text system and the switches tests use to
// compare with a full walk (paint/paint.cpp, paint/text_paint.cpp, paint/paths.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "navo/internal/scene/scene.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/paint/path.h"

namespace navo::text {
class System;
}

namespace navo::ui {

struct PaintState {
  scene::Scene scene;  // the display list of the last painted frame
  ui::Painter painter;
  std::vector<OpaqueBox> under;  // kept between paints for their storage only
  std::vector<Rect> holes;
  uint64_t paints = 0;                // walks painted
  text::System* text = nullptr;       // the text system; null uses the process-wide one
  std::function<bool()> accelerated;  // the host's renderer answer; empty means false
  ui::GlyphRun run;
  text::Params textRequest;  // reused for the text system's layout requests while painting
  // Replaces the painter's polyline stroker (wavy underlines) when set; tests use it to watch
  // the points. Unset, polylines go through Painter::StrokePolyline.
  std::function<void(Painter&, std::span<const Point>, float width, Color)> strokePath;
  // The path scratch every path call of the window overwrites (flattening, mask job, buffers).
  PathScratch paths;
  // Whether the painter passes over subtrees painting wholly outside its clip; tests turn it off
  // to compare with a full walk.
  bool cullUnseen = true;
};

}  // namespace navo::ui
