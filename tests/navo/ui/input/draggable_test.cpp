// Draggable elements: following the pointer with a rubber band past the bounds, settling on
// release, the fling cap and projection, snapping, reduced motion and a plain click.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input_harness.h"
#include "navo/ui/input/draggable.h"

namespace navo::ui {
namespace {

using testing::InputHarness;
using testing::N;

// A 400 x 300 parent holding a 50 x 50 draggable element at its top-left corner.
struct DragWindow {
  InputHarness h;
  Point pos;
  DraggableOptions opts;
  Rect bounds;
  Point shown;
  bool dragging = false;
  int clicks = 0;
  DragWindow() {
    h.view = [this](Context& c) {
      Node* el = nullptr;
      Box(c).Size(800, 600).Children([&] {
        Box(c).Size(400, 300).Children([&] { el = N(Box(c).Size(50, 50).OnClick([this] { clicks++; })); });
      });
      Draggable(el, &pos, opts);
      shown = DragOffset(el);
      dragging = el->Dragging();
    };
    h.frame();
  }
  // Moves the pointer from the element's centre by (dx, dy) in steps, a frame after each.
  void drag(float dx, float dy, int steps = 10) {
    h.move(25, 25);
    h.down(25, 25);
    h.frame();
    for (int i = 1; i <= steps; i++) {
      h.advance(16);
      h.move(25 + dx * static_cast<float>(i) / static_cast<float>(steps),
             25 + dy * static_cast<float>(i) / static_cast<float>(steps));
      h.frame();
    }
  }
  void release() {
    h.up(h.e.pointer.x, h.e.pointer.y);
    h.frame();
  }
};

TEST(DraggableTest, RubberBandsPastTheBoundsAndSettlesOnTheEdge) {
  DragWindow w;
  w.bounds = {0, 0, 100, 0};
  w.opts.Axis = DragHorizontal;
  w.opts.Bounds = &w.bounds;
  w.h.frame();
  w.drag(200, 30);
  // 100 units past the right edge inside a 400-unit parent shows 400 x (1 - 1 / 1.1375) beyond it.
  float want = 100 + 400 * (1 - 1 / (0.55f * 100 / 400 + 1));
  EXPECT_NEAR(w.pos.X, want, 0.01);
  EXPECT_NEAR(want - 100, 48.35, 0.01);
  EXPECT_EQ(w.pos.Y, 0);  // the vertical axis is not dragged
  EXPECT_NEAR(w.shown.X, want, 0.01);
  EXPECT_TRUE(w.dragging);
  w.h.advance(200);  // the pointer rests: no fling
  w.release();
  EXPECT_EQ(w.pos.X, 100);
  EXPECT_FALSE(w.dragging);
  EXPECT_EQ(w.clicks, 0);     // a drag is no click
  EXPECT_GT(w.shown.X, 100);  // still on its way back
  w.h.advance(3000);
  w.h.frame();
  EXPECT_NEAR(w.shown.X, 100, 0.01);
}

TEST(DraggableTest, FlingIsCappedAndProjected) {
  struct Case {
    Point v, want;
  } cases[] = {
      {{20000, 0}, {8000, 0}},
      {{-12000, 16000}, {-4800, 6400}},
      {{3000, 4000}, {3000, 4000}},
      {{std::numeric_limits<float>::quiet_NaN(), 0}, {0, 0}},
      {{std::numeric_limits<float>::infinity(), 1}, {0, 0}},
  };
  for (const Case& k : cases) {
    Point got = FlingVelocity(k.v);
    EXPECT_NEAR(got.X, k.want.X, 0.01) << k.v.X;
    EXPECT_NEAR(got.Y, k.want.Y, 0.01) << k.v.Y;
  }
  Point p = ProjectedRest({10, 0}, FlingVelocity({20000, 0}));
  EXPECT_NEAR(p.X - 10, 3992, 0.01);
}

TEST(DraggableTest, AReleaseRestsWhereSnapSays) {
  DragWindow w;
  std::vector<Point> asked;
  w.opts.Snap = [&](Point p) {
    asked.push_back(p);
    return Point{std::round(p.X / 50) * 50, std::round(p.Y / 50) * 50};
  };
  w.h.frame();
  w.drag(70, 30);
  EXPECT_NEAR(w.pos.X, 70, 0.01);
  EXPECT_NEAR(w.pos.Y, 30, 0.01);
  w.h.advance(200);
  w.release();
  ASSERT_FALSE(asked.empty());
  EXPECT_NEAR(asked.back().X, 70, 0.01);
  EXPECT_EQ(w.pos, (Point{50, 50}));
  w.h.advance(3000);
  w.h.frame();
  EXPECT_NEAR(w.shown.X, 50, 0.01);
  EXPECT_NEAR(w.shown.Y, 50, 0.01);
}

TEST(DraggableTest, AClickMovesNothing) {
  DragWindow w;
  w.pos = {20, 10};
  w.h.frame();
  w.h.advance(3000);
  w.h.frame();
  ASSERT_EQ(w.shown, (Point{20, 10}));
  w.h.click(45, 35);
  w.h.frame();
  EXPECT_EQ(w.pos, (Point{20, 10}));
  EXPECT_EQ(w.shown, (Point{20, 10}));
  EXPECT_FALSE(w.h.e.schedule.animating);
}

TEST(DraggableTest, ReducedMotionMovesAtOnce) {
  for (bool reduced : {false, true}) {
    DragWindow w;
    w.h.e.themeState.prefs.ReduceMotion = reduced;
    w.pos = {80, 0};
    w.h.frame();
    if (reduced) {
      EXPECT_EQ(w.shown, (Point{80, 0}));
    } else {
      EXPECT_LT(w.shown.X, 80);
      EXPECT_TRUE(w.h.e.schedule.animating);
    }
    w.h.advance(3000);
    w.h.frame();
    EXPECT_NEAR(w.shown.X, 80, 0.01) << reduced;
  }
}

TEST(DraggableDeathTest, MisuseStopsTheProgram) {
  DragWindow w;
  w.opts.Axis = 4;
  EXPECT_DEATH(w.h.frame(), "ui: Draggable's Axis must be Horizontal, Vertical or both");
  DragWindow b;
  b.bounds = {0, 0, -1, 0};
  b.opts.Bounds = &b.bounds;
  EXPECT_DEATH(b.h.frame(), "ui: Draggable's Bounds must not have a negative size");
  DragWindow f;
  f.pos = {std::numeric_limits<float>::infinity(), 0};
  EXPECT_DEATH(f.h.frame(), "ui: drag offset values must be finite");
}

}  // namespace
}  // namespace navo::ui
