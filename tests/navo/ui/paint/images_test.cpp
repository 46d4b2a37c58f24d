// Image placement, bitmap levels, scroll bars, image regions and canvases.
#include <gtest/gtest.h>

#include "draw_support.h"

namespace navo::ui {
namespace {

using testing::AnEffect;
using testing::Dump;
using testing::Fresh;
using testing::N;
using testing::PaintHarness;
using V = std::vector<std::string>;

BitmapRef solid(int w, int h) {
  scene::Picture p;
  p.MaxX = w, p.MaxY = h, p.Format = scene::PixelFormat::kRGBA, p.Stride = 4 * w;
  p.Pix.assign(static_cast<size_t>(w * h * 4), 200);
  return NewBitmap(std::move(p));
}

TEST(ImagesTest, FitInTable) {
  struct Case {
    const char* name;
    uint8_t mode;
    Rect dst, src;
  } cases[] = {
      {"contain", FitContain, {0, 50, 200, 100}, {0, 0, 1, 1}},
      {"cover", FitCover, {0, 0, 200, 200}, {0.25f, 0, 0.5f, 1}},
      {"scale down", FitScaleDown, {50, 75, 100, 50}, {0, 0, 1, 1}},
      {"none", FitNone, {50, 75, 100, 50}, {0, 0, 1, 1}},
      {"other value", 9, {50, 75, 100, 50}, {0, 0, 1, 1}},
      {"fill", FitFill, {0, 0, 200, 200}, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    Fitted f = fitIn(c.mode, 0, 0, 200, 200, 100, 50);
    EXPECT_EQ(f.dst, c.dst) << c.name;
    EXPECT_EQ(f.src, c.src) << c.name;
  }
  // A natural-size image larger than its box is cropped to the box, centred.
  Fitted f = fitIn(FitNone, 10, 10, 50, 50, 100, 50);
  EXPECT_EQ(f.dst, (Rect{10, 10, 50, 50}));
  EXPECT_EQ(f.src, (Rect{0.25f, 0, 0.5f, 1}));
  // A box without area places nothing.
  EXPECT_EQ(fitIn(FitContain, 0, 0, 0, 100, 100, 50).dst, Rect{});
}

TEST(ImagesTest, DrawBitmapPicksTheLevelOfItsRatio) {
  PaintHarness h;
  auto b = solid(400, 400);
  struct Case {
    float scale;
    bool pixelated;
    int64_t level;  // width of the sampled image
    scene::Rect rect, src;
    bool wantPixelated;
  } cases[] = {
      {2, false, 200, {0, 0, 200, 200}, {0, 0, 200, 200}, false},  // ratio 2: the halved level
      {4, false, 400, {0, 0, 400, 400}, {0, 0, 400, 400}, false},  // ratio 1: the full image
      {4, true, 400, {0, 0, 400, 400}, {0, 0, 400, 400}, true},
      {2, true, 200, {0, 0, 200, 200}, {0, 0, 200, 200}, false},  // reduced: not pixelated
  };
  for (const auto& c : cases) {
    Painter& p = Fresh(h, c.scale);
    b->pixelated = c.pixelated;
    p.drawBitmap(b.get(), FitContain, false, 0, 0, 100, 100, {1, 2, 3, 4});
    ASSERT_EQ(p.s->Ops.size(), 1u) << c.scale;
    const scene::Op& op = p.s->Ops[0];
    EXPECT_EQ(op.Kind, scene::Kind::kImage);
    EXPECT_EQ(op.Image->W, c.level) << c.scale;
    EXPECT_EQ(op.Rect, c.rect) << c.scale;
    EXPECT_EQ(op.Src, c.src) << c.scale;
    EXPECT_EQ(op.Pixelated, c.wantPixelated) << c.scale;
    EXPECT_EQ(op.Radii, (scene::Radii{c.scale, 2 * c.scale, 3 * c.scale, 4 * c.scale}));
  }
  // An empty bitmap or a box without area draws nothing; nor does a painter at opacity 0.
  Painter& p = Fresh(h, 1);
  p.drawBitmap(solid(0, 10).get(), FitContain, false, 0, 0, 100, 100, {});
  p.drawBitmap(b.get(), FitContain, false, 0, 0, 0, 100, {});
  p.opacity = 0;
  p.drawBitmap(b.get(), FitContain, false, 0, 0, 100, 100, {});
  p.Image(b, {0, 0, 100, 100}, FitFill);
  p.ImageRegion(b, {}, {0, 0, 100, 100}, {});
  p.Fill({0, 0, 10, 10}, RGB(1, 2, 3), 0);
  p.Stroke({0, 0, 10, 10}, RGB(1, 2, 3), 0, 1);
  p.FocusRing({0, 0, 10, 10}, {});
  p.opacity = -1;
  p.Image(b, {0, 0, 100, 100}, FitFill);
  EXPECT_TRUE(p.s->Ops.empty());
  p.opacity = 1;
  p.Image(ImageSource{}, {0, 0, 100, 100}, FitFill);
  EXPECT_TRUE(p.s->Ops.empty());
}

TEST(ImagesTest, ImageElementDrawsIntoItsContentBox) {
  auto b = solid(100, 50);
  PaintHarness h([&](Context& c) {
    Node* n = N(Box(c).Size(200, 200).Padding(10).Background(RGB(0, 0, 255)));
    n->kind = kindImage;
    n->bitmap = b;
    n->fit = FitCover;
    n->gray = true;
  });
  h.paint(200, 200);
  ASSERT_EQ(h.e.painting.scene.Ops.size(), 2u);
  const scene::Op& op = h.e.painting.scene.Ops[1];
  EXPECT_EQ(op.Kind, scene::Kind::kImage);
  EXPECT_EQ(op.Rect, (scene::Rect{10, 10, 180, 180}));
  EXPECT_EQ(op.Src, (scene::Rect{25, 0, 50, 50}));
  EXPECT_TRUE(op.Grayscale);
  EXPECT_EQ(op.Image, b->img.get());
}

TEST(ImagesTest, ScrollBarGeometry) {
  std::array<float, 4> none{};
  // 0.5 units of overflow show no bar, 0.6 do.
  EXPECT_FALSE(scrollBars(false, true, false, 0, 0, 100, 100, 100, 100.5f, 0, 0, 6, none).vertical);
  EXPECT_TRUE(scrollBars(false, true, false, 0, 0, 100, 100, 100, 100.6f, 0, 0, 6, none).vertical);
  EXPECT_FALSE(scrollBars(false, false, false, 0, 0, 100, 100, 100, 500, 0, 0, 6, none).vertical);

  // 100 units over 10,000: a 24-unit thumb, 2 units inside the ends of its track.
  auto g = scrollBars(false, true, false, 0, 0, 100, 100, 100, 10000, 0, 0, 6, none);
  EXPECT_EQ(g.vThumb, (Rect{91, 2, 6, 24}));
  EXPECT_EQ(g.vHit, (Rect{88, 0, 12, 100}));
  g = scrollBars(false, true, false, 0, 0, 100, 100, 100, 10000, 0, 9900, 6, none);
  EXPECT_EQ(g.vThumb, (Rect{91, 74, 6, 24}));
  g = scrollBars(false, true, false, 0, 0, 100, 100, 100, 10000, 0, 99999, 6, none);  // clamped
  EXPECT_EQ(g.vThumb.Y, 74);

  // Both bars: each track loses the corner of 3 + 6 = 9 units.
  g = scrollBars(true, true, false, 0, 0, 100, 100, 200, 200, 0, 0, 6, none);
  EXPECT_EQ(g.vHit, (Rect{88, 0, 12, 91}));
  EXPECT_EQ(g.hHit, (Rect{0, 88, 91, 12}));
  EXPECT_EQ(g.vThumb, (Rect{91, 2, 6, 43.5f}));
  EXPECT_EQ(g.hThumb, (Rect{2, 91, 43.5f, 6}));

  // Right to left: the vertical bar on the left edge, the horizontal thumb starting at the right.
  g = scrollBars(true, true, true, 0, 0, 100, 100, 200, 200, 0, 0, 6, none);
  EXPECT_EQ(g.vHit.X, 0);
  EXPECT_EQ(g.vThumb.X, 3);
  EXPECT_EQ(g.hHit.X, 9);
  EXPECT_EQ(g.hThumb.X, 9 + 91 - 2 - 43.5f);
  g = scrollBars(true, false, true, 0, 0, 100, 100, 200, 100, 100, 0, 6, none);  // scrolled to the end
  EXPECT_EQ(g.hThumb.X, 2);

  // Insets move the bar in and shorten its track.
  g = scrollBars(false, true, false, 10, 20, 100, 100, 100, 10000, 0, 0, 6, {10, 5, 0, 0});
  EXPECT_EQ(g.vHit, (Rect{93, 30, 12, 90}));
  EXPECT_EQ(g.vThumb, (Rect{96, 32, 6, 24}));
}

TEST(ImagesTest, ScrollBarsShowOnlyWhileHoveredOrDragged) {
  Node* sc = nullptr;
  PaintHarness h(
      [&](Context& c) { sc = N(Scroll(c).Size(100, 100).Children([&] { Box(c).Size(100, 1000); })); });
  h.e.themeState.theme.Scrollbar = RGB(9, 8, 7);
  h.e.themeState.theme.ScrollbarWidth = 6;
  EXPECT_EQ(Dump(h.paint(200, 200)), (V{"push (0,0,100,100)", "pop"}));
  h.e.pointer.hover = {sc->id};
  EXPECT_EQ(Dump(h.paint(200, 200)),
            (V{"push (0,0,100,100)", "pop", "fill (91,2,6,24) r=3,3,3,3 c=9,8,7,255"}));
  // Dragging widens the thumb by 2 units toward the content and keeps the drag's content size.
  h.e.pointer.hover.clear();
  h.paint(200, 200);
  h.e.pointer.scrollDrag.st = sc->st;
  h.e.pointer.scrollDrag.contentH = 500;
  EXPECT_EQ(Dump(h.paint(200, 200)),
            (V{"push (0,0,100,100)", "pop", "fill (89,2,8,24) r=4,4,4,4 c=9,8,7,255"}));
  h.e.pointer.scrollDrag.st = nullptr;
}

TEST(ImagesTest, ImageRegion) {
  PaintHarness h;
  auto b = solid(100, 100);
  Painter& p = Fresh(h, 1);
  // Source (10, 0, 20, 20) into 5 x 5: ratio 4 samples the 25-pixel level, flipped horizontally.
  p.ImageRegion(b, {10, 0, 20, 20}, {0, 0, 5, 5}, ImageOptions{true, false, RGBA(1, 2, 3, 1)});
  ASSERT_EQ(p.s->Ops.size(), 1u);
  EXPECT_EQ(p.s->Ops[0].Image->W, 25);
  EXPECT_EQ(p.s->Ops[0].Src, (scene::Rect{7.5f, 0, -5, 5}));
  EXPECT_EQ(p.s->Ops[0].Color, (scene::Color{1, 2, 3, 255}));
  // At its own size: the whole bitmap for an empty source, flipped vertically, pixelated.
  p.s->Ops.clear();
  b->pixelated = true;
  p.ImageRegion(b, {}, {0.4f, 0, 100, 100}, ImageOptions{false, true, {}});
  ASSERT_EQ(p.s->Ops.size(), 1u);
  EXPECT_EQ(p.s->Ops[0].Src, (scene::Rect{0, 100, 100, -100}));
  EXPECT_EQ(p.s->Ops[0].Rect, (scene::Rect{0, 0, 100, 100}));
  EXPECT_TRUE(p.s->Ops[0].Pixelated);
  // Off screen, or without width: nothing.
  p.s->Ops.clear();
  p.ImageRegion(b, {}, {500, 0, 10, 10}, {});
  p.ImageRegion(b, {}, {0, 0, 0, 10}, {});
  EXPECT_TRUE(p.s->Ops.empty());
}

TEST(ImagesTest, CustomDrawingTranslations) {
  PaintHarness h;
  Painter& p = Fresh(h, 1);
  p.Line(0, 0, 10, 3, 2, RGB(1, 1, 1));
  p.Line(0, 0, 3, 10, 2, RGB(1, 1, 1));
  p.Stroke({0, 0, 10, 10}, RGB(2, 2, 2), 0, 0);
  h.e.themeState.theme.Focus = RGB(5, 5, 5);
  p.FocusRing({10, 10, 20, 20}, {});
  p.Clip({0, 0, 0, 0}, 4, [&] { p.Fill({1, 1, 2, 2}, RGB(3, 3, 3), 0); });
  EXPECT_EQ(Dump(*p.s), (V{
                            "fill (0,-1,10,2) c=1,1,1,255",
                            "fill (-1,0,2,10) c=1,1,1,255",
                            "fill (0,0,10,10) c=0,0,0,0",
                            "fill (7,7,26,26) r=3,3,3,3 c=0,0,0,0 b=2,2,2,2 bc=5,5,5,255",
                            "push (0,0,0,0) r=4,4,4,4",
                            "fill (1,1,2,2) c=3,3,3,255",
                            "pop",
                        }));
  EXPECT_EQ(p.clip, (Rect{0, 0, 200, 200}));
  // The identity transform leaves the painter's transform as it is.
  p.Transform(ui::Transform{}, 5, 5, [&] { EXPECT_FALSE(p.transform.Set); });
  p.Transform(Translation(10, 0), 5, 5, [&] {
    EXPECT_TRUE(p.transform.Set);
    EXPECT_EQ(p.transform.X, 10);
  });
  EXPECT_FALSE(p.transform.Set);
}

TEST(ImagesTest, CanvasesDrawAtTheirScaleNestedOnesFirst) {
  PaintHarness h;
  Painter& p = Fresh(h, 2);
  Canvas outer = NewCanvas(300, 200), inner = NewCanvas(40, 40);
  EXPECT_EQ(outer.Size(), std::make_pair(300, 200));
  EXPECT_EQ(outer.Bitmap()->img, outer.img);
  uint64_t v = outer.img->Version();
  Rect clip1, clip2;
  outer.Draw(p, [&](Painter& q) { clip1 = q.clip; });
  EXPECT_EQ(clip1, (Rect{0, 0, 300, 200}));
  EXPECT_EQ(outer.img->Version(), v + 1);
  h.e.painting.scene.Canvases.clear();
  outer.draw(
      p,
      [&](Painter& q) {
        clip2 = q.clip;
        inner.draw(
            q,
            [&](Painter& r) {
              r.Fill({0, 0, 10, 10}, RGB(1, 2, 3), 0);
            },
            2);
        q.Image(inner.Bitmap(), {0, 0, 20, 20}, FitFill);
      },
      2);
  EXPECT_EQ(clip2, (Rect{0, 0, 150, 100}));
  EXPECT_EQ(outer.img->Scene->Scale, 2);
  ASSERT_EQ(h.e.painting.scene.Canvases.size(), 2u);
  EXPECT_EQ(h.e.painting.scene.Canvases[0], inner.img);
  EXPECT_EQ(h.e.painting.scene.Canvases[1], outer.img);
  EXPECT_EQ(Dump(*inner.img->Scene), V{"fill (0,0,20,20) c=1,2,3,255"});
  ASSERT_EQ(outer.img->Scene->Ops.size(), 1u);
  EXPECT_EQ(outer.img->Scene->Ops[0].Image, inner.img.get());  // a canvas bitmap is never halved
  EXPECT_TRUE(p.s->Ops.empty());
}

}  // namespace
}  // namespace navo::ui
