#include "oskel/imageview/view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "navo/ui/paint/svg.h"

namespace oskel::imageview {
namespace {

namespace ui = navo::ui;

// The view reads only the size it is given; a 1 x 1 bitmap stands for any picture.
ui::ImageSource bitmap() { return ui::ImageSource(ui::NewBitmap(ui::rgbaPicture(1, 1))); }

View viewOf(float w, float h, float pw, float ph) {
  View v;
  v.SetSource(bitmap(), w, h);
  v.setPane(pw, ph);
  return v;
}

TEST(ImageView, FitAndSteps) {
  View v = viewOf(4000, 3000, 1000, 800);
  EXPECT_FLOAT_EQ(v.fitScale(1000, 800), 0.238f);
  EXPECT_EQ(v.Percent(), "24%");
  v.Zoom(1);
  EXPECT_FLOAT_EQ(v.zoom(), 0.25f);
  v.Zoom(-1);
  EXPECT_FLOAT_EQ(v.zoom(), 0.1f);
  v.Zoom(0);
  EXPECT_EQ(v.zoom(), 0);
}

TEST(ImageView, FitTable) {
  struct Case {
    float w, h, pw, ph, want;
  } cases[] = {
      {100, 100, 2000, 2000, 1},     // never enlarged
      {300, 150, 150, 150, 0.5f},    // no margin in a small pane
      {1000, 100, 248, 1000, 0.2f},  // 24 px margin on each side
      {0, 10, 100, 100, 1},         {10, 10, 0, 100, 1},
  };
  for (const Case& c : cases) {
    View v = viewOf(c.w, c.h, c.pw, c.ph);
    EXPECT_FLOAT_EQ(v.fitScale(c.pw, c.ph), c.want) << c.w << "x" << c.h << " in " << c.pw << "x" << c.ph;
  }
}

TEST(ImageView, MaxScale) {
  View v = viewOf(100, 100, 1000, 1000);
  for (int i = 0; i < 40; i++) v.Zoom(1);
  EXPECT_FLOAT_EQ(v.zoom(), 32);
  auto svg = ui::ParseSVG(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"/>)");
  ASSERT_TRUE(svg.has_value()) << svg.error().Message();
  View s;
  s.SetSource(ui::ImageSource(*svg), 100, 50);
  s.setPane(1000, 1000);
  for (int i = 0; i < 40; i++) s.Zoom(1);
  EXPECT_FLOAT_EQ(s.zoom(), 20.48f);
}

TEST(ImageView, CtrlScrollZoomsAboutPointer) {
  for (bool precise : {true, false}) {
    View v = viewOf(4000, 3000, 1000, 800);
    float before = v.scaleIn(1000, 800);
    ui::InputEvent e;
    e.Kind = ui::InputKind::kScroll;
    e.Mods = ui::Modifiers::kCtrl;
    e.DY = 20;
    e.Precise = precise;
    e.X = 700;
    e.Y = 300;
    ASSERT_TRUE(v.Input(e));
    float want = before * std::exp(precise ? -0.1f : -0.8f);
    EXPECT_NEAR(v.zoom(), std::max(want, 0.05f), 1e-6) << precise;
    // The picture point under the pointer stays under it.
    float cx = 700 - 500, cy = 300 - 400;
    EXPECT_NEAR(v.panX(), cx - cx * v.zoom() / before, 1e-3);
    EXPECT_NEAR(v.panY(), cy - cy * v.zoom() / before, 1e-3);
  }
}

TEST(ImageView, PansClamped) {
  // Smaller than the pane: never off centre.
  View small = viewOf(100, 100, 1000, 1000);
  ui::InputEvent e;
  e.Kind = ui::InputKind::kScroll;
  e.DX = 300;
  e.DY = -300;
  ASSERT_TRUE(small.Input(e));
  Placed p = small.place(1000, 1000);
  EXPECT_FLOAT_EQ(p.x, 450);
  EXPECT_FLOAT_EQ(p.y, 450);
  // Larger: the edge meets the pane's edge and stops there.
  View big = viewOf(2000, 1000, 1000, 1000);
  big.Zoom(1);  // fit 0.476 -> 0.5
  ASSERT_FLOAT_EQ(big.zoom(), 0.5f);
  big.Zoom(1);  // 2/3: 1333 x 667 in 1000 x 1000
  e.DX = -5000;
  e.DY = 0;
  ASSERT_TRUE(big.Input(e));
  p = big.place(1000, 1000);
  EXPECT_NEAR(p.x, 0, 1e-3);  // left edge at the pane's left edge
  EXPECT_NEAR(p.w, 2000.0f * 2 / 3, 1e-2);
}

TEST(ImageView, DragAndDoubleClick) {
  View v = viewOf(4000, 3000, 1000, 800);
  ui::InputEvent down;
  down.Kind = ui::InputKind::kPointerDown;
  down.Clicks = 2;
  down.X = 500;
  down.Y = 400;
  ASSERT_TRUE(v.Input(down));
  EXPECT_EQ(v.zoom(), 1);  // actual size about the pointer
  ASSERT_TRUE(v.Input(down));
  EXPECT_EQ(v.zoom(), 0);  // back to fit
  v.Zoom(1);
  down.Clicks = 1;
  ASSERT_TRUE(v.Input(down));
  EXPECT_TRUE(v.grabbing());
  ui::InputEvent move;
  move.Kind = ui::InputKind::kPointerMove;
  move.X = 490;
  move.Y = 400;
  float before = v.panX();
  ASSERT_TRUE(v.Input(move));
  EXPECT_FLOAT_EQ(v.panX(), before - 10);
  ui::InputEvent up;
  up.Kind = ui::InputKind::kPointerUp;
  ASSERT_TRUE(v.Input(up));
  EXPECT_FALSE(v.grabbing());
  EXPECT_FALSE(v.Input(up));
  // A secondary press is not handled; a small picture's double click stays at fit.
  down.Button = 1;
  EXPECT_FALSE(v.Input(down));
  View small = viewOf(100, 100, 1000, 1000);
  down.Button = 0;
  down.Clicks = 2;
  ASSERT_TRUE(small.Input(down));
  EXPECT_EQ(small.zoom(), 0);
  EXPECT_EQ(small.Percent(), "100%");
}

TEST(ImageView, SetKeepsZoomForSameSize) {
  View v = viewOf(400, 300, 200, 200);
  v.Zoom(1);
  float z = v.zoom();
  ASSERT_NE(z, 0);
  v.SetSource(bitmap(), 400, 300);
  EXPECT_EQ(v.zoom(), z);
  v.SetSource(bitmap(), 401, 300);
  EXPECT_EQ(v.zoom(), 0);
  v.ReleaseBitmap();
  EXPECT_FALSE(v.hasSource());
  EXPECT_EQ(v.Dimensions(), (std::pair<int, int>{401, 300}));
  ui::InputEvent e;
  e.Kind = ui::InputKind::kPointerDown;
  EXPECT_FALSE(v.Input(e));
}

TEST(ImageView, CheckerTiles) {
  for (bool dark : {false, true}) {
    const auto& t = checkTileOf(dark);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->w, 256);
    EXPECT_EQ(t->h, 256);
    EXPECT_EQ(&checkTileOf(dark), &t);  // made once
  }
}

}  // namespace
}  // namespace oskel::imageview
