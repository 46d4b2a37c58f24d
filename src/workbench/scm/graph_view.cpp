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

std::vector<GraphPaint> graphPaints(const std::vector<GraphStroke>& strokes,
                                    const std::array<ui::Color, 6>& lanes, ui::Color panel) {
  std::vector<GraphPaint> out;
  out.reserve(strokes.size());
  for (const GraphStroke& s : strokes) {
    GraphPaint p;
    p.color = s.color < 0 ? panel : lanes[static_cast<size_t>(s.color) % 6];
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
    out.push_back(std::move(p));
  }
  return out;
}

void Scm::paintGraphRow(ui::Painter& p, const GraphRow& row, bool head, float x, float y, float, float h) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  for (const GraphPaint& g : graphPaints(graphRowStrokes(row, head, x, y, h), graphColors(pal), pal.Panel)) {
    if (g.fill) {
      p.FillPath(g.path, g.color);
    } else {
      p.StrokePath(g.path, g.width, g.color);
    }
  }
}

void Scm::graphCell(ui::Context& c, const ScmState& s, const ScmRow& row) {
  if (!s.graph || row.graph() < 0 || row.graph() >= static_cast<int>(s.graph->size())) return;
  std::shared_ptr<const std::vector<GraphRow>> graph = s.graph;
  const float width = static_cast<float>((std::min(s.graphWidth, 6) - 1) * 10 + 12);
  const bool head = s.status && row.commit() && row.commit()->Hash == s.status->Head;
  const int index = row.graph();
  ui::Column(c)
      .Width(width)
      .Height(26)
      .Shrink(0)
      .Label(app_.tr("Commit graph"))
      .Draw([this, graph, index, head](ui::Painter& p, ui::Rect r) {
        paintGraphRow(p, (*graph)[static_cast<size_t>(index)], head, r.X, r.Y, r.W, r.H);
      });
}

}  // namespace pelko
