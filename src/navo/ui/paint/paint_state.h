// One window's painting: the walk that paints the laid-out tree into the display list and the
// key that lets a frame keep the last list (paint/paint.cpp), and what it keeps between frames:
// the display list and the painter, the storage its walks reuse (opaque boxes, holes, the glyph
// run, the text request, the path scratch, the icon and picture scratch), the renderer's answer,
// the text system and the switches tests use to compare with a full walk (paint/text_paint.cpp,
// paint/paths.cpp, paint/icons.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "navo/internal/scene/scene.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/paint/path.h"

namespace navo::text {
class System;
}

namespace navo::ui {

struct Engine;
struct Node;
struct SvgScratch;

struct PaintState {
  explicit PaintState(Engine& engine) : rt(engine) {}
  Engine& rt;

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
  // Whether a text element whose layout key and width are those its state kept its layout under
  // paints (and selects in) that layout (keptTextLayout); tests turn it off to compare with
  // layouts asked of the text system.
  bool keepTextLayouts = true;
  uint64_t textLayoutsKept = 0;  // layouts taken from the elements' states, for tests
  // Whether a text whose glyphs its state recorded replays them while they hold (GlyphRecord);
  // tests turn it off to compare with glyphs drawn anew.
  bool keepGlyphs = true;
  uint64_t glyphsReplayed = 0;       // texts whose recorded glyphs were replayed, for tests
  std::shared_ptr<SvgScratch> svgs;  // icon and picture scratch, made on first use (icons.cpp)
  // Whether a list row, or another element with children, that paints what its state recorded
  // appends that stretch again, moved to where it lies now (RowPaint); tests turn it off to
  // compare with everything painted anew.
  bool keepRows = true;
  uint64_t rowsKept = 0;          // of those, rows kept whole by their list, for tests
  uint64_t standInsPainted = 0;   // rows kept whole whose kept elements were painted, for tests
  uint64_t rowsKeptUnseen = 0;    // rows kept whole beyond their list's view (not painted), for tests
  uint64_t rowsReplayed = 0;      // rows whose recorded stretch was appended, for tests
  uint64_t rowsAcross = 0;        // of those, rows across the clip's edge, for tests
  uint64_t rowsBeyond = 0;        // rows beyond the clip whose recorded clips were appended, for tests
  uint64_t rowsPainted = 0;       // list rows in the clip painted anew (no stretch appended), for tests
  uint64_t subtreesReplayed = 0;  // of those, the subtrees that are not list rows
  // Whether such a subtree whose commit took the digest of its inputs its stretch was last found
  // under appends the stretch without folding the subtree (RowPaint::digest); tests turn it off to
  // compare with a fold in every frame.
  bool keepDigests = true;
  // Of those appended, the subtrees appended on their digest, and the folds taken of subtrees that
  // are not list rows, for tests.
  uint64_t subtreesOnDigest = 0;
  uint64_t subtreeFolds = 0;
  // The painted inputs of the window and engine that every row's key holds (paintGlobals), taken
  // as the walk begins.
  uint64_t rowSeed = 0;
  // The rows of a list share their parent, and the style they resolve from it with their own
  // (which their keys hold): the seed a row's key starts from (rowSeed with the parent's style) is
  // folded once per parent in a walk instead of once per row. Reset as each walk begins.
  const Node* seedParent = nullptr;
  uint64_t parentSeed = 0;

  // Paints the tree into the scene (after layout and commit). A key other than 0 is the one of
  // what this frame paints (paintKey): the walk is skipped when the scene already holds its list.
  void paint(Node* root, float width, float height, float scale, uint64_t key = 0);
  // The key of this frame's painting from the commit's fold and the engine's painted inputs; 0
  // when the frame paints something no key holds.
  uint64_t paintKey(float width, float height, float scale);
  // What the painter reads of the window and engine besides the tree and the text system's atlases
  // (which a kept stretch checks on its own): the focus, the theme's painted colours, the caret's
  // blink and how glyphs are drawn.
  uint64_t paintGlobals();
  // The walk of the tree that paint runs.
  void walk(Node* root, float width, float height, float scale);
};

}  // namespace navo::ui
