// Damage tracking with pictures: after changed canvases, image versions and blurred images a
// partly redrawn frame equals a fresh drawing of the whole frame.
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
using scene::Rect;
using scene::Scene;

int64_t AreaOf(const std::vector<PixRect>& d) {
  int64_t a = 0;
  for (const PixRect& r : d) a += Area(r);
  return a;
}

Scene RowOfFills() {
  Scene s = BlankScene(200, 120);
  for (int i = 0; i < 6; i++) s.Ops.push_back(FillOp(5.0f + 30 * i, 100, 20, 10, kBlue));
  return s;
}

TEST(DamageImagesTest, ChangedImageVersionRedrawsItsOperation) {
  auto img = MakeRGBA(8, 8, [](int64_t x, int64_t y) {
    return Rgba{static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 30), 0, 255};
  });
  Scene s = RowOfFills();
  s.Ops.push_back(ImageOp(s, img, Rect{10, 10, 32, 32}, Rect{0, 0, 8, 8}));
  Renderer r;
  r.Render(s);
  EXPECT_TRUE(r.Render(s).empty());
  // New pixels with a new version: only the image's bounds are redrawn.
  img->Pix[0] = 255, img->Pix[1] = 255;
  img->Changed();
  auto d = r.Render(s);
  EXPECT_EQ(d, (std::vector<PixRect>{{9, 9, 43, 43}}));
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
  // Resized in place.
  img->Resize(4, 4);
  for (size_t i = 0; i < img->Pix.size(); i += 4) img->Pix[i + 3] = 255, img->Pix[i + 2] = 200;
  r.Render(s);
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
}

// A frame's operations name their pictures by address: the renderer holds the pictures it
// remembers, so a new picture (made as the old one is dropped, where the allocator would hand
// it the old one's address) is never taken for the remembered one.
TEST(DamageImagesTest, ANewPictureInTheSamePlaceIsRedrawn) {
  auto picture = [](uint8_t red) {
    return MakeRGBA(8, 8, [red](int64_t, int64_t) { return Rgba{red, 0, 0, 255}; });
  };
  Renderer r;
  for (uint8_t red : {40, 140, 240}) {
    SCOPED_TRACE(int{red});
    Scene s = RowOfFills();
    s.Ops.push_back(ImageOp(s, picture(red), Rect{10, 10, 32, 32}, Rect{0, 0, 8, 8}));
    r.Render(s);
    EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
  }
}

TEST(DamageImagesTest, ChangedCanvasRedrawsWhereItIsShown) {
  auto canvas = scene::NewCanvas(20, 20);
  auto paint = [&](Color c) {
    canvas->Scene->Reset(20, 20, Color{});
    canvas->Scene->Ops.push_back(FillOp(2, 2, 16, 16, c));
    canvas->Changed();
  };
  Scene s = RowOfFills();
  s.Ops.push_back(ImageOp(s, canvas, Rect{50, 20, 40, 40}, Rect{0, 0, 20, 20}));
  paint(kRed);
  s.Canvases = {canvas};
  Renderer r;
  r.Render(s);
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
  paint(kGreen);
  auto d = r.Render(s);
  EXPECT_EQ(d, (std::vector<PixRect>{{49, 19, 91, 61}}));
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
  const uint8_t* p = r.Image.Pix.data() + 40 * r.Image.Stride + 70 * 4;
  EXPECT_EQ((Rgba{p[2], p[1], p[0], p[3]}), (Rgba{0, 160, 0, 255}));
}

TEST(DamageImagesTest, BlurredImagesRedrawFromFreshCopies) {
  auto img = MakeRGBA(40, 40, [](int64_t x, int64_t y) {
    return Rgba{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 6), 90, 255};
  });
  Scene s = RowOfFills();
  scene::Op op = ImageOp(s, img, Rect{20, 10, 80, 80}, Rect{0, 0, 40, 40});
  op.Blur = 6;
  s.Ops.push_back(op);
  s.Ops.push_back(FillOp(30, 30, 10, 10, kRed));
  Renderer r;
  r.Render(s);
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
  // A small change over the blurred picture redraws part of it from a new copy.
  for (float x : {30.0f, 60.0f, 95.0f}) {
    s.Ops.back().Rect.X = x;
    auto d = r.Render(s);
    EXPECT_LT(AreaOf(d), 200 * 120 / 2);
    EXPECT_EQ(r.Image.Pix, Draw(s).Pix) << x;
  }
  // The picture itself changes.
  for (size_t i = 0; i < img->Pix.size(); i += 4) img->Pix[i] = 255 - img->Pix[i];
  img->Changed();
  r.Render(s);
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
  // The blur changes.
  s.Ops[6].Blur = 2;
  r.Render(s);
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
}

TEST(DamageImagesTest, GlyphAtlasWritesRedrawTheirGlyphs) {
  auto atlas = std::make_shared<scene::Atlas>(16, 16, 1);
  const uint8_t a[4] = {255, 255, 255, 255};
  atlas->Put(0, 0, 2, 2, a, 2);
  Scene s = RowOfFills();
  s.MaskAtlas = atlas;
  s.Glyphs.push_back(GlyphAt(60, 60, 0, 0, 2, 2, kBlack));
  s.Ops.push_back(GlyphsOp(0, 1));
  Renderer r;
  r.Render(s);
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
  const uint8_t b[4] = {64, 128, 192, 0};
  atlas->Put(0, 0, 2, 2, b, 2);
  auto d = r.Render(s);
  EXPECT_EQ(d, (std::vector<PixRect>{{59, 59, 63, 63}}));
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
}

}  // namespace
}  // namespace navo::raster
