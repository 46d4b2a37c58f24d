// Painting the history graph: a row's strokes (graphRowStrokes) become filled and stroked paths in
// the lane colours of the palette, and the panel's commit rows carry a cell that paints them.
#include <algorithm>

#include "navo/ui/paint/painter.h"
#include "navo/ui/paint/path.h"
#include "workbench/app/application.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace ui = navo::ui;

std::array<ui::Color, 6> graphColors(const oskel::theme::Palette& pal) {
  std::array<ui::Color, 16> ansi = pal.Terminal().Palette;
  return {pal.Accent, ansi[3], ansi[2], ansi[1], ansi[5], ansi[6]};
}

void graphPaint(GraphPaint& p, const GraphStroke& s, const std::array<ui::Color, 6>& lanes, ui::Color panel) {
  p.path.Reset();
  p.color = s.color < 0 ? panel : lanes[static_cast<size_t>(s.color) % 6];
  p.width = 0;
  p.fill = false;
  switch (s.kind) {
    case GraphStroke::kLine:
      p.path.MoveTo(s.x0, s.y0).LineTo(s.x1, s.y1);
      p.width = s.width;
      break;
    case GraphStroke::kCurve: {
      // Both control points halfway down, one above each end: the line leaves and arrives
      // vertically.
      float my = (s.y0 + s.y1) / 2;
      p.path.MoveTo(s.x0, s.y0).CubeTo(s.x0, my, s.x1, my, s.x1, s.y1);
      p.width = s.width;
      break;
    }
    case GraphStroke::kDot:
      p.path.Circle(s.x0, s.y0, s.diameter / 2);
      p.fill = true;
      break;
    case GraphStroke::kRing:
      // Stroked inside the dot's diameter so the ring and its fill cover the same circle.
      p.path.Circle(s.x0, s.y0, (s.diameter - s.width) / 2);
      p.width = s.width;
      break;
  }
}

std::vector<GraphPaint> graphPaints(const std::vector<GraphStroke>& strokes,
                                    const std::array<ui::Color, 6>& lanes, ui::Color panel) {
  std::vector<GraphPaint> out(strokes.size());
  for (size_t i = 0; i < strokes.size(); ++i) graphPaint(out[i], strokes[i], lanes, panel);
  return out;
}

void Scm::paintGraphRow(ui::Painter& p, const GraphRow& row, bool head, float x, float y, float, float h) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const std::array<ui::Color, 6> lanes = graphColors(pal);
  // The strokes and the path are made in buffers the window keeps: a painted row allocates
  // nothing once they have grown.
  graphRowStrokes(graphStrokes_, row, head, x, y, h);
  for (const GraphStroke& s : graphStrokes_) {
    graphPaint(graphPaint_, s, lanes, pal.Panel);
    if (graphPaint_.fill) {
      p.FillPath(graphPaint_.path, graphPaint_.color);
    } else {
      p.StrokePath(graphPaint_.path, graphPaint_.width, graphPaint_.color);
    }
  }
}

void Scm::graphCell(ui::Context& c, const ScmState& s, const ScmRow& row) {
  if (!s.graph || row.graph() < 0 || row.graph() >= static_cast<int>(s.graph->size())) return;
  const float width = static_cast<float>((std::min(s.graphWidth, 6) - 1) * 10 + 12);
  // What the cell paints is kept in the window's table of this build's cells (which holds the
  // graph), so that the paint function holds only the window and the cell's place there: small
  // enough for the function's own storage, no allocation a row.
  const size_t slot = graphCells_.size();
  graphCells_.push_back(
      {s.graph, row.graph(), s.status && row.commit() && row.commit()->Hash == s.status->Head});
  ui::Column(c)
      .Width(width)
      .Height(26)
      .Shrink(0)
      .Label(app_.trKept("Commit graph"))
      .Draw([this, slot](ui::Painter& p, ui::Rect r) {
        if (slot >= graphCells_.size()) return;  // a later build made a shorter table
        const GraphCellPaint& cell = graphCells_[slot];
        paintGraphRow(p, (*cell.graph)[static_cast<size_t>(cell.index)], cell.head, r.X, r.Y, r.W, r.H);
      });
}

}  // namespace pelko
