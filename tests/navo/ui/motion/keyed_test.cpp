// Keyed animations of elements in a head-less window on a fake clock.
#include "navo/ui/motion/keyed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "base/clock.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "clock_window.h"

namespace navo::ui {
namespace {

using namespace std::chrono_literals;

// A window whose frames run at the fake clock's time; step(ms) advances the clock, then runs a
// frame.
using Window = testing::ClockWindow;

TEST(Keyed, FirstCallShowsTargetThenCurve) {
  float target = 10, got = 0;
  bool settled = false, arrivedNow = false;
  Window w([&](Context& c) {
    Element b = Box(c);
    // A key without a record takes the target as its value, so the first frame shows 10, settled,
    // with no curve; a later change of target starts one.
    got = b.AnimateTo("x", target, {.Duration = 100ms, .Ease = Linear});
    settled = b.Settled("x");
    arrivedNow = b.Arrived("x");
  });
  w.frame();
  EXPECT_EQ(got, 10);
  EXPECT_TRUE(settled);
  target = 20;
  w.step(16.7);
  EXPECT_EQ(got, 10);  // the curve starts now
  EXPECT_TRUE(w.e.schedule.animating);
  EXPECT_FALSE(settled);
  // The times add up to 8, 41 and 57.7 ms of the 100 ms linear curve from 10 to 20, hence 10 + 10
  // * 0.577 = 15.77 in the last row.
  struct Row {
    double dt;
    float want;
  } rows[] = {{8, 10.8f}, {33, 14.1f}, {16.7, 15.77f}};
  for (const Row& r : rows) {
    w.step(r.dt);
    EXPECT_NEAR(got, r.want, 1e-3) << r.dt;
    EXPECT_FALSE(arrivedNow);
  }
  w.step(10000);
  EXPECT_EQ(got, 20);
  EXPECT_TRUE(settled);
  EXPECT_TRUE(arrivedNow);
  EXPECT_FALSE(w.e.schedule.animating);
  w.step(16.7);
  EXPECT_FALSE(arrivedNow);  // that frame only
}

TEST(Keyed, SameTargetDoesNotRestart) {
  Window w([&](Context& c) {
    Box(c).Animate("x", c.Now() > Time(std::chrono::seconds(1700000000)) ? 100 : 0, 100ms);
  });
  w.frame();
  w.step(10);  // the curve toward 100 starts here
  float got = 0;
  // The view is replaced but the key and target are the same, so the curve runs on: 50 of 100 ms
  // gives EaseOut(0.5). A restart would show 0 here.
  w.view = [&](Context& c) { got = Box(c).Animate("x", 100, 100ms); };
  w.step(50);
  EXPECT_NEAR(got, 100 * EaseOut(0.5f), 1e-3);
}

TEST(Keyed, ReducedMotionSnapsWithArrived) {
  float target = 0, got = -1;
  bool arrived = false;
  Window w([&](Context& c) {
    Element b = Box(c);
    got = b.Spring("s", target);
    arrived = b.Arrived("s");
  });
  w.e.themeState.prefs.ReduceMotion = true;
  w.frame();
  target = 50;
  // The spring snaps in the frame that changes its target, and Arrived reports it there just as it
  // does at the end of a curve.
  w.step(16);
  EXPECT_EQ(got, 50);
  EXPECT_TRUE(arrived);
  w.step(16);
  EXPECT_FALSE(arrived);
}

TEST(Keyed, DisableAnimationsSnapsRestOfFrameButNotLoop) {
  float target = 0, before = -1, after = -1, loop = -1;
  Color col = RGB(255, 0, 0), shown;
  bool disable = false;
  Window w([&](Context& c) {
    Element b = Box(c);
    // The order of these calls is the test: a asks before DisableAnimations and starts a curve, b
    // and c ask after it and snap. The loop keeps its phase, 50 of 100 ms = 0.5.
    before = b.Animate("a", target, 100ms);
    if (disable) c.DisableAnimations();
    after = b.Animate("b", target, 100ms);
    shown = b.AnimateColor("c", col, {.Duration = 100ms});
    loop = b.Loop("l", 100ms, Linear);
  });
  w.frame();
  target = 10;
  col = RGB(0, 0, 255);
  disable = true;
  w.step(50);
  EXPECT_EQ(before, 0);  // asked before the call: animates
  EXPECT_EQ(after, 10);
  EXPECT_EQ(shown, RGB(0, 0, 255));
  EXPECT_FLOAT_EQ(loop, 0.5f);
  EXPECT_TRUE(w.e.schedule.animating);
}

TEST(Keyed, DelayHoldsThenMoves) {
  float target = 0, got = -1;
  Window w([&](Context& c) {
    got = Box(c).AnimateTo("d", target, {.Duration = 100ms, .Ease = Linear, .Delay = 300ms});
  });
  w.frame();
  target = 100;
  w.step(16);
  double t = 0;
  // The steps reach 280 ms, 20 short of the delay that began with the frame at 16 ms.
  for (double dt : {100.0, 100.0, 80.0}) {
    t += dt;
    w.step(dt);
    EXPECT_EQ(got, 0) << t;
  }
  w.step(54);  // at 350 ms: 34 ms into the curve that began at 316 ms
  EXPECT_NEAR(got, 34, 1e-3);
}

TEST(Keyed, AnimateZeroDurationIsOneMillisecondCurve) {
  float target = 0, got = -1;
  Window w([&](Context& c) { got = Box(c).Animate("z", target, 0ms); });
  w.frame();
  target = 5;
  w.step(8);
  EXPECT_EQ(got, 0);
  w.step(0.5);
  EXPECT_NEAR(got, 5 * EaseOut(0.5f), 1e-4);
  w.step(0.5);
  EXPECT_EQ(got, 5);
}

TEST(Keyed, JumpsMeasureVelocityForSpring) {
  int phase = 0;
  float vel = -1;
  Window w([&](Context& c) {
    Element b = Box(c);
    switch (phase) {
      case 0:
        b.Jump("j", 0);
        break;
      case 1:
        b.Jump("j", 10);
        break;
      case 2:
        b.Jump("j", 40);
        break;
      case 3:
        // Spring takes over the key of the jumps and comes before Velocity here, so that the speed
        // read is the one the retarget kept.
        b.Spring("j", 100);
        vel = b.Velocity("j");
        break;
    }
  });
  w.frame();
  phase = 1;
  w.step(50);
  phase = 2;
  w.step(50);
  EXPECT_FLOAT_EQ(vel, -1);
  phase = 3;
  w.step(16);
  // (40 - 10) / 0.05 s, kept through one short step and by the spring's retarget.
  EXPECT_FLOAT_EQ(vel, 600);
}

// Jumps are 150 ms apart here against 50 ms above. 10 units in 0.15 s would be about 67 per
// second, but after so long a pause the value counts as resting.
TEST(Keyed, JumpsFarApartGiveZeroVelocity) {
  float v = 0;
  int n = 0;
  Window w([&](Context& c) {
    Element b = Box(c);
    b.Jump("j", float(10 * n));
    v = b.Velocity("j");
  });
  for (n = 0; n < 3; n++) w.step(150);
  EXPECT_EQ(v, 0);
}

TEST(Keyed, ColorCrossFadeAndRetarget) {
  Color col = RGB(255, 0, 0), shown;
  Window w([&](Context& c) { shown = Box(c).AnimateColor("c", col, {.Duration = 100ms, .Ease = Linear}); });
  w.frame();
  EXPECT_EQ(shown, RGB(255, 0, 0));  // the first frame shows it at once
  col = RGB(0, 0, 255);
  w.step(16);
  EXPECT_EQ(shown, RGB(255, 0, 0));
  w.step(50);
  EXPECT_EQ(shown, (Color{128, 0, 128, 255, {}}));
  col = RGB(0, 255, 0);  // retarget from the colour shown
  w.step(16);
  EXPECT_EQ(shown, (Color{128, 0, 128, 255, {}}));
  w.step(100);
  EXPECT_EQ(shown, RGB(0, 255, 0));
  // Red to transparent keeps red while alpha falls.
  col = RGB(255, 0, 0);
  // Two steps, because the first merely starts the curve and the second passes its end.
  w.step(200);
  w.step(200);
  EXPECT_EQ(shown, RGB(255, 0, 0));
  col = Color{};
  w.step(16);
  w.step(50);
  // At the middle the premultiplied red and the alpha are both halved; dividing one by the other
  // gives 255 again, with alpha 127.5 rounded to 128.
  EXPECT_EQ(shown.R, 255);
  EXPECT_EQ(shown.A, 128);
  w.step(100);
  EXPECT_EQ(shown, Color{});
}

TEST(Keyed, MixPremultiplied) {
  // Colours are mixed weighted by alpha, so a side with alpha 0 adds no hue: the blue in row 2
  // does not show. At t = 1 in row 3 alpha is 0 and the result is Color{}, not a transparent blue.
  // Row 4 has alpha 255 * 0.25, rounded to 64.
  struct Case {
    Color a, b;
    float t;
    Color want;
  } cases[] = {
      {RGB(255, 0, 0), RGB(0, 0, 255), 0.5f, {128, 0, 128, 255, {}}},
      {RGB(255, 0, 0), Color{0, 0, 255, 0, {}}, 0.5f, {255, 0, 0, 128, {}}},
      {RGB(255, 0, 0), Color{0, 0, 255, 0, {}}, 1, Color{}},
      {Color{}, RGB(0, 255, 0), 0.25f, {0, 255, 0, 64, {}}},
      {RGB(10, 20, 30), RGB(10, 20, 30), 0.7f, RGB(10, 20, 30)},
  };
  for (const Case& c : cases) EXPECT_EQ(mixPremultiplied(c.a, c.b, c.t), c.want) << c.t;
}

TEST(Keyed, LoopPhase) {
  float got = -1;
  Duration period = 200ms;
  Window w([&](Context& c) { got = Box(c).Loop("l", period, EaseOut); });
  w.frame();
  EXPECT_EQ(got, 0);
  w.step(300);
  // 300 ms is one whole period of 200 and half of the next.
  EXPECT_FLOAT_EQ(got, EaseOut(0.5f));
  period = 0ms;  // 1 ms
  w.step(0.25);
  // At 300.25 ms a 1 ms period is a quarter through.
  EXPECT_FLOAT_EQ(got, EaseOut(0.25f));
}

TEST(Keyed, SettledAndArrivedOfUnusedKey) {
  bool s = false, a = true;
  Window w([&](Context& c) {
    Element b = Box(c);
    s = b.Settled("never");
    a = b.Arrived("never");
  });
  w.frame();
  EXPECT_TRUE(s);
  EXPECT_FALSE(a);
}

TEST(Keyed, SpringOptionsActOnRunningSpring) {
  float target = 0;
  SpringOptions opts;
  Node* node = nullptr;
  Window w([&](Context& c) {
    Element b = Box(c);
    b.Spring("s", target, opts);
    node = b.resolve();
  });
  w.frame();
  target = 1;
  w.step(16);
  // A reference into state kept across frames, so the checks below see the values after the next
  // step, while start and value are copies from before it.
  const Channel& ch = node->st->motion->motions[0].v;
  EXPECT_TRUE(ch.moving);
  Time start = ch.at;
  double value = ch.value;
  opts = {.Stiffness = 300, .Damping = 10};
  w.step(0);  // the same frame time: the spring is not restarted, only its constants change
  EXPECT_EQ(ch.k, 300);
  EXPECT_EQ(ch.c, 10);
  EXPECT_EQ(ch.at, start);
  EXPECT_EQ(ch.value, value);
  EXPECT_EQ(ch.target, 1);
}

TEST(Keyed, InViewAfterCommit) {
  bool inView = false, offView = true;
  Window w([&](Context& c) {
    Box(c).Children([&] {
      // InView answers from the last committed layout, so a new element reads false for one frame.
      // The second box, at x 1000, stays outside the window.
      inView = Box(c).Size(10, 10).InView();
      offView = Box(c).Absolute().Left(1000).Top(0).Size(10, 10).InView();
    });
  });
  w.frame();
  EXPECT_FALSE(inView);  // not committed yet
  w.step(16);
  EXPECT_TRUE(inView);
  EXPECT_FALSE(offView);
}

TEST(Keyed, HugeDelaySaturates) {
  float target = 0, got = -1;
  // The current time plus the largest Duration overflows, so the sum has to saturate. If it
  // wrapped to a time in the past, the value would have moved.
  Window w([&](Context& c) { got = Box(c).AnimateTo("d", target, {.Delay = Duration::max()}); });
  w.frame();
  target = 1;
  w.step(16);
  w.step(1e9);
  EXPECT_EQ(got, 0);
}

TEST(KeyedDeathTest, Misuse) {
  Window w;
  auto run = [&](std::function<void(Element)> fn) {
    // fn is copied into the view, which stays in w after run returns. EXPECT_DEATH runs its
    // statement in a child process, so the parent's window is untouched by the cases.
    w.view = [fn](Context& c) { fn(Box(c)); };
    w.frame();
  };
  EXPECT_DEATH(run([](Element b) { b.Spring("s", 1, SpringOptions{}, SpringOptions{}); }),
               "ui: Spring takes at most one SpringOptions");
  EXPECT_DEATH(run([](Element b) { b.AnimateTo("s", 1, {.Duration = -1ms}); }),
               "ui: animation durations must not be negative");
  EXPECT_DEATH(run([](Element b) { b.AnimateColor("s", Color{}, {.Delay = -1ms}); }),
               "ui: animation durations must not be negative");
  EXPECT_DEATH(run([](Element b) { b.AnimateTo("s", NAN, {}); }), "ui: animation values must be finite");
  EXPECT_DEATH(run([](Element b) { b.Jump("s", INFINITY); }), "ui: animation values must be finite");
  EXPECT_DEATH(run([](Element b) { b.AnimateTo("s", 1, {.Spring = {.Bounce = 2}}); }),
               "ui: spring Bounce must be between -1 and 1");
}

}  // namespace
}  // namespace navo::ui
