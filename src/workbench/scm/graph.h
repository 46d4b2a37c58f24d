// The lane graph of the panel's history: one row per commit, laid out on the background task that
// reads the log, and the paint of one row into its box. Lanes are vertical tracks 10 units apart;
// lines enter a row from its top edge and leave from the commit's dot towards the parents' lanes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "navo/ui/paint/color.h"
#include "navo/ui/paint/path.h"
#include "oskel/git/git.h"
#include "oskel/theme/theme.h"

namespace pelko {

// One track between two rows: the commit it leads to and its colour number. The commit is its
// index in the laid-out list; a parent outside the list numbers from the list's size on, in the
// order the layout first meets it; -1 is a free track. Plain numbers keep a row's tracks a flat
// copy, the layout free of hash strings.
struct GraphLane {
  int commit = -1;
  int color = 0;
  bool from = false;  // a track below: it starts at this row's commit dot (never set above)
  bool operator==(const GraphLane&) const = default;
};

// The layout of one commit's row.
struct GraphRow {
  int lane = 0;                  // the lane of the commit's dot
  int color = 0;                 // the colour number of that lane
  std::vector<GraphLane> above;  // tracks entering from above
  std::vector<GraphLane> below;  // tracks leaving at the bottom
  bool merge = false;            // more than one parent

  // The largest of the tracks above, the tracks below and lane + 1.
  int width() const;
};

// The lane layout of commits in log order (newest first), one row per commit.
std::vector<GraphRow> layoutGraph(const std::vector<oskel::git::Commit>& commits);
// The panel's graph width: the largest row width, at least 1.
int graphWidth(const std::vector<GraphRow>& rows);

// The x of track k in a row box starting at x: tracks from the sixth on share the sixth position.
float graphTrackX(float x, int track);

// One stroked line or dot of a painted row, in box coordinates (the paint's display list).
struct GraphStroke {
  enum Kind { kLine, kCurve, kDot, kRing } kind = kLine;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // line ends; a dot's or ring's centre in x0, y0
  float width = 0;                       // stroke width of lines and rings
  float diameter = 0;                    // of dots and rings
  int color = 0;                         // palette colour index 0..5; -1 the panel colour
  bool operator==(const GraphStroke&) const = default;
};
// The strokes that paint one row in a box at x, y of height h (lines, then the dot), for the
// HEAD commit when head is set.
std::vector<GraphStroke> graphRowStrokes(const GraphRow& row, bool head, float x, float y, float h);
// The same strokes written over out, for a painter that keeps its buffer.
void graphRowStrokes(std::vector<GraphStroke>& out, const GraphRow& row, bool head, float x, float y,
                     float h);

// One painted path of a row: stroked `width` wide, or filled.
struct GraphPaint {
  navo::ui::Path path;
  navo::ui::Color color;
  float width = 0;
  bool fill = false;
};
// The lane colours of a palette: accent, then terminal colours 3, 2, 1, 5 and 6.
std::array<navo::ui::Color, 6> graphColors(const oskel::theme::Palette& pal);
// The paths that paint a row's strokes: lines straight, curves as cubics with both control points
// halfway down, dots filled, rings stroked inside their diameter; colour -1 is `panel`.
std::vector<GraphPaint> graphPaints(const std::vector<GraphStroke>& strokes,
                                    const std::array<navo::ui::Color, 6>& lanes, navo::ui::Color panel);
// The path of one stroke written over out (its path reset, its capacity kept).
void graphPaint(GraphPaint& out, const GraphStroke& stroke, const std::array<navo::ui::Color, 6>& lanes,
                navo::ui::Color panel);

}  // namespace pelko
