// Keyframe sequences: the play position and keyed sequences in a head-less window on a fake
// clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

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

TEST(Playhead, Cases) {
  constexpr int64_t big = std::numeric_limits<int64_t>::max();
  // In the rows with a pause of 200 or 250 ms a cycle is dur plus gap. At 1400 ms with 1000 + 250
  // that is play 1, 150 ms in, and being odd under alternate it is mirrored to 850. The run is
  // done after repeat + 1 plays and repeat gaps: 3 * 1000 + 2 * 200 = 3400.
  struct Case {
    Duration elapsed, dur;
    int64_t repeat;
    bool alternate;
    Duration gap;
    Playhead want;
  } cases[] = {
      {ms(2500), ms(1000), 4, true, ms(250), {ms(0), 2, false}},
      {ms(1400), ms(1000), 4, true, ms(250), {ms(850), 1, false}},
      {ms(0), ms(1000), 0, false, ms(0), {ms(0), 0, false}},
      {ms(-5), ms(1000), 0, false, ms(0), {ms(0), 0, false}},
      {ms(300), ms(0), 0, false, ms(0), {ms(300), 0, false}},
      {ms(999), ms(1000), 0, false, ms(0), {ms(999), 0, false}},
      {ms(1000), ms(1000), 0, false, ms(0), {ms(1000), 1, true}},
      {ms(1100), ms(1000), 2, false, ms(200), {ms(1000), 0, false}},  // pause holds the end
      {ms(3400), ms(1000), 2, false, ms(200), {ms(1000), 2, true}},
      {ms(2200), ms(1000), 1, true, ms(200), {ms(0), 1, true}},
      {ms(2100), ms(1000), 1, true, ms(200), {ms(100), 1, false}},
      {ms(5000), ms(1000), RepeatForever, false, ms(0), {ms(0), 5, false}},
      {Duration(big),
       ms(1000),
       big,
       false,
       Duration(big),
       {Duration(big % 1'000'000'000), big / 1'000'000'000, false}},
      {Duration(big),
       ms(1000),
       RepeatForever,
       true,
       ms(0),
       {Duration(big % 1'000'000'000), big / 1'000'000'000, false}},
  };
  for (const Case& c : cases) {
    Playhead got = playhead(c.elapsed, c.dur, c.repeat, c.alternate, c.gap);
    EXPECT_EQ(got.position, c.want.position) << c.elapsed.count();
    EXPECT_EQ(got.play, c.want.play) << c.elapsed.count();
    EXPECT_EQ(got.done, c.want.done) << c.elapsed.count();
  }
  // The odd play of a forever alternating run runs backwards.
  Playhead odd = playhead(ms(1250), ms(1000), RepeatForever, true, ms(0));
  // 1250 ms is 250 into play 1, so 1000 - 250.
  EXPECT_EQ(odd.position, ms(750));
}

TEST(Playhead, LengthSaturates) {
  // Three plays with two pauses between them: 3 * 1000 + 2 * 200. A length too large for a
  // Duration becomes Duration::max() in place of wrapping round.
  EXPECT_EQ(playsLength(ms(1000), 2, ms(200)), ms(3400));
  EXPECT_EQ(playsLength(ms(1000), std::numeric_limits<int64_t>::max(), ms(200)), Duration::max());
  EXPECT_EQ(playsLength(Duration::max(), 0, Duration::max()), Duration::max());
}

// Without an easing a segment is linear, so the ramp's value is the elapsed milliseconds divided
// by 10, which the numbers below build on.
const std::vector<Keyframe> ramp = {{ms(0), 0}, {ms(1000), 100}};

TEST(Keyframes, RampThenDoneAndArrivedOnce) {
  float v = -1;
  bool arrived = false, settled = false;
  Window w([&](Context& c) {
    Element b = Box(c);
    v = b.Keyframes("k", ramp);
    arrived = b.Arrived("k");
    settled = b.Settled("k");
  });
  w.frame();
  EXPECT_EQ(v, 0);
  // The sums are 8, 24.7, 57.7 and 500 ms. A sequence plays from its first frame, unlike
  // AnimateTo, which shows its target at once.
  struct Row {
    double dt;
    float want;
  } rows[] = {{8, 0.8f}, {16.7, 2.47f}, {33, 5.77f}, {442.3, 50}};
  for (const Row& r : rows) {
    w.step(r.dt);
    EXPECT_NEAR(v, r.want, 1e-3);
    EXPECT_FALSE(settled);
  }
  w.step(500);
  EXPECT_EQ(v, 100);
  EXPECT_TRUE(arrived);
  EXPECT_TRUE(settled);
  w.step(10000);
  EXPECT_EQ(v, 100);
  EXPECT_FALSE(arrived);
}

TEST(Keyframes, DelayHoldsAndEasing) {
  float v = -1;
  // A frame's easing shapes the segment that ends at it: EaseOut runs from 10 to 20 over the first
  // 200 ms, and the way down to 0 is linear.
  std::vector<Keyframe> f = {{ms(0), 10}, {ms(200), 20, EaseOut}, {ms(400), 0}};
  Window w([&](Context& c) { v = Box(c).Keyframes("k", f, KeyframeOptions{.Delay = 1s}); });
  w.frame();
  w.step(999);
  EXPECT_EQ(v, 10);
  w.step(101);  // 100 ms into the eased segment
  EXPECT_NEAR(v, 10 + 10 * EaseOut(0.5f), 1e-4);
  w.step(200);  // 300 ms: halfway down the linear segment
  EXPECT_NEAR(v, 10, 1e-4);
}

TEST(Keyframes, RepeatAlternateEndsOnFirstValue) {
  float v = -1;
  bool done = false;
  Window w([&](Context& c) {
    Element b = Box(c);
    v = b.Keyframes("k", ramp, KeyframeOptions{.Repeat = 1, .Alternate = true, .RepeatDelay = 250ms});
    done = b.Settled("k");
  });
  w.frame();
  w.step(1100);  // in the pause: holds the end of the first play
  EXPECT_EQ(v, 100);
  w.step(400);  // 250 ms into the backward play
  EXPECT_NEAR(v, 75, 1e-3);
  // Now 2249 ms of 2 * 1000 + 250 = 2250, so one more millisecond ends the run, on the first value
  // since the last play ran backwards.
  w.step(749);
  EXPECT_FALSE(done);
  w.step(1);
  EXPECT_TRUE(done);
  EXPECT_EQ(v, 0);
}

TEST(Keyframes, RepeatWithPausesEndsAtOnceAfterLastPlay) {
  float v = -1;
  bool done = false;
  Window w([&](Context& c) {
    Element b = Box(c);
    v = b.Keyframes("k", ramp, KeyframeOptions{.Repeat = 2, .RepeatDelay = 200ms});
    done = b.Settled("k");
  });
  w.frame();
  // Play 1 ends at 1000 and play 2 starts at 1200, so this falls in the first pause.
  w.step(1050);
  EXPECT_EQ(v, 100);
  w.step(1200);  // 2250: the pause after play 2
  EXPECT_EQ(v, 100);
  EXPECT_FALSE(done);
  w.step(1150);  // 3400: the end of play 3, no pause waited for
  EXPECT_TRUE(done);
}

TEST(Keyframes, RunChangeGlidesFromShownAndSameRunIgnoresNewFrames) {
  float v = -1;
  uint64_t run = 1;
  std::vector<Keyframe> f = ramp;
  Window w([&](Context& c) { v = Box(c).Keyframes("k", f, KeyframeOptions{.Run = run}); });
  w.frame();
  w.step(600);
  EXPECT_NEAR(v, 60, 1e-3);
  f = {{ms(0), 500}, {ms(10), 600}};  // ignored while Run stays 1
  w.step(100);
  EXPECT_NEAR(v, 70, 1e-3);
  f = ramp;
  run = 2;
  w.step(0);  // restarts at the value shown now (70), gliding to 100 over 1 s
  EXPECT_NEAR(v, 70, 1e-3);
  w.step(500);
  // 70 + 0.5 * (100 - 70): the shown value replaces the first frame's 0, while the later frame
  // stays as given. A plain restart would give 50.
  EXPECT_NEAR(v, 85, 1e-3);
}

TEST(Keyframes, ForeverUnderReducedMotionEndsOnFinal) {
  float v = -1;
  bool settled = true;
  Window w([&](Context& c) {
    Element b = Box(c);
    v = b.Keyframes("k", ramp, KeyframeOptions{.Repeat = RepeatForever, .Alternate = true});
    settled = b.Settled("k");
  });
  w.frame();
  // 100 plays later it is still not settled, as a run with RepeatForever has no end.
  w.step(100000);
  EXPECT_FALSE(settled);
  Window r([&](Context& c) {
    Element b = Box(c);
    v = b.Keyframes("k", ramp, KeyframeOptions{.Repeat = RepeatForever, .Alternate = true});
    settled = b.Settled("k");
  });
  r.e.themeState.prefs.ReduceMotion = true;
  r.frame();
  // Both windows write the same v and settled; here r has run last. An endless run has no last
  // play, so reduced motion picks a resting value: with Alternate that is the first one, 0, not
  // 100.
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(settled);
}

TEST(Keyframes, HugeRepeatAndDelay) {
  float v = -1;
  Window w([&](Context& c) {
    // All three values are at their limits, so adding or multiplying them has to saturate. The
    // delay then outlasts the 1e9 ms step and the first frame's 0 is held.
    v = Box(c).Keyframes("k", ramp,
                         KeyframeOptions{.Repeat = std::numeric_limits<int>::max(),
                                         .Delay = Duration::max(),
                                         .RepeatDelay = Duration::max()});
  });
  w.frame();
  w.step(1e9);
  EXPECT_EQ(v, 0);
}

TEST(KeyframesDeathTest, Misuse) {
  Window w;
  auto run = [&](std::function<void(Element)> fn) {
    // Box needs the Context of a running view, so each bad call is wrapped in a view and a frame
    // is run to reach it.
    w.view = [fn](Context& c) { fn(Box(c)); };
    w.frame();
  };
  const char* frames = "ui: Keyframes needs at least two frames starting at zero";
  EXPECT_DEATH(run([](Element b) { b.Keyframes("k", {{ms(0), 1}}); }), frames);
  // Two frames with rising times, but the first is at 1 ms, which is refused with the same message
  // as a single frame.
  EXPECT_DEATH(run([](Element b) { b.Keyframes("k", {{ms(1), 1}, {ms(2), 2}}); }), frames);
  EXPECT_DEATH(run([](Element b) {
                 // Equal times would leave a segment of zero length.
                 b.Keyframes("k", {{ms(0), 1}, {ms(0), 2}});
               }),
               "ui: keyframe times must strictly increase");
  EXPECT_DEATH(run([](Element b) {
                 b.Keyframes("k", {{ms(0), 1}, {ms(5), NAN}});
               }),
               "ui: keyframe values must be finite");
  EXPECT_DEATH(run([](Element b) { b.Keyframes("k", ramp, KeyframeOptions{}, KeyframeOptions{}); }),
               "ui: Keyframes takes at most one KeyframeOptions");
  EXPECT_DEATH(run([](Element b) { b.Keyframes("k", ramp, KeyframeOptions{.Repeat = -2}); }),
               "ui: keyframe Repeat must be RepeatForever or nonnegative, and Delay nonnegative");
  EXPECT_DEATH(run([](Element b) { b.Keyframes("k", ramp, KeyframeOptions{.RepeatDelay = -1ms}); }),
               "ui: keyframe Repeat must be RepeatForever or nonnegative, and Delay nonnegative");
}

}  // namespace
}  // namespace navo::ui
