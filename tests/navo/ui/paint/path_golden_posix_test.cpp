// Filled, stroked and trimmed paths drawn by the software renderer, compared with a golden image
// and with pixels worked out by hand. Run with PELKO_UPDATE_GOLDENS=1 to write the golden anew.
// Path masks are composited as glyph masks, so their edge bytes follow the platform text engine's
// contrast settings: the goldens are those of the FreeType engine and run off Windows only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "draw_support.h"
#include "navo/internal/raster/raster.h"
#include "navo/internal/text/system.h"
#include "pixels.h"
#include "png_io.h"

namespace navo::ui {
namespace {

using raster::testing::ExpectMatchesGolden;
using raster::testing::RGBAImage;
using raster::testing::SourceDir;
using testing::At;
using testing::ExpectNear;
using testing::Fresh;
using testing::PaintHarness;
using testing::Px;

// Paints the paths of the picture at the scale and renders the scene in software.
raster::Image Draw(float scale) {
  text::System sys;
  PaintHarness h;
  h.e.painting.text = &sys;
  int paints = 0;
  raster::Image img;
  do {
    if (paints > 0) sys.MakeRoom();
    sys.BeginFrame();
    Painter& p = Fresh(h, scale);
    p.Fill(Rect{0, 0, 200, 120}, RGB(255, 255, 255), 0);
    // A filled triangle, a filled circle with a hole (even the non-zero rule fills a hole drawn
    // the other way round), a stroked zigzag with round joins, a closed stroked square.
    Path tri;
    tri.MoveTo(10, 10).LineTo(50, 10).LineTo(10, 50).Close();
    p.FillPath(tri, RGB(200, 0, 0));
    Path ring;
    ring.Circle(80, 30, 20);
    ring.MoveTo(80, 20)
        .CubeTo(74.477f, 20, 70, 24.477f, 70, 30)
        .CubeTo(70, 35.523f, 74.477f, 40, 80, 40)
        .CubeTo(85.523f, 40, 90, 35.523f, 90, 30)
        .CubeTo(90, 24.477f, 85.523f, 20, 80, 20)
        .Close();
    p.FillPath(ring, RGB(0, 120, 0));
    Path zig;
    zig.MoveTo(110, 40).LineTo(125, 10).LineTo(140, 40).LineTo(155, 10).LineTo(170, 40);
    p.StrokePath(zig, 6, RGB(0, 0, 200));
    Path sq;
    sq.MoveTo(20, 70).LineTo(60, 70).LineTo(60, 110).LineTo(20, 110).Close();
    p.StrokePath(sq, 4, RGB(0, 0, 0));
    // Trimmed strokes: the first half of a curve, a middle stretch of a circle, and a stroke
    // whose kept length (1 unit) is shorter than its width (4), drawn faded.
    Path curve;
    curve.MoveTo(80, 110).CubeTo(80, 60, 130, 60, 130, 110).Trim(0, 0.5f);
    p.StrokePath(curve, 4, RGB(160, 0, 160));
    Path arc;
    arc.Circle(165, 85, 20).Trim(0.25f, 0.75f);
    p.StrokePath(arc, 3, RGB(0, 140, 140));
    Path tiny;
    tiny.MoveTo(100, 115).LineTo(200, 115).Trim(0.5f, 0.51f);
    p.StrokePath(tiny, 4, RGB(0, 0, 0));
    paints++;
  } while (sys.Full() && paints < 3);
  const scene::Scene& s = h.e.painting.scene;
  img = raster::NewImage(s.Width, s.Height);
  raster::Render(&img, s);
  return img;
}

TEST(PathGoldenTest, FillsStrokesAndTrims) {
  raster::Image img = Draw(1);
  // The triangle: inside, and half covered on its diagonal edge (pixel (29, 30) is split by
  // x + y = 60 through its corners; masks are drawn as glyphs, whose coverage the renderer's text
  // contrast bends slightly).
  ExpectNear(img, 15, 15, {200, 0, 0, 255});
  ExpectNear(img, 29, 30, {228, 128, 128, 255}, 12);
  ExpectNear(img, 55, 15, {255, 255, 255, 255});
  // The ring: the band is green, its hole white.
  ExpectNear(img, 80, 15, {0, 120, 0, 255});
  ExpectNear(img, 80, 30, {255, 255, 255, 255});
  // The zigzag's stroke is 6 wide around its segments; its outer round join reaches 3 above the
  // apex (125, 10).
  ExpectNear(img, 125, 10, {0, 0, 200, 255});
  ExpectNear(img, 125, 8, {0, 0, 200, 255});
  ExpectNear(img, 125, 5, {255, 255, 255, 255});
  // The square's stroke covers 18..22 around x = 20; the inside stays white; the inner corner is
  // sharp, the outer one rounded.
  ExpectNear(img, 19, 90, {0, 0, 0, 255});
  ExpectNear(img, 21, 90, {0, 0, 0, 255});
  ExpectNear(img, 23, 90, {255, 255, 255, 255});
  ExpectNear(img, 22, 72, {255, 255, 255, 255});
  ExpectNear(img, 21, 71, {0, 0, 0, 255});
  EXPECT_GT(At(img, 18, 68).r, 30);  // the rounded outer corner leaves the very corner light
  // The trimmed curve starts at (80, 110) and stops at its middle, x = 105: nothing beyond.
  ExpectNear(img, 80, 100, {160, 0, 160, 255});
  ExpectNear(img, 120, 80, {255, 255, 255, 255});
  // The circle from a quarter to three quarters: its left side is drawn, its right side not.
  ExpectNear(img, 145, 85, {0, 140, 140, 255});
  ExpectNear(img, 185, 85, {255, 255, 255, 255});
  // The faded stroke: a quarter of the black at its centre.
  Px faded = At(img, 150, 115);
  EXPECT_NEAR(faded.r, 191, 8);

  RGBAImage got{img.W, img.H, img.RGBA()};
  ExpectMatchesGolden(SourceDir() + "/tests/data/ui/paint_paths.png", got);
}

TEST(PathGoldenTest, ScaleTwoMatchesTheShapes) {
  raster::Image img = Draw(2);
  ExpectNear(img, 30, 30, {200, 0, 0, 255});
  ExpectNear(img, 160, 60, {255, 255, 255, 255});
  ExpectNear(img, 250, 16, {0, 0, 200, 255});
  RGBAImage got{img.W, img.H, img.RGBA()};
  ExpectMatchesGolden(SourceDir() + "/tests/data/ui/paint_paths_2x.png", got);
}

}  // namespace
}  // namespace navo::ui
