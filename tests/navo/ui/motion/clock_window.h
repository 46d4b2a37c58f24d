// A head-less window on a fake clock for the motion tests: the view is replaceable, frames run
// at a fixed size and steps advance the clock first.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>

#include "base/clock.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/motion/layout_transition.h"

namespace navo::ui::testing {

struct ClockWindow {
  base::FakeClock clock;
  std::function<void(Context&)> view;
  float width = 400, height = 300;
  int views = 0;  // how many times the view ran
  Engine e{[this](Context& c) {
             views++;
             if (view) view(c);
           },
           nullptr, &clock};
  explicit ClockWindow(std::function<void(Context&)> v = nullptr) : view(std::move(v)) {
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
  }
  void advance(double ms) { clock.Advance(Duration(int64_t(std::llround(ms * 1e6)))); }
  void frame() { e.runFrame(width, height); }
  void step(double ms) {
    advance(ms);
    frame();
  }
  void repaint(double ms) {
    advance(ms);
    e.repaintFrame(width, height, 1);
  }
  bool hasRecord(uint64_t id) { return e.motion.transitions && e.motion.transitions->trans.count(id) != 0; }
  TransitionRec* rec(uint64_t id) {
    if (!e.motion.transitions) return nullptr;
    auto it = e.motion.transitions->trans.find(id);
    return it == e.motion.transitions->trans.end() ? nullptr : it->second.get();
  }
};

// n milliseconds of the fake clock.
inline Duration ms(int64_t n) { return Duration(n * 1'000'000); }

// The ease-out cubic curve at ms of a len-millisecond transition.
inline double ease(double ms, double len = 200) {
  double p = std::min(ms / len, 1.0);
  return 1 - std::pow(1 - p, 3);
}

}  // namespace navo::ui::testing
