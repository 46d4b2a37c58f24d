// Element effects (layers, blur, custom effects), materials, shader effects and wide colours.
#include <gtest/gtest.h>

#include <cmath>

#include "draw_support.h"
#include "test_colors.h"

namespace navo::ui {
namespace {

using testing::AnEffect;
using testing::Dump;
using testing::Fresh;
using testing::N;
using testing::PaintHarness;
using V = std::vector<std::string>;

using testing::kRed;

// The image operations of a scene.
std::vector<const scene::Op*> images(const scene::Scene& s) {
  std::vector<const scene::Op*> out;
  for (const auto& op : s.Ops) {
    if (op.Kind == scene::Kind::kImage) out.push_back(&op);
  }
  return out;
}

TEST(EffectsTest, BlurLayerSizes) {
  struct Case {
    float scale;
    scene::Rect rect;
    float blur;
  } cases[] = {
      {1, {4, 14, 113, 52}, 2},
      {2, {9, 28, 224, 104}, 4},
  };
  for (const auto& c : cases) {
    Node* el = nullptr;
    PaintHarness h([&](Context& cx) {
      el = N(Box(cx).Absolute().Left(10.5f).Top(20).Size(100, 40).Background(kRed).Blur(2));
    });
    const scene::Scene& s = h.paint(300, 200, c.scale);
    ASSERT_EQ(s.Ops.size(), 1u) << c.scale;
    const scene::Op& op = s.Ops[0];
    EXPECT_EQ(op.Kind, scene::Kind::kImage);
    EXPECT_EQ(op.Rect, c.rect) << c.scale;
    EXPECT_EQ(op.Src, (scene::Rect{0, 0, c.rect.W, c.rect.H})) << c.scale;
    EXPECT_EQ(op.Blur, c.blur);
    ASSERT_NE(el->st->effectLayer, nullptr);
    const auto& layer = *el->st->effectLayer;
    EXPECT_EQ(op.Image, layer.img.get());
    EXPECT_EQ(layer.Size(), std::make_pair(int(c.rect.W), int(c.rect.H)));
    // The layer holds the element moved to its origin, drawn at the window's scale.
    ASSERT_EQ(layer.img->Scene->Ops.size(), 1u);
    EXPECT_EQ(layer.img->Scene->Ops[0].Kind, scene::Kind::kFill);
    EXPECT_EQ(layer.img->Scene->Ops[0].Rect.W, 100 * c.scale);
    EXPECT_EQ(s.Canvases, std::vector<std::shared_ptr<scene::Image>>{layer.img});
    // The box is back where it was.
    EXPECT_EQ(el->x, 10.5f);
    EXPECT_FALSE(el->effecting);

    // A second paint at the same size reuses the layer's image and raises its version.
    uint64_t id = layer.img->ID(), version = layer.img->Version();
    h.paint(300, 200, c.scale);
    EXPECT_EQ(el->st->effectLayer->img->ID(), id);
    EXPECT_EQ(el->st->effectLayer->img->Version(), version + 1);
  }
}

TEST(EffectsTest, HugeBlurredElementIsPaintedSharpAndOffScreenOneKeepsItsLayer) {
  PaintHarness wide(
      [&](Context& c) { Box(c).Absolute().Left(0).Top(0).Size(9000, 10).Background(kRed).Blur(2); });
  EXPECT_EQ(Dump(wide.paint(300, 200)), V{"fill (0,0,9000,10) c=255,0,0,255"});

  float left = 10;
  Node* el = nullptr;
  PaintHarness h([&](Context& c) {
    el = N(Box(c).Absolute().Left(left).Top(10).Size(50, 50).Background(kRed).Blur(2));
  });
  h.paint(300, 200);
  auto layer = el->st->effectLayer;
  ASSERT_NE(layer, nullptr);
  left = -500;
  EXPECT_EQ(Dump(h.paint(300, 200)), V{});
  EXPECT_EQ(el->st->effectLayer, layer);
}

TEST(EffectsTest, RotatedElementIsUnrotatedInItsLayer) {
  Node *outer = nullptr, *inner = nullptr;
  PaintHarness h([&](Context& c) {
    outer = N(Box(c).Absolute().Left(50).Top(50).Size(60, 40).Background(kRed).Rotate(30).Blur(1).Children(
        [&] { inner = N(Box(c).Size(20, 20).Background(RGB(0, 0, 255)).Rotate(10)); }));
  });
  const scene::Scene& s = h.paint(300, 200);
  auto imgs = images(s);
  ASSERT_EQ(imgs.size(), 1u);
  EXPECT_TRUE(imgs[0]->Transform.Set);  // the layer carries the full rotation
  const scene::Scene& ls = *outer->st->effectLayer->img->Scene;
  ASSERT_EQ(ls.Ops.size(), 2u);
  EXPECT_FALSE(ls.Ops[0].Transform.Set);  // the element itself: no transform in its layer
  ASSERT_TRUE(ls.Ops[1].Transform.Set);   // the child keeps only its own 10 degrees
  EXPECT_NEAR(std::atan2(ls.Ops[1].Transform.B, ls.Ops[1].Transform.A) * 180 / M_PI, 10, 1e-3);
  // The records are back as they were.
  EXPECT_TRUE(outer->world().Set);
  EXPECT_NEAR(std::atan2(inner->world().B, inner->world().A) * 180 / M_PI, 40, 1e-3);
}

TEST(EffectsTest, UnworldAndNearIdentity) {
  EXPECT_TRUE(nearIdentity({}));
  EXPECT_TRUE(nearIdentity(scene::Matrix(1.00005f, 0, 0, 1, 0.00009f, 0)));
  EXPECT_FALSE(nearIdentity(scene::Matrix(1, 0, 0, 1, 0.0002f, 0)));
  // A singular world transform leaves the subtree's transforms unchanged.
  Node n;
  n.setWorld(scene::Matrix(0, 0, 0, 0, 5, 5));
  scene::Affine before = n.world();
  unworld(&n, n.world(), 3, 3);
  EXPECT_EQ(n.world(), before);
  // The element's own transform goes away; a node without one stays without.
  Node a, b;
  a.first = &b;
  a.setWorld(scene::Rotation(30));
  unworld(&a, a.world(), -4, -2);
  EXPECT_FALSE(a.world().Set);
  EXPECT_FALSE(b.world().Set);
}

struct recordingEffect : Effect {
  Point margin;
  int calls = 0;
  Rect box;
  std::pair<int, int> layer;
  Point at;
  Point EffectMargin() override { return margin; }
  void PaintEffect(Painter& p, Rect b, std::shared_ptr<Bitmap> l, Point a) override {
    calls++;
    box = b;
    layer = l->Size();
    at = a;
    p.ImageRegion(l, {}, {b.X, b.Y, b.W, b.H}, {});
  }
};

TEST(EffectsTest, CustomEffectDrawsTheLayer) {
  auto fx = std::make_shared<recordingEffect>();
  fx->margin = {5, -3};  // a negative margin counts as zero
  PaintHarness h(
      [&](Context& c) { N(Box(c).Absolute().Left(10).Top(10).Size(20, 20).Background(kRed))->Effect(fx); });
  const scene::Scene& s = h.paint(300, 200, 2);
  EXPECT_EQ(fx->calls, 1);
  EXPECT_EQ(fx->box, (Rect{10, 10, 20, 20}));
  EXPECT_EQ(fx->layer, std::make_pair(60, 40));
  EXPECT_EQ(fx->at, (Point{10, 0}));
  EXPECT_EQ(Dump(s), V{"image (20,20,40,40) c=0,0,0,0"});
}

struct recordingMaterial : Material {
  std::vector<std::pair<Rect, std::array<float, 4>>> calls;
  void PaintMaterial(Painter& p, Rect box, std::array<float, 4> radii) override {
    calls.push_back({box, radii});
    p.Fill(box, RGB(7, 7, 7), radii[0]);
  }
};

struct builder : NodeMaterialBuilder {
  std::shared_ptr<recordingMaterial> made = std::make_shared<recordingMaterial>();
  std::shared_ptr<Material> BuildMaterial(Node*) override { return made; }
  void PaintMaterial(Painter&, Rect, std::array<float, 4>) override {
    ADD_FAILURE() << "the builder painted";
  }
};

TEST(EffectsTest, MaterialsPaintTheBackground) {
  auto m = std::make_shared<recordingMaterial>();
  auto b = std::make_shared<builder>();
  PaintHarness h([&](Context& c) {
    N(Box(c).Size(20, 10).Radius(3))->Material(m);
    N(Box(c).Size(20, 10))->Material(b);
  });
  EXPECT_EQ(Dump(h.paint()), (V{"fill (0,0,20,10) r=3,3,3,3 c=7,7,7,255", "fill (0,10,20,10) c=7,7,7,255"}));
  ASSERT_EQ(m->calls.size(), 1u);
  EXPECT_EQ(m->calls[0].first, (Rect{0, 0, 20, 10}));
  EXPECT_EQ(b->made->calls.size(), 1u);
}

TEST(EffectsTest, EffectOperations) {
  PaintHarness h;
  Painter& p = Fresh(h, 2);
  auto e = AnEffect();
  p.Effect(e, {1, 2, 0, 5}, {}, 1, {});
  p.Effect(nullptr, {1, 2, 3, 5}, {}, 1, {});
  EXPECT_TRUE(p.s->Ops.empty());
  std::array<std::array<float, 4>, 5> params{};
  params[4] = {1, 2, 3, 4};
  p.Effect(e, {1, 2, 3, 4}, {1, 1, 1, 1}, 7, params);
  ASSERT_EQ(p.s->Ops.size(), 1u);
  EXPECT_EQ(p.s->Ops[0].Kind, scene::Kind::kEffect);
  EXPECT_EQ(p.s->Ops[0].Rect, (scene::Rect{2, 4, 6, 8}));
  EXPECT_EQ(p.s->Ops[0].Radii, (scene::Radii{2, 2, 2, 2}));
  EXPECT_EQ(p.s->Ops[0].Start, 0);
  ASSERT_EQ(p.s->Effects.size(), 1u);
  EXPECT_EQ(p.s->Effects[0].Blur, 7);
  EXPECT_EQ(p.s->Effects[0].Params, params);

  ShaderInput in;
  in.Uniforms = {1, 2};
  auto bm = NewBitmap(scene::Picture{0, 0, 1, 1, scene::PixelFormat::kRGBA, 4, {1, 2, 3, 4}});
  in.Images[2] = bm;
  p.ShaderEffect(e, {0, 0, 5, 5}, 2, in);
  ASSERT_EQ(p.s->Effects.size(), 2u);
  EXPECT_EQ(p.s->Ops[1].Start, 1);
  EXPECT_EQ(p.s->Ops[1].Radii, (scene::Radii{4, 4, 4, 4}));
  EXPECT_EQ(p.s->Effects[1].Uniforms, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(p.s->Effects[1].Images[2], bm->img);
  EXPECT_EQ(p.s->Effects[1].Images[0], nullptr);

  // Words: zeroed, adjacent ranges of the scene's list.
  EXPECT_TRUE(p.EffectWords(0).empty());
  auto w1 = p.EffectWords(4);
  w1[0] = 9;
  auto w2 = p.EffectWords(4);
  EXPECT_EQ(p.s->Words, (std::vector<uint32_t>{9, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(w2.data(), p.s->Words.data() + 4);

  // Nothing while the painter's opacity is zero.
  size_t ops = p.s->Ops.size();
  p.opacity = 0;
  p.Effect(e, {1, 2, 3, 4}, {}, 0, {});
  p.ShaderEffect(e, {0, 0, 5, 5}, 2, in);
  p.ShaderFill(e, {0, 0, 5, 5}, in, [&] { p.Fill({0, 0, 1, 1}, kRed, 0); });
  Node blurred;
  blurred.Blur(2);
  blurred.w = blurred.h = 10;
  EXPECT_TRUE(p.paintEffect(&blurred));  // dealt with: nothing to show
  EXPECT_EQ(p.s->Ops.size(), ops);
}

TEST(EffectsDeathTest, NegativeWordCountAborts) {
  PaintHarness h;
  Painter& p = Fresh(h);
  EXPECT_DEATH(p.EffectWords(-1), "ui: ");
}

TEST(EffectsTest, ShaderFillMasksTextGlyphsAndKeepsColourGlyphs) {
  PaintHarness h;
  Painter& p = Fresh(h);
  auto e = AnEffect();
  ShaderInput in;
  in.Uniforms = {5};
  // A glyph operation with a text glyph at X 10.6, W 8, a colour glyph and another text glyph.
  p.ShaderFill(e, {3, 4, 50, 20}, in, [&] {
    EXPECT_FALSE(p.opaque);
    auto at = static_cast<int32_t>(p.s->Glyphs.size());
    scene::Glyph a, emoji, b;
    a.X = 10.6f, a.Y = 2, a.W = 8, a.H = 10;
    emoji.X = 20, emoji.Y = 0, emoji.W = 12, emoji.H = 12, emoji.Colored = true;
    b.X = 33, b.Y = 3.5f, b.W = 5, b.H = 9;
    p.s->Glyphs.insert(p.s->Glyphs.end(), {a, emoji, b});
    scene::Op op;
    op.Kind = scene::Kind::kGlyphs;
    op.Start = at, op.End = at + 3;
    p.add(std::move(op));
    p.Fill({0, 0, 5, 5}, kRed, 0);
  });
  ASSERT_EQ(p.s->Ops.size(), 3u);
  const scene::Op& fx = p.s->Ops[0];
  EXPECT_EQ(fx.Kind, scene::Kind::kEffect);
  EXPECT_EQ(fx.Rect, (scene::Rect{10, 2, 29, 11}));  // from (10, 2) to (39, 13)
  const scene::EffectOp& rec = p.s->Effects[static_cast<size_t>(fx.Start)];
  EXPECT_EQ(rec.Glyphs, (std::array<int32_t, 2>{3, 5}));
  EXPECT_EQ(rec.Origin, (std::array<float, 2>{3, 4}));
  EXPECT_EQ(rec.Uniforms, std::vector<uint32_t>{5});
  EXPECT_EQ(p.s->Glyphs[3].X, 10.6f);
  EXPECT_EQ(p.s->Glyphs[4].X, 33);
  const scene::Op& colour = p.s->Ops[1];
  EXPECT_EQ(colour.Kind, scene::Kind::kGlyphs);
  ASSERT_EQ(colour.End - colour.Start, 1);
  EXPECT_TRUE(p.s->Glyphs[static_cast<size_t>(colour.Start)].Colored);
  EXPECT_EQ(Dump(*p.s)[2], "fill (0,0,5,5) c=255,0,0,255");
}

TEST(EffectsTest, WideColourEntries) {
  PaintHarness h;
  Painter& p = Fresh(h);
  Color w = fromWide(1.2f, 0.5f, 0), w2 = fromWide(0, 1.3f, 0);
  p.Fill({0, 0, 1, 1}, w, 0);
  p.Fill({0, 0, 1, 1}, w, 0);
  EXPECT_EQ(p.s->Wide.size(), 1u);
  EXPECT_EQ(p.s->Ops[0].Wide, 1);
  EXPECT_EQ(p.s->Ops[1].Wide, 1);
  p.Fill({0, 0, 1, 1}, w2, 0);
  p.Fill({0, 0, 1, 1}, w, 0);  // only the last entry is compared
  EXPECT_EQ(p.s->Wide.size(), 3u);
  EXPECT_EQ(p.s->Ops[3].Wide, 3);
  const scene::WideColors& e = p.s->Wide[0];
  EXPECT_EQ(e.Set, scene::kWideColor);
  EXPECT_EQ(e.Color, (std::array<float, 4>{9830.0f / 8192, 0.5f, 0, 1}));
  // Plain colours and transparent wide ones get index 0.
  Color clear = w;
  clear.A = 0;
  Color plain = kRed;
  EXPECT_EQ(p.wide(&plain, nullptr, nullptr), 0);
  EXPECT_EQ(p.wide(&clear, nullptr, &plain), 0);
  EXPECT_EQ(p.glyphWide(clear), 0);
  EXPECT_EQ(p.glyphWide(plain), 0);
  // Fill, second and border slots.
  scene::WideColors all = wideSet(&w, &w2, &w);
  EXPECT_EQ(all.Set, scene::kWideColor | scene::kWideColor2 | scene::kWideBorder);
  EXPECT_EQ(wideSet(nullptr, &plain, &w).Set, scene::kWideBorder);
  // A full table leaves further operations with their 8-bit colours.
  p.s->Wide.resize(65535);
  EXPECT_EQ(p.glyphWide(w2), 0);
}

TEST(EffectsTest, EffectColor) {
  PaintHarness h;
  Painter& p = Fresh(h);
  using Pair = std::array<std::array<float, 4>, 2>;
  EXPECT_EQ(p.EffectColor(kRed), (Pair{{{1, 0, 0, 1}, {1, 0, 0, 1}}}));
  EXPECT_TRUE(p.s->Wide.empty());
  Color w{255, 0, 0, 255, {16384, 0, 0}};
  EXPECT_EQ(p.EffectColor(w), (Pair{{{1, 0, 0, 1}, {2, 0, 0, 1}}}));
  EXPECT_EQ(p.s->Wide.size(), 1u);
  EXPECT_EQ(p.s->Wide[0].Set, scene::kWideColor);
  p.EffectColor(w);
  EXPECT_EQ(p.s->Wide.size(), 1u);
  w.A = 0;
  EXPECT_EQ(p.EffectColor(w)[1], (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(p.s->Wide.size(), 1u);
}

TEST(EffectsTest, EffectBackdropGeometry) {
  PaintHarness h;
  Painter& p = Fresh(h, 2);
  ui::EffectBackdrop b = p.EffectBackdrop({10, 20, 30, 40}, 0, {1, 2});
  // Without a transform: local units scale by 2 and start at the snapped corner plus the offset.
  EXPECT_EQ(b.ToFrame[0], (std::array<float, 3>{2, 0, 21}));
  EXPECT_EQ(b.ToFrame[1], (std::array<float, 3>{0, 2, 42}));
  EXPECT_GE(b.Down, 1);
  EXPECT_GT(b.W, 0);
  EXPECT_GT(b.H, 0);
  // Under a translation of 5 units the frame position moves by 10 device pixels.
  p.transform = scene::Translation(5, 0);
  b = p.EffectBackdrop({10, 20, 30, 40}, 0, {1, 2});
  EXPECT_EQ(b.ToFrame[0], (std::array<float, 3>{2, 0, 31}));
  EXPECT_EQ(b.ToFrame[1], (std::array<float, 3>{0, 2, 42}));
  p.transform = {};
}

}  // namespace
}  // namespace navo::ui
