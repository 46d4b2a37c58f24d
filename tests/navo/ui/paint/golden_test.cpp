// A painted tree drawn by the software renderer, compared with a golden image and with pixels
// computed by hand. Run with PELKO_UPDATE_GOLDENS=1 to write the golden anew (then look at it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "navo/internal/raster/raster.h"
#include "paint_harness.h"
#include "pixels.h"
#include "png_io.h"

namespace navo::ui {
namespace {

using raster::testing::ReadPNG;
using raster::testing::RGBAImage;
using raster::testing::SourceDir;
using raster::testing::WritePNG;
using testing::N;
using testing::PaintHarness;
using testing::At;
using testing::ExpectNear;
using testing::Px;

void Boxes(Context& c) {
  N(c.Root())->Background(RGB(255, 255, 255));
  Box(c).Absolute().Left(10).Top(10).Size(40, 30).Background(RGB(255, 0, 0)).Border(2, RGB(0, 0, 255));
  Box(c).Absolute().Left(60).Top(10).Size(40, 30).Radius(8).Background(RGB(0, 160, 0)).Shadow(0, 4, 0, 0, RGBA(0, 0, 0, 0.5f));
  Box(c).Absolute().Left(10).Top(50).Size(40, 30).Clip().Children([&] {
    Box(c).Absolute().Left(0).Top(0).Size(100, 100).Background(RGB(0, 0, 255));
  });
  Box(c).Absolute().Left(60).Top(50).Size(40, 30).Gradient(RGB(255, 0, 0), RGB(0, 0, 255), 90);
  Box(c).Absolute().Left(110).Top(10).Size(20, 20).Background(RGB(0, 0, 0)).Opacity(0.5f);
  Box(c).Absolute().Left(110).Top(50).Size(20, 20).Background(RGB(0, 0, 0)).Disabled(true).Opacity(0.5f);
  Box(c).Absolute().Left(140).Top(20).Size(20, 20).Background(RGB(255, 128, 0)).Rotate(45);
  Box(c).Absolute().Left(140).Top(60).Size(20, 10).Background(RGB(0, 128, 255)).Scale(1, 2).TransformOrigin(0, 0);
}

TEST(PaintGoldenTest, BoxesDrawnBySoftwareRenderer) {
  PaintHarness h(Boxes);
  const scene::Scene& s = h.paint(170, 90, 1);
  raster::Image img = raster::NewImage(s.Width, s.Height);
  raster::Render(&img, s);

  // By hand: fill inside the border, the border ring, the shadow below the rounded box.
  ExpectNear(img, 30, 25, {255, 0, 0, 255});
  ExpectNear(img, 10, 25, {0, 0, 255, 255});
  ExpectNear(img, 11, 25, {0, 0, 255, 255});
  ExpectNear(img, 12, 25, {255, 0, 0, 255});
  ExpectNear(img, 80, 25, {0, 160, 0, 255});
  ExpectNear(img, 80, 42, {128, 128, 128, 255});  // half-black shadow over white
  ExpectNear(img, 80, 46, {255, 255, 255, 255});  // below the shadow
  // The clip keeps the big child inside its parent.
  ExpectNear(img, 20, 60, {0, 0, 255, 255});
  ExpectNear(img, 55, 60, {255, 255, 255, 255});
  ExpectNear(img, 20, 85, {255, 255, 255, 255});
  // The gradient runs left to right.
  Px left = At(img, 60, 65), right = At(img, 99, 65);
  EXPECT_GT(left.r, 240);
  EXPECT_LT(left.b, 15);
  EXPECT_LT(right.r, 15);
  EXPECT_GT(right.b, 240);
  // Opacity 0.5 and disabled with 0.5 (0.25).
  ExpectNear(img, 120, 20, {128, 128, 128, 255});
  ExpectNear(img, 120, 60, {191, 191, 191, 255});
  // The diamond of the box rotated about its centre (150, 30): its corners stick out beyond the
  // laid-out box by 20 / sqrt(2) - 10 = 4.1 units, its laid-out corners are now outside it.
  ExpectNear(img, 150, 30, {255, 128, 0, 255});
  ExpectNear(img, 150, 17, {255, 128, 0, 255});
  ExpectNear(img, 141, 21, {255, 255, 255, 255});
  // The box scaled twice as tall from its top-left corner covers y 60 to 80.
  ExpectNear(img, 150, 78, {0, 128, 255, 255});
  ExpectNear(img, 150, 81, {255, 255, 255, 255});

  RGBAImage got{img.W, img.H, img.RGBA()};
  ExpectMatchesGolden(SourceDir() + "/tests/data/ui/paint_boxes.png", got);
}

}  // namespace
}  // namespace navo::ui
