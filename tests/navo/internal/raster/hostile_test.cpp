// Display lists may carry any float: NaN, infinities and huge values must draw something
// sensible or nothing, never crash or convert an unrepresentable float to an integer.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "navo/internal/raster/raster.h"
#include "scenes.h"

namespace navo::raster {
namespace {

using namespace navo::raster::testing;  // NOLINT
using scene::Kind;
using scene::Op;
using scene::Rect;
using scene::Scene;

// Puts each value into ten variants of one bordered fill, a variant spoiling a single aspect while
// the rest stays ordinary. Every variant adds four operations to the same scene, so 7 x 10 x 4 =
// 280 build up and later ones draw over the results of earlier ones.
TEST(HostileTest, NonFiniteAndHugeValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 3e9 lies beyond a 32-bit integer but fits in 64 bits; 1e30 fits in neither.
  const float values[] = {nan, inf, -inf, 1e30f, -1e30f, 3e9f, -3e9f};
  Scene s;
  s.Reset(96, 96, kWhite);
  for (float v : values) {
    for (int field = 0; field < 10; field++) {
      Op op = FillOp(10, 10, 40, 40, kRed);
      op.Border = {2, 2, 2, 2};
      op.BorderColor = kBlue;
      switch (field) {
        case 0:
          op.Rect.X = v;
          break;
        case 1:
          op.Rect.W = v;
          break;
        case 2:
          // The flipped sign puts both infinities, or both huge signs, into one set of corners.
          op.Radii = {v, v, -v, v};
          break;
        case 3:
          op.Border = {v, 1, v, 1};
          op.Dashed = true;
          break;
        case 4:
          op.Paint = scene::Paint::kStripes;
          op.Gradient = {1, 0, v, v};
          break;
        case 5:
          op.Paint = scene::Paint::kConicStops;
          op.Gradient = {v, v, v, 0};
          break;
        case 6:
          op.Kind = Kind::kShadow;
          op.Blur = v;
          op.Cast = Rect{12, 12, v, 20};
          break;
        case 7:
          op.Kind = Kind::kShadow;
          op.Inset = true;
          op.Cast = Rect{0, 0, 60, 60};
          op.Rect = Rect{v, 5, 20, v};
          op.Blur = 4;
          break;
        case 8:
          op.Transform = scene::Projective(1, 0, 0, 1, v, 0, 0.001f, v);
          break;
        default:
          op.Opacity = v;
          break;
      }
      s.Ops.push_back(op);
      // The pop below closes this clip within the same round, so the bad clip affects only the
      // translucent fill between them.
      Op clip = PushClip(v, 0, 50, v, {v, 0, 0, 0});
      s.Ops.push_back(clip);
      s.Ops.push_back(FillOp(0, 0, 96, 96, scene::Color{0, 0, 0, 40}));
      s.Ops.push_back(PopClip());
    }
  }
  Image img = NewImage(96, 96);
  Render(&img, s);
  Renderer r;
  r.Render(s);
  // The one-shot Render and the stateful Renderer must agree byte for byte, even on these values.
  EXPECT_EQ(r.Image.Pix, img.Pix);
  // Damage tracking with hostile operations added and removed.
  Scene t = s;
  // Each round is fill, push, fill, pop, so indices 7 to 39 are the pop of the second round and
  // the whole of the next eight. The push at index 5 stays without its pop, and both draws below
  // get that same unbalanced list of 247 operations.
  t.Ops.erase(t.Ops.begin() + 7, t.Ops.begin() + 40);
  // Reusing r matters: it still holds the picture of s, while the image it is compared with starts
  // new.
  r.Render(t);
  Image fresh = NewImage(96, 96);
  Render(&fresh, t);
  EXPECT_EQ(r.Image.Pix, fresh.Pix);
}

}  // namespace
}  // namespace navo::raster

namespace navo::raster {
namespace {

// Pictures, glyphs and effects with hostile numbers draw something sensible or nothing.
TEST(HostileTest, PicturesGlyphsAndEffects) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto pic = scene::NewImageRGBA(16, 16);
  // The cast wraps modulo 256: i = 37 gives 259, stored as 3.
  for (size_t i = 0; i < pic->Pix.size(); i++) pic->Pix[i] = static_cast<uint8_t>(i * 7);
  auto atlas = std::make_shared<scene::Atlas>(32, 32, 1);
  std::vector<uint8_t> mask(64, 200);
  atlas->Put(0, 0, 8, 8, mask.data(), 8);
  struct Pixels : scene::EffectPixels {
    void Begin(const scene::EffectOp&, const Rect&, const std::array<float, 4>&) override {}
    // Returns x unclamped as the first channel, so the renderer receives values outside 0 to 1
    // whenever x is. The backdrop pointer is tested before its width is read.
    std::array<float, 4> Color(float x, float, const scene::BackdropImage* b) override {
      return {x, b ? static_cast<float>(b->W) : 0.5f, 0.2f, 1};
    }
  };
  auto effect = std::make_shared<scene::Effect>();
  effect->Backdrop = true;
  effect->Pixels = [] { return std::make_unique<Pixels>(); };
  for (float v : {nan, inf, -inf, 1e30f, -1e30f, 3e9f}) {
    // A new scene for each value keeps a failure tied to one value, unlike the accumulating test
    // above.
    Scene s;
    s.Reset(64, 64, kWhite);
    s.MaskAtlas = atlas;
    for (int field = 0; field < 8; field++) {
      Op img;
      img.Kind = Kind::kImage;
      img.Image = s.Keep(pic);
      img.Rect = Rect{4, 4, 40, 40};
      img.Src = Rect{0, 0, 16, 16};
      switch (field) {
        case 0:
          img.Rect.X = v;
          break;
        case 1:
          // Start and width are both spoiled, so the far edge, their sum, is no better.
          img.Src = Rect{v, 0, v, 16};
          break;
        case 2:
          img.Blur = v;
          break;
        case 3:
          img.Transform = scene::Matrix(v, 0, 0, 1, 0, 0);
          break;
        case 4:
          img.Pixelated = true;
          img.Src.W = v;
          break;
        case 5:
          img.Transform = scene::Projective(1, 0, 0, 1, 0, 0, v, 0.01f);
          break;
        case 6:
          img.Opacity = v;
          break;
        default:
          img.Rect.W = v;
          img.Grayscale = true;
          img.Color = kRed;
          break;
      }
      s.Ops.push_back(img);
    }
    scene::Glyph g;
    g.X = v, g.Y = 3, g.W = 8, g.H = 8, g.UW = 8, g.VH = 8, g.Color = kBlack;
    s.Glyphs.push_back(g);
    // The second glyph gets an ordinary position and carries the bad value in its transform
    // instead.
    g.X = 5;
    g.TransformAt = s.AddGlyphTransform(scene::Matrix(1, v, 0, 1, 0, 0));
    s.Glyphs.push_back(g);
    Op glyphs;
    glyphs.Kind = Kind::kGlyphs;
    glyphs.End = 2;
    glyphs.Paint = scene::Paint::kLinear;
    glyphs.Gradient = {0, 0, v, v};
    s.Ops.push_back(glyphs);
    scene::EffectOp e;
    e.Effect = effect;
    e.Blur = v;
    s.Effects.push_back(e);
    // Same effect and blur, but limited to the two glyphs above; it lands at index 1 of Effects,
    // which Start selects below.
    scene::EffectOp masked = e;
    masked.Glyphs = {0, 2};
    s.Effects.push_back(masked);
    for (int32_t k = 0; k < 2; k++) {
      Op fx;
      fx.Kind = Kind::kEffect;
      fx.Start = k;
      // The first copy is pushed with a bad height and no transform; the second restores the
      // height and skews by v instead.
      fx.Rect = Rect{10, 10, 30, v};
      s.Ops.push_back(fx);
      fx.Rect = Rect{10, 10, 30, 30};
      fx.Transform = scene::Matrix(1, 0, v, 1, 0, 0);
      s.Ops.push_back(fx);
    }
    Image img = NewImage(64, 64);
    Render(&img, s);
    Renderer r;
    r.Render(s);
    EXPECT_EQ(r.Image.Pix, img.Pix);
  }
}

}  // namespace
}  // namespace navo::raster
