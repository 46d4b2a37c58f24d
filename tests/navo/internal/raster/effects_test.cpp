// Effect operations drawn with a test pixel function: plain, masked by glyphs, reading the
// backdrop, transformed; and the table of pixel functions.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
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

// What the test pixel function saw.
struct Seen {
  std::atomic<int> begins{0};
  Rect rect;
  std::array<float, 4> radii{};
  std::atomic<int64_t> backdrop_w{-1};
};

// Mode 0: the colour (x / 64, y / 64, 0) opaque. Mode 1: the backdrop's colour, opaque.
// Mode 2: a fixed colour from the effect's first parameter.
class TestPixels : public scene::EffectPixels {
 public:
  TestPixels(int mode, Seen* seen) : mode_(mode), seen_(seen) {}
  void Begin(const scene::EffectOp& op, const Rect& r, const std::array<float, 4>& radii) override {
    seen_->begins++;
    seen_->rect = r;
    seen_->radii = radii;
    param_ = op.Params[0];
  }
  std::array<float, 4> Color(float x, float y, const scene::BackdropImage* b) override {
    if (mode_ == 1) {
      seen_->backdrop_w = b ? b->W : -2;
      auto c = b->Sample(x, y);
      return {c[0], c[1], c[2], 1};
    }
    if (mode_ == 2) return param_;
    return {x / 64, y / 64, 0, 1};
  }

 private:
  int mode_;
  Seen* seen_;
  std::array<float, 4> param_{};
};

std::shared_ptr<scene::Effect> MakeEffect(int mode, Seen* seen, bool backdrop = false) {
  auto e = std::make_shared<scene::Effect>();
  e->Name = "test";
  e->Backdrop = backdrop;
  e->Pixels = [mode, seen] { return std::make_unique<TestPixels>(mode, seen); };
  return e;
}

scene::EffectOp RunOf(std::shared_ptr<const scene::Effect> e) {
  scene::EffectOp op;
  op.Effect = std::move(e);
  return op;
}

scene::Op EffectAt(Rect r, int32_t index) {
  scene::Op op;
  op.Kind = scene::Kind::kEffect;
  op.Rect = r;
  op.Start = index;
  return op;
}

TEST(EffectTest, PlainEffectColoursItsShape) {
  Seen seen;
  Scene s = BlankScene(64, 64);
  s.Effects.push_back(RunOf(MakeEffect(0, &seen)));
  scene::Op op = EffectAt(Rect{10, 10, 20, 20}, 0);
  op.Radii = {30, 30, 0, 0};
  s.Ops.push_back(op);
  Image img = Draw(s);
  EXPECT_EQ(At(img, 15, 12), (Rgba{62, 50, 0, 255}));  // (15.5 / 64, 12.5 / 64) written outright
  EXPECT_EQ(At(img, 9, 12), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(At(img, 10, 10), (Rgba{255, 255, 255, 255}));  // cut away by the rounded corner
  EXPECT_EQ(seen.begins, 1);
  EXPECT_EQ(seen.rect, (Rect{10, 10, 20, 20}));
  EXPECT_EQ(seen.radii, (std::array<float, 4>{10, 10, 0, 0}));  // fitted
  // Opacity 0.5 blends; opacity 0 is opaque.
  s.Ops[0].Opacity = 0.5f;
  EXPECT_EQ(At(Draw(s), 15, 12), (Rgba{158, 152, 128, 255}));
  s.Ops[0].Opacity = 0;
  EXPECT_EQ(At(Draw(s), 15, 12), (Rgba{62, 50, 0, 255}));
}

TEST(EffectTest, EffectsWithoutAPixelFunctionAreSkipped) {
  Scene s = BlankScene(64, 64);
  s.Ops.push_back(FillOp(0, 0, 32, 64, kRed));
  Image without = Draw(s);
  auto none = std::make_shared<scene::Effect>();  // no CPU implementation
  s.Effects.push_back(RunOf(none));
  s.Effects.push_back(RunOf(nullptr));  // no effect at all
  s.Ops.push_back(EffectAt(Rect{10, 10, 40, 40}, 0));
  s.Ops.push_back(EffectAt(Rect{10, 10, 40, 40}, 1));
  s.Ops.push_back(EffectAt(Rect{10, 10, 40, 40}, 7));  // out of range
  EXPECT_EQ(Draw(s).Pix, without.Pix);
}

TEST(EffectTest, MaskedEffectFillsGlyphMasks) {
  Seen seen;
  Scene s = BlankScene(64, 64);
  auto atlas = std::make_shared<scene::Atlas>(16, 16, 1);
  const uint8_t g[4] = {255, 128, 0, 255};
  atlas->Put(0, 0, 4, 1, g, 4);
  s.MaskAtlas = atlas;
  s.Glyphs.push_back(GlyphAt(20, 30, 0, 0, 4, 1, kBlack));
  scene::Glyph coloured = GlyphAt(20, 31, 0, 0, 4, 1, kBlack);
  coloured.Colored = true;
  s.Glyphs.push_back(coloured);
  scene::EffectOp e = RunOf(MakeEffect(0, &seen));
  e.Glyphs = {0, 2};
  e.Origin = {100, 200};
  s.Effects.push_back(e);
  s.Ops.push_back(EffectAt(Rect{0, 0, 64, 64}, 0));
  Image img = Draw(s);
  EXPECT_EQ(seen.rect, (Rect{100, 200, 64, 64}));
  // Full mask: the function's colour at the pixel centre (20.5 / 64, 30.5 / 64).
  EXPECT_EQ(At(img, 20, 30), (Rgba{82, 122, 0, 255}));
  // Mask 128: blended at 128 / 255 over white.
  float k = 128 / 255.0f;
  auto mix = [&](float c) { return static_cast<uint8_t>((1 - k + c * k) * 255 + 0.5f); };
  EXPECT_EQ(At(img, 21, 30), (Rgba{mix(21.5f / 64), mix(30.5f / 64), mix(0), 255}));
  EXPECT_EQ(At(img, 22, 30), (Rgba{255, 255, 255, 255}));
  // The coloured glyph takes no part; nor does anything outside the masks.
  for (int64_t x = 20; x < 24; x++) EXPECT_EQ(At(img, x, 31), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(At(img, 5, 5), (Rgba{255, 255, 255, 255}));
  // Without a mask atlas nothing is drawn.
  s.MaskAtlas = nullptr;
  EXPECT_EQ(Draw(s).Pix, Draw(BlankScene(64, 64)).Pix);
}

TEST(EffectTest, BackdropShowsWhatLiesBeneath) {
  Seen seen;
  Scene s = BlankScene(64, 64);
  s.Ops.push_back(FillOp(0, 0, 32, 64, kRed));
  s.Ops.push_back(FillOp(32, 0, 32, 64, kBlue));
  s.Effects.push_back(RunOf(MakeEffect(1, &seen, true)));
  s.Ops.push_back(EffectAt(Rect{16, 16, 32, 32}, 0));
  Image plain = Draw(BlankScene(64, 64));
  Image img = Draw(s);
  // Unblurred, the backdrop is the frame's pixels: the effect reproduces them exactly.
  EXPECT_EQ(At(img, 20, 20), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(img, 40, 40), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(seen.backdrop_w, 34);  // the bounds plus one pixel on each side
  // Blurred, a uniform area stays uniform: the blur repeats the edge samples.
  Scene u = BlankScene(64, 64);
  u.Ops.push_back(FillOp(0, 0, 64, 64, Color{40, 120, 200, 255}));
  scene::EffectOp blurred = RunOf(MakeEffect(1, &seen, true));
  blurred.Blur = 6;
  u.Effects.push_back(blurred);
  u.Ops.push_back(EffectAt(Rect{0, 0, 64, 64}, 0));
  Image ui = Draw(u);
  for (int64_t y = 0; y < 64; y += 7) {
    for (int64_t x = 0; x < 64; x += 5) EXPECT_EQ(At(ui, x, y), (Rgba{40, 120, 200, 255}));
  }
  // Blurred over the red/blue edge, the colours mix near it and stay pure far from it.
  s.Effects[0].Blur = 4;
  Image bi = Draw(s);
  EXPECT_EQ(At(bi, 17, 32), (Rgba{255, 0, 0, 255}));
  Rgba mid = At(bi, 31, 32);
  EXPECT_GT(mid[0], 0);
  EXPECT_GT(mid[2], 0);
}

TEST(EffectTest, TransformedEffectSeesLocalCoordinates) {
  Seen seen;
  Scene s = BlankScene(64, 64);
  s.Effects.push_back(RunOf(MakeEffect(0, &seen)));
  scene::Op op = EffectAt(Rect{0, 10, 20, 20}, 0);
  op.Transform = scene::Translation(10, 0);
  s.Ops.push_back(op);
  Image img = Draw(s);
  EXPECT_EQ(At(img, 15, 12), (Rgba{22, 50, 0, 255}));  // local (5.5, 12.5)
  EXPECT_EQ(At(img, 9, 12), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(At(img, 30, 12), (Rgba{255, 255, 255, 255}));
}

TEST(EffectTest, OperationsAfterAnEffectDrawOverIt) {
  Seen seen;
  Scene s = BlankScene(64, 64);
  s.Effects.push_back(RunOf(MakeEffect(2, &seen)));
  s.Effects[0].Params[0] = {0, 1, 0, 1};
  s.Ops.push_back(EffectAt(Rect{0, 0, 40, 40}, 0));
  s.Ops.push_back(FillOp(20, 20, 40, 40, kRed));
  s.Effects.push_back(RunOf(s.Effects[0].Effect));
  s.Effects[1].Params[0] = {0, 0, 1, 1};
  s.Ops.push_back(EffectAt(Rect{50, 50, 10, 10}, 1));
  Image img = Draw(s);
  EXPECT_EQ(At(img, 5, 5), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(At(img, 30, 30), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(img, 55, 55), (Rgba{0, 0, 255, 255}));  // the same effect, begun again
  EXPECT_EQ(seen.begins, 2);
}

TEST(EffectTest, PixelFunctionsBelongToTheirEffectNotItsAddress) {
  Seen seen;
  Renderer r;
  std::weak_ptr<scene::Effect> first;
  {
    Scene s = BlankScene(64, 64);
    auto e = MakeEffect(2, &seen);
    first = e;
    s.Effects.push_back(RunOf(e));
    s.Effects[0].Params[0] = {1, 0, 0, 1};
    s.Ops.push_back(EffectAt(Rect{0, 0, 64, 64}, 0));
    r.Render(s);
    EXPECT_EQ(At(r.Image, 5, 5), (Rgba{255, 0, 0, 255}));
  }
  // The renderer keeps the effect it made a pixel function for, so no new effect can take its
  // address and inherit that function.
  EXPECT_FALSE(first.expired());
  for (int i = 0; i < 4; i++) {
    Scene s = BlankScene(64, 64);
    auto e = std::make_shared<scene::Effect>();
    e->Pixels = [] {
      struct Blue : scene::EffectPixels {
        void Begin(const scene::EffectOp&, const Rect&, const std::array<float, 4>&) override {}
        std::array<float, 4> Color(float, float, const scene::BackdropImage*) override {
          return {0, 0, 1, 1};
        }
      };
      return std::make_unique<Blue>();
    };
    EXPECT_NE(e.get(), first.lock().get());
    s.Effects.push_back(RunOf(e));
    s.Ops.push_back(EffectAt(Rect{0, 0, 64, 64}, 0));
    r.Render(s);
    EXPECT_EQ(At(r.Image, 5, 5), (Rgba{0, 0, 255, 255}));
  }
  r.Release();
  EXPECT_TRUE(first.expired());
}

TEST(EffectTest, DamagedFramesWithBackdropsEqualAFreshDrawing) {
  Seen seen;
  Scene s = BlankScene(64, 64);
  s.Ops.push_back(FillOp(0, 0, 64, 64, kWhite));
  s.Ops.push_back(FillOp(4, 4, 8, 8, kRed));
  scene::EffectOp e = RunOf(MakeEffect(1, &seen, true));
  e.Blur = 3;
  s.Effects.push_back(e);
  s.Ops.push_back(EffectAt(Rect{10, 10, 30, 30}, 0));
  s.Ops.push_back(FillOp(50, 50, 6, 6, kBlue));
  Renderer r;
  r.Render(s);
  for (float x : {6.0f, 20.0f, 44.0f}) {
    s.Ops[1].Rect.X = x;
    r.Render(s);
    EXPECT_EQ(r.Image.Pix, Draw(s).Pix) << x;
  }
}

}  // namespace
}  // namespace navo::raster
