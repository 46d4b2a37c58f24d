// Widgets drawn head-less by the software renderer with the test fonts: a toast card sits 24 px
// above the window's bottom edge, and a right-to-left progress bar fills from the right.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "navo/internal/raster/raster.h"
#include "navo/internal/text/system.h"
#include "navo/ui/theme/theme.h"
#include "navo/ui/widgets/toast.h"
#include "navo/ui/widgets/widgets.h"
#include "paint_harness.h"
#include "pixels.h"
#include "test_fonts.h"

namespace navo::ui {
namespace {

using testing::At;
using testing::PaintHarness;
using testing::Px;

constexpr float kW = 400, kH = 300;

// Paints one frame with the real text engine and renders it.
raster::Image render(PaintHarness& h, text::System& sys) {
  sys.BeginFrame();
  h.paint(kW, kH, 1);
  for (int i = 0; i < 2 && sys.Full(); i++) {
    sys.MakeRoom();
    h.e.painting.paint(h.e.build.root, kW, kH, 1);
  }
  sys.EndFrame();
  raster::Image img = raster::NewImage(h.e.painting.scene.Width, h.e.painting.scene.Height);
  raster::Render(&img, h.e.painting.scene);
  return img;
}

bool same(Px p, Color c, int tol = 2) {
  return std::abs(p.r - c.R) <= tol && std::abs(p.g - c.G) <= tol && std::abs(p.b - c.B) <= tol;
}

TEST(WidgetPixelsTest, ToastSitsTwentyFourPixelsAboveTheBottom) {
  text::System sys(testing::TestEngine());
  SystemTextMeasurer measurer(&sys);
  Theme t = LightTheme();
  bool added = false;
  PaintHarness h([&](Context& c) {
    c.SetTheme(&t);
    Box(c).Absolute().Left(0).Top(0).Size(kW, kH).Background(t.Background).Font("DejaVu Sans");
    if (!added) {
      Toast toast;
      toast.Title = "Saved";
      toast.Timeout = std::chrono::nanoseconds(-1);
      AddToast(c, toast);
      added = true;
    }
  });
  base::FakeClock clock;
  h.e.clock = &clock;
  h.e.painting.text = &sys;
  h.e.measurer = &measurer;
  render(h, sys);
  // Past the fade-in: the card is opaque.
  clock.Advance(std::chrono::seconds(1));
  auto [cardBg, cardText] = inverse(t);
  raster::Image img = render(h, sys);
  // Scan the middle column upwards from the bottom: background for 24 px, then the card.
  int x = static_cast<int>(kW / 2);
  int bottom = -1;
  for (int y = static_cast<int>(kH) - 1; y >= 0; y--) {
    if (same(At(img, x, y), cardBg)) {
      bottom = y;
      break;
    }
  }
  ASSERT_GE(bottom, 0) << "no card pixel in the middle column";
  EXPECT_EQ(static_cast<int>(kH) - 1 - bottom, 24);
  // The card holds text drawn in the card's text colour somewhere on its rows.
  bool glyph = false;
  for (int y = bottom - 30; y <= bottom && !glyph; y++)
    for (int xx = 0; xx < static_cast<int>(kW) && !glyph; xx++)
      if (same(At(img, xx, y), cardText, 40) && !same(At(img, xx, y), t.Background, 2)) glyph = true;
  EXPECT_TRUE(glyph);
}

TEST(WidgetPixelsTest, RightToLeftProgressFillsFromTheRight) {
  text::System sys(testing::TestEngine());
  SystemTextMeasurer measurer(&sys);
  Theme t = LightTheme();
  PaintHarness h([&](Context& c) {
    c.SetTheme(&t);
    Box(c).Absolute().Left(0).Top(0).Size(kW, kH).Background(t.Background).Children([&] {
      Row(c).Absolute().Left(100).Top(100).Size(200, 20).Direction(RightToLeft).Children([&] {
        Progress(c, 0.3).Width(200);
      });
    });
  });
  h.e.painting.text = &sys;
  h.e.measurer = &measurer;
  raster::Image img = render(h, sys);
  // The row centres the 6 px bar: rows 107 to 112.
  int y = 109;
  // The rightmost 30 percent (60 px) is the accent; the rest is the track.
  EXPECT_TRUE(same(At(img, 300 - 30, y), t.Accent));
  EXPECT_TRUE(same(At(img, 100 + 120, y), t.Border));
  EXPECT_TRUE(same(At(img, 100 + 60, y), t.Border));
}

}  // namespace
}  // namespace navo::ui
