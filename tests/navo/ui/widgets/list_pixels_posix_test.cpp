// A list drawn head-less by the software renderer with a real font: the
// selected row in the theme's Accent, the other rows on the window's background
// with their text, and the dividers between rows.
#include <gtest/gtest.h>

#include <string>

#include "navo/internal/raster/raster.h"
#include "navo/internal/text/system.h"
#include "navo/ui/widgets/list.h"
#include "paint_harness.h"
#include "pixels.h"
#include "test_fonts.h"

namespace navo::ui {
namespace {

using testing::At;
using testing::PaintHarness;
using testing::Px;

TEST(ListPixels, SelectedRowIsDrawnInAccent) {
  text::System sys(testing::TestEngine());
  SystemTextMeasurer measurer(&sys);
  ListState s;
  int selected = 2;
  s.Selected = &selected;
  PaintHarness h([&](Context& c) {
    Box(c).Size(200, 200).Background(RGB(255, 255, 255)).Children([&] {
      List(c, &s, 50,
           [&](int i) { Text(c, "Row " + std::to_string(i)).Font("DejaVu Sans").FontSize(12).Height(24); })
          .Height(200)
          .Dividers(1, RGB(0, 160, 0));
    });
  });
  h.e.painting.text = &sys;
  h.e.measurer = &measurer;
  h.e.themeState.theme.Accent = RGB(20, 90, 200);
  h.e.themeState.theme.AccentText = RGB(255, 255, 255);
  h.e.themeState.theme.Radius = 0;
  h.e.themeState.theme.Text = RGB(0, 0, 0);
  sys.BeginFrame();
  h.paint(200, 200, 1);
  h.paint(200, 200, 1);
  sys.EndFrame();
  const scene::Scene& sc = h.e.painting.scene;
  raster::Image img = raster::NewImage(sc.Width, sc.Height);
  raster::Render(&img, sc);

  // Row 2 spans 48 to 72 and is filled with Accent where its text is not (its
  // right half).
  Px sel = At(img, 190, 60);
  EXPECT_EQ((std::array{sel.r, sel.g, sel.b}), (std::array{20, 90, 200}));
  // Row 1 and row 3 keep the white background away from text and dividers.
  for (int y : {36, 84}) {
    Px p = At(img, 190, y);
    EXPECT_EQ((std::array{p.r, p.g, p.b}), (std::array{255, 255, 255})) << y;
  }
  // The selected row's text is white over Accent: some pixel of its text band
  // is near white.
  int light = 0, dark = 0;
  for (int y = 50; y < 70; y++) {
    for (int x = 0; x < 60; x++) {
      Px p = At(img, x, y);
      if (p.r > 200 && p.g > 200 && p.b > 200) light++;
    }
  }
  // Row 0's text is black ink on white.
  for (int y = 2; y < 22; y++) {
    for (int x = 0; x < 60; x++) {
      Px p = At(img, x, y);
      if (p.r < 80 && p.g < 80 && p.b < 80) dark++;
    }
  }
  EXPECT_GT(light, 5);
  EXPECT_GT(dark, 5);
  // A divider line lies between rows 4 and 5 (at y = 120) in its green.
  bool green = false;
  for (int y = 118; y <= 121; y++) {
    Px p = At(img, 150, y);
    if (p.g > 100 && p.r < 100 && p.b < 100) green = true;
  }
  EXPECT_TRUE(green);
}

}  // namespace
}  // namespace navo::ui
