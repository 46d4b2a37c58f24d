// Vector paths: flattening, trimming, mask sizes and keys, the path calls' operations, polylines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "draw_support.h"
#include "navo/internal/text/system.h"

namespace navo::ui {
namespace {

using testing::Fresh;
using testing::PaintHarness;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A window painter over a text system of its own, so that mask caching starts empty.
struct PathHarness {
  text::System sys;
  PaintHarness h;
  Painter* p = nullptr;
  explicit PathHarness(float scale = 1) {
    h.e.painting.text = &sys;
    sys.BeginFrame();
    p = &Fresh(h, scale);
  }
  const scene::Scene& scene() { return h.e.painting.scene; }
  PathScratch& scratch() { return h.e.painting.paths; }
};

Path square(float x, float y, float side) {
  Path p;
  p.MoveTo(x, y).LineTo(x + side, y).LineTo(x + side, y + side).LineTo(x, y + side).Close();
  return p;
}

TEST(PathFlattenTest, Table) {
  struct Case {
    const char* name;
    Path path;
    std::vector<size_t> points;  // per polygon
    std::vector<bool> closed;
  };
  Path quad;
  quad.MoveTo(0, 0).QuadTo(50, 0, 50, 50);
  Path moves;
  moves.MoveTo(1, 1).MoveTo(2, 2);
  Path two;
  two.MoveTo(0, 0).LineTo(5, 0).MoveTo(0, 5).LineTo(5, 5);
  Path afterClose;
  afterClose.MoveTo(0, 0).LineTo(5, 0).LineTo(5, 5).Close().LineTo(9, 9).LineTo(9, 0);
  Path noMove;
  noMove.LineTo(5, 0).LineTo(5, 5);
  Path emptyClose;
  emptyClose.Close().MoveTo(1, 1).Close();
  const std::vector<Case> cases = {
      {"empty path", Path{}, {}, {}},
      {"only moves", moves, {}, {}},
      {"two open polygons", two, {2, 2}, {false, false}},
      {"closed square: the closing edge is implied", square(0, 0, 10), {4}, {true}},
      {"quadratic with L = 100 adds 20 points", quad, {21}, {false}},
      {"drawing after a close starts at the first output point", afterClose, {3, 2}, {true, false}},
      {"a path without a move starts without a point at the origin", noMove, {2}, {false}},
      {"a close on an empty polygon does nothing; a lone point is dropped", emptyClose, {}, {}},
  };
  PathScratch sc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.path.flatten(sc, 1);
    ASSERT_EQ(sc.flat.Polys(), static_cast<int>(c.points.size()));
    for (int i = 0; i < sc.flat.Polys(); i++) {
      EXPECT_EQ(sc.flat.At(i).pts.size(), c.points[static_cast<size_t>(i)]);
      EXPECT_EQ(sc.flat.At(i).closed, c.closed[static_cast<size_t>(i)]);
    }
  }
  quad.flatten(sc, 1);
  EXPECT_EQ(sc.flat.pts.back(), (vec::PointF{50, 50}));
  // The device scale multiplies every point.
  square(1, 2, 3).flatten(sc, 2);
  EXPECT_EQ(sc.flat.pts[2], (vec::PointF{8, 10}));
}

TEST(PathFlattenTest, Trim) {
  PathScratch sc;
  Path line;
  line.MoveTo(0, 0).LineTo(100, 0).Trim(0.25f, 0.75f);
  line.flatten(sc, 1);
  ASSERT_EQ(sc.flat.Polys(), 1);
  EXPECT_EQ(sc.flat.pts[0], (vec::PointF{25, 0}));
  EXPECT_EQ(sc.flat.pts[1], (vec::PointF{75, 0}));
  EXPECT_EQ(sc.flat.kept, 50);
  line.Trim(0.8f, 0.2f).flatten(sc, 1);
  EXPECT_EQ(sc.flat.Polys(), 0);
  EXPECT_EQ(sc.flat.kept, 0);
  // −1 to 2 is 0 to 1: a closed square becomes an open polyline of five points.
  Path sq = square(0, 0, 10);
  sq.Trim(-1, 2).flatten(sc, 1);
  ASSERT_EQ(sc.flat.Polys(), 1);
  EXPECT_EQ(sc.flat.At(0).pts.size(), 5u);
  EXPECT_FALSE(sc.flat.At(0).closed);
  EXPECT_EQ(sq.trim, (std::array<float, 2>{0, 1}));
  // Reset clears the trim.
  sq.Reset();
  EXPECT_FALSE(sq.trimmed);
  EXPECT_TRUE(sq.cmds.empty());
}

TEST(PathFlattenTest, TrimMustBeFinite) {
  Path p;
  EXPECT_DEATH(p.Trim(kNaN, 1), "ui: trim values must be finite");
  EXPECT_DEATH(p.Trim(0, kInf), "ui: trim values must be finite");
}

TEST(PathFlattenTest, BoundsIncludeControlPoints) {
  Path p;
  p.MoveTo(0, 0).CubeTo(-5, 20, 15, -10, 10, 0);
  EXPECT_EQ(p.Bounds(), (Rect{-5, -10, 20, 30}));
  EXPECT_EQ(Path{}.Bounds(), Rect{});
  Path c;
  c.Circle(10, 10, 5);
  EXPECT_EQ(c.cmds.size(), 6u);
  EXPECT_EQ(c.cmds[1].pts[0], (Point{15, 10 + 0.5522848f * 5}));
}

TEST(PathPaintTest, EmptyPathEmitsNothing) {
  PathHarness t;
  t.p->FillPath(Path{}, RGB(0, 0, 0));
  t.p->StrokePath(Path{}, 2, RGB(0, 0, 0));
  EXPECT_TRUE(t.scene().Ops.empty());
  EXPECT_TRUE(t.scene().Glyphs.empty());
}

TEST(PathPaintTest, MaskSizesAndKeys) {
  PathHarness t;
  struct Case {
    const char* name;
    bool stroke;
    float x, y;
    float gx, gy;  // the glyph's position, x0 and y0
    int size;      // the mask's side
  };
  const Case cases[] = {
      {"fill at (0.3, 0.3)", false, 0.3f, 0.3f, 0, 0, 12},
      {"fill at (5.3, 7.3)", false, 5.3f, 7.3f, 5, 7, 12},
      {"fill at (0.4, 0.3)", false, 0.4f, 0.3f, 0, 0, 12},
      {"stroke of width 2 at (0.3, 0.3)", true, 0.3f, 0.3f, -1, -1, 14},
  };
  std::vector<scene::Glyph> glyphs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = t.scene().Glyphs.size();
    if (c.stroke)
      t.p->StrokePath(square(c.x, c.y, 10), 2, RGB(0, 0, 0));
    else
      t.p->FillPath(square(c.x, c.y, 10), RGB(0, 0, 0));
    ASSERT_EQ(t.scene().Glyphs.size(), before + 1);
    const scene::Glyph& g = t.scene().Glyphs.back();
    EXPECT_EQ(g.X, c.gx);
    EXPECT_EQ(g.Y, c.gy);
    EXPECT_EQ(g.W, c.size);
    EXPECT_EQ(g.H, c.size);
    EXPECT_EQ(t.scratch().job.f, nullptr);  // cleared after the cache call
    glyphs.push_back(g);
  }
  auto place = [](const scene::Glyph& g) { return std::pair{g.U, g.V}; };
  EXPECT_EQ(place(glyphs[0]), place(glyphs[1]));  // same key: the mask is reused
  EXPECT_NE(place(glyphs[0]), place(glyphs[2]));  // a tenth of a pixel off: a new key
  EXPECT_NE(place(glyphs[0]), place(glyphs[3]));  // a stroke's key differs from the fill's
  // The keys themselves, computed on the snapped flattenings.
  PathScratch sc;
  auto key = [&](float x, float y, float hw) {
    square(x, y, 10).flatten(sc, 1);
    float x0 = std::floor(x - hw), y0 = std::floor(y - hw);
    for (vec::PointF& p : sc.flat.pts) {
      p.x = std::round((p.x - x0) * 4) * 0.25f + x0;
      p.y = std::round((p.y - y0) * 4) * 0.25f + y0;
    }
    return pathMaskKey(sc.flat, hw, x0, y0);
  };
  EXPECT_EQ(key(0.3f, 0.3f, 0), key(5.3f, 7.3f, 0));
  EXPECT_NE(key(0.3f, 0.3f, 0), key(0.4f, 0.3f, 0));
  EXPECT_NE(key(0.3f, 0.3f, 0), key(0.3f, 0.3f, 1));
  EXPECT_NE(key(0.3f, 0.3f, 1), key(0.3f, 0.3f, 1.5f));
}

TEST(PathPaintTest, OperationsOfTheCalls) {
  PathHarness t;
  t.p->opacity = 0.5f;
  t.p->FillPath(square(2, 2, 10), Color{10, 20, 30, 200, {}});
  ASSERT_EQ(t.scene().Ops.size(), 1u);
  const scene::Op& fill = t.scene().Ops[0];
  EXPECT_EQ(fill.Kind, scene::Kind::kGlyphs);
  EXPECT_EQ(fill.End - fill.Start, 1);
  EXPECT_EQ(fill.Opacity, 0);  // the glyph colour carries the opacity
  EXPECT_EQ(fill.Rect, scene::Rect{});
  EXPECT_EQ(t.scene().Glyphs[0].Color, (scene::Color{10, 20, 30, 100}));
  // A gradient stroke: the rectangle is the unsnapped bounds grown by the half width.
  LinearGradient g{RGB(255, 0, 0), RGB(0, 0, 255), 90, 0, 0, false, {}};
  t.p->StrokePathGradient(square(2.1f, 2, 10), 4, g);
  ASSERT_EQ(t.scene().Ops.size(), 2u);
  const scene::Op& grad = t.scene().Ops[1];
  EXPECT_EQ(grad.Paint, scene::Paint::kLinear);
  EXPECT_NEAR(grad.Rect.X, 0.1f, 1e-5);
  EXPECT_NEAR(grad.Rect.W, 14, 1e-5);
  EXPECT_EQ(grad.Opacity, 0.5f);
  ConicGradient cg{{{RGB(0, 0, 0), 0}, {RGB(255, 255, 255), 1}}, {}, 0, false};
  t.p->FillPathConicGradient(square(0, 0, 10), cg);
  ASSERT_EQ(t.scene().Ops.size(), 3u);
  EXPECT_EQ(t.scene().Ops[2].Paint, scene::Paint::kConicStops);
  EXPECT_EQ(t.scene().Glyphs.back().Color, (scene::Color{255, 255, 255, 128}));
}

TEST(PathPaintTest, TrimmedStrokeFades) {
  PathHarness t;
  Path p;
  p.MoveTo(0, 10).LineTo(100, 10).Trim(0.5f, 0.51f);  // one device pixel kept, width 4
  t.p->StrokePath(p, 4, Color{0, 0, 0, 200, {}});
  ASSERT_EQ(t.scene().Glyphs.size(), 1u);
  EXPECT_EQ(t.scene().Glyphs[0].Color.A, 50);
  ConicGradient cg{{{RGB(0, 0, 0), 0}, {RGB(255, 255, 255), 1}}, {}, 0, false};
  t.p->StrokePathConicGradient(p, 4, cg);
  EXPECT_EQ(t.scene().Glyphs[1].Color.A, 64);
  EXPECT_EQ(t.p->opacity, 1);  // restored
}

TEST(PathPaintTest, HostileGeometryDrawsNothing) {
  // Non-finite and huge coordinates must not reach an integer conversion (mask size, curve steps,
  // snapping); paths over 4096 device pixels, or whose mask with its gutter cannot fit the atlas,
  // are refused before anything is rasterized.
  struct Case {
    const char* name;
    Path path;
    float width;
    bool drawn = false;
  };
  auto line = [](float x0, float y0, float x1, float y1) {
    Path p;
    p.MoveTo(x0, y0).LineTo(x1, y1).LineTo(x0, y1).Close();
    return p;
  };
  Path curve;
  curve.MoveTo(0, 0).CubeTo(kNaN, 3e38f, -3e38f, kInf, 10, 10);
  const std::vector<Case> cases = {
      {"5000 pixels wide", line(0, 0, 5000, 10), 0},
      {"4095 wide: a 4096 mask cannot fit with its gutter", line(0, 0, 4095, 10), 0},
      {"a NaN point", line(0, 0, kNaN, 10), 0},
      {"an infinite point", line(0, 0, kInf, 10), 0},
      {"far away and tiny: a one-pixel mask off screen", line(1e30f, 1e30f, 1e30f, 1e30f), 0, true},
      {"huge and opposite", line(-3e38f, -3e38f, 3e38f, 3e38f), 0},
      {"a curve through non-finite controls", curve, 0},
      {"an infinite stroke width", line(0, 0, 10, 10), kInf},
      {"a NaN stroke width", line(0, 0, 10, 10), kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathHarness t;
    if (c.width != 0)
      t.p->StrokePath(c.path, c.width, RGB(0, 0, 0));
    else
      t.p->FillPath(c.path, RGB(0, 0, 0));
    EXPECT_EQ(t.scene().Ops.size(), c.drawn ? 1u : 0u);
    EXPECT_FALSE(t.sys.Full());
  }
  // 4094 pixels wide is a 4095 mask: it fits once the atlas has grown (the repaint protocol).
  PathHarness ok;
  int paints = 0;
  do {
    if (paints > 0) ok.sys.MakeRoom();
    ok.h.e.painting.scene.Ops.clear();
    ok.p->FillPath(line(0, 0, 4094, 10), RGB(0, 0, 0));
    paints++;
  } while (ok.sys.Full() && paints < 3);
  EXPECT_EQ(ok.scene().Ops.size(), 1u);
  EXPECT_EQ(ok.scene().Glyphs.back().W, 4095);
}

TEST(PathPaintTest, OversizedMaskCostsOnePaint) {
  // The paint pass repaints while the text system reports a full atlas (at most twice more). A
  // mask that can never fit must not ask for room: one paint, no eviction, nothing rasterized.
  PathHarness t;
  Path wide;
  wide.MoveTo(0, 0).LineTo(4094.5f, 0).LineTo(4094.5f, 5).Close();
  bool drawn = false;
  t.scratch().rasterize = [&] {
    drawn = true;
    return t.scratch().rasterizePath();
  };
  int paints = 0;
  do {
    if (paints > 0) t.sys.MakeRoom();
    t.h.e.painting.scene.Ops.clear();
    t.p->FillPath(wide, RGB(0, 0, 0));
    paints++;
  } while (t.sys.Full() && paints < 3);
  EXPECT_EQ(paints, 1);
  EXPECT_FALSE(drawn);
  EXPECT_TRUE(t.scene().Ops.empty());
}

TEST(PathPaintTest, Polylines) {
  PathHarness t;
  std::vector<Point> pts{{0, 0}, {10, 0}, {kNaN, 5}, {0, 10}, {10, 10}, {20, 10}};
  t.p->StrokePolyline(pts, 2, RGB(0, 0, 0));
  EXPECT_EQ(t.scratch().flat.Polys(), 2);
  EXPECT_EQ(t.scene().Ops.size(), 1u);
  t.p->StrokePolyline(pts, 2, Color{0, 0, 0, 0, {}});
  t.p->StrokePolyline(pts, 0, RGB(0, 0, 0));
  t.p->StrokePolyline(pts, kInf, RGB(0, 0, 0));
  EXPECT_EQ(t.scene().Ops.size(), 1u);
  // On a GPU renderer an opaque polyline is one rounded fill per segment.
  t.h.e.painting.accelerated = [] { return true; };
  t.h.e.painting.scene.Ops.clear();
  t.p->StrokePolyline(pts, 2, RGB(0, 0, 0));
  ASSERT_EQ(t.scene().Ops.size(), 3u);
  const scene::Op& first = t.scene().Ops[0];
  EXPECT_EQ(first.Kind, scene::Kind::kFill);
  EXPECT_EQ(first.Rect, (scene::Rect{-1, -1, 12, 2}));
  EXPECT_EQ(first.Radii, (scene::Radii{1, 1, 1, 1}));
  EXPECT_FALSE(first.Transform.Set);  // along +x from the origin: the identity
  const scene::Op& second = t.scene().Ops[1];
  EXPECT_TRUE(second.Transform.Set);
  EXPECT_EQ(second.Transform.X, 0);
  EXPECT_EQ(second.Transform.Y, 10);
  t.h.e.painting.scene.Ops.clear();
  t.p->StrokePolyline(pts, 2, Color{0, 0, 0, 254, {}});
  ASSERT_EQ(t.scene().Ops.size(), 1u);
  EXPECT_EQ(t.scene().Ops[0].Kind, scene::Kind::kGlyphs);
}

}  // namespace
}  // namespace navo::ui
