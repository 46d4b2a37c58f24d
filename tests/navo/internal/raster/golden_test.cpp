// Renders small scenes and compares them with the golden images in tests/data/raster. Run with
// PELKO_UPDATE_GOLDENS=1 to write the goldens anew (then look at them before committing).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "navo/internal/raster/raster.h"
#include "png_io.h"
#include "scenes.h"

namespace navo::raster {
namespace {

using namespace navo::raster::testing;  // NOLINT
using scene::Color;
using scene::Kind;
using scene::Op;
using scene::Paint;
using scene::Rect;
using scene::Scene;

std::string OutDir() {
  std::string dir;
  if (const char* b = std::getenv("PELKO_BINARY_DIR")) {
    dir = std::string(b) + "/raster-out";
  } else {
    dir = (std::filesystem::temp_directory_path() / "pelko-raster-out").string();
  }
  std::filesystem::create_directories(dir);
  return dir;
}

// The renderer's BGRA premultiplied pixels as RGBA bytes; the PNGs hold these bytes as they are
// (the scenes draw on opaque backgrounds, where premultiplied and straight colours agree).
RGBAImage ToRGBA(const Image& img) { return RGBAImage{img.W, img.H, img.RGBA()}; }

// A copy enlarged by whole pixels, for looking at the output.
RGBAImage Upscaled(const RGBAImage& img, int64_t k) {
  RGBAImage out{img.w * k, img.h * k, std::vector<uint8_t>(static_cast<size_t>(img.w * img.h * k * k * 4))};
  for (int64_t y = 0; y < out.h; y++) {
    for (int64_t x = 0; x < out.w; x++) {
      for (int c = 0; c < 4; c++) {
        out.pix[static_cast<size_t>((y * out.w + x) * 4 + c)] =
            img.pix[static_cast<size_t>(((y / k) * img.w + x / k) * 4 + c)];
      }
    }
  }
  return out;
}

struct Px {
  uint8_t r, g, b, a;
};

Px At(const Image& img, int64_t x, int64_t y) {
  const uint8_t* p = img.Pix.data() + y * img.Stride + x * 4;
  return Px{p[2], p[1], p[0], p[3]};
}

#define EXPECT_PX(img, x, y, R, G, B, A)          \
  do {                                            \
    Px px_ = At(img, x, y);                       \
    EXPECT_EQ(px_.r, R) << "pixel " << x << "," << y; \
    EXPECT_EQ(px_.g, G) << "pixel " << x << "," << y; \
    EXPECT_EQ(px_.b, B) << "pixel " << x << "," << y; \
    EXPECT_EQ(px_.a, A) << "pixel " << x << "," << y; \
  } while (0)

Scene FillsScene() {
  Scene s = BlankScene(96, 64);
  s.Ops.push_back(FillOp(10.25f, 10, 20, 20, kRed));
  Op half = FillOp(40, 10, 20, 20, kBlue);
  half.Opacity = 0.5f;
  s.Ops.push_back(half);
  Op zero = FillOp(70, 10, 20, 20, kGreen);
  zero.Opacity = 0;  // 0 means opaque
  s.Ops.push_back(zero);
  s.Ops.push_back(FillOp(10.5f, 40.5f, 0.5f, 10, kBlack));  // narrower than a pixel
  s.Ops.push_back(FillOp(20, 40, 0, 10, kBlack));           // empty: nothing
  s.Ops.push_back(FillOp(30, 40, 50, 15, Color{0, 0, 0, 128}));
  return s;
}

Scene CornersScene() {
  Scene s = BlankScene(128, 64);
  Op round = FillOp(6, 6, 50, 50, kBlue);
  round.Radii = {16, 16, 16, 16};
  s.Ops.push_back(round);
  Op cont = FillOp(70, 6, 50, 50, kBlue);
  cont.Radii = {16, 16, 16, 16};
  cont.Continuous = true;
  s.Ops.push_back(cont);
  Op pill = FillOp(20, 24, 30, 10, kRed);  // radii 10 fit to 5
  pill.Radii = {10, 10, 10, 10};
  s.Ops.push_back(pill);
  Op mixed = FillOp(84, 20, 22, 22, kGreen);
  mixed.Radii = {0, 11, 3, 8};
  s.Ops.push_back(mixed);
  return s;
}

Scene BordersScene() {
  Scene s = BlankScene(128, 96);
  Op solid = FillOp(6, 6, 50, 36, Color{230, 230, 250, 255});
  solid.Border = {2, 4, 6, 8};
  solid.BorderColor = kBlack;
  solid.Radii = {10, 10, 10, 10};
  s.Ops.push_back(solid);
  Op dashed = FillOp(70, 10, 30, 20, kWhite);
  dashed.Border = {1, 1, 1, 1};
  dashed.BorderColor = kRed;
  dashed.Dashed = true;
  s.Ops.push_back(dashed);
  Op thick = FillOp(66, 46, 56, 40, Color{0, 0, 0, 0});
  thick.Border = {3, 3, 3, 3};
  thick.BorderColor = kBlue;
  thick.Dashed = true;
  thick.Radii = {8, 8, 8, 8};
  s.Ops.push_back(thick);
  Op grad = FillOp(6, 50, 50, 36, Color{255, 250, 230, 255});
  grad.Border = {5, 5, 5, 5};
  grad.BorderColor = kWhite;
  grad.BorderPaint = true;
  grad.Paint = Paint::kLinear;
  grad.Color2 = kBlue;
  grad.Color = kRed;  // the fill is solid Color, the gradient runs from Color to Color2
  grad.Gradient = {6, 0, 56, 0};
  grad.Radii = {-12, -12, -12, -12};
  s.Ops.push_back(grad);
  return s;
}

Scene GradientsScene() {
  Scene s = BlankScene(128, 128);
  Op lin = FillOp(0, 0, 128, 16, kBlack);
  lin.Paint = Paint::kLinear;
  lin.Color2 = kWhite;
  lin.Gradient = {0.5f, 0, 100.5f, 0};
  s.Ops.push_back(lin);
  Op ok = lin;
  ok.Rect.Y = 16;
  ok.Paint = Paint::kLinearOklab;
  s.Ops.push_back(ok);
  Op rb = FillOp(0, 32, 128, 16, kRed);
  rb.Paint = Paint::kLinearOklab;
  rb.Color2 = kBlue;
  rb.Gradient = {0, 0, 128, 0};
  s.Ops.push_back(rb);
  Op stripes = FillOp(0, 48, 128, 16, Color{250, 200, 0, 255});
  stripes.Paint = Paint::kStripes;
  stripes.Color2 = Color{40, 40, 40, 255};
  stripes.Gradient = {0.70710677f, 0.70710677f, 3, 8};
  s.Ops.push_back(stripes);
  s.Stops = {{kRed, 0}, {kGreen, 0.5f}, {kBlue, 1}, {kRed, 0}, {Color{255, 255, 0, 255}, 0.3f},
             {kGreen, 0.3f}, {kBlue, 1}};
  Op stops = FillOp(0, 64, 128, 16, kBlack);
  stops.Paint = Paint::kLinearStops;
  stops.Stops = {0, 3};
  stops.Gradient = {10, 0, 118, 0};
  s.Ops.push_back(stops);
  Op stops_ok = stops;
  stops_ok.Rect.Y = 80;
  stops_ok.Paint = Paint::kLinearStopsOklab;
  stops_ok.Stops = {3, 7};  // a hard edge at 0.3
  s.Ops.push_back(stops_ok);
  Op conic = FillOp(4, 98, 28, 28, kBlack);
  conic.Paint = Paint::kConicStops;
  conic.Stops = {0, 3};
  conic.Gradient = {18, 112, 0, 0};
  conic.Radii = {14, 14, 14, 14};
  s.Ops.push_back(conic);
  Op conic_ok = conic;
  conic_ok.Rect.X = 40;
  conic_ok.Gradient = {54, 112, 0.5f, 0};
  conic_ok.Paint = Paint::kConicStopsOklab;
  s.Ops.push_back(conic_ok);
  Op conic_t = FillOp(76, 96, 48, 32, kBlack);  // for the hand-checked pixel
  conic_t.Paint = Paint::kConicStops;
  s.Stops.push_back({kRed, 0});
  s.Stops.push_back({kBlue, 1});
  conic_t.Stops = {7, 9};
  conic_t.Gradient = {89.5f, 110.5f, 0, 0};
  s.Ops.push_back(conic_t);
  return s;
}

Scene ShadowsScene() {
  Scene s = BlankScene(160, 112);
  Op drop;
  drop.Kind = Kind::kShadow;
  drop.Rect = Rect{20.5f, 20, 40, 40};
  drop.Blur = 4;
  drop.Color = kBlack;
  s.Ops.push_back(drop);
  Op caster = drop;
  caster.Rect = Rect{84, 14, 44, 44};
  caster.Radii = {12, 12, 12, 12};
  caster.Cast = Rect{80, 10, 44, 44};
  caster.CastRadii = {12, 12, 12, 12};
  caster.Blur = 10;
  caster.Color = Color{0, 0, 80, 200};
  s.Ops.push_back(caster);
  Op card = FillOp(80, 10, 44, 44, Color{250, 250, 250, 255});
  card.Radii = {12, 12, 12, 12};
  s.Ops.push_back(card);
  Op sharp = drop;
  sharp.Rect = Rect{14, 76, 30, 30};
  sharp.Cast = Rect{10, 72, 30, 30};
  sharp.Blur = 0;
  sharp.Color = kRed;
  s.Ops.push_back(sharp);
  Op inset;
  inset.Kind = Kind::kShadow;
  inset.Inset = true;
  inset.Cast = Rect{60, 68, 40, 40};
  inset.CastRadii = {10, 10, 10, 10};
  inset.Rect = Rect{64, 72, 36, 36};
  inset.Radii = {8, 8, 8, 8};
  inset.Blur = 6;
  inset.Color = kBlack;
  s.Ops.push_back(inset);
  Op cont = drop;
  cont.Rect = Rect{114, 70, 36, 36};
  cont.Radii = {10, 10, 10, 10};
  cont.Continuous = true;
  cont.Blur = 6;
  cont.Color = kGreen;
  s.Ops.push_back(cont);
  return s;
}

Scene HolesAndClipsScene() {
  Scene s = BlankScene(128, 96);
  s.Ops.push_back(FillOp(0, 0, 128, 96, Color{60, 120, 200, 255}));
  Op hole;
  hole.Kind = Kind::kHole;
  hole.Rect = Rect{8, 8, 30, 30};
  hole.Radii = {8, 8, 8, 8};
  s.Ops.push_back(hole);
  Op faded = hole;
  faded.Rect = Rect{8, 50, 30, 30};
  faded.Opacity = 0.5f;
  s.Ops.push_back(faded);
  // Nested clips: a rectangle, a rounded clip inside it, a continuous clip inside that.
  s.Ops.push_back(PushClip(50, 8, 70, 70));
  s.Ops.push_back(PushClip(46, 4, 60, 60, {20, 20, 20, 20}));
  s.Ops.push_back(FillOp(40, 0, 90, 90, kRed));
  Op cont = PushClip(60, 20, 50, 50, {18, 18, 18, 18});
  cont.Continuous = true;
  s.Ops.push_back(cont);
  s.Ops.push_back(FillOp(40, 0, 90, 90, Color{255, 220, 0, 255}));
  s.Ops.push_back(PopClip());
  s.Ops.push_back(PopClip());
  s.Ops.push_back(FillOp(100, 60, 30, 30, kGreen));  // only the outer clip applies
  s.Ops.push_back(PopClip());
  s.Ops.push_back(PopClip());  // stray pop: ignored
  // A rotated clip around a rotated fill.
  Op rc = PushClip(-10, -10, 20, 20);
  rc.Transform = scene::Translation(60, 84).Mul(scene::Rotation(30));
  s.Ops.push_back(rc);
  Op rf = FillOp(-20, -4, 40, 8, kBlack);
  rf.Transform = scene::Translation(60, 84).Mul(scene::Rotation(-20));
  s.Ops.push_back(rf);
  s.Ops.push_back(PopClip());
  return s;
}

struct Golden {
  std::string name;
  std::function<Scene()> make;
};

const std::vector<Golden>& Goldens() {
  static const std::vector<Golden> g = {
      {"fills", FillsScene},       {"corners", CornersScene}, {"borders", BordersScene},
      {"gradients", GradientsScene}, {"shadows", ShadowsScene}, {"holes_clips", HolesAndClipsScene},
  };
  return g;
}

class GoldenTest : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenTest, MatchesGolden) {
  const Golden& g = GetParam();
  Scene s = g.make();
  Image img = NewImage(s.Width, s.Height);
  Render(&img, s);
  // The damage-tracking front end draws the same picture.
  Renderer r;
  r.Render(s);
  ASSERT_EQ(r.Image.Pix, img.Pix);
  RGBAImage got = ToRGBA(img);
  ASSERT_TRUE(WritePNG(OutDir() + "/" + g.name + ".png", got));
  ASSERT_TRUE(WritePNG(OutDir() + "/" + g.name + "_x4.png", Upscaled(got, 4)));
  ExpectMatchesGolden(SourceDir() + "/tests/data/raster/" + g.name + ".png", got, g.name);
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenTest, ::testing::ValuesIn(Goldens()),
                         [](const auto& info) { return info.param.name; });

// Pixels computed by hand, so that the goldens are not just whatever the code drew.
TEST(HandComputedTest, Fills) {
  Image img = Draw(FillsScene());
  EXPECT_PX(img, 15, 15, 255, 0, 0, 255);
  // Left edge at 10.25: coverage 0.75 of red over white: green = 0.25 -> 64.
  EXPECT_PX(img, 10, 15, 255, 64, 64, 255);
  // Right edge at 30.25: coverage 0.25 -> green 0.75 -> 191.
  EXPECT_PX(img, 30, 15, 255, 191, 191, 255);
  // Blue at opacity 0.5 over white, through the span path's integer blend: the source alpha
  // quantises to 128 and white keeps 255 * 127 / 255 = 127 in red and green.
  EXPECT_PX(img, 50, 20, 127, 127, 255, 255);
  // Opacity 0 is opaque.
  EXPECT_PX(img, 80, 20, 0, 160, 0, 255);
  // Half a pixel wide: coverage 0.5 of black.
  EXPECT_PX(img, 10, 45, 128, 128, 128, 255);
  EXPECT_PX(img, 20, 45, 255, 255, 255, 255);
  // Black at alpha 128 over white: 1 - 128/255 -> 127 (the span path's integer blend).
  EXPECT_PX(img, 50, 45, 127, 127, 127, 255);
}

TEST(HandComputedTest, Corners) {
  Image img = Draw(CornersScene());
  // The corner pixel itself lies outside the radius-16 arc, the middle of the edge inside.
  EXPECT_PX(img, 6, 6, 255, 255, 255, 255);
  EXPECT_PX(img, 6, 30, 0, 0, 255, 255);
  // Centre (12.5, 12.5) is 9.5 * sqrt(2) = 13.43 from the corner centre (22, 22): inside
  // by 2.57 -> full.
  EXPECT_PX(img, 12, 12, 0, 0, 255, 255);
  // Centre (10.5, 10.5): distance 16.26 -> 0.26 outside -> coverage 0.24 -> 1 - 0.24 = 0.76.
  Px p = At(img, 10, 10);
  EXPECT_NEAR(p.r, 255 * (1 - (0.5 - (11.5f * std::sqrt(2.0f) - 16))), 1);
  // A continuous corner starts curving 1.528665 * 16 = 24.5 pixels from the corner. At 17.5
  // pixels along the top edge the circular corner is already straight (full coverage), while
  // the continuous curve lies 0.365 pixels below the edge there; with the finite-difference
  // gradient 0.0667 the coverage is 0.5 + 0.0625 * 0.365 / 0.0667 = 0.842 -> red 40.
  EXPECT_PX(img, 6 + 17, 6, 0, 0, 255, 255);
  EXPECT_NEAR(At(img, 70 + 17, 6).r, 40, 1);
}

TEST(HandComputedTest, DashedBorder) {
  Image img = Draw(BordersScene());
  // 30 x 20 rectangle at (70, 10) with a 1-pixel dashed red border: the top side has 6 dashes
  // of period 30 / 11 = 2.73; column 70 is in the first dash, column 74 in the first gap.
  EXPECT_PX(img, 70, 10, 255, 0, 0, 255);
  EXPECT_PX(img, 74, 10, 255, 255, 255, 255);
  EXPECT_PX(img, 76, 10, 255, 0, 0, 255);
  // The left side (20 long): 4 dashes, period 20 / 7; position runs upwards from the bottom.
  EXPECT_PX(img, 70, 29, 255, 0, 0, 255);
  EXPECT_PX(img, 70, 25, 255, 255, 255, 255);
  // Solid border, widths top 2, right 4, bottom 6, left 8, black on lavender.
  EXPECT_PX(img, 30, 6, 0, 0, 0, 255);
  EXPECT_PX(img, 30, 8, 230, 230, 250, 255);
  EXPECT_PX(img, 30, 36, 0, 0, 0, 255);
  EXPECT_PX(img, 30, 35, 230, 230, 250, 255);
  EXPECT_PX(img, 13, 24, 0, 0, 0, 255);
  EXPECT_PX(img, 14, 24, 230, 230, 250, 255);
  // Gradient border (red to blue along x) around the plain red fill: at the right border the
  // centre 54.5 has t = 48.5 / 50 = 0.97 -> red 0.03 -> 8, blue 0.97 -> 247.
  EXPECT_PX(img, 54, 68, 8, 0, 247, 255);
  EXPECT_PX(img, 30, 68, 255, 0, 0, 255);
}

TEST(HandComputedTest, Gradients) {
  Image img = Draw(GradientsScene());
  // Linear from x 0.5 to 100.5, black to white: at centre 50.5, t = 0.5 -> 0.5 * 255 + 0.5.
  EXPECT_PX(img, 50, 8, 128, 128, 128, 255);
  EXPECT_PX(img, 0, 8, 0, 0, 0, 255);
  EXPECT_PX(img, 120, 8, 255, 255, 255, 255);
  // In Oklab the midpoint has L = 0.5: linear 0.125, sRGB 0.3886 -> 99.
  EXPECT_PX(img, 50, 24, 99, 99, 99, 255);
  // Stops: before the first stop (t < 0) the first colour, after the last the last.
  EXPECT_PX(img, 2, 70, 255, 0, 0, 255);
  EXPECT_PX(img, 125, 70, 0, 0, 255, 255);
  // sRGB stops red 0, green 0.5, blue 1 from x 10 to 118: centre 36.5 has t = 0.2454, a mix
  // of 0.4907 green (0, 160, 0) into red -> (130, 79, 0).
  EXPECT_PX(img, 36, 70, 130, 79, 0, 255);
  // Oklab stops with a hard edge from yellow to green at 0.3 (x = 10 + 0.3 * 108 = 42.4).
  Px before = At(img, 41, 86), after = At(img, 42, 86);
  EXPECT_GE(before.r, 245);
  EXPECT_GE(before.g, 235);
  EXPECT_LE(after.r, 3);
  EXPECT_NEAR(after.g, 160, 2);
  // Conic from straight up, red to blue: straight to the right t = 0.25 -> red 0.75, blue 0.25.
  EXPECT_PX(img, 110, 110, 191, 0, 64, 255);
  // Straight below: t = 0.5.
  EXPECT_PX(img, 89, 120, 128, 0, 128, 255);
  // Stripes of width 3 and period 8 along the diagonal, from the rectangle's corner (0, 48):
  // centre (0.5, 48.5) has s = 0.71 (in a stripe), (3.5, 48.5) has s = 2.83 (edge), (4.5,
  // 48.5) has s = 3.54 (between).
  EXPECT_PX(img, 0, 48, 250, 200, 0, 255);
  EXPECT_PX(img, 4, 48, 40, 40, 40, 255);
}

TEST(HandComputedTest, Shadows) {
  Image img = Draw(ShadowsScene());
  // Blurred (sigma 2) black shadow of a box whose left edge is at 20.5: the pixel centred on
  // the edge, halfway down, has half the vertical coverage 0.99862 -> 1 - 0.4993 -> 128.
  EXPECT_PX(img, 20, 40, 128, 128, 128, 255);
  // Its centre is saturated at the vertical coverage: 1 - 0.99862 -> 0.
  EXPECT_PX(img, 40, 40, 0, 0, 0, 255);
  // It reaches 3 sigma = 6 pixels beyond the box and no further.
  EXPECT_PX(img, 13, 40, 255, 255, 255, 255);
  // The sharp red shadow with a caster: drawn outside the caster only.
  EXPECT_PX(img, 42, 104, 255, 0, 0, 255);
  EXPECT_PX(img, 20, 80, 255, 255, 255, 255);
  // The inset shadow darkens the cast box's top-left band and leaves the far inside lit.
  Px inner_edge = At(img, 61, 90), lit = At(img, 82, 90);
  EXPECT_LT(inner_edge.r, 100);
  EXPECT_EQ(lit.r, 255);
}

TEST(HandComputedTest, HolesAndClips) {
  Image img = Draw(HolesAndClipsScene());
  EXPECT_PX(img, 20, 20, 0, 0, 0, 0);
  // Half-opacity hole over an opaque (60, 120, 200) pixel halves every byte.
  EXPECT_PX(img, 20, 64, 30, 60, 100, 128);
  // Outside every clip the background stays.
  EXPECT_PX(img, 45, 70, 60, 120, 200, 255);
  // Inside the rectangle and the rounded clip, outside the continuous one: red.
  EXPECT_PX(img, 52, 30, 255, 0, 0, 255);
  // Inside the continuous clip: yellow.
  EXPECT_PX(img, 85, 45, 255, 220, 0, 255);
  // The rounded clip cuts its corner: (50.5, 8.5) is outside the radius-20 corner at (46, 4).
  EXPECT_PX(img, 50, 8, 60, 120, 200, 255);
  // Green is clipped by the outer rectangle only (ends at x 120, y 78).
  EXPECT_PX(img, 110, 70, 0, 160, 0, 255);
  EXPECT_PX(img, 122, 70, 60, 120, 200, 255);
}

}  // namespace
}  // namespace navo::raster
