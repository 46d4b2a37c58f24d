// A window of mixed text (Latin, bold and italic, CJK, Arabic and Hebrew, colour emoji) laid out
// and painted with the Linux text engine, drawn head-less by the software renderer and compared
// with a golden image and with pixels checked by hand. The engine reads only the test fonts
// (tests/data/text/fonts-bgr.conf, which asks for BGR subpixel masks): text over the opaque panel
// is drawn from subpixel masks, text over the translucent panel from grey masks. Run with
// PELKO_UPDATE_GOLDENS=1 to write the golden anew (then look at it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "navo/internal/raster/raster.h"
#include "navo/internal/text/ftengine.h"
#include "navo/internal/text/system.h"
#include "paint_harness.h"
#include "pixels.h"
#include "png_io.h"
#include "test_fonts.h"

namespace navo::ui {
namespace {

using raster::testing::ReadPNG;
using raster::testing::RGBAImage;
using raster::testing::SourceDir;
using raster::testing::WritePNG;
using testing::At;
using testing::PaintHarness;
using testing::Px;

constexpr float kW = 320, kH = 200;

using testing::TestEngine;

// The window: no window background; an opaque white panel with black text in six lines, and a
// half-transparent blue panel below it with white text.
void GoldenView(Context& c) {
  auto line = [&](std::string_view s, float top) {
    return Text(c, s).Absolute().Left(8).Top(top).Font("DejaVu Sans").FontSize(14).TextColor(RGB(0, 0, 0));
  };
  Box(c).Absolute().Left(0).Top(0).Size(kW, 150).Background(RGB(255, 255, 255)).Children([&] {
    line("Hello, world! Latin text 0123", 4);
    line("Bold", 26).Bold();
    Text(c, "Italic")
        .Absolute()
        .Left(60)
        .Top(26)
        .Font("DejaVu Sans")
        .FontSize(14)
        .Italic()
        .TextColor(RGB(0, 0, 0));
    Text(c, "Serif").Absolute().Left(120).Top(26).Font("DejaVu Serif").FontSize(14).TextColor(RGB(160, 0, 0));
    line("漢字かな混じり文 中文", 48);
    line("مرحبا بالعالم", 70);
    line("שָׁלוֹם עולם abc 123", 92).Lang("he");
    line("Emoji 😀 👍🏽 🇫🇷 ❤️", 114);
  });
  Box(c).Absolute().Left(0).Top(150).Size(kW, 50).Background(RGBA(0, 0, 160, 0.5f)).Children([&] {
    Text(c, "Grey masks over glass")
        .Absolute()
        .Left(8)
        .Top(14)
        .Font("DejaVu Sans")
        .FontSize(16)
        .TextColor(RGB(255, 255, 255));
  });
}

TEST(TextGoldenTest, MixedTextDrawnBySoftwareRenderer) {
  text::System sys(TestEngine());
  SystemTextMeasurer measurer(&sys);
  PaintHarness h(GoldenView);
  h.e.painting.text = &sys;
  h.e.measurer = &measurer;
  // One frame as a window draws it: paint, and while an atlas is full make room and paint again.
  sys.BeginFrame();
  h.paint(kW, kH, 1);
  for (int i = 0; i < 2 && sys.Full(); i++) {
    sys.MakeRoom();
    h.e.painting.paint(h.e.build.root, kW, kH, 1);
  }
  sys.EndFrame();
  const scene::Scene& s = h.e.painting.scene;

  // The glyph operations: eight layouts; the colour emoji from the colour atlas, the text over
  // the opaque panel from subpixel masks, the text over the translucent panel from grey masks.
  int ops = 0, colored = 0, sub = 0, grey = 0;
  for (const scene::Op& op : s.Ops) {
    if (op.Kind != scene::Kind::kGlyphs) continue;
    ops++;
    for (int32_t i = op.Start; i < op.End; i++) {
      const scene::Glyph& g = s.Glyphs[static_cast<size_t>(i)];
      bool glass = g.Y > 150;
      if (g.Colored) {
        colored++;
      } else if (g.Subpixel) {
        sub++;
        EXPECT_FALSE(glass) << i;
      } else {
        grey++;
        EXPECT_TRUE(glass) << i;
      }
    }
  }
  EXPECT_EQ(ops, 9);
  EXPECT_GE(colored, 4);  // 😀, 👍🏽, 🇫🇷 and ❤️, one glyph each
  EXPECT_GT(sub, 0);
  EXPECT_GT(grey, 0);

  raster::Image img = raster::NewImage(s.Width, s.Height);
  raster::Render(&img, s);

  // By hand: the white panel between lines, the blue glass (half of 160 premultiplied, alpha 128)
  // away from its text.
  for (int64_t x : {2, 150, 317}) {
    Px p = At(img, x, 2);
    EXPECT_EQ((std::array{p.r, p.g, p.b, p.a}), (std::array{255, 255, 255, 255})) << x;
  }
  for (int64_t x : {2, 300}) {
    Px p = At(img, x, 195);
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.g, 0);
    EXPECT_NEAR(p.b, 80, 1);
    EXPECT_NEAR(p.a, 128, 1);
  }
  // Every row band of text has ink; subpixel text over white has colour fringes (red unlike
  // blue somewhere), while white grey-mask text over the glass keeps red equal to green.
  auto band = [&](int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
    int ink = 0, fringe = 0, vivid = 0, unequal = 0;
    for (int64_t y = y0; y < y1; y++) {
      for (int64_t x = x0; x < x1; x++) {
        Px p = At(img, x, y);
        if (p.r < 128 && p.g < 128 && p.b < 128) ink++;
        if (std::abs(p.r - p.b) > 40) fringe++;
        if (p.r > 180 && p.b < 100) vivid++;  // warm colour: yellow face, heart, skin tone
        if (p.r != p.g) unequal++;
      }
    }
    return std::array{ink, fringe, vivid, unequal};
  };
  for (int64_t top : {4, 26, 48, 70, 92}) {
    auto [ink, fringe, vivid, unequal] = band(top, top + 20, 0, static_cast<int64_t>(kW));
    EXPECT_GT(ink, 20) << top;
    EXPECT_GT(fringe, 0) << top;
  }
  EXPECT_GT(band(114, 136, 60, 200)[2], 20);  // the emoji are drawn in colour
  {
    auto [ink, fringe, vivid, unequal] = band(160, 190, 0, static_cast<int64_t>(kW));
    EXPECT_EQ(unequal, 0);
    int lit = 0;
    for (int64_t y = 160; y < 190; y++)
      for (int64_t x = 0; x < 200; x++) lit += At(img, x, y).r > 200;
    EXPECT_GT(lit, 50);
  }

  RGBAImage got{img.W, img.H, img.RGBA()};
  ExpectMatchesGolden(SourceDir() + "/tests/data/ui/paint_text.png", got);
}

}  // namespace
}  // namespace navo::ui
