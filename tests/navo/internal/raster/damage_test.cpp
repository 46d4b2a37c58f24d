#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "navo/internal/raster/raster.h"
#include "scenes.h"

namespace navo::raster {
namespace {

using namespace navo::raster::testing;  // NOLINT
using scene::Color;
using scene::Kind;
using scene::Op;
using scene::Rect;
using scene::Scene;

TEST(DamageTest, FirstFrameThenIdenticalFrame) {
  Scene s = BlankScene(200, 100);
  s.Ops.push_back(FillOp(10, 10, 20, 20, kRed));
  Renderer r;
  auto d = r.Render(s);
  EXPECT_EQ(d, (std::vector<PixRect>{{0, 0, 200, 100}}));
  std::vector<uint8_t> before = r.Image.Pix;
  EXPECT_TRUE(r.Render(s).empty());
  EXPECT_EQ(r.Image.Pix, before);
  EXPECT_EQ(r.Image.Stride, 800);
}

TEST(DamageTest, ZeroSizedSceneHasNoDamage) {
  Renderer r;
  Scene s = BlankScene(0, 50);
  EXPECT_TRUE(r.Render(s).empty());
  EXPECT_TRUE(r.Render(BlankScene(10, 0)).empty());
  // The next real frame redraws whole.
  EXPECT_EQ(r.Render(BlankScene(10, 10)), (std::vector<PixRect>{{0, 0, 10, 10}}));
}

TEST(DamageTest, ChangesDamageOnlyTheirBounds) {
  Scene s = BlankScene(200, 100);
  for (int i = 0; i < 5; i++) s.Ops.push_back(FillOp(10.0f + 30 * i, 10, 10, 10, kBlue));
  Renderer r;
  r.Render(s);
  // Appending damages the new operation's bounds (one pixel of margin).
  Scene t = s;
  t.Ops.push_back(FillOp(100, 50, 10, 10, kRed));
  EXPECT_EQ(r.Render(t), (std::vector<PixRect>{{99, 49, 111, 61}}));
  EXPECT_EQ(r.Image.Pix, Draw(t).Pix);
  // Changing one operation damages its old and new bounds (merged when close).
  Scene u = t;
  u.Ops[2].Rect.X = 75;
  EXPECT_EQ(r.Render(u), (std::vector<PixRect>{{69, 9, 86, 21}}));
  EXPECT_EQ(r.Image.Pix, Draw(u).Pix);
  // Removing one from the middle damages only its old bounds.
  Scene v = u;
  v.Ops.erase(v.Ops.begin() + 1);
  EXPECT_EQ(r.Render(v), (std::vector<PixRect>{{39, 9, 51, 21}}));
  EXPECT_EQ(r.Image.Pix, Draw(v).Pix);
  // Removing one and inserting two elsewhere damages everything between prefix and suffix.
  Scene w = v;
  w.Ops.erase(w.Ops.begin());
  w.Ops.insert(w.Ops.begin() + 2, FillOp(150, 70, 5, 5, kGreen));
  w.Ops.insert(w.Ops.begin() + 2, FillOp(160, 70, 5, 5, kGreen));
  auto d = r.Render(w);
  EXPECT_EQ(r.Image.Pix, Draw(w).Pix);
  PixRect all;
  for (const PixRect& x : d) all = Union(all, x);
  EXPECT_TRUE(Inside(PixRect{9, 9, 21, 21}, all));      // the removed first op
  EXPECT_TRUE(Inside(PixRect{149, 69, 166, 76}, all));  // the inserted ones
}

TEST(DamageTest, ClearColourOrSizeRedrawsEverything) {
  Scene s = BlankScene(200, 100);
  s.Ops.push_back(FillOp(10, 10, 10, 10, kRed));
  Renderer r;
  r.Render(s);
  s.Clear = kBlack;
  EXPECT_EQ(r.Render(s), (std::vector<PixRect>{{0, 0, 200, 100}}));
  Scene big = s;
  big.Width = 300;
  EXPECT_EQ(r.Render(big), (std::vector<PixRect>{{0, 0, 300, 100}}));
  size_t cap = r.Image.Pix.capacity();
  EXPECT_EQ(r.Render(s), (std::vector<PixRect>{{0, 0, 200, 100}}));
  EXPECT_EQ(r.Image.Pix.size(), 200u * 100 * 4);
  EXPECT_EQ(r.Image.Pix.capacity(), cap);  // the larger buffer is kept
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
  r.Invalidate();
  EXPECT_EQ(r.Render(s), (std::vector<PixRect>{{0, 0, 200, 100}}));
  r.Release();
  EXPECT_TRUE(r.Image.Pix.empty());
  EXPECT_EQ(r.Render(s), (std::vector<PixRect>{{0, 0, 200, 100}}));
}

TEST(DamageTest, MergeRules) {
  // Gap of 7 pixels between two damaged areas: one rectangle; gap of 8: two.
  for (int gap : {7, 8}) {
    Scene s = BlankScene(400, 400);
    s.Ops.push_back(FillOp(11, 11, 8, 8, kRed));           // bounds 10..20
    s.Ops.push_back(FillOp(21.0f + gap, 11, 8, 8, kRed));  // bounds 20 + gap..
    Renderer r;
    r.Render(BlankScene(400, 400));
    auto d = r.Render(s);
    EXPECT_EQ(d.size(), gap == 7 ? 1u : 2u) << gap;
  }
  // Nine changed operations far apart collapse into their union.
  Scene s = BlankScene(400, 400);
  for (int i = 0; i < 9; i++) s.Ops.push_back(FillOp(11.0f + 20 * i, 11, 4, 4, kRed));
  Renderer r;
  r.Render(BlankScene(400, 400));
  EXPECT_EQ(r.Render(s), (std::vector<PixRect>{{10, 10, 176, 16}}));
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
}

TEST(DamageTest, HalfTheImageRedrawsEverything) {
  Scene s = BlankScene(100, 100);
  Renderer r;
  r.Render(s);
  Scene t = s;
  t.Ops.push_back(FillOp(1, 1, 98, 48, kRed));  // bounds 0..100 x 0..50: exactly half
  EXPECT_EQ(r.Render(t), (std::vector<PixRect>{{0, 0, 100, 100}}));
  Scene u = s;
  u.Ops.push_back(FillOp(1, 1, 98, 47, kRed));  // 49 rows: partial
  r.Render(s);
  EXPECT_EQ(r.Render(u), (std::vector<PixRect>{{0, 0, 100, 49}}));
}

TEST(DamageTest, ImageVersionRedraws) {
  Scene s = BlankScene(200, 100);
  Op img;
  img.Kind = Kind::kImage;
  img.Rect = Rect{10, 10, 20, 20};
  img.Image = s.Keep(scene::NewImageRGBA(4, 4));
  img.Src = Rect{0, 0, 4, 4};
  s.Ops.push_back(img);
  Renderer r;
  r.Render(s);
  EXPECT_TRUE(r.Render(s).empty());
  img.Image->Changed();
  EXPECT_EQ(r.Render(s), (std::vector<PixRect>{{9, 9, 31, 31}}));
}

TEST(DamageTest, AtlasChanges) {
  auto mask = std::make_shared<scene::Atlas>(64, 64, 1);
  std::vector<uint8_t> px(16, 255);
  mask->Put(0, 0, 4, 4, px.data(), 4);
  Scene s = BlankScene(200, 100);
  s.MaskAtlas = mask;
  scene::Glyph g;
  g.X = 20, g.Y = 20, g.W = 4, g.H = 4, g.UW = 4, g.VH = 4;
  g.Color = kBlack;
  s.Glyphs.push_back(g);
  Op run;
  run.Kind = Kind::kGlyphs;
  run.Start = 0, run.End = 1;
  s.Ops.push_back(run);
  Renderer r;
  r.Render(s);
  EXPECT_TRUE(r.Render(s).empty());
  // A write elsewhere in the atlas does not touch the glyph.
  mask->Put(30, 30, 4, 4, px.data(), 4);
  EXPECT_TRUE(r.Render(s).empty());
  // A write under the glyph redraws it.
  mask->Put(2, 2, 4, 4, px.data(), 4);
  EXPECT_EQ(r.Render(s), (std::vector<PixRect>{{19, 19, 25, 25}}));
  // A new generation, or another atlas object, redraws everything.
  mask->Grow();
  EXPECT_EQ(r.Render(s), (std::vector<PixRect>{{0, 0, 200, 100}}));
  s.MaskAtlas = std::make_shared<scene::Atlas>(64, 64, 1);
  EXPECT_EQ(r.Render(s), (std::vector<PixRect>{{0, 0, 200, 100}}));
  s.MaskAtlas = nullptr;
  EXPECT_EQ(r.Render(s), (std::vector<PixRect>{{0, 0, 200, 100}}));
  EXPECT_TRUE(r.Render(s).empty());
}

TEST(DamageTest, GlyphRangesMayMove) {
  Scene s = BlankScene(200, 100);
  scene::Glyph g;
  g.X = 20, g.Y = 20, g.W = 4, g.H = 4;
  s.Glyphs = {g, g};
  Op run;
  run.Kind = Kind::kGlyphs;
  run.Start = 1, run.End = 2;
  s.Ops.push_back(FillOp(100, 50, 10, 10, kRed));
  s.Ops.push_back(run);
  Renderer r;
  r.Render(s);
  Scene t = s;
  t.Ops.erase(t.Ops.begin());
  t.Glyphs.erase(t.Glyphs.begin());
  t.Ops[0].Start = 0, t.Ops[0].End = 1;
  EXPECT_EQ(r.Render(t), (std::vector<PixRect>{{99, 49, 111, 61}}));
}

// A glyph run that changed in some glyphs alone damages those glyphs' bounds, old and new; the
// rest of the run is not redrawn, and the pixels equal a whole drawing.
TEST(DamageTest, ChangedGlyphsOfARunDamageOnlyThemselves) {
  auto mask = std::make_shared<scene::Atlas>(64, 64, 1);
  std::vector<uint8_t> px(16 * 4);
  for (size_t k = 0; k < px.size(); k++) px[k] = static_cast<uint8_t>(k * 29 % 256);
  mask->Put(0, 0, 16, 4, px.data(), 16);
  Scene s = BlankScene(200, 100);
  s.MaskAtlas = mask;
  s.Text.Contrast = 1;
  for (int i = 0; i < 12; i++)
    s.Glyphs.push_back(GlyphAt(10.0f + 10 * i, 20, static_cast<uint16_t>(i % 4 * 4), 0, 4, 4, kBlack));
  s.Ops.push_back(FillOp(0, 0, 200, 100, kWhite));
  s.Ops.push_back(GlyphsOp(0, 12));
  Renderer r;
  r.Render(s);
  // Another shape for glyph 3, another colour for glyph 7.
  Scene t = s;
  t.Glyphs[3].U = 8;
  t.Glyphs[7].Color = kRed;
  EXPECT_EQ(r.Render(t), (std::vector<PixRect>{{39, 19, 45, 25}, {79, 19, 85, 25}}));
  EXPECT_EQ(r.Image.Pix, Draw(t).Pix);
  // A glyph moved: its old and its new place.
  Scene u = t;
  u.Glyphs[5].X = 63;
  EXPECT_EQ(r.Render(u), (std::vector<PixRect>{{59, 19, 68, 25}}));
  EXPECT_EQ(r.Image.Pix, Draw(u).Pix);
  // Under a clip, a changed glyph's damage stays inside the clip.
  Scene v = u;
  v.Ops.insert(v.Ops.begin() + 1, PushClip(0, 0, 92, 100));
  v.Ops.push_back(PopClip());
  r.Render(v);
  Scene w = v;
  w.Glyphs[8].Color = kBlue;
  EXPECT_EQ(r.Render(w), (std::vector<PixRect>{{89, 19, 93, 25}}));
  EXPECT_EQ(r.Image.Pix, Draw(w).Pix);
  // A different number of glyphs is a changed run: its whole bounds.
  Scene x = w;
  x.Glyphs.pop_back();
  x.Ops[2].End = 11;
  EXPECT_EQ(r.Render(x), (std::vector<PixRect>{{9, 19, 93, 25}}));
  EXPECT_EQ(r.Image.Pix, Draw(x).Pix);
}

// A glyph's own transform is kept in its scene's table: a frame whose glyph names the same entry
// of a table holding another transform changed that glyph, its old and its new place damaged, and
// the pixels equal a whole drawing.
TEST(DamageTest, AGlyphsOwnTransformChangeDamagesIt) {
  auto mask = std::make_shared<scene::Atlas>(64, 64, 1);
  std::vector<uint8_t> px(16 * 4, 200);
  mask->Put(0, 0, 16, 4, px.data(), 16);
  Scene s = BlankScene(200, 100);
  s.MaskAtlas = mask;
  s.Text.Contrast = 1;
  s.Glyphs.push_back(GlyphAt(10, 20, 0, 0, 4, 4, kBlack));
  s.Glyphs.push_back(GlyphAt(40, 20, 4, 0, 4, 4, kBlack));
  s.Glyphs[1].TransformAt = s.AddGlyphTransform(scene::Translation(10, 0));
  ASSERT_EQ(s.Glyphs[1].TransformAt, 1u);
  ASSERT_EQ(s.GlyphTransform(s.Glyphs[0]), scene::Affine{});
  s.Ops.push_back(FillOp(0, 0, 200, 100, kWhite));
  s.Ops.push_back(GlyphsOp(0, 2));
  Renderer r;
  r.Render(s);
  EXPECT_TRUE(r.Render(s).empty());
  // The same glyph bytes, the entry they name moved 30 pixels on.
  Scene t = s;
  t.GlyphTransforms[0] = scene::Translation(40, 0);
  std::vector<PixRect> d = r.Render(t);
  ASSERT_FALSE(d.empty());
  PixRect all = d[0];
  for (const PixRect& b : d) all = Union(all, b);
  EXPECT_LE(all.x0, 49);
  EXPECT_GE(all.x1, 85);
  EXPECT_GT(all.x0, 15);  // the untransformed glyph stays undamaged
  EXPECT_EQ(r.Image.Pix, Draw(t).Pix);
}

TEST(DamageTest, UnchangedFramesThenAChange) {
  // Frames that draw alike (the glyphs moved within their list, the clip recreated) present no
  // damage; a later change is still found against what the renderer remembers.
  auto mask = std::make_shared<scene::Atlas>(64, 64, 1);
  std::vector<uint8_t> px(16, 255);
  mask->Put(0, 0, 4, 4, px.data(), 4);
  scene::Glyph g;
  g.X = 120, g.Y = 20, g.W = 4, g.H = 4, g.UW = 4, g.VH = 4;
  g.Color = kBlack;
  Op clip;
  clip.Kind = Kind::kPushClip;
  clip.Rect = Rect{5, 5, 150, 80};
  Op pop;
  pop.Kind = Kind::kPopClip;
  Op run;
  run.Kind = Kind::kGlyphs;
  run.Start = 0, run.End = 1;
  Scene s = BlankScene(200, 100);
  s.MaskAtlas = mask;
  s.Glyphs = {g};
  s.Ops = {FillOp(10, 10, 20, 20, kRed),   clip, FillOp(40, 10, 20, 20, kBlue), run, pop,
           FillOp(160, 60, 10, 10, kGreen)};
  Renderer r;
  r.Render(s);
  Scene t = s;
  scene::Glyph other = g;
  other.X = 1;
  t.Glyphs = {other, g};
  t.Ops[3].Start = 1, t.Ops[3].End = 2;
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(r.Render(t).empty());
    EXPECT_TRUE(r.Render(s).empty());
  }
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
  struct Case {
    const char* name;
    std::function<void(Scene&)> change;
    PixRect damage;
  };
  const Case cases[] = {
      {"fill colour", [](Scene& x) { x.Ops[2].Color = kGreen; }, {39, 9, 61, 31}},
      {"glyph", [](Scene& x) { x.Glyphs[x.Ops[3].Start].Y = 30; }, {119, 19, 125, 35}},
      {"clip", [](Scene& x) { x.Ops[1].Rect.W = 40; }, {0, 0, 200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene u = t;
    c.change(u);
    auto d = r.Render(u);
    PixRect all;
    for (const PixRect& x : d) all = Union(all, x);
    if (c.damage.x1 - c.damage.x0 == 200) {
      EXPECT_TRUE(Inside(PixRect{39, 9, 61, 31}, all));  // everything inside the changed clip
    } else {
      EXPECT_EQ(all, c.damage);
    }
    EXPECT_EQ(r.Image.Pix, Draw(u).Pix);
    EXPECT_TRUE(r.Render(u).empty());
    EXPECT_FALSE(r.Render(t).empty());
    EXPECT_EQ(r.Image.Pix, Draw(t).Pix);
  }
}

TEST(DamageTest, BackdropEffectsGrowTheDamage) {
  auto fx = std::make_shared<scene::Effect>();
  fx->Backdrop = true;
  Scene s = BlankScene(400, 400);
  scene::EffectOp e;
  e.Effect = fx;
  e.Blur = 0;
  s.Effects.push_back(e);
  Op eff;
  eff.Kind = Kind::kEffect;
  eff.Rect = Rect{100, 100, 50, 50};
  eff.Start = 0;
  s.Ops.push_back(eff);
  Renderer r;
  r.Render(s);
  EXPECT_TRUE(r.Render(s).empty());
  Scene t = s;
  t.Ops.insert(t.Ops.begin(), FillOp(140, 140, 20, 20, kRed));
  auto d = r.Render(t);
  // The effect with its whole sampling area (bounds plus one pixel) is redrawn.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(Inside(PixRect{99, 99, 151, 151}, d[0]));
  EXPECT_TRUE(Inside(PixRect{139, 139, 161, 161}, d[0]));
}

TEST(DamageTest, StrayPopIsIgnoredByTheBoundsPass) {
  Scene s = BlankScene(200, 100);
  s.Ops.push_back(PopClip());
  s.Ops.push_back(FillOp(150, 50, 10, 10, kRed));
  Renderer r;
  r.Render(s);
  EXPECT_EQ(r.Image.Pix, Draw(s).Pix);
  Scene t = s;
  t.Ops[1].Color = kBlue;
  EXPECT_EQ(r.Render(t), (std::vector<PixRect>{{149, 49, 161, 61}}));
}

}  // namespace
}  // namespace navo::raster
