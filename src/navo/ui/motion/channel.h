// Animated scalars. Every moving quantity of the toolkit is a Channel: one value that heads for a
// target along a timed ease curve or as a damped spring. Channels never read a clock; each
// operation is handed the frame time, and springs are solved in closed form, so any frame
// interval (a long pause included) gives the exact result with no sub-stepping.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace navo::ui {

using Time = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

// Progress (nominally 0 to 1) to eased progress; never clamped, so a curve may overshoot.
// A null easing means the caller's default.
using Easing = float (*)(float);

float Linear(float x);
// Cubic ease-out: 1 - (1 - x)^3.
float EaseOut(float x);

// A spring, given by Duration and Bounce or by Stiffness and Damping. The zero record is a valid
// spring: a 500 ms period, critically damped.
struct SpringOptions {
  ::navo::ui::Duration Duration{};  // undamped period; 0 means 500 ms
  double Bounce = 0;     // in (-1, 1): 0 critical, > 0 overshoots, < 0 overdamped
  double Mass = 0;       // 0 means 1
  double Stiffness = 0;  // 0 means unset (170 for a physical spring)
  double Damping = 0;    // 0 means unset (26 for a physical spring)
  double Precision = 0;  // arrival distance; 0 means 0.001
  float Velocity = 0;    // initial velocity; 0 keeps the channel's current velocity
};

// The settings every animating call takes.
struct Animation {
  ::navo::ui::Duration Duration{};  // > 0: a timed curve of that length; 0: the spring below
  Easing Ease = nullptr;            // of the timed curve; null means EaseOut
  SpringOptions Spring{};
  ::navo::ui::Duration Delay{};     // wait before a new target takes effect; <= 0 immediately
};

// Mass, stiffness, damping and precision of a spring.
struct SpringPhysics {
  double m = 1, k = 0, c = 0, eps = 0.001;
};

// Validates the options (fatal on misuse), fills in defaults and converts duration and bounce
// to stiffness and damping.
SpringPhysics physics(const SpringOptions& o);

// Displacement and velocity of a free damped spring m·x'' + c·x' + k·x = 0, t seconds after
// displacement p and velocity q.
struct SpringState {
  double x = 0, v = 0;
};
SpringState solveSpring(double p, double q, double m, double k, double c, double t);

// Fatal "ui: <word> values must be finite" when any value is NaN or infinite.
void checkFinite(std::string_view word, std::initializer_list<double> values);

// Rubber-band resistance for a value dragged past [min, max]: the overshoot shown grows with the
// distance dragged but never exceeds size.
float Rubberband(float value, float min, float max, float size);

// Time arithmetic that saturates at the ends of the 64-bit nanosecond range instead of
// overflowing (huge delays and repeat counts are legal input).
Duration addSat(Duration a, Duration b);
Duration mulSat(Duration a, int64_t n);
Time addSat(Time t, Duration d);
// now - then, saturated.
Duration since(Time now, Time then);
// A span in seconds: whole seconds plus the remaining nanoseconds / 1e9.
double seconds(Duration d);

// One animated scalar, a fixed-size value record that owners embed.
struct Channel {
  double value = 0;
  double velocity = 0;
  double target = 0;
  Time at{};            // advanced up to here
  bool moving = false;  // a motion toward target is under way
  double m = 0, k = 0, c = 0, eps = 0;
  bool curve = false;   // timed curve (true) or spring
  double from = 0;      // where the timed curve started
  Time start{};
  Duration duration{};
  Easing ease = nullptr;
  bool pending = false;  // a delayed retarget is scheduled
  double pendingTo = 0;
  Time pendingAt{};
  Animation pendingAnim{};
  uint64_t rested = 0;  // frame in which the owner saw the channel come to rest
  bool jumped = false;  // last set by a jump rather than by motion

  // A channel at rest at v, advanced to now.
  static Channel atRest(double v, Time now) {
    Channel ch;
    ch.value = ch.target = v;
    ch.at = now;
    return ch;
  }

  // Starts a motion toward to from the current value and velocity; the caller has advanced the
  // channel to the frame time first.
  void retarget(double to, const Animation& anim);
  // Applies a due delayed retarget at its scheduled instant, then steps to now.
  void advance(Time now);
  // Moves the current motion forward to now.
  void step(Time now);
  // Where the channel is heading, a pending retarget included.
  double goal() const { return pending ? pendingTo : target; }
  // Moves the frame of reference by d; the motion continues unchanged relative to it.
  void shift(double d);
  // Rescales every position and the velocity by nw / old.
  void scale(double nw, double old);
};

// The retargeting rule every owner shares: advance to now, and start a motion (or schedule it
// after anim.Delay) only when the target actually changes.
void headFor(Channel& ch, const Animation& anim, Time now, double to);

}  // namespace navo::ui
