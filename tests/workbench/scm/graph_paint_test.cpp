// The painted paths of graph rows: lines, curves with both control points halfway down, dots
// filled and rings stroked inside their diameter, each in its lane's palette colour.
#include <gtest/gtest.h>

#include "workbench/scm/graph.h"

namespace pelko {
namespace {

namespace ui = navo::ui;
using oskel::git::Commit;

// Only the hash and parents are filled in, which is enough for layoutGraph to place the commit.
Commit paintCommit(std::string hash, std::vector<std::string> parents) {
  Commit c;
  c.Hash = std::move(hash);
  c.Parents = std::move(parents);
  return c;
}

ui::Color rgb(uint8_t r, uint8_t g, uint8_t b) { return ui::Color{r, g, b, 255}; }

// Each lane colour has its own red value, index plus one, so a paint that takes the wrong palette
// entry fails the comparison.
const std::array<ui::Color, 6> kLanes = {rgb(1, 0, 0), rgb(2, 0, 0), rgb(3, 0, 0),
                                         rgb(4, 0, 0), rgb(5, 0, 0), rgb(6, 0, 0)};
const ui::Color kPanel = rgb(9, 9, 9);

// These helpers build the expected commands by op number: 0 moves, 1 draws a line and 3 a cubic,
// whose two control points come before its end point.
ui::PathCmd move(float x, float y) { return {0, {ui::Point{x, y}}}; }
ui::PathCmd line(float x, float y) { return {1, {ui::Point{x, y}}}; }
ui::PathCmd cubic(ui::Point a, ui::Point b, ui::Point to) { return {3, {a, b, to}}; }

// A stroke lists its kind, start, end, line width, diameter and colour index, where -1 selects the
// panel colour. Circles start at their rightmost point: a dot of diameter 8 at x 16 starts at 16 +
// 4 = 20. A ring moves in by half its width, so diameter 7 and width 1.5 at x 6 give 6 + 3.5 -
// 0.75 = 8.75.
TEST(GraphPaints, EachStrokeKindBecomesItsPath) {
  struct Case {
    const char* name;
    GraphStroke stroke;
    std::vector<ui::PathCmd> head;  // the path's first commands
    float width;
    bool fill;
    ui::Color color;
  };
  const Case cases[] = {
      {"line",
       {GraphStroke::kLine, 6, 0, 6, 13, 1.5f, 0, 2},
       {move(6, 0), line(6, 13)},
       1.5f,
       false,
       kLanes[2]},
      {"curve",
       {GraphStroke::kCurve, 6, 13, 16, 26, 1.5f, 0, 1},
       {move(6, 13), cubic({6, 19.5f}, {16, 19.5f}, {16, 26})},
       1.5f,
       false,
       kLanes[1]},
      {"dot", {GraphStroke::kDot, 16, 13, 16, 13, 0, 8, 5}, {move(20, 13)}, 0, true, kLanes[5]},
      {"HEAD fill", {GraphStroke::kDot, 6, 13, 6, 13, 0, 10, -1}, {move(11, 13)}, 0, true, kPanel},
      {"HEAD ring", {GraphStroke::kRing, 6, 13, 6, 13, 2, 10, 0}, {move(10, 13)}, 2, false, kLanes[0]},
      {"merge ring",
       {GraphStroke::kRing, 6, 13, 6, 13, 1.5f, 7, 3},
       {move(8.75f, 13)},
       1.5f,
       false,
       kLanes[3]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto paints = graphPaints({c.stroke}, kLanes, kPanel);
    ASSERT_EQ(paints.size(), 1u);
    const GraphPaint& p = paints[0];
    ASSERT_GE(p.path.cmds.size(), c.head.size());
    for (size_t i = 0; i < c.head.size(); ++i) {
      EXPECT_EQ(p.path.cmds[i].op, c.head[i].op) << i;
      // Only a cubic uses all three points; the other ops are compared by their first point alone.
      int points = c.head[i].op == 3 ? 3 : 1;
      for (int k = 0; k < points; ++k) {
        EXPECT_FLOAT_EQ(p.path.cmds[i].pts[k].X, c.head[i].pts[k].X) << i << "." << k;
        EXPECT_FLOAT_EQ(p.path.cmds[i].pts[k].Y, c.head[i].pts[k].Y) << i << "." << k;
      }
    }
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.fill, c.fill);
    EXPECT_EQ(p.color, c.color);
  }
}

// Seven tips wait for the same root, so each opens its own track and the seventh gets colour 6,
// which wraps round the six lanes to 6 % 6 = 0.
TEST(GraphPaints, TheSeventhColourIsTheAccentAgain) {
  std::vector<Commit> tips;
  for (int i = 0; i < 7; ++i) tips.push_back(paintCommit("t" + std::to_string(i), {"root"}));
  tips.push_back(paintCommit("root", {}));
  auto rows = layoutGraph(tips);
  ASSERT_EQ(rows[6].color, 6);
  auto paints = graphPaints(graphRowStrokes(rows[6], false, 0, 0, 26), kLanes, kPanel);
  ASSERT_FALSE(paints.empty());
  // The dot is the last stroke of a row, so the last paint is the filled one. Its left edge is the
  // track's x of 56 less the radius 4.
  EXPECT_TRUE(paints.back().fill);
  EXPECT_EQ(paints.back().color, kLanes[0]);
  // Its dot sits at the sixth track's x, like the sixth tip's.
  EXPECT_FLOAT_EQ(paints.back().path.Bounds().X, 56 - 4);
}

}  // namespace
}  // namespace pelko
