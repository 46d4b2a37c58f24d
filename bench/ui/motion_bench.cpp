// Motion costs. A frame of 1,000 rows that each run a spring, a colour transition and a layout
// transition (the rows glide down after a spacer above them grows), beside the
// same frame with every animation settled (goal: at most 1.3 times its cost); neither may touch
// the heap after warm-up (allocations counted by the replaced operator new of ui_bench.cpp).
// And 100,000 springs stepped one frame in closed form, beside GSL's ODE driver integrating the
// same springs to 1e-9 (the results must agree within 1e-7; goal: at least 50 times faster).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/clock.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/channel.h"

#include "support/alloc_count.h"

#ifdef PELKO_BENCH_GSL
#include <gsl/gsl_errno.h>
#include <gsl/gsl_odeiv2.h>
#endif

namespace {

using namespace navo::ui;
using namespace std::chrono_literals;

constexpr int kAnimatedRows = 1000;

// Each row animates its width with a spring, its background colour with a timed curve and its
// position with a layout transition. With
// moving set the targets change after the first frame and the motions (minutes long) run for
// the whole benchmark; without it the targets never change and every animation is at rest.
struct MotionView {
  bool moving = false;
  int frames = 0;
  float shown = 0;  // the first row's animated width in the last frame
  void operator()(Context& c) {
    bool second = moving && frames > 0;
    frames++;
    const Animation colour{.Duration = std::chrono::hours(1), .Ease = Linear};
    const SpringOptions slow{.Duration = std::chrono::minutes(10)};
    const ElementTransition glide{.Animation = Animation{.Duration = std::chrono::hours(1), .Ease = Linear}};
    Column(c).Fill().Children([&] {
      // A spacer that grows once moves every row: their layout transitions glide them.
      Box(c).Height(second ? 40 : 0);
      for (int64_t i = 0; i < kAnimatedRows; i++) {
        Element row = Row(c.Key(i)).Height(12).Padding(0, 4).Transition(glide);
        float w = row.Spring("w", second ? 300.0f : 100.0f, slow);
        if (i == 0) shown = w;
        Color bg = row.AnimateColor("bg", second ? RGB(0, 0, 200) : RGB(200, 0, 0), colour);
        row.Width(w).Background(bg).Children([&] { Box(c).Size(8, 8).Background(RGB(0, 0, 0)); });
      }
    });
  }
};

void motionFrame(benchmark::State& state, bool moving) {
  base::FakeClock clock;
  MotionView v;
  v.moving = moving;
  Engine e([&](Context& c) { v(c); }, nullptr, &clock);
  e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
  for (int i = 0; i < 4; i++) {  // grow the arena, states, motion records and scratch lists
    clock.Advance(16ms);
    e.runFrame(1280, 800);
  }
  uint64_t before = allocations.load();
  uint64_t frames = 0;
  for (auto _ : state) {
    clock.Advance(16ms);
    e.runFrame(1280, 800);
    frames++;
  }
  uint64_t allocs = allocations.load() - before;
  state.counters["allocs_per_frame"] = frames ? double(allocs) / double(frames) : 0;
  state.counters["ns_per_element"] = benchmark::Counter(
      double(kAnimatedRows) * double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The animated frame must really animate: a view that settled would measure nothing.
  if (moving && !(v.shown > 100 && v.shown < 300)) state.SkipWithError("the rows did not animate");
  if (!moving && v.shown != 100) state.SkipWithError("the settled rows moved");
  if (allocs != 0) state.SkipWithError("the frame allocated after warm-up");
}

void BM_AnimatedRows(benchmark::State& state) { motionFrame(state, true); }
void BM_SettledRows(benchmark::State& state) { motionFrame(state, false); }
BENCHMARK(BM_AnimatedRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettledRows)->Unit(benchmark::kMillisecond);

// ---- 100,000 springs, one frame each ----

constexpr int kSprings = 100000;
constexpr double kFrame = 1.0 / 60;

struct SpringCase {
  double x0, v0, m, k, c;
};

// Springs of every kind (under-, critically and over-damped), displaced and moving.
const std::vector<SpringCase>& springCases() {
  static const std::vector<SpringCase> cases = [] {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<SpringCase> out;
    out.reserve(kSprings);
    for (int i = 0; i < kSprings; i++) {
      double m = 0.5 + u(rng), k = 50 + 400 * u(rng);
      double critical = 2 * std::sqrt(k * m);
      double c = i % 3 == 0 ? critical : critical * (0.1 + 1.8 * u(rng));
      out.push_back({200 * u(rng) - 100, 1000 * u(rng) - 500, m, k, c});
    }
    return out;
  }();
  return cases;
}

// The channels of the cases, heading for 0 from their displacement at time 0.
std::vector<Channel> channels(Time t0) {
  std::vector<Channel> out;
  out.reserve(kSprings);
  for (const SpringCase& s : springCases()) {
    Channel ch = Channel::atRest(s.x0, t0);
    ch.velocity = s.v0;
    ch.target = 0;
    ch.moving = true;
    ch.m = s.m, ch.k = s.k, ch.c = s.c;
    ch.eps = 1e-12;  // no settling inside the frame: the raw motion is compared
    out.push_back(ch);
  }
  return out;
}

void BM_StepSprings100k(benchmark::State& state) {
  Time t0{std::chrono::seconds(1700000000)};
  Time t1 = t0 + std::chrono::nanoseconds(int64_t(std::llround(kFrame * 1e9)));
  std::vector<Channel> base = channels(t0), work = base;
  double sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    work = base;
    state.ResumeTiming();
    for (Channel& ch : work) ch.step(t1);
    sum += work[0].value;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["ns_per_spring"] =
      benchmark::Counter(double(kSprings) * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepSprings100k)->Unit(benchmark::kMillisecond);

#ifdef PELKO_BENCH_GSL

int springODE(double, const double y[], double f[], void* params) {
  const auto* s = static_cast<const SpringCase*>(params);
  f[0] = y[1];
  f[1] = -(s->k * y[0] + s->c * y[1]) / s->m;
  return GSL_SUCCESS;
}

// Integrates every spring over one frame with an embedded Runge-Kutta-Fehlberg driver at an
// absolute and relative error of 1e-9; the first iteration also checks the closed form.
void BM_GslSprings100k(benchmark::State& state) {
  const std::vector<SpringCase>& cases = springCases();
  SpringCase current = cases[0];
  gsl_odeiv2_system sys{springODE, nullptr, 2, &current};
  gsl_odeiv2_driver* d = gsl_odeiv2_driver_alloc_y_new(&sys, gsl_odeiv2_step_rkf45, 1e-4, 1e-9, 1e-9);
  Time t0{std::chrono::seconds(1700000000)};
  Time t1 = t0 + std::chrono::nanoseconds(int64_t(std::llround(kFrame * 1e9)));
  double frame = seconds(since(t1, t0));
  std::vector<Channel> closed = channels(t0);
  for (Channel& ch : closed) ch.step(t1);
  std::vector<double> x(static_cast<size_t>(kSprings));
  bool checked = false;
  double worst = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSprings; i++) {
      current = cases[size_t(i)];
      gsl_odeiv2_driver_reset(d);
      double t = 0, y[2] = {current.x0, current.v0};
      if (gsl_odeiv2_driver_apply(d, &t, frame, y) != GSL_SUCCESS) {
        state.SkipWithError("the ODE driver failed");
        break;
      }
      x[size_t(i)] = y[0];
    }
    if (!checked) {
      state.PauseTiming();
      for (int i = 0; i < kSprings; i++)
        worst = std::max(worst, std::abs(x[size_t(i)] - closed[size_t(i)].value));
      checked = true;
      state.ResumeTiming();
    }
  }
  gsl_odeiv2_driver_free(d);
  state.counters["ns_per_spring"] =
      benchmark::Counter(double(kSprings) * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["max_difference"] = worst;
  if (worst > 1e-7) state.SkipWithError("closed form and ODE driver differ by more than 1e-7");
}
BENCHMARK(BM_GslSprings100k)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
