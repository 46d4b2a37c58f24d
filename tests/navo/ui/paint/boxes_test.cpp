// Box painting: borders, backgrounds, gradients, stops, shadows and dividers.
#include <gtest/gtest.h>

#include <cmath>

#include "paint_harness.h"
#include "test_colors.h"

namespace navo::ui {
namespace {

using testing::Dump;
using testing::N;
using testing::PaintHarness;
using V = std::vector<std::string>;

using testing::kBlue;
using testing::kRed;

// A painter over an empty window at the scale, for direct calls.
struct Direct {
  PaintHarness h{[](Context& c) { Box(c).Size(1, 1); }};
  Painter& p;
  explicit Direct(float scale = 1) : p(h.e.painting.painter) { h.paint(200, 100, scale); }
  const scene::Op& last() { return h.e.painting.scene.Ops.back(); }
};

TEST(BoxPaintTest, BorderWidthsNeverThinnerThanAPixel) {
  struct Case {
    float scale;
    Radii4 in, want;
  } cases[] = {
      {1, {0.3f, 0, -1, 2.5f}, {1, 0, -1, 3}},
      {2, {0.2f, 0.25f, 1.3f, 0}, {1, 1, 3, 0}},
  };
  for (const Case& c : cases) {
    Direct d(c.scale);
    EXPECT_EQ(d.p.borders(c.in), c.want) << c.scale;
  }
}

TEST(BoxPaintTest, BackgroundsAndBorders) {
  PaintHarness h([](Context& c) {
    Box(c).Size(10, 10);                  // nothing to show
    Box(c).Size(10, 10).Border(1, kRed);  // a ring only
    Box(c).Size(10, 10).Background(kBlue).Border(1, kRed).BorderStyle(BorderDashed);
    Element two = Box(c).Size(10, 10).Background(kBlue).Border(1, kRed);
    N(two)->borderStyle = static_cast<BorderStyle>(2);  // not dashed
    Box(c).Size(10, 10).BorderWidth({0, 0, 0.3f, 0}).BorderColor(kRed);
  });
  EXPECT_EQ(Dump(h.paint()), (V{
                                 "fill (0,10,10,10) c=0,0,0,0 b=1,1,1,1 bc=255,0,0,255",
                                 "fill (0,20,10,10) c=0,0,255,255 b=1,1,1,1 bc=255,0,0,255 dashed",
                                 "fill (0,30,10,10) c=0,0,255,255 b=1,1,1,1 bc=255,0,0,255",
                                 "fill (0,40,10,10) c=0,0,0,0 b=0,0,1,0 bc=255,0,0,255",
                             }));
}

TEST(BoxPaintTest, LinearGradientGeometry) {
  struct Case {
    const char* name;
    float angle, start, end;
    std::array<float, 4> want;
  } cases[] = {
      {"angle 0 runs up", 0, 0, 0, {5, 20, 5, 0}},
      {"angle 90 runs right", 90, 0, 0, {0, 10, 10, 10}},
      {"start = end = 0.3: half a pixel from 30 %", 0, 0.3f, 0.3f, {5, 14, 5, 13.5f}},
      {"start 0.25 to end 0.75", 0, 0.25f, 0.75f, {5, 15, 5, 5}},
  };
  for (const Case& c : cases) {
    Direct d;
    scene::Op op;
    op.Rect = {0, 0, 10, 20};
    d.p.gradient(op, LinearGradient{kRed, kBlue, c.angle, c.start, c.end, false, {}});
    EXPECT_EQ(op.Paint, scene::Paint::kLinear) << c.name;
    for (int i = 0; i < 4; i++) EXPECT_NEAR(op.Gradient[i], c.want[i], 1e-4) << c.name << " " << i;
  }
  Direct d;
  scene::Op op;
  op.Rect = {0, 0, 10, 20};
  d.p.gradient(op, LinearGradient{kRed, kBlue, 0, 0, 0, true, {{kRed, 0}, {kBlue, 1}}});
  EXPECT_EQ(op.Paint, scene::Paint::kLinearStopsOklab);
  EXPECT_EQ(op.Stops, (std::array<int32_t, 2>{0, 2}));
}

TEST(BoxPaintTest, StopsCappedAndNeverFalling) {
  Direct d;
  std::vector<GradientStop> many;
  for (int i = 0; i < 40; i++) many.push_back({kRed, static_cast<float>(i) / 40});
  EXPECT_EQ(d.p.stops(many), (std::array<int32_t, 2>{0, 32}));
  auto r = d.p.stops({{kRed, 0.6f}, {kBlue, 0.4f}, {kRed, 0.8f}});
  EXPECT_EQ(r, (std::array<int32_t, 2>{32, 35}));
  EXPECT_EQ(d.h.e.painting.scene.Stops[32].At, 0.6f);
  EXPECT_EQ(d.h.e.painting.scene.Stops[33].At, 0.6f);
  EXPECT_EQ(d.h.e.painting.scene.Stops[34].At, 0.8f);
  EXPECT_EQ(d.p.stops({}), (std::array<int32_t, 2>{35, 35}));
}

TEST(BoxPaintTest, ConicCentre) {
  Direct d;
  scene::Op op;
  op.Rect = {10, 20, 100, 50};
  d.p.conic(op, {{kRed, 0}, {kBlue, 1}}, false, 0, 0, 180);
  EXPECT_EQ(op.Paint, scene::Paint::kConicStops);
  EXPECT_EQ(op.Gradient[0], 60);
  EXPECT_EQ(op.Gradient[1], 45);
  EXPECT_NEAR(op.Gradient[2], 3.14159265f, 1e-6);
  d.p.conic(op, {{kRed, 0}}, true, 0, 0.001f, 0);
  EXPECT_EQ(op.Paint, scene::Paint::kConicStopsOklab);
  EXPECT_EQ(op.Gradient[0], 10);
  EXPECT_NEAR(op.Gradient[1], 20.05f, 1e-4);
}

TEST(BoxPaintTest, BorderGradientWithoutStops) {
  PaintHarness h([](Context& c) {
    Box(c).Size(10, 10).Border(2, kRed).BorderLinearGradient(
        LinearGradient{kRed, kBlue, 90, 0, 0, false, {}});
  });
  const scene::Scene& s = h.paint();
  ASSERT_EQ(s.Ops.size(), 1u);
  const scene::Op& op = s.Ops[0];
  EXPECT_TRUE(op.BorderPaint);
  EXPECT_EQ(op.Paint, scene::Paint::kLinearStops);
  EXPECT_EQ(op.BorderColor, (scene::Color{255, 255, 255, 255}));
  EXPECT_EQ(op.Color, scene::Color{});
  ASSERT_EQ(op.Stops, (std::array<int32_t, 2>{0, 2}));
  EXPECT_EQ(s.Stops[0].At, 0);
  EXPECT_EQ(s.Stops[0].Color, (scene::Color{255, 0, 0, 255}));
  EXPECT_EQ(s.Stops[1].At, 1);
  EXPECT_EQ(s.Stops[1].Color, (scene::Color{0, 0, 255, 255}));
}

TEST(BoxPaintTest, Shadows) {
  PaintHarness h([](Context& c) {
    Box(c).Size(20, 20).Shadow(1, 2, 3, 4, kRed);
    Box(c).Size(20, 20).Radius(8).Shadow(0, 0, 0, 4, kRed);
    Box(c).Size(20, 20).InsetShadow(0, 0, 2, 10, kBlue);
    Box(c).Size(20, 20).Radius(6).Border(2, kRed).InsetShadow(1.4f, 0, 0, 1, kBlue);
  });
  EXPECT_EQ(Dump(h.paint(200, 100, 1)),
            (V{
                "shadow (-3,-2,28,28) c=255,0,0,255 blur=3 cast=(0,0,20,20)",
                "shadow (-4,16,28,28) r=12,12,12,12 c=255,0,0,255 cast=(0,20,20,20)",
                "shadow (10,50,0,0) c=0,0,255,255 inset blur=2 cast=(0,40,20,20)",
                "fill (0,60,20,20) r=6,6,6,6 c=0,0,0,0 b=2,2,2,2 bc=255,0,0,255",
                "shadow (4,63,14,14) r=3,3,3,3 c=0,0,255,255 inset cast=(2,62,16,16)",
            }));
}

TEST(BoxPaintTest, DividersOfAWrappedRow) {
  PaintHarness h([](Context& c) {
    Row(c).Wrap().Size(100, 40).Dividers(2, kRed).Children([&] {
      Box(c).Size(40, 20);
      Box(c).Size(40, 20);
      Box(c).Size(40, 20);  // wraps to the second line
    });
  });
  EXPECT_EQ(Dump(h.paint()), V{"fill (39,0,2,40) c=255,0,0,255"});
}

TEST(BoxPaintTest, ThinDividerAtScaleTwo) {
  Direct d(2);
  d.p.divider(false, 10.5f, 0, 50, 0.2f, kRed);  // round(21 - 0.5) = 21
  EXPECT_EQ(testing::OpText(d.last()), "fill (0,21,100,1) c=255,0,0,255");
}

TEST(BoxPaintTest, StripesAndConicBackgrounds) {
  PaintHarness h([](Context& c) {
    Box(c).Size(10, 10).Background(kBlue).Stripes(kRed, 0.2f, 3, 90);
    Box(c).Size(10, 10).ConicGradient(ConicGradient{{{kRed, 0}, {kBlue, 1}}, {}, 0, false});
    Box(c).Size(10, 10).ConicGradient(ConicGradient{{{RGBA(0, 0, 0, 0), 0}}, {}, 0, false});  // nothing shows
  });
  const scene::Scene& s = h.paint(200, 100, 2);
  ASSERT_EQ(s.Ops.size(), 2u);
  EXPECT_EQ(s.Ops[0].Paint, scene::Paint::kStripes);
  EXPECT_EQ(s.Ops[0].Color, (scene::Color{255, 0, 0, 255}));
  EXPECT_EQ(s.Ops[0].Color2, (scene::Color{0, 0, 255, 255}));
  EXPECT_NEAR(s.Ops[0].Gradient[0], 0, 1e-6);
  EXPECT_NEAR(s.Ops[0].Gradient[1], 1, 1e-6);
  EXPECT_EQ(s.Ops[0].Gradient[2], 0.5f);  // never thinner than half a pixel
  EXPECT_EQ(s.Ops[0].Gradient[3], 6.5f);
  EXPECT_EQ(s.Ops[1].Paint, scene::Paint::kConicStops);
  EXPECT_EQ(s.Ops[1].Gradient[0], 10);
  EXPECT_EQ(s.Ops[1].Gradient[1], 30);
}

}  // namespace
}  // namespace navo::ui
