// Icons as tinted masks and SVG pictures in the window's picture cache.
#include <gtest/gtest.h>

#include "draw_support.h"
#include "navo/ui/paint/svg.h"

namespace navo::ui {
namespace {

using testing::Fresh;
using testing::PaintHarness;

const char* kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2"><path d="M5 12h14"/><path d="M12 5v14"/></svg>)";

TEST(IconsTest, RotationAndCanvas) {
  struct Case {
    float in, want;
  } rots[] = {{0.01f, 0}, {359.99f, 0}, {-90, 270}, {45, 45}, {720.5f, 0.5f}, {10.03f, 10.0f}};
  for (const auto& c : rots) EXPECT_EQ(iconRotation(c.in), c.want) << c.in;
  EXPECT_EQ(iconCanvas(10, 10, 45), std::make_pair(18, 18));
  EXPECT_EQ(iconCanvas(10, 10, 0), std::make_pair(10, 10));
  EXPECT_EQ(iconMaskKey(7, 16, 16, 0), iconMaskKey(7, 16, 16, 0));
  EXPECT_NE(iconMaskKey(7, 16, 16, 0), iconMaskKey(8, 16, 16, 0));
  EXPECT_NE(iconMaskKey(7, 16, 16, 0), iconMaskKey(7, 16, 16, 90));
}

TEST(IconsTest, OneMaskForTwoColours) {
  PaintHarness h;
  Painter& p = Fresh(h, 1.5f);
  auto s = MustParseSVG(kIcon);
  p.Icon(s, {0, 0, 16, 16}, RGB(255, 0, 0));
  p.Icon(s, {20, 0, 16, 16}, RGB(0, 0, 255));
  ASSERT_EQ(p.s->Glyphs.size(), 2u);
  const scene::Glyph& a = p.s->Glyphs[0];
  const scene::Glyph& b = p.s->Glyphs[1];
  EXPECT_EQ(a.W, 24);  // 16 units at scale 1.5
  EXPECT_EQ(a.H, 24);
  EXPECT_EQ(std::tie(a.U, a.V, a.UW, a.VH), std::tie(b.U, b.V, b.UW, b.VH));
  EXPECT_EQ(a.Color.R, 255);
  EXPECT_EQ(b.Color.B, 255);
  // Turned by 45 degrees: an 18 x 18 mask placed 4 pixels up and left of a 10 x 10 box.
  Painter& q = Fresh(h, 1);
  auto n = std::make_unique<Node>();
  n->svg = s;
  q.drawIcon(n.get(), {10, 10, 10, 10}, 45, RGB(0, 0, 0));
  ASSERT_EQ(q.s->Glyphs.size(), 1u);
  EXPECT_EQ(q.s->Glyphs[0].W, 18);
  EXPECT_EQ(q.s->Glyphs[0].X, 6);
  EXPECT_EQ(q.s->Glyphs[0].Y, 6);
  // Too large, or fully transparent: nothing.
  Painter& r = Fresh(h, 1);
  r.Icon(s, {0, 0, 5000, 16}, RGB(0, 0, 0));
  r.Icon(s, {0, 0, 16, 16}, Color{0, 0, 0, 0, {}});
  EXPECT_TRUE(r.s->Glyphs.empty());
}

TEST(IconsTest, PictureCache) {
  PaintHarness h;
  auto s = MustParseSVG(kIcon);
  Painter& p = Fresh(h, 1);
  uint64_t f = h.e.frame;
  p.drawSVG(s, FitContain, false, {0, 0, 24, 24}, {}, RGB(255, 0, 0));
  p.drawSVG(s, FitContain, false, {0, 0, 24, 24}, {}, RGB(0, 0, 255));
  ASSERT_EQ(p.s->Ops.size(), 2u);
  auto red = p.s->Ops[0].Image, blue = p.s->Ops[1].Image;
  EXPECT_NE(red->ID(), blue->ID());  // two colours at once: two pictures
  EXPECT_EQ(h.e.painting.svgs->pictures.size(), 2u);
  // A later frame shows the red one in green only: re-rendered into the same image.
  h.e.frame = f + 1;
  uint64_t version = red->Version();
  p.s->Ops.clear();
  p.drawSVG(s, FitContain, false, {0, 0, 24, 24}, {}, RGB(0, 255, 0));
  ASSERT_EQ(p.s->Ops.size(), 1u);
  auto green = p.s->Ops[0].Image;
  EXPECT_TRUE(green->ID() == red->ID() || green->ID() == blue->ID());
  EXPECT_GT(green->Version(), green->ID() == red->ID() ? version : uint64_t(0));
  size_t mid = size_t(12 * 24 + 12) * 4;
  EXPECT_EQ(green->Pix[mid + 1], 255);
  // Kept for 30 unused frames, dropped after 31.
  svgsEvict(*h.e.painting.svgs, f + 1 + 30);
  EXPECT_EQ(h.e.painting.svgs->pictures.size(), 1u);
  svgsEvict(*h.e.painting.svgs, f + 1 + 31);
  EXPECT_TRUE(h.e.painting.svgs->pictures.empty());
}

TEST(IconsTest, FitCoverKeepsOnePicturePixelPerDevicePixel) {
  PaintHarness h;
  auto s = MustParseSVG(R"(<svg width="100" height="50"><rect width="100" height="50" fill="red"/></svg>)");
  Painter& p = Fresh(h, 1);
  p.drawSVG(s, FitCover, false, {0, 0, 50, 50}, {}, RGB(0, 0, 0));
  ASSERT_EQ(p.s->Ops.size(), 1u);
  const scene::Op& op = p.s->Ops[0];
  EXPECT_EQ(op.Image->W, 100);
  EXPECT_EQ(op.Image->H, 50);
  EXPECT_EQ(op.Rect, (scene::Rect{0, 0, 50, 50}));
  EXPECT_EQ(op.Src, (scene::Rect{25, 0, 50, 50}));
  EXPECT_EQ(op.Image->Pix[3], 255);
}

}  // namespace
}  // namespace navo::ui
