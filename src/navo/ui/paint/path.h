// Vector paths of custom paint code (move, line, quadratic, cubic and close commands, optionally
// trimmed to a fraction of their length) and the per-window scratch that flattens and rasterizes
// them into coverage masks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "navo/internal/text/system.h"
#include "navo/internal/vec/outline.h"
#include "navo/internal/vec/rasterizer.h"
#include "navo/ui/element/types.h"

namespace navo::ui {

struct PathCmd {
  uint8_t op = 0;  // 0 move, 1 line, 2 quadratic, 3 cubic, 4 close
  std::array<Point, 3> pts{};
  bool operator==(const PathCmd&) const = default;
};

struct PathScratch;

// A vector path in layout units. The zero value is an empty, usable path; builder calls chain.
struct Path {
  std::vector<PathCmd> cmds;
  std::array<float, 2> trim{0, 1};
  bool trimmed = false;

  // Empties the commands (keeping their storage) and clears the trim.
  Path& Reset();
  Path& MoveTo(float x, float y);
  Path& LineTo(float x, float y);
  Path& QuadTo(float cx, float cy, float x, float y);
  Path& CubeTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  Path& Close();
  // A whole closed circle: a move, four cubics and a close.
  Path& Circle(float cx, float cy, float r);
  // Draws only the part between the fractions from and to of the flattened length; non-finite
  // values are fatal, others are clamped to 0..1.
  Path& Trim(float from, float to);

  // The box of every point of every command, control points included (zero for an empty path).
  Rect Bounds() const;

  // Flattens the path at device scale s into the scratch's flat path (trimmed when asked).
  void flatten(PathScratch& sc, float s) const;
};

// The mask job of one path call.
struct PathJob {
  const vec::FlatPath* f = nullptr;  // set only while the mask cache runs
  int w = 0, h = 0;
  float hw = 0;  // half the stroke width in device pixels; 0 for a fill
  float x0 = 0, y0 = 0;
};

// The per-window path scratch: every path call of a window overwrites it, keeping its storage.
struct PathScratch {
  vec::FlatPath flat;
  PathJob job;
  vec::Rasterizer raster;
  std::vector<uint8_t> pix;
  std::vector<vec::PointF> loop;
  // Renders the job; made on first use and kept.
  std::function<text::MaskPicture()> rasterize;

  // Renders the current job into pix and returns it as a mask picture.
  text::MaskPicture rasterizePath();
};

// The mask key of a flattened, snapped path relative to its mask origin (hw 0 for a fill).
uint64_t pathMaskKey(const vec::FlatPath& f, float hw, float x0, float y0);

}  // namespace navo::ui
