// Glyph runs drawn from hand-filled atlases, checked byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "navo/internal/raster/raster.h"
#include "scenes.h"

namespace navo::raster {
namespace {

using namespace navo::raster::testing;  // NOLINT
using scene::Color;
using scene::Glyph;
using scene::Scene;

// Mask atlas: a 4 x 2 glyph at (0, 0) with rows {255, 128, 0, 64} and {255, 255, 255, 255}, and
// an 8 x 1 run of full coverage at (0, 4).
std::shared_ptr<scene::Atlas> MaskAtlas() {
  auto a = std::make_shared<scene::Atlas>(32, 32, 1);
  const uint8_t g[8] = {255, 128, 0, 64, 255, 255, 255, 255};
  a->Put(0, 0, 4, 2, g, 4);
  const uint8_t run[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  a->Put(0, 4, 8, 1, run, 8);
  return a;
}

// Colour atlas: texels at (0, 0): (0, 0, 0, 0), (255, 0, 0, 85), (200, 100, 50, 255).
std::shared_ptr<scene::Atlas> ColorAtlas() {
  auto a = std::make_shared<scene::Atlas>(16, 16, 4);
  const uint8_t t[12] = {0, 0, 0, 0, 255, 0, 0, 85, 200, 100, 50, 255};
  a->Put(0, 0, 3, 1, t, 12);
  return a;
}

Scene TextScene(Color clear) {
  Scene s;
  s.Reset(32, 16, clear);
  s.MaskAtlas = MaskAtlas();
  s.ColorAtlas = ColorAtlas();
  return s;
}

TEST(GlyphsTest, OpaqueMaskIsAnIntegerMix) {
  Scene s = TextScene(Color{100, 50, 200, 255});
  s.Glyphs.push_back(GlyphAt(2, 3, 0, 0, 4, 2, Color{10, 20, 30, 255}));
  s.Ops.push_back(GlyphsOp(0, 1));
  Image img = Draw(s);
  EXPECT_EQ(At(img, 2, 3), (Rgba{10, 20, 30, 255}));     // full coverage: the colour itself
  EXPECT_EQ(At(img, 3, 3), (Rgba{55, 35, 115, 255}));    // 128: (c * 128 + d * 127) / 255
  EXPECT_EQ(At(img, 4, 3), (Rgba{100, 50, 200, 255}));   // 0: untouched
  EXPECT_EQ(At(img, 5, 3), (Rgba{77, 42, 157, 255}));    // 64
  EXPECT_EQ(At(img, 5, 4), (Rgba{10, 20, 30, 255}));
  EXPECT_EQ(At(img, 6, 3), (Rgba{100, 50, 200, 255}));   // beyond the glyph

  // Over transparent pixels the alpha is m + (255 - m) * old / 255.
  Scene t = TextScene(Color{});
  t.Glyphs = s.Glyphs;
  t.Ops = s.Ops;
  Image timg = Draw(t);
  EXPECT_EQ(At(timg, 3, 3), (Rgba{5, 10, 15, 128}));
  EXPECT_EQ(At(timg, 5, 3), (Rgba{3, 5, 8, 64}));
}

TEST(GlyphsTest, PositionsRoundHalvesAwayFromZero) {
  struct Case {
    float x;
    int64_t column;  // where texel column 0 lands
  };
  for (Case c : {Case{10.5f, 11}, Case{10.49f, 10}, Case{-0.5f, -1}, Case{2.5f, 3}}) {
    Scene s = TextScene(kWhite);
    s.Glyphs.push_back(GlyphAt(c.x, 0.5f, 0, 0, 4, 2, kBlack));
    s.Ops.push_back(GlyphsOp(0, 1));
    Image img = Draw(s);
    for (int64_t x = 0; x < 32; x++) {
      int64_t texel = x - c.column;
      // Row 1 of the image shows texel row 0 (Y 0.5 rounds to 1).
      Rgba want{255, 255, 255, 255};
      if (texel == 0) want = {0, 0, 0, 255};
      if (texel == 1) want = {127, 127, 127, 255};
      if (texel == 3) want = {191, 191, 191, 255};
      EXPECT_EQ(At(img, x, 1), want) << "x " << c.x << " column " << x;
    }
    EXPECT_EQ(At(img, c.column < 0 ? 0 : c.column, 0), (Rgba{255, 255, 255, 255}));
  }
}

TEST(GlyphsTest, SubpixelZeroTexelLeavesThePixel) {
  Scene s = TextScene(Color{90, 80, 70, 255});
  Glyph zero = GlyphAt(4, 4, 0, 0, 1, 1, kBlack);
  zero.Subpixel = true;
  Glyph red = GlyphAt(6, 4, 1, 0, 1, 1, kBlack);
  red.Subpixel = true;
  s.Glyphs = {zero, red};
  s.Ops.push_back(GlyphsOp(0, 2));
  Image img = Draw(s);
  EXPECT_EQ(At(img, 4, 4), (Rgba{90, 80, 70, 255}));
  // Black text with red coverage only: the red channel goes black, green and blue stay.
  EXPECT_EQ(At(img, 6, 4), (Rgba{0, 80, 70, 255}));
}

TEST(GlyphsTest, ColourGlyphIsScaledByItsAlphaAndIgnoresGradients) {
  for (bool gradient : {false, true}) {
    Scene s = TextScene(Color{});
    Glyph g = GlyphAt(1, 1, 2, 0, 1, 1, Color{0, 0, 0, 128});
    g.Colored = true;
    s.Glyphs.push_back(g);
    scene::Op op = GlyphsOp(0, 1);
    if (gradient) {
      op.Paint = scene::Paint::kLinear;
      op.Color = kRed;
      op.Color2 = kBlue;
      op.Gradient = {0, 0, 10, 0};
    }
    s.Ops.push_back(op);
    EXPECT_EQ(At(Draw(s), 1, 1), (Rgba{100, 50, 25, 128})) << gradient;
  }
}

TEST(GlyphsTest, GradientTextTakesThePaintPerPixel) {
  Scene s = TextScene(Color{});
  s.Glyphs.push_back(GlyphAt(0, 5, 0, 4, 8, 1, kRed));
  scene::Op op = GlyphsOp(0, 1);
  op.Paint = scene::Paint::kLinear;
  op.Color = kBlack;
  op.Color2 = kWhite;
  op.Gradient = {0, 0, 8, 0};
  s.Ops.push_back(op);
  Image img = Draw(s);
  // t = (x + 0.5) / 8 of white over black, premultiplied opaque.
  const uint8_t want[8] = {16, 48, 80, 112, 143, 175, 207, 239};
  for (int64_t x = 0; x < 8; x++) {
    EXPECT_EQ(At(img, x, 5), (Rgba{want[x], want[x], want[x], 255})) << x;
  }
  // Stripes are not a text paint: the glyph keeps its own colour.
  s.Ops[0].Paint = scene::Paint::kStripes;
  s.Ops[0].Gradient = {1, 0, 2, 4};
  Image striped = Draw(s);
  for (int64_t x = 0; x < 8; x++) EXPECT_EQ(At(striped, x, 5), (Rgba{255, 0, 0, 255}));
}

TEST(GlyphsTest, ContrastCorrectsMaskCoverage) {
  Scene s = TextScene(kWhite);
  s.Text.Contrast = 0.5f;
  s.Glyphs.push_back(GlyphAt(0, 0, 0, 0, 4, 1, kBlack));
  s.Ops.push_back(GlyphsOp(0, 1));
  Image img = Draw(s);
  float c = scene::TextCoverage(128 / 255.0f, 0.5f, 0, {0, 0, 0}, {0, 0, 0, 0});
  EXPECT_NEAR(c, 0.6019f, 0.0001f);
  uint8_t v = static_cast<uint8_t>((1 - c) * 255 + 0.5f);
  EXPECT_EQ(At(img, 1, 0), (Rgba{v, v, v, 255}));
  EXPECT_EQ(v, 102);
}

TEST(GlyphsTest, RangesAndAtlasRectanglesOutsideTheirListsAreSkipped) {
  Scene s = TextScene(kWhite);
  s.Glyphs.push_back(GlyphAt(0, 0, 0, 4, 8, 1, kBlack));
  Image clean = Draw(s);
  for (auto range : {std::array<int32_t, 2>{0, 2}, {-1, 1}, {1, 0}, {5, 9}}) {
    Scene t = s;
    t.Ops.push_back(GlyphsOp(range[0], range[1]));
    EXPECT_EQ(Draw(t).Pix, clean.Pix) << range[0] << ".." << range[1];
    Renderer r;  // the damage tracker compares such ranges without reading them
    r.Render(t);
    EXPECT_EQ(r.Image.Pix, clean.Pix);
  }
  // A glyph whose atlas rectangle leaves the atlas is skipped; its neighbour still draws.
  Scene u = s;
  u.Glyphs.push_back(GlyphAt(0, 2, 30, 0, 4, 1, kBlack));        // columns 30..33 of 32
  u.Glyphs.push_back(GlyphAt(0, 3, 0, 31, 1, 2, kBlack));        // rows 31..32 of 32
  scene::Glyph sub = GlyphAt(0, 4, 14, 0, 4, 1, kBlack);         // colour atlas is 16 wide
  sub.Subpixel = true;
  u.Glyphs.push_back(sub);
  u.Ops.push_back(GlyphsOp(0, 4));
  Image img = Draw(u);
  EXPECT_EQ(At(img, 0, 0), (Rgba{0, 0, 0, 255}));
  for (int64_t y = 2; y < 5; y++) {
    for (int64_t x = 0; x < 8; x++) EXPECT_EQ(At(img, x, y), (Rgba{255, 255, 255, 255}));
  }
  // An atlas whose pixels are shorter than its size is not read at all.
  u.MaskAtlas->Pix.resize(10);
  Image short_atlas = Draw(u);
  EXPECT_EQ(short_atlas.Pix, Draw(TextScene(kWhite)).Pix);
}

TEST(GlyphsTest, MissingAtlasDrawsNothing) {
  Scene s = TextScene(kWhite);
  s.MaskAtlas = nullptr;
  s.Glyphs.push_back(GlyphAt(0, 0, 0, 0, 4, 2, kBlack));
  s.Ops.push_back(GlyphsOp(0, 1));
  Image img = Draw(s);
  for (int64_t x = 0; x < 8; x++) EXPECT_EQ(At(img, x, 0), (Rgba{255, 255, 255, 255}));
}

}  // namespace
}  // namespace navo::raster

namespace navo::raster {
namespace {

// Opaque mask glyphs of every width, anywhere in the row (up to the image's right edge), mix
// each pixel as (c x m + d x (255 - m)) / 255 rounded, and leave every other pixel alone.
TEST(GlyphsTest, OpaqueMaskOfAnyWidthMixesOnlyItsPixels) {
  auto atlas = std::make_shared<scene::Atlas>(64, 64, 1);
  std::vector<uint8_t> m(13 * 3);
  for (size_t i = 0; i < m.size(); i++) m[i] = static_cast<uint8_t>((i * 97 + 13) % 256);
  m[0] = 0, m[1] = 255, m[5] = 255, m[6] = 0;
  atlas->Put(0, 0, 13, 3, m.data(), 13);
  auto div255 = [](uint32_t t) { return (t + ((t + 128) >> 8) + 128) >> 8; };
  for (uint16_t w = 1; w <= 13; w++) {
    for (int64_t x0 : {int64_t{0}, int64_t{5}, int64_t{40 - w}, int64_t{38}}) {
      Scene s;
      s.Reset(40, 4, Color{});
      s.MaskAtlas = atlas;
      scene::Op bg = FillOp(0, 0, 40, 4, Color{200, 30, 90, 140});
      bg.Paint = scene::Paint::kLinear;
      bg.Color2 = Color{10, 250, 160, 255};
      bg.Gradient = {0, 0, 40, 0};
      s.Ops.push_back(bg);
      Image before = Draw(s);
      const Color ink{17, 120, 240, 255};
      s.Glyphs.push_back(GlyphAt(static_cast<float>(x0), 0, 0, 0, w, 3, ink));
      s.Ops.push_back(GlyphsOp(0, 1));
      Image after = Draw(s);
      for (int64_t y = 0; y < 4; y++) {
        for (int64_t x = 0; x < 40; x++) {
          Rgba want = At(before, x, y);
          int64_t u = x - x0;
          if (y < 3 && u >= 0 && u < w) {
            uint32_t k = m[static_cast<size_t>(y * 13 + u)];
            const uint8_t c[4] = {ink.R, ink.G, ink.B, 255};
            for (int ch = 0; ch < 4; ch++) {
              want[ch] = static_cast<uint8_t>(div255(c[ch] * k + want[ch] * (255 - k)));
            }
          }
          ASSERT_EQ(At(after, x, y), want) << "width " << w << " at " << x0 << ": " << x << "," << y;
        }
      }
    }
  }
}

// Under a clip the glyph's pixels outside the clip stay, those inside it still mix exactly.
TEST(GlyphsTest, OpaqueMaskUnderAClip) {
  Scene s = TextScene(kWhite);
  s.Ops.push_back(PushClip(3.5f, 0, 20, 16));
  s.Glyphs.push_back(GlyphAt(2, 4, 0, 4, 8, 1, kBlack));
  s.Ops.push_back(GlyphsOp(0, 1));
  s.Ops.push_back(PopClip());
  Image img = Draw(s);
  EXPECT_EQ(At(img, 2, 4), (Rgba{255, 255, 255, 255}));  // outside the clip
  EXPECT_EQ(At(img, 3, 4), (Rgba{128, 128, 128, 255}));  // half inside: coverage 0.5
  for (int64_t x = 4; x < 10; x++) EXPECT_EQ(At(img, x, 4), (Rgba{0, 0, 0, 255}));
}

}  // namespace
}  // namespace navo::raster
