// Timelines and the scroll glide in a head-less window on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "base/clock.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/keyed.h"
#include "clock_window.h"

namespace navo::ui {
namespace {

using namespace std::chrono_literals;

using Window = testing::ClockWindow;

using testing::ms;

// What one frame of a timeline view reported.
struct Seen {
  // The values the view's tweens returned in the latest build.
  float a = 0, b = 0;
  Duration dur{}, time{};
  float progress = 0;
  bool settled = false, arrived = false;
  // The views call this after their tweens, because each tween added at the end makes the timeline
  // longer.
  void read(Timeline& tl) {
    dur = tl.Duration();
    time = tl.Time();
    progress = tl.Progress();
    settled = tl.Settled();
    arrived = tl.Arrived();
  }
};

// Two tweens without a placement play one after the other, at 0 to 300 ms and 300 to 600 ms.
TEST(Timeline, FirstFrameShowsFromThenPlays) {
  Seen s;
  Window w([&](Context& c) {
    Timeline tl = Box(c).Timeline("t", {});
    s.a = tl.Tween({.From = 0, .To = 100, .Duration = 300ms, .Ease = Linear});
    s.b = tl.Tween({.From = 0, .To = 10, .Duration = 300ms, .Ease = Linear});
    s.read(tl);
  });
  w.frame();
  EXPECT_EQ(s.a, 0);
  EXPECT_EQ(s.dur, ms(600));
  EXPECT_TRUE(w.e.schedule.animating);
  // The playhead counts from the first frame and moves from the next one on.
  double t = 0;
  for (double dt : {8.0, 150.0, 300.0, 33.0}) {
    t += dt;
    w.step(dt);
    EXPECT_NEAR(s.a, std::min(t / 300, 1.0) * 100, 1e-3) << t;
    // Before its start the second tween holds From. At 458 ms it is 158 of 300 ms in, so about
    // 5.27.
    EXPECT_NEAR(s.b, std::clamp((t - 300) / 300, 0.0, 1.0) * 10, 1e-3) << t;
  }
  EXPECT_FALSE(s.settled);
  w.step(10000);
  EXPECT_EQ(s.b, 10);
  EXPECT_TRUE(s.settled);
  EXPECT_TRUE(s.arrived);
  EXPECT_FLOAT_EQ(s.progress, 1);
  // Arrival is reported in one frame only, while the timeline stays at its end.
  w.step(16);
  EXPECT_FALSE(s.arrived);
}

// A tween of zero length jumps from 0 to 1 at its start, so its value tells whether that start
// lies at or before the held playhead.
TEST(Timeline, Placements) {
  float with = -1, at = -1, early = -1, abs = -1;
  Window w([&](Context& c) {
    // Paused and set to 150 ms, the timeline can be read in a single frame.
    Timeline tl = Box(c).Timeline(7, {.Paused = true, .Seek = ms(150)});
    tl.Tween({.From = 0, .To = 1, .Duration = 200ms});
    // The label marks the end of the first tween, 200 ms.
    tl.Label("pop");
    with = tl.Tween({.From = 0, .To = 1, .Duration = 0ms}, WithPrevious(-60ms));      // at 140
    at = tl.Tween({.From = 0, .To = 1, .Duration = 0ms}, AtLabel("pop", -50ms));      // at 150
    early = tl.Tween({.From = 0, .To = 1, .Duration = 0ms}, AtLabel("pop", -500ms));  // at 0
    abs = tl.Tween({.From = 0, .To = 1, .Duration = 0ms}, AtTime(151ms));
  });
  w.frame();
  EXPECT_EQ(with, 1);
  // 200 - 50 is exactly the playhead's 150, so a start that has just been reached already counts.
  EXPECT_EQ(at, 1);
  // 200 - 500 would lie before the timeline, and the tween starts at 0 instead.
  EXPECT_EQ(early, 1);
  EXPECT_EQ(abs, 0);
}

TEST(Timeline, AfterPreviousAndWithPrevious) {
  float second = -1, third = -1;
  Window w([&](Context& c) {
    Timeline tl = Box(c).Timeline("t", {.Seek = ms(400)});
    tl.Tween({.From = 0, .To = 1, .Duration = 300ms, .Ease = Linear});
    second = tl.Tween({.From = 0, .To = 1, .Duration = 300ms, .Ease = Linear});  // 300..600
    third =
        tl.Tween({.From = 0, .To = 1, .Duration = 300ms, .Ease = Linear}, WithPrevious(ms(100)));  // 400..700
  });
  w.frame();
  w.step(16);
  // The playhead is still at 400 after another frame, because Seek fixes it. That is 100 of 300 ms
  // into the second tween.
  EXPECT_NEAR(second, 1.0f / 3, 1e-5);
  // The third starts 100 ms after the second one's start, at 400, so the playhead has only just
  // reached it.
  EXPECT_EQ(third, 0);
}

TEST(Timeline, RepeatAlternateReturnsAndArrivesOnce) {
  Seen s;
  int arrivals = 0;
  Window w([&](Context& c) {
    // Repeat counts the plays after the first, so there are two here: forward for 100 ms, then
    // backward for 100 ms.
    Timeline tl = Box(c).Timeline("t", {.Repeat = 1, .Alternate = true});
    s.a = tl.Tween({.From = 0, .To = 100, .Duration = 100ms, .Ease = Linear});
    s.read(tl);
    if (s.arrived) arrivals++;
  });
  w.frame();
  w.step(16);
  w.step(134);  // 150 ms: 50 ms into the backward play
  EXPECT_NEAR(s.a, 50, 1e-3);
  // 330 ms more go well past the end at 200 ms, with several frames in which a second arrival
  // would be counted.
  for (int i = 0; i < 10; i++) w.step(33);
  EXPECT_EQ(s.a, 0);
  EXPECT_TRUE(s.settled);
  EXPECT_EQ(arrivals, 1);
}

TEST(Timeline, ReverseMidPlayRunsBack) {
  Seen s;
  bool reverse = false;
  Window w([&](Context& c) {
    Timeline tl = Box(c).Timeline("t", {.Reverse = reverse});
    s.a = tl.Tween({.From = 0, .To = 100, .Duration = 1000ms, .Ease = Linear});
    s.read(tl);
  });
  w.frame();
  w.step(16);
  // 16 + 384 = 400 ms of 1000, so the value is 40.
  w.step(384);
  EXPECT_NEAR(s.a, 40, 1e-3);
  reverse = true;
  w.step(100);  // this frame's time still runs forward
  EXPECT_NEAR(s.a, 50, 1e-3);
  // Only now does the playhead run back: 500 - 200 = 300 ms, so 30.
  w.step(200);
  EXPECT_NEAR(s.a, 30, 1e-3);
  w.step(10000);
  EXPECT_EQ(s.a, 0);
  // Reversed, the timeline is done at its start, where progress is 0, not 1.
  EXPECT_TRUE(s.settled);
  EXPECT_EQ(s.progress, 0);
}

TEST(Timeline, ProgressWithDelayNeedsOneExtraFrame) {
  Seen s;
  Window w([&](Context& c) {
    Timeline tl = Box(c).Timeline("t", {.Delay = 200ms, .Progress = 0.5f});
    s.a = tl.Tween({.From = 0, .To = 100, .Duration = 1s, .Ease = Linear});
    s.read(tl);
  });
  w.frame();
  EXPECT_TRUE(w.e.schedule.animating);  // one more frame to learn the duration
  w.step(16);
  // Half of the 1 s of tweens. The delay of 200 ms is not part of what Progress measures.
  EXPECT_EQ(s.time, ms(500));
  EXPECT_NEAR(s.a, 50, 1e-3);
  // A playhead fixed by Progress has nothing left to run once the duration is known.
  EXPECT_FALSE(w.e.schedule.animating);
}

TEST(Timeline, ReducedMotionEndsAtOnceUnlessPaused) {
  Seen s;
  // The view reads this by reference, so changes made between frames apply to the next build.
  TimelineOptions o;
  Window w([&](Context& c) {
    Timeline tl = Box(c).Timeline("t", o);
    s.a = tl.Tween({.From = 0, .To = 100, .Duration = 1s});
    s.read(tl);
  });
  w.e.themeState.prefs.ReduceMotion = true;
  w.frame();
  EXPECT_EQ(s.a, 100);
  EXPECT_TRUE(s.settled);
  EXPECT_TRUE(s.arrived);
  // A new Run asks for a fresh play. Reversed and with reduced motion, it ends at once at From.
  o.Run = 2;
  o.Reverse = true;
  w.step(16);
  EXPECT_EQ(s.a, 0);
  o.Run = 3;
  o.Reverse = false;
  // Paused goes before reduced motion: the new run does not jump to its end at 100, and it does
  // not count as settled.
  o.Paused = true;
  w.step(16);
  EXPECT_EQ(s.a, 0);  // held where it is
  EXPECT_FALSE(s.settled);
}

TEST(Timeline, FirstRequestedReversedIsDoneAtZero) {
  Seen s;
  Window w([&](Context& c) {
    Timeline tl = Box(c).Timeline("t", {.Reverse = true});
    // From is 5 and not 0, so that the value can be told from the field's initial 0.
    s.a = tl.Tween({.From = 5, .To = 100, .Duration = 1s});
    s.read(tl);
  });
  w.frame();
  EXPECT_EQ(s.a, 5);
  EXPECT_TRUE(s.settled);
  w.step(500);
  EXPECT_EQ(s.a, 5);
}

TEST(Timeline, TweenPastTheEndReopens) {
  Seen s;
  bool longer = false;
  Window w([&](Context& c) {
    Timeline tl = Box(c).Timeline("t", {});
    s.a = tl.Tween({.From = 0, .To = 1, .Duration = 100ms, .Ease = Linear});
    // Added behind the first tween, this makes the timeline 200 ms long instead of 100.
    if (longer) s.b = tl.Tween({.From = 0, .To = 10, .Duration = 100ms, .Ease = Linear});
    s.read(tl);
  });
  w.frame();
  w.step(16);
  w.step(200);
  EXPECT_TRUE(s.settled);
  longer = true;
  w.step(16);
  EXPECT_FALSE(s.settled);
  EXPECT_TRUE(w.e.schedule.animating);
  w.step(50);
  // The playhead waited at the old end, 100 ms, not at the time that has passed since. The frame
  // that reopened the timeline adds nothing, so 50 ms later the second tween is half done.
  EXPECT_NEAR(s.b, 5, 1e-3);
}

TEST(Timeline, HugeRepeatAndDelays) {
  Seen s;
  Window w([&](Context& c) {
    // With the largest repeat count and delays, plain sums and products would overflow. The
    // timeline must still be waiting in its first delay.
    Timeline tl = Box(c).Timeline("t", {.Repeat = std::numeric_limits<int>::max(),
                                        .Delay = Duration::max(),
                                        .RepeatDelay = Duration::max(),
                                        .Reverse = false});
    s.a = tl.Tween({.From = 3, .To = 100, .Duration = 1s});
    s.read(tl);
  });
  w.frame();
  w.step(16);
  // About eleven and a half days, tiny against the delay, so the tween still shows From.
  w.step(1e9);
  EXPECT_EQ(s.a, 3);
  Window r([&](Context& c) {
    Timeline tl = Box(c).Timeline("t", {.Run = 1,
                                        .Repeat = std::numeric_limits<int>::max(),
                                        .Delay = Duration::max(),
                                        .RepeatDelay = Duration::max(),
                                        .Reverse = true});
    s.a = tl.Tween({.From = 3, .To = 100, .Duration = 1s});
  });
  r.frame();
  r.step(16);
  EXPECT_EQ(s.a, 3);
}

TEST(Timeline, TwoKeysAreFine) {
  float a = -1, b = -1;
  Window w([&](Context& c) {
    Element el = Box(c);
    // Each key has a playhead of its own on the same element: 50 of 100 ms gives 0.5 here, and 100
    // gives 1 for the other.
    a = el.Timeline("a", {.Seek = ms(50)}).Tween({.From = 0, .To = 1, .Duration = 100ms, .Ease = Linear});
    b = el.Timeline("b", {.Seek = ms(100)}).Tween({.From = 0, .To = 1, .Duration = 100ms, .Ease = Linear});
  });
  w.frame();
  w.step(16);
  EXPECT_FLOAT_EQ(a, 0.5f);
  EXPECT_FLOAT_EQ(b, 1);
}

TEST(TimelineDeathTest, Misuse) {
  Window w;
  // Builds a lone box and hands it to fn, which is copied into the view because the window keeps
  // the view.
  auto run = [&](std::function<void(Element)> fn) {
    w.view = [fn](Context& c) { fn(Box(c)); };
    w.frame();
  };
  EXPECT_DEATH(
      run([](Element b) {
        // Both calls are in one build of one element. Asking for the same key again in a later
        // build is the normal case.
        b.Timeline("t", {});
        b.Timeline("t", {});
      }),
      "ui: an element asked for its Timeline \"t\" twice in one build: give each timeline a key of its own");
  EXPECT_DEATH(run([](Element b) {
                 b.Timeline(5, {});
                 b.Timeline(5, {});
               }),
               "ui: an element asked for its Timeline 5 twice in one build");
  EXPECT_DEATH(run([](Element b) { b.Timeline("t", {.Repeat = -2}); }),
               "ui: a Timeline Repeat must be RepeatForever or nonnegative, and its delays nonnegative");
  EXPECT_DEATH(run([](Element b) { b.Timeline("t", {.Seek = ms(1), .Progress = 0.5f}); }),
               "ui: a Timeline takes Seek or Progress, not both");
  EXPECT_DEATH(run([](Element b) { b.Timeline("t", {}).Tween({.From = 0, .To = 1}, AtLabel("nope")); }),
               "ui: a Timeline has no label nope");
  EXPECT_DEATH(
      run([](Element b) { b.Timeline("t", {}).Tween({.From = 0, .To = 1}, AtTime(ms(1)), AtTime(ms(2))); }),
      "ui: a Timeline placement takes at most one Placement");
  EXPECT_DEATH(run([](Element b) { b.Timeline("t", {}).Tween({.From = NAN, .To = 1}); }),
               "ui: tween values must be finite");
  EXPECT_DEATH(run([](Element b) { b.Timeline("t", {}).Tween({.From = 0, .To = 1, .Duration = -1ms}); }),
               "ui: animation durations must not be negative");
}

// ---- the scroll glide ----

struct ScrollView {
  // The view passes its address to TrackScroll, so this struct has to outlive the window.
  ScrollState ss;
  bool build = true;
  std::function<void(Context&)> view() {
    return [this](Context& c) {
      if (!build) return;
      // Content of 400 in a viewport of 100 leaves 300 to scroll.
      Scroll(c).Size(100, 100).TrackScroll(&ss).Children([&] { Box(c).Height(400); });
    };
  }
};

TEST(ScrollGlide, GlidesToClampedTarget) {
  ScrollView v;
  Window w(v.view());
  w.frame();
  EXPECT_EQ(v.ss.MaxY, 300);
  v.ss.ScrollTo(0, 1000, {.Duration = 100ms, .Ease = Linear});
  // The request counts as scrolling at once, before a frame has taken it up.
  EXPECT_TRUE(v.ss.Scrolling());
  w.step(16);
  EXPECT_EQ(v.ss.Y, 0);
  double t = 0;
  for (double dt : {8.0, 16.7, 33.0}) {
    t += dt;
    w.step(dt);
    // The glide aims at the limited target from its start: 8 ms give 24, where aiming at 1000
    // would give 80.
    EXPECT_NEAR(v.ss.Y, 300 * t / 100, 1e-3) << t;
    EXPECT_TRUE(w.e.schedule.animating);
  }
  w.step(10000);
  EXPECT_EQ(v.ss.Y, 300);
  EXPECT_FALSE(v.ss.Scrolling());
}

TEST(ScrollGlide, ReducedMotionJumps) {
  ScrollView v;
  Window w(v.view());
  w.e.themeState.prefs.ReduceMotion = true;
  w.frame();
  v.ss.ScrollTo(0, 120);
  w.step(16);
  EXPECT_EQ(v.ss.Y, 120);
  EXPECT_FALSE(v.ss.Scrolling());
}

TEST(ScrollGlide, MissedFrameRestartsFromRealOffsets) {
  ScrollView v;
  Window w(v.view());
  w.frame();
  v.ss.ScrollTo(0, 300, {.Duration = 100ms, .Ease = Linear});
  w.step(16);
  w.step(50);
  EXPECT_NEAR(v.ss.Y, 150, 1e-3);
  // A frame without the scroll element interrupts the glide but does not cancel it.
  v.build = false;
  w.step(16);
  v.build = true;
  w.step(16);
  // Read back instead of assumed, since the glide starts again from whatever offset is really
  // shown.
  float y0 = v.ss.Y;
  w.step(50);
  // The restarted glide has its full 100 ms again, so 50 ms cover half of the distance left.
  EXPECT_NEAR(v.ss.Y, y0 + (300 - y0) / 2, 1e-3);
  EXPECT_TRUE(v.ss.Scrolling());
}

// No window is needed, as ScrollTo checks its arguments itself when called and does not wait for a
// frame.
TEST(ScrollGlideDeathTest, Misuse) {
  ScrollState ss;
  EXPECT_DEATH(ss.ScrollTo(NAN, 0), "ui: scroll values must be finite");
  EXPECT_DEATH(ss.ScrollTo(0, 0, {.Delay = -1ms}), "ui: animation durations must not be negative");
}

}  // namespace
}  // namespace navo::ui
