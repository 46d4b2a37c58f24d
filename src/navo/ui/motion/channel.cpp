// Channels: spring physics, the closed-form solution, stepping and retargeting.
#include "navo/ui/motion/channel.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "navo/ui/element/fatal.h"

namespace navo::ui {

// Moves scalars along eased curves or springs using only the times passed in. headFor advances a
// channel, then starts a motion through retarget or schedules one; advance applies a due schedule
// and lets step compute value and velocity. Springs take their constants from physics and their
// position from solveSpring, and the saturating time helpers keep extreme delays from overflowing.
float Linear(float x) { return x; }

float EaseOut(float x) {
  float u = 1 - x;
  return 1 - u * u * u;
}

void checkFinite(std::string_view word, std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) Fatal("ui: " + std::string(word) + " values must be finite");
  }
}

Duration addSat(Duration a, Duration b) {
  int64_t r;
  if (__builtin_add_overflow(a.count(), b.count(), &r)) {
    // A sum overflows only when both operands have the same sign, so the sign of b tells which end
    // was passed.
    r = b.count() > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return Duration(r);
}

Duration mulSat(Duration a, int64_t n) {
  int64_t r;
  if (__builtin_mul_overflow(a.count(), n, &r)) {
    r = (a.count() < 0) != (n < 0) ? std::numeric_limits<int64_t>::min()
                                   : std::numeric_limits<int64_t>::max();
  }
  return Duration(r);
}

Time addSat(Time t, Duration d) {
  return Time(addSat(std::chrono::duration_cast<Duration>(t.time_since_epoch()), d));
}

Duration since(Time now, Time then) {
  int64_t r;
  int64_t a = std::chrono::duration_cast<Duration>(now.time_since_epoch()).count();
  int64_t b = std::chrono::duration_cast<Duration>(then.time_since_epoch()).count();
  if (__builtin_sub_overflow(a, b, &r)) {
    r = a > b ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return Duration(r);
}

double seconds(Duration d) {
  int64_t n = d.count();
  int64_t s = n / 1'000'000'000;
  int64_t rest = n % 1'000'000'000;
  // Splitting keeps both parts exact as doubles; a raw nanosecond count may round beyond 2^53,
  // about 104 days.
  return double(s) + double(rest) / 1e9;
}

SpringPhysics physics(const SpringOptions& o) {
  checkFinite("spring", {o.Bounce, o.Mass, o.Stiffness, o.Damping, o.Precision, double(o.Velocity)});
  if (o.Mass < 0 || o.Stiffness < 0 || o.Damping < 0 || o.Precision < 0 || o.Duration.count() < 0) {
    Fatal("ui: spring options must not be negative");
  }
  SpringPhysics p;
  p.m = o.Mass == 0 ? 1 : o.Mass;
  p.eps = o.Precision == 0 ? 0.001 : o.Precision;
  if (o.Stiffness != 0 || o.Damping != 0) {
    if (o.Duration.count() != 0 || o.Bounce != 0) {
      Fatal("ui: a spring takes Duration and Bounce or Stiffness and Damping, not both");
    }
    p.k = o.Stiffness == 0 ? 170 : o.Stiffness;
    p.c = o.Damping == 0 ? 26 : o.Damping;
  } else {
    if (o.Bounce <= -1 || o.Bounce >= 1) Fatal("ui: spring Bounce must be between -1 and 1");
    double T = o.Duration.count() == 0 ? 0.5 : seconds(o.Duration);
    double w = 2 * std::numbers::pi / T;
    // Bounce becomes a damping ratio: 0 gives 1, 0.25 gives 0.75 and -0.5 gives 2. The open range
    // above prevents zero damping and division by zero.
    double z = o.Bounce >= 0 ? 1 - o.Bounce : 1 / (1 + o.Bounce);
    p.k = w * w * p.m;
    p.c = 2 * z * w * p.m;
  }
  double km = p.k / p.m, cm = p.c / p.m;
  // Extreme inputs can also underflow to zero, and a spring without stiffness or damping would
  // never settle on its target.
  if (!std::isfinite(km) || !std::isfinite(cm) || km == 0 || cm == 0) {
    Fatal("ui: spring options exceed numerical range");
  }
  return p;
}

SpringState solveSpring(double p, double q, double m, double k, double c, double t) {
  if (p == 0 && q == 0) return {};
  double w0 = std::sqrt(k / m);
  double g = c / (2 * m);
  double D = g * g - w0 * w0;
  // Near critical damping the other two forms divide by a difference close to zero, so the limit
  // formula is used. The tolerance is relative to the spring's own frequency.
  if (std::abs(D) < 1e-8 * w0 * w0) {
    double h = g * p + q;
    double e = std::exp(-g * t);
    return {(p + h * t) * e, (q - g * h * t) * e};
  }
  if (D < 0) {
    double wd = std::sqrt(-D);
    double B = (g * p + q) / wd;
    double s = std::sin(wd * t), co = std::cos(wd * t);
    double e = std::exp(-g * t);
    double x = e * (p * co + B * s);
    double v = e * (wd * (B * co - p * s) - g * (p * co + B * s));
    return {x, v};
  }
  double sd = std::sqrt(D);
  double r1 = -w0 * w0 / (g + sd);  // -g + sqrt(D) without cancellation
  double r2 = -g - sd;
  // C1 and C2 satisfy the starting state: C1 + C2 = p and r1 * C1 + r2 * C2 = q.
  double C1 = (q - r2 * p) / (r1 - r2);
  double C2 = p - C1;
  double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
  return {C1 * e1 + C2 * e2, r1 * C1 * e1 + r2 * C2 * e2};
}

float Rubberband(float value, float min, float max, float size) {
  auto r = [size](float d) -> float {
    if (size <= 0) return 0;
    // The result approaches size without reaching it: 100 past the limit with size 100 shows about
    // 35.5.
    return (1 - 1 / (0.55f * d / size + 1)) * size;
  };
  if (value < min) return min - r(min - value);
  if (value > max) return max + r(value - max);
  return value;
}

void Channel::retarget(double to, const Animation& anim) {
  target = to;
  moving = true;
  jumped = false;
  if (anim.Duration.count() > 0) {
    curve = true;
    from = value;
    // The curve starts at the channel's own time, which is why it must be advanced first.
    start = at;
    duration = anim.Duration;
    ease = anim.Ease ? anim.Ease : EaseOut;
    return;
  }
  curve = false;
  SpringPhysics p = physics(anim.Spring);
  m = p.m;
  k = p.k;
  c = p.c;
  eps = p.eps;
  if (anim.Spring.Velocity != 0) velocity = anim.Spring.Velocity;
}

void Channel::advance(Time now) {
  if (pending && now >= pendingAt) {
    // The old motion runs exactly to the scheduled instant, so a retarget due at 100 ms and seen
    // at 116 ms still gets its first 16 ms of motion below.
    step(pendingAt);
    pending = false;
    retarget(pendingTo, pendingAnim);
  }
  step(now);
}

void Channel::step(Time now) {
  double dt = seconds(since(now, at));
  // A repeated step at the same time returns before jumped is cleared, so the mark lasts until
  // time moves on.
  if (dt <= 0) {
    at = now;
    return;
  }
  at = now;
  bool wasJumped = jumped;
  jumped = false;
  if (!moving) {
    // A resting channel loses its velocity, except on the first step after a jump if that spans at
    // most 0.1 s; a following spring can then take it over.
    if (!wasJumped || dt > 0.1) velocity = 0;
    return;
  }
  if (curve) {
    double D = seconds(duration);
    double p = seconds(since(now, start)) / D;
    if (p >= 1) {
      value = target;
      velocity = 0;
      moving = false;
      return;
    }
    double p0 = std::max(p, 0.0);
    Easing e = ease ? ease : EaseOut;
    value = from + double(e(float(p0))) * (target - from);
    // The slope is sampled 0.001 of progress to either side, one-sided at the ends, and divided by
    // the duration to give units per second for a later spring.
    double p1 = std::min(p0 + 0.001, 1.0), p2 = std::max(p0 - 0.001, 0.0);
    float e1 = e(float(p1));
    float e2 = e(float(p2));
    velocity = double(e1 - e2) * (target - from) / (p1 - p2) / D;
    return;
  }
  SpringState s = solveSpring(value - target, velocity, m, k, c, dt);
  value = target + s.x;
  velocity = s.v;
  // Distance alone is not enough, as a bouncing spring passes its target at speed. The speed limit
  // is eps times the natural frequency, about 0.013 for stiffness 170, mass 1 and eps 0.001.
  if (std::abs(s.x) <= eps && std::abs(s.v) <= eps * std::sqrt(k / m)) {
    value = target;
    velocity = 0;
    moving = false;
  }
}

void Channel::shift(double d) {
  value += d;
  target += d;
  from += d;
  pendingTo += d;
}

// Requires a nonzero old, since everything is divided by it. The arrival distance eps is not
// rescaled.
void Channel::scale(double nw, double old) {
  value = value * nw / old;
  velocity = velocity * nw / old;
  target = target * nw / old;
  from = from * nw / old;
  pendingTo = pendingTo * nw / old;
}

void headFor(Channel& ch, const Animation& anim, Time now, double to) {
  ch.advance(now);
  // Repeating the same goal every frame leaves a running motion or a waiting delay alone instead
  // of restarting it. A resting channel whose value was moved off its target still starts out
  // again.
  if (to == ch.goal()) {
    if (ch.moving || ch.pending) return;
    if (to == ch.value) return;
  }
  if (anim.Delay.count() <= 0) {
    ch.pending = false;
    ch.retarget(to, anim);
    return;
  }
  // A new goal replaces an earlier schedule and restarts the delay, while the current motion
  // carries on until then.
  ch.pending = true;
  ch.pendingTo = to;
  ch.pendingAt = addSat(now, anim.Delay);
  ch.pendingAnim = anim;
  ch.pendingAnim.Delay = Duration{};
}

}  // namespace navo::ui
