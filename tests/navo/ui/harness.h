// A head-less window for toolkit tests: an engine whose view function is replaceable per frame.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/layout/text_measure.h"

namespace navo::ui::testing {

struct Harness {
  std::function<void(Context&)> view;
  Engine e{[this](Context& c) {
    if (view) view(c);
  }};
  // The engine keeps the theme a test sets in e.themeState.theme: the host's dark mode and preferences
  // count as read.
  // Small test trees take their layout keys in the build, as large ones do.
  explicit Harness(std::function<void(Context&)> v = nullptr) : view(std::move(v)) {
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
    e.layout.keysInBuildAbove = -1;
  }
  void frame(float w = 800, float h = 600) { e.runFrame(w, h); }
  Context& ctx() { return *e.publicContext; }
};

// The node of an element of the current pass; node records stay readable after the frame.
inline Node* N(Element el) { return el.resolve(); }

// Every box of the tree below n (n first), in tree order.
inline void collectBoxes(const Node* n, std::vector<std::array<float, 4>>& out) {
  out.push_back({n->x, n->y, n->w, n->h});
  for (const Node* k = n->first; k != nullptr; k = k->next) collectBoxes(k, out);
}

// The boxes of the tree below n, as collectBoxes gives them.
inline std::vector<std::array<float, 4>> treeBoxes(const Node* n) {
  std::vector<std::array<float, 4>> out;
  collectBoxes(n, out);
  return out;
}

// Counts the texts measured, measuring them as the fixed measurer does.
struct CountingMeasurer : TextMeasurer {
  FixedTextMeasurer inner;
  int calls = 0;
  TextMetrics Measure(const TextParams& p) override {
    calls++;
    return inner.Measure(p);
  }
};

}  // namespace navo::ui::testing
