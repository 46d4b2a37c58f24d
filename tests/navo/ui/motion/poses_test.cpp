// Poses: declared offsets reached in repaint-only frames without a view call.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "base/clock.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/hit_test.h"
#include "navo/ui/motion/keyed.h"
#include "clock_window.h"

namespace navo::ui {
namespace {

using namespace std::chrono_literals;

using Window = testing::ClockWindow;

// One absolutely placed box, 100 x 50 at (10, 20), whose layout never changes, so what the tests
// see move comes from the pose alone.
struct PoseScene {
  Pose pose;
  // Linear over 200 ms, so the expected share of the way is simply t / 200.
  Animation anim{.Duration = 200ms, .Ease = Linear};
  Node* node = nullptr;
  std::function<void(Context&)> view() {
    return [this](Context& c) {
      Element b = Box(c).Absolute().Left(10).Top(20).Size(100, 50).AnimatePose(pose, anim);
      node = b.resolve();
    };
  }
};

// The matrix is left unset for the rest pose, so its X counts only when Set is true.
float shownX(const Node* n) { return n->poseM.Set ? n->poseM.X : 0; }

TEST(Poses, FirstPoseShowsAtOnce) {
  PoseScene s;
  // A Fade above 1 is limited to 1. With no earlier pose to start from, nothing animates and no
  // repaint is asked for.
  s.pose = {.X = 30, .Fade = 1.5f};
  Window w(s.view());
  w.frame();
  EXPECT_EQ(shownX(s.node), 30);
  EXPECT_EQ(s.node->poseFade(), 1);
  EXPECT_FALSE(w.e.schedule.repainting);
}

TEST(Poses, MoveRunsInRepaintOnlyFrames) {
  PoseScene s;
  Window w(s.view());
  w.frame();
  EXPECT_FALSE(s.node->poseM.Set);  // the zero pose is the rest pose
  s.pose.X = 100;
  w.step(16.7);
  EXPECT_EQ(shownX(s.node), 0);
  EXPECT_TRUE(w.e.schedule.repainting);
  // Counted after the build that declared the new pose, so the repaint-only frames below can be
  // shown to add no view call.
  int views = w.views;
  double t = 0;
  for (double dt : {8.0, 16.7, 33.0, 16.7}) {
    t += dt;
    // Runs a frame that only repaints. The pose still advances with the clock: 8 ms of 200 give x
    // = 4.
    w.repaint(dt);
    EXPECT_NEAR(shownX(s.node), 100 * t / 200, 1e-3) << t;
    EXPECT_TRUE(s.node->reposed);
    // The world transform follows: the box's corner is at 10 + x.
    EXPECT_NEAR(s.node->st->world.X, 100 * t / 200, 1e-3) << t;
  }
  EXPECT_EQ(w.views, views);
  // Declaring 100 again does not restart the motion.
  w.step(16.7);
  t += 16.7;
  // The full frame builds the view again, but the motion keeps its clock: 91.1 ms in all give
  // 45.55.
  EXPECT_NEAR(shownX(s.node), 100 * t / 200, 1e-3);
  w.repaint(10000);
  EXPECT_EQ(shownX(s.node), 100);
  EXPECT_FALSE(w.e.schedule.repainting);
  EXPECT_EQ(w.views, views + 1);
  // Hit testing follows the pose: the box now covers x 110..210.
  auto [lx, ly] = localPoint(s.node->st, 150, 40);
  // The point (150, 40) is taken back into the box's own coordinates: 150 - 110 = 40 and 40 - 20 =
  // 20.
  EXPECT_NEAR(lx, 40, 1e-3);
  EXPECT_NEAR(ly, 20, 1e-3);
}

TEST(Poses, ReducedMotionJumpsButFades) {
  PoseScene s;
  Window w(s.view());
  w.e.themeState.prefs.ReduceMotion = true;
  w.frame();
  s.pose = {.X = 100, .Scale = 2, .Fade = 1};
  w.step(16);
  EXPECT_EQ(shownX(s.node), 100);
  EXPECT_EQ(s.node->poseM.A, 2);
  // Offset and scale jump to their targets, while the fade still runs from 0 over the 200 ms and
  // is half done after 100.
  EXPECT_EQ(s.node->poseFade(), 0);
  w.repaint(100);
  EXPECT_NEAR(s.node->poseFade(), 0.5f, 1e-6);
}

TEST(Poses, InstantFrameAndComingBackJump) {
  PoseScene s;
  bool instant = false, build = true;
  Window w([&](Context& c) {
    if (instant) c.DisableAnimations();
    if (build) s.view()(c);
  });
  w.frame();
  s.pose.X = 50;
  instant = true;
  w.step(16);
  EXPECT_EQ(shownX(s.node), 50);
  instant = false;
  // One frame without the element is enough to forget its pose. When it comes back it shows 80 at
  // once instead of moving there from 50.
  build = false;
  w.step(16);
  build = true;
  s.pose.X = 80;
  w.step(16);
  EXPECT_EQ(shownX(s.node), 80);
}

TEST(Poses, RotationAboutCentre) {
  PoseScene s;
  s.pose.Rotate = 90;
  Window w(s.view());
  w.frame();
  // The box 100 x 50 at (10, 20) turns about its centre (60, 45): its top-left corner goes to
  // (85, -5).
  float x = s.node->world().A * 10 + s.node->world().C * 20 + s.node->world().X;
  // Relative to the centre the corner is (-50, -25). A turn of 90 degrees makes that (25, -50),
  // which is (85, -5) in the window.
  float y = s.node->world().B * 10 + s.node->world().D * 20 + s.node->world().Y;
  EXPECT_NEAR(x, 85, 1e-3);
  EXPECT_NEAR(y, -5, 1e-3);
}

// EXPECT_DEATH runs its statement in a child process, so the views set there do not carry over to
// the next check.
TEST(PosesDeathTest, Misuse) {
  Window w;
  auto run = [&](std::function<void(Element)> fn) {
    w.view = [fn](Context& c) { fn(Box(c)); };
    w.frame();
  };
  EXPECT_DEATH(run([](Element b) { b.AnimatePose({.X = NAN}); }), "ui: transform values must be finite");
  EXPECT_DEATH(run([](Element b) { b.AnimatePose({.X = 1}, {.Duration = -1ms}); }),
               "ui: animation durations must not be negative");
}

}  // namespace
}  // namespace navo::ui
