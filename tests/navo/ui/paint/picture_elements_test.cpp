// Image elements showing SVG documents: built with the Image builder, painted by the frame loop
// through the window's picture cache, drawn by the software renderer (a golden image and pixels
// worked out by hand), and dropped from the cache after 31 frames without use. Run with
// PELKO_UPDATE_GOLDENS=1 to write the golden anew.
#include <gtest/gtest.h>

#include <string>

#include "navo/internal/raster/raster.h"
#include "navo/ui/paint/svg.h"
#include "paint_harness.h"
#include "pixels.h"
#include "png_io.h"

namespace navo::ui {
namespace {

using raster::testing::ExpectMatchesGolden;
using raster::testing::RGBAImage;
using raster::testing::SourceDir;
using testing::At;
using testing::ExpectNear;
using testing::N;
using testing::PaintHarness;

// 20 x 10: a red left half and a right half in the element's text colour.
const char* kHalves =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10" viewBox="0 0 20 10">)"
    R"(<rect width="10" height="10" fill="red"/><rect x="10" width="10" height="10" fill="currentColor"/></svg>)";
// 10 x 10: a black disc on a yellow square, with a gradient ring (fixed colours only).
const char* kDisc =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><defs><linearGradient id="g">)"
    R"(<stop offset="0" stop-color="#00f"/><stop offset="1" stop-color="#0f0"/></linearGradient></defs>)"
    R"svg(<rect width="10" height="10" fill="#ff0"/><circle cx="5" cy="5" r="4" fill="none" stroke="url(#g)"/>)svg"
    R"(<circle cx="5" cy="5" r="2.5"/></svg>)";

struct Scenes {
  std::shared_ptr<SVG> halves = MustParseSVG(kHalves);
  std::shared_ptr<SVG> disc = MustParseSVG(kDisc);
  bool show = true;
  Color tint = RGB(0, 0, 255);

  void View(Context& c) {
    N(c.Root())->Background(RGB(255, 255, 255));
    if (!show) return;
    // Contained: a 40 x 20 picture centred in a 40 x 40 box at (10, 10).
    Image(c, halves).Absolute().Left(10).Top(10).Size(40, 40).Fit(FitContain).TextColor(tint);
    // Covered: a 32 x 16 picture centred on a 20 x 16 box at (60, 10), cropped to the box.
    Image(c, halves).Absolute().Left(60).Top(10).Size(20, 16).Fit(FitCover).TextColor(RGB(0, 160, 0));
    // Stretched over 30 x 15 at (90, 10), and contained in a padded 30 x 30 box at (90, 30).
    Image(c, disc).Absolute().Left(90).Top(10).Size(30, 15).Fit(FitFill);
    Image(c, disc).Absolute().Left(90).Top(30).Size(30, 30).Padding(5);
  }
};

raster::Image Render(const scene::Scene& s) {
  raster::Image img = raster::NewImage(s.Width, s.Height);
  raster::Render(&img, s);
  return img;
}

TEST(PictureElementsTest, ImageBuilderKeepsTheSourceAndItsAspect) {
  Scenes sc;
  Node* img = nullptr;
  Node* icon = nullptr;
  PaintHarness h([&](Context& c) {
    img = N(Image(c, sc.halves).Fit(FitCover));
    icon = N(Icon(c, sc.halves));
  });
  h.paint(100, 100);
  ASSERT_NE(img, nullptr);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(img->kind, kindImage);
  EXPECT_EQ(img->svg, sc.halves);
  EXPECT_EQ(img->fit, FitCover);
  EXPECT_FLOAT_EQ(img->aspect, 2);
  EXPECT_EQ(icon->kind, kindIcon);
  EXPECT_FLOAT_EQ(icon->aspect, 2);
}

TEST(PictureElementsTest, DrawnBySoftwareRenderer) {
  Scenes sc;
  PaintHarness h([&](Context& c) { sc.View(c); });
  const scene::Scene& s = h.paint(130, 70, 1);
  // One image operation per element, after the root's background.
  int images = 0;
  for (const scene::Op& op : s.Ops) images += op.Kind == scene::Kind::kImage ? 1 : 0;
  EXPECT_EQ(images, 4);
  raster::Image img = Render(s);
  // Contained: the picture spans (10, 20) to (50, 40); white above and below it in the box.
  ExpectNear(img, 12, 22, {255, 0, 0, 255});
  ExpectNear(img, 29, 39, {255, 0, 0, 255});
  ExpectNear(img, 30, 20, {0, 0, 255, 255});
  ExpectNear(img, 49, 39, {0, 0, 255, 255});
  ExpectNear(img, 30, 19, {255, 255, 255, 255});
  ExpectNear(img, 30, 40, {255, 255, 255, 255});
  // Covered: only the picture's middle shows, red up to x = 70, then green, nothing past 80.
  ExpectNear(img, 60, 10, {255, 0, 0, 255});
  ExpectNear(img, 69, 25, {255, 0, 0, 255});
  ExpectNear(img, 70, 10, {0, 160, 0, 255});
  ExpectNear(img, 79, 25, {0, 160, 0, 255});
  ExpectNear(img, 80, 20, {255, 255, 255, 255});
  ExpectNear(img, 59, 20, {255, 255, 255, 255});
  // The stretched disc: the yellow corners and the black centre.
  ExpectNear(img, 90, 10, {255, 255, 0, 255});
  ExpectNear(img, 105, 17, {0, 0, 0, 255});
  // The padded disc sits in (95, 35) to (115, 55): white in the padding, black in its middle.
  ExpectNear(img, 92, 45, {255, 255, 255, 255});
  ExpectNear(img, 96, 36, {255, 255, 0, 255});
  ExpectNear(img, 105, 45, {0, 0, 0, 255});

  RGBAImage got{img.W, img.H, img.RGBA()};
  ExpectMatchesGolden(SourceDir() + "/tests/data/ui/paint_pictures.png", got);
}

TEST(PictureElementsTest, CachedAcrossFramesAndDroppedAfter31Unused) {
  Scenes sc;
  PaintHarness h([&](Context& c) { sc.View(c); });
  h.paint(130, 70, 2);
  ASSERT_TRUE(h.e.painting.svgs);
  auto& pictures = h.e.painting.svgs->pictures;
  // Two sizes of one document and two of the other: four pictures at scale 2.
  ASSERT_EQ(pictures.size(), 4u);
  auto find = [&](int w, int h2, uint32_t color) -> std::shared_ptr<scene::Image> {
    for (auto& [k, v] : pictures)
      if (k.s == sc.halves.get() && k.w == w && k.h == h2 && k.color == color) return v.img;
    return nullptr;
  };
  std::shared_ptr<scene::Image> blue = find(80, 40, 0x0000FFFF);
  ASSERT_NE(blue, nullptr);
  uint64_t id = blue->ID(), version = blue->Version();
  // A frame showing the same: nothing is rendered again.
  h.paint(130, 70, 2);
  EXPECT_EQ(blue->Version(), version);
  EXPECT_EQ(pictures.size(), 4u);
  // The tint changes: re-rendered into the same image, now red on both halves.
  sc.tint = RGB(255, 0, 0);
  h.paint(130, 70, 2);
  std::shared_ptr<scene::Image> red = find(80, 40, 0xFF0000FF);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->ID(), id);
  EXPECT_GT(red->Version(), version);
  EXPECT_EQ(find(80, 40, 0x0000FFFF), nullptr);
  size_t right = (size_t(20) * 80 + 70) * 4;  // premultiplied RGBA of the right half
  EXPECT_EQ(red->Pix[right], 255);
  EXPECT_EQ(red->Pix[right + 2], 0);
  // Hidden: kept through 30 frames without use, dropped after the 31st.
  sc.show = false;
  for (int i = 0; i < 30; i++) h.paint(130, 70, 2);
  EXPECT_EQ(pictures.size(), 4u);
  h.paint(130, 70, 2);
  EXPECT_TRUE(pictures.empty());
  // Shown again: rendered anew into a new image.
  sc.show = true;
  h.paint(130, 70, 2);
  EXPECT_EQ(pictures.size(), 4u);
  std::shared_ptr<scene::Image> again = find(80, 40, 0xFF0000FF);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->ID(), id);
}

}  // namespace
}  // namespace navo::ui
