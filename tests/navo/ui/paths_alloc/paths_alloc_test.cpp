// Warm path draws allocate nothing: the painter's path calls once their masks are cached, and the
// rasterizer and stroker once their buffers have grown. Counted on the test's thread by
// the replaced operator new of support/alloc_count.
#include <gtest/gtest.h>

#include "draw_support.h"
#include "navo/internal/text/system.h"
#include "navo/internal/vec/outline.h"
#include "navo/internal/vec/rasterizer.h"
#include "navo/internal/vec/stroke.h"
#include "support/alloc_count.h"

namespace navo::ui {
namespace {

TEST(PathAllocTest, WarmPainterDrawsAllocateNothing) {
  text::System sys;
  testing::PaintHarness h;
  h.e.painting.text = &sys;
  Path fill, stroke, trimmed;
  fill.MoveTo(2.3f, 2.3f).QuadTo(30, 0, 40, 20).CubeTo(30, 40, 10, 40, 2.3f, 20).Close();
  stroke.Circle(60, 30, 12);
  trimmed.MoveTo(80, 10).CubeTo(120, 0, 120, 60, 80, 50).Trim(0.1f, 0.8f);
  LinearGradient lg{RGB(255, 0, 0), RGB(0, 0, 255), 90, 0, 0, false, {}};
  std::vector<Point> wave{{10, 60}, {15, 58}, {20, 62}, {25, 58}, {30, 62}};
  auto frame = [&] {
    sys.BeginFrame();
    h.e.painting.scene.Ops.clear();
    h.e.painting.scene.Glyphs.clear();
    Painter& p = h.painter();
    p.FillPath(fill, RGB(0, 0, 0));
    p.StrokePath(stroke, 2, RGB(0, 100, 0));
    p.StrokePath(trimmed, 3, RGB(0, 0, 200));
    p.FillPathGradient(fill, lg);
    p.StrokePolyline(wave, 1.5f, RGB(200, 0, 0));
    sys.EndFrame();
  };
  testing::Fresh(h);
  // A mask is rasterized for the frame it first shows in, again when it shows in a later frame
  // (then it stays), and is reused from the third frame on.
  for (int i = 0; i < 3; i++) frame();
  ASSERT_EQ(h.e.painting.scene.Ops.size(), 5u);
  sys.BeginFrame();
  h.e.painting.scene.Ops.clear();
  h.e.painting.scene.Glyphs.clear();
  Painter& p = h.painter();
  EXPECT_EQ(support::AllocationsIn([&] { p.FillPath(fill, RGB(0, 0, 0)); }), 0u);
  EXPECT_EQ(support::AllocationsIn([&] { p.StrokePath(stroke, 2, RGB(0, 100, 0)); }), 0u);
  EXPECT_EQ(support::AllocationsIn([&] { p.StrokePath(trimmed, 3, RGB(0, 0, 200)); }), 0u);
  EXPECT_EQ(support::AllocationsIn([&] { p.FillPathGradient(fill, lg); }), 0u);
  EXPECT_EQ(support::AllocationsIn([&] { p.StrokePolyline(wave, 1.5f, RGB(200, 0, 0)); }), 0u);
  EXPECT_EQ(h.e.painting.scene.Ops.size(), 5u);
}

TEST(PathAllocTest, WarmRasterizerAndStrokerAllocateNothing) {
  vec::Rasterizer r;
  vec::Polys in, out, dashed;
  vec::Stroker s;
  vec::Path path;
  path.MoveTo(10, 10);
  path.ArcTo(false, true, 30, 20, 15, 90, 60);
  path.CubicTo(60, 90, 20, 90, 10, 60);
  path.Close();
  std::vector<uint8_t> pix(200 * 120);
  std::vector<double> dashes{6, 3};
  std::vector<vec::PointF> loop;
  vec::FlatPath flat;
  auto draw = [&] {
    in.Reset();
    out.Reset();
    dashed.Reset();
    path.Flatten(true, in, vec::Matrix::Scale(2, 1.5));
    vec::Dash(in, dashes, dashed, vec::kDashLimit, 2);
    s.Setup({.width = 4, .join = vec::Join::kRound, .cap = vec::Cap::kRound, .miter = 4, .tol = 0.1}, &out);
    s.Stroke(dashed);
    r.Reset(200, 120);
    r.AddPolys(out);
    r.AddPath(path);
    r.Mask(pix.data(), 200);
    flat.Clear();
    for (const vec::Point& q : in.pts) flat.pts.push_back({float(q.x), float(q.y)});
    flat.EndPoly(0, true);
    flat.Trim(0.2f, 0.7f);
    r.Reset(200, 120);
    vec::StrokeInto(r, loop, flat, 2, 0, 0);
    r.MaskEvenOdd(pix.data(), 200);
  };
  draw();
  EXPECT_EQ(support::AllocationsIn(draw), 0u);
}

}  // namespace
}  // namespace navo::ui
