// Channels: spring constants, the closed-form solution against a fine numerical integration,
// timed curves and retargeting at irregular frame times.
#include "navo/ui/motion/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace navo::ui {
namespace {

using namespace std::chrono_literals;

// Fixed base that at() adds to, so no expected value depends on the machine's clock.
const Time t0 = Time(std::chrono::seconds(1700000000));

// Rounds to whole nanoseconds: 16.7 ms becomes 16,700,000 ns. Plain truncation could lose one when
// the product falls just short.
Time at(double ms) { return t0 + Duration(int64_t(std::llround(ms * 1e6))); }

// m·x'' + c·x' + k·x = 0 integrated with classic Runge-Kutta in steps of 1 µs.
SpringState integrate(double p, double q, double m, double k, double c, double t) {
  double x = p, v = q;
  // The equation solved for x'': spring pull and damping both act against the motion.
  auto acc = [&](double xx, double vv) { return -(k * xx + c * vv) / m; };
  const double h = 1e-6;
  // Rounding the count up and dividing t by it keeps dt at or below h and makes the last step end
  // on t.
  int n = int(std::ceil(t / h));
  double dt = t / n;
  for (int i = 0; i < n; i++) {
    double k1x = v, k1v = acc(x, v);
    double k2x = v + dt / 2 * k1v, k2v = acc(x + dt / 2 * k1x, v + dt / 2 * k1v);
    double k3x = v + dt / 2 * k2v, k3v = acc(x + dt / 2 * k2x, v + dt / 2 * k2v);
    double k4x = v + dt * k3v, k4v = acc(x + dt * k3x, v + dt * k3v);
    // All four slopes must come from the old x and v, so neither may be updated before k4 is
    // known.
    x += dt / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
    v += dt / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
  }
  return {x, v};
}

// Damping ratio: 1 is critical, below 1 oscillates, above 1 creeps in. With m=1, k=100, c=20 it is
// 20 / (2·10) = 1.
double ratio(const SpringPhysics& p) { return p.c / (2 * std::sqrt(p.k * p.m)); }

TEST(Spring, Defaults) {
  SpringPhysics d = physics({});
  EXPECT_DOUBLE_EQ(d.m, 1);
  EXPECT_NEAR(d.k, 157.9137, 1e-4);
  // This is (2π/T)²·m with T = 0.5 s and m = 1; critical damping then gives c = 2·√157.9137 =
  // 25.1327.
  EXPECT_DOUBLE_EQ(d.k, 4 * std::numbers::pi * std::numbers::pi / 0.25);
  EXPECT_NEAR(d.c, 25.1327, 1e-4);
  EXPECT_DOUBLE_EQ(d.eps, 0.001);
  EXPECT_NEAR(ratio(d), 1, 1e-12);

  // One of Stiffness and Damping is enough to choose this form; the other falls back to 170 or 26.
  SpringPhysics s = physics({.Stiffness = 300});
  EXPECT_EQ(s.k, 300);
  EXPECT_EQ(s.c, 26);
  EXPECT_EQ(s.m, 1);
  SpringPhysics dd = physics({.Damping = 10});
  EXPECT_EQ(dd.k, 170);
  EXPECT_EQ(dd.c, 10);
  SpringPhysics ph = physics({.Mass = 2, .Stiffness = 170, .Damping = 26, .Precision = 0.5});
  EXPECT_EQ(ph.m, 2);
  EXPECT_EQ(ph.eps, 0.5);
}

TEST(Spring, BounceAndDuration) {
  struct Case {
    SpringOptions o;
    // Expected ratios are 1 - Bounce for positive values (0.2 gives 0.8), while -0.5 gives 2,
    // which fits 1 / (1 + Bounce). Stiffness grows with Mass, so Duration keeps its meaning for a
    // heavy spring.
    double ratio, k;
  } cases[] = {
      {{.Bounce = 0.5}, 0.5, 4 * std::numbers::pi * std::numbers::pi / 0.25},
      {{.Bounce = -0.5}, 2, 4 * std::numbers::pi * std::numbers::pi / 0.25},
      {{.Duration = 1s, .Bounce = 0.2, .Mass = 3}, 0.8, 4 * std::numbers::pi * std::numbers::pi * 3},
      {{.Duration = 250ms}, 1, 4 * std::numbers::pi * std::numbers::pi / 0.0625},
  };
  for (const Case& c : cases) {
    SpringPhysics p = physics(c.o);
    EXPECT_NEAR(ratio(p), c.ratio, 1e-12);
    // The tolerance is relative because k runs from about 118 to 632 across the cases.
    EXPECT_NEAR(p.k, c.k, 1e-9 * c.k);
  }
}

TEST(SpringDeathTest, Misuse) {
  EXPECT_DEATH(physics({.Mass = -1}), "ui: spring options must not be negative");
  EXPECT_DEATH(physics({.Duration = -1ms}), "ui: spring options must not be negative");
  EXPECT_DEATH(physics({.Precision = -0.1}), "ui: spring options must not be negative");
  // One option from each pair is already a conflict; neither pair has to be complete.
  EXPECT_DEATH(physics({.Bounce = 0.2, .Stiffness = 100}),
               "ui: a spring takes Duration and Bounce or Stiffness and Damping, not both");
  EXPECT_DEATH(physics({.Duration = 300ms, .Stiffness = 100}),
               "ui: a spring takes Duration and Bounce or Stiffness and Damping, not both");
  // Both bounds are excluded: a ratio of 1 - 1 = 0 would never settle, and at -1 the ratio has no
  // finite value.
  EXPECT_DEATH(physics({.Bounce = 1}), "ui: spring Bounce must be between -1 and 1");
  EXPECT_DEATH(physics({.Bounce = -1}), "ui: spring Bounce must be between -1 and 1");
  // Each value is finite and positive, but k/m would be 1e-600, which underflows to 0 in a double.
  EXPECT_DEATH(physics({.Mass = 1e300, .Stiffness = 1e-300}),
               "ui: spring options exceed numerical range");
  // NaN makes ordered comparisons false, so a range test such as "Bounce >= 1" cannot catch it.
  EXPECT_DEATH(physics({.Bounce = std::nan("")}), "ui: spring values must be finite");
  EXPECT_DEATH(physics({.Velocity = std::numeric_limits<float>::infinity()}),
               "ui: spring values must be finite");
  // The first value is fine and the second is not, so checking only the first would miss it. The
  // name passed in appears in the message.
  EXPECT_DEATH(checkFinite("scroll", {1, -std::numeric_limits<double>::infinity()}),
               "ui: scroll values must be finite");
}

TEST(Spring, SolveEveryBranchAgainstIntegration) {
  // The damping ratios cover each side of 1: about 1 and exactly 1, then 0.5 and 0.07, then 2 and
  // 4.6. Nonzero q checks the velocity terms as well.
  struct Case {
    const char* name;
    double m, k, c, p, q;
  } cases[] = {
      {"critical", 1, 157.91367041742973, 25.132741228718345, 1, 0},
      {"critical exact", 1, 100, 20, -3, 40},
      {"under", 1, 157.91367041742973, 12.566370614359172, 1, 5},
      {"under heavy", 2, 400, 4, 10, -100},
      {"over", 1, 157.91367041742973, 50.26548245743669, 1, 0},
      {"over moving", 1.5, 50, 80, -2, 30},
  };
  for (const Case& c : cases) {
    for (double t : {0.008, 0.0167, 0.033, 0.25, 1.0}) {
      SpringState a = solveSpring(c.p, c.q, c.m, c.k, c.c, t);
      SpringState b = integrate(c.p, c.q, c.m, c.k, c.c, t);
      // The allowed error grows with the starting state: p = 10 and q = -100 allow 1.11e-7 here,
      // and a hundred times that for the velocity.
      EXPECT_NEAR(a.x, b.x, 1e-9 * (1 + std::abs(c.p) + std::abs(c.q))) << c.name << " t=" << t;
      EXPECT_NEAR(a.v, b.v, 1e-7 * (1 + std::abs(c.p) + std::abs(c.q))) << c.name << " t=" << t;
    }
  }
  // A spring at rest on its target must stay at exactly zero, or it would drift for ever.
  for (double t : {0.0, 0.5, 10.0}) {
    SpringState z = solveSpring(0, 0, 1, 100, 20, t);
    EXPECT_EQ(z.x, 0);
    EXPECT_EQ(z.v, 0);
  }
  // Damping ratio exactly 1 takes the near-critical branch: x = (p + (g·p + q)·t)·e^(−g·t).
  SpringState s = solveSpring(1, 0, 1, 100, 20, 0.1);
  // Here g = c/(2m) = 10 and g·t = 1, so x = 2/e, about 0.736, and v = -10/e, about -3.68.
  EXPECT_DOUBLE_EQ(s.x, (1 + 10 * 0.1) * std::exp(-1.0));
  EXPECT_DOUBLE_EQ(s.v, (0 - 10 * 10 * 0.1) * std::exp(-1.0));
}

TEST(Channel, TimedCurveLandsExactly) {
  Channel ch = Channel::atRest(0, at(0));
  ch.retarget(100, {.Duration = 200ms});
  EXPECT_TRUE(ch.curve);
  EXPECT_EQ(ch.start, at(0));
  ch.step(at(0));
  EXPECT_EQ(ch.value, 0);
  ch.step(at(100));
  // Half way, the ease-out cubic gives 1 - 0.5³ = 0.875 of the 100 units.
  EXPECT_DOUBLE_EQ(ch.value, 87.5);
  float e1 = EaseOut(0.501f), e2 = EaseOut(0.499f);
  // Velocity is a central difference of the easing, 0.001 to each side, scaled by the distance and
  // divided by 0.2 s. The slope of 0.75 gives about 375 units per second. Using the same float
  // calls keeps the rounding equal.
  EXPECT_DOUBLE_EQ(ch.velocity, double(e1 - e2) * 100 / (0.501 - 0.499) / 0.2);
  EXPECT_TRUE(ch.moving);
  // 50 ms past the end the value is compared exactly: it must be the target itself, not a rounded
  // curve result.
  ch.step(at(250));
  EXPECT_EQ(ch.value, 100);
  EXPECT_EQ(ch.velocity, 0);
  EXPECT_FALSE(ch.moving);
}

TEST(Channel, TimedCurveAtIrregularFrames) {
  Channel ch = Channel::atRest(10, at(0));
  ch.retarget(-30, {.Duration = 100ms, .Ease = Linear});
  double t = 0;
  // The frames add up to 65.7 ms, so each check falls inside the 100 ms curve.
  for (double dt : {8.0, 16.7, 33.0, 8.0}) {
    t += dt;
    ch.advance(at(t));
    EXPECT_NEAR(ch.value, 10 - 40 * (t / 100), 1e-6) << t;
    EXPECT_NEAR(ch.velocity, -400, 0.02) << t;  // the easing difference is taken in 32-bit
  }
  ch.advance(at(t + 10000));
  EXPECT_EQ(ch.value, -30);
  EXPECT_FALSE(ch.moving);
}

TEST(Channel, SpringAtIrregularFramesMatchesIntegration) {
  SpringPhysics p = physics({.Bounce = 0.3});
  Channel ch = Channel::atRest(0, at(0));
  ch.retarget(1, {.Spring = {.Bounce = 0.3}});
  double t = 0;
  for (double dt : {8.0, 16.7, 33.0, 16.7, 8.0, 33.0}) {
    t += dt;
    ch.advance(at(t));
    // The reference works in offsets from the target, hence -1 for a start at 0 heading to 1. It
    // integrates from time zero for each frame, so errors that the channel accumulates between
    // frames would show.
    SpringState ref = integrate(-1, 0, p.m, p.k, p.c, t / 1000);
    EXPECT_NEAR(ch.value, 1 + ref.x, 1e-9) << t;
    EXPECT_NEAR(ch.velocity, ref.v, 1e-7) << t;
  }
  EXPECT_TRUE(ch.moving);
  // A 10 s pause lands and stops.
  ch.advance(at(t + 10000));
  EXPECT_EQ(ch.value, 1);
  EXPECT_EQ(ch.velocity, 0);
  EXPECT_FALSE(ch.moving);
}

TEST(Channel, DefaultSpringDoesNotOvershoot) {
  Channel ch = Channel::atRest(1, at(0));
  ch.retarget(0, {});
  double t = 0;
  // The time limit ends the loop if the spring never settles; the check on moving after it then
  // fails instead of the test hanging.
  while (ch.moving && t < 5000) {
    t += 16.7;
    ch.step(at(t));
    EXPECT_GE(ch.value, 0) << t;
  }
  EXPECT_FALSE(ch.moving);
  EXPECT_EQ(ch.value, 0);
}

TEST(Channel, SpringVelocityOption) {
  Channel ch = Channel::atRest(0, at(0));
  ch.velocity = 7;
  ch.retarget(1, {});
  EXPECT_EQ(ch.velocity, 7);  // kept
  // A direct retarget to the same target still applies its options, unlike headFor.
  ch.retarget(1, {.Spring = {.Velocity = -3}});
  EXPECT_EQ(ch.velocity, -3);
}

TEST(Channel, StepAtOrBeforeAtMovesOnlyAt) {
  Channel ch = Channel::atRest(0, at(0));
  ch.retarget(1, {});
  ch.step(at(50));
  Channel before = ch;
  // The channel is stepped at its own time first, then 30 ms backwards. Its clock follows, but the
  // motion must not run on or reverse.
  for (double back : {50.0, 20.0}) {
    ch.step(at(back));
    EXPECT_EQ(ch.at, at(back));
    EXPECT_EQ(ch.value, before.value);
    EXPECT_EQ(ch.velocity, before.velocity);
    EXPECT_EQ(ch.moving, before.moving);
  }
}

TEST(Channel, JumpedKeepsVelocityForOneShortStep) {
  struct Case {
    double dt;
    // The velocity survives a first step of up to at least 100 ms but not one of 150 ms.
    double velocity;
  } cases[] = {{50, 600}, {100, 600}, {150, 0}};
  for (const Case& c : cases) {
    Channel ch = Channel::atRest(40, at(0));
    ch.velocity = 600;
    ch.jumped = true;
    ch.step(at(c.dt));
    EXPECT_EQ(ch.velocity, c.velocity) << c.dt;
    EXPECT_FALSE(ch.jumped);
    // The flag was used up by the first step, so a resting channel now drops its velocity.
    ch.step(at(c.dt + 10));
    EXPECT_EQ(ch.velocity, 0);
  }
}

TEST(Channel, HeadForDoesNotRestart) {
  Channel ch = Channel::atRest(0, at(0));
  Animation a{.Duration = 200ms};
  headFor(ch, a, at(0), 100);
  EXPECT_TRUE(ch.moving);
  // Repeating the same target leaves start, duration and from alone, so calling this on each frame
  // cannot hold the curve at its beginning.
  headFor(ch, a, at(50), 100);
  EXPECT_EQ(ch.start, at(0));
  EXPECT_EQ(ch.duration, Duration(200ms));
  EXPECT_EQ(ch.from, 0);
  // A different target restarts from the current value.
  double shown = ch.value;
  headFor(ch, a, at(100), 50);
  EXPECT_EQ(ch.start, at(100));
  // The old curve is brought up to 100 ms before the new one starts, so from is 87.5 and not the
  // value of the previous call.
  EXPECT_DOUBLE_EQ(ch.from, 100 * double(EaseOut(0.5f)));
  EXPECT_NE(ch.from, shown);
  // At rest on the target: nothing starts.
  Channel rest = Channel::atRest(5, at(0));
  headFor(rest, a, at(10), 5);
  EXPECT_FALSE(rest.moving);
  // A spring retarget keeps the velocity.
  Channel sp = Channel::atRest(0, at(0));
  headFor(sp, {}, at(0), 1);
  headFor(sp, {}, at(30), 1);
  double v = sp.velocity;
  // Same instant as the call before, so any change in velocity would come from the retarget and
  // not from time passing.
  headFor(sp, {}, at(30), 2);
  EXPECT_EQ(sp.velocity, v);
  EXPECT_EQ(sp.target, 2);
}

TEST(Channel, DelayedRetargetStartsOnSchedule) {
  Channel ch = Channel::atRest(0, at(0));
  headFor(ch, {.Duration = 100ms, .Ease = Linear, .Delay = 300ms}, at(0), 10);
  EXPECT_TRUE(ch.pending);
  // While the delay runs, goal() already reports the scheduled target.
  EXPECT_EQ(ch.goal(), 10);
  EXPECT_EQ(ch.pendingAt, at(300));
  ch.advance(at(290));
  EXPECT_EQ(ch.value, 0);
  EXPECT_FALSE(ch.moving);
  ch.advance(at(333));  // frame comes late: the curve started at 300
  EXPECT_FALSE(ch.pending);
  EXPECT_EQ(ch.start, at(300));
  // 33 ms into a 100 ms linear curve to 10 gives 3.3; starting at the late frame would give 0.
  EXPECT_NEAR(ch.value, 3.3, 1e-6);
  // Same target while pending: not restarted; a later schedule replaces an earlier one.
  Channel c2 = Channel::atRest(0, at(0));
  headFor(c2, {.Delay = 300ms}, at(0), 10);
  headFor(c2, {.Delay = 300ms}, at(100), 10);
  EXPECT_EQ(c2.pendingAt, at(300));
  headFor(c2, {.Delay = 300ms}, at(100), 20);
  EXPECT_EQ(c2.pendingAt, at(400));
  EXPECT_EQ(c2.pendingTo, 20);
}

TEST(Channel, HugeDelaySaturates) {
  Channel ch = Channel::atRest(0, at(0));
  headFor(ch, {.Delay = Duration::max()}, at(0), 10);
  EXPECT_TRUE(ch.pending);
  // Adding the longest duration to the current time would overflow a signed 64-bit count, so the
  // sum stops at the maximum.
  EXPECT_EQ(ch.pendingAt.time_since_epoch().count(), std::numeric_limits<int64_t>::max());
  ch.advance(at(1e9));
  EXPECT_TRUE(ch.pending);
  EXPECT_EQ(ch.value, 0);
  EXPECT_EQ(addSat(Duration::max(), 1ns), Duration::max());
  EXPECT_EQ(addSat(Duration::min(), -1ns), Duration::min());
  EXPECT_EQ(mulSat(Duration(1ms), std::numeric_limits<int64_t>::max()), Duration::max());
  EXPECT_EQ(mulSat(Duration(-1ms), std::numeric_limits<int64_t>::max()), Duration::min());
  // The true difference is about twice what the type can hold and is clamped too.
  EXPECT_EQ(since(Time(Duration::max()), Time(Duration::min())), Duration::max());
}

TEST(Channel, ShiftAndScale) {
  Channel ch = Channel::atRest(0, at(0));
  ch.retarget(100, {.Duration = 100ms});
  ch.step(at(50));
  double v = ch.value, vel = ch.velocity;
  // Value, from and target move together, so the curve runs on without a jump and its velocity is
  // unchanged.
  ch.shift(10);
  EXPECT_EQ(ch.value, v + 10);
  EXPECT_EQ(ch.target, 110);
  EXPECT_EQ(ch.from, 10);
  EXPECT_EQ(ch.velocity, vel);
  ch.step(at(75));
  EXPECT_NEAR(ch.value, 10 + 100 * double(EaseOut(0.75f)), 1e-9);
  ch.scale(2, 4);
  // Scaling multiplies by the first argument and divides by the second: 110·2/4 = 55, and from
  // goes from 10 to 5.
  EXPECT_EQ(ch.target, 55);
  EXPECT_EQ(ch.from, 5);
}

TEST(Motion, Rubberband) {
  struct Case {
    // An overshoot of 50 with size 200 gives 1 + 50·0.55/200 = 1.1375, so the value passes the
    // limit by about 24.2. The excess approaches size, hence 300 for a huge value, and size 0
    // stops at the limit.
    float value, min, max, size, want;
  } cases[] = {
      {-50, 0, 100, 200, 0 - (1 - 1 / 1.1375f) * 200},
      {50, 0, 100, 200, 50},
      {150, 0, 100, 200, 100 + (1 - 1 / 1.1375f) * 200},
      {-50, 0, 100, 0, 0},
      {1e9f, 0, 100, 200, 300},
  };
  for (const Case& c : cases) EXPECT_NEAR(Rubberband(c.value, c.min, c.max, c.size), c.want, 0.01);
  EXPECT_NEAR(Rubberband(-50, 0, 100, 200), -24.2, 0.05);
}

TEST(Motion, Easings) {
  EXPECT_EQ(Linear(0.3f), 0.3f);
  EXPECT_EQ(EaseOut(0), 0);
  EXPECT_EQ(EaseOut(1), 1);
  EXPECT_FLOAT_EQ(EaseOut(0.5f), 0.875f);
  // 1 - (1 - 2)³ = 2, so callers must limit progress to 1 themselves.
  EXPECT_FLOAT_EQ(EaseOut(2), 2);  // not clamped
}

TEST(Motion, SecondsOfSpan) {
  EXPECT_DOUBLE_EQ(seconds(Duration(1'500'000'000)), 1.5);
  // Negative spans keep both their sign and their fraction.
  EXPECT_DOUBLE_EQ(seconds(Duration(-2'250'000'000)), -2.25);
}

}  // namespace
}  // namespace navo::ui
