#include "navo/ui/frame/inspector_state.h"

#include <algorithm>
#include <vector>

#include "navo/ui/frame/engine.h"

namespace navo::ui {

float Inspector::contentWidth(float w) {
  if (!open) {
    appW = w;
    return w;
  }
  if (width == 0) width = 420;
  float panel = w < 520 ? w / 2 : std::min(std::max(width, 260.0f), w - 160);
  appW = std::max(w - panel, 0.0f);
  return appW;
}

base::Clock::Instant Inspector::stamp() const { return (clock ? *clock : base::RealClock()).Monotonic(); }

void Inspector::record() {
  history[static_cast<size_t>(frames % kHistory)] = times;
  frames++;
}

void Inspector::lap(int index) {
  if (!open) return;
  base::Clock::Instant t = stamp();
  if (index >= 0 && index < 3) times[static_cast<size_t>(index)] = t - lapAt_;
  if (index == 2) record();
  lapAt_ = t;
}

void Inspector::repainted(std::chrono::nanoseconds d) {
  if (!open) return;
  times = {std::chrono::nanoseconds(0), std::chrono::nanoseconds(0), d};
  record();
}

bool Inspector::pointer(platform::SurfaceEventKind kind, float x, float y) {
  using K = platform::SurfaceEventKind;
  if (swallow && kind == K::PointerUp) {
    swallow = false;
    return true;
  }
  // Over the panel the pointer works the panel.
  if (!picking || x >= appW) return false;
  std::vector<uint64_t> hits;
  switch (kind) {
    case K::PointerMove: {
      rt.hitList.appendChain(hits, x, y);
      uint64_t id = hits.empty() ? 0 : hits.front();
      if (id != hovered) {
        hovered = id;
        rt.requestFrame();
      }
      return true;
    }
    case K::PointerDown:
      rt.hitList.appendChain(hits, x, y);
      if (!hits.empty()) {
        choose(hits.front());
        reveal = true;
      }
      picking = false;
      hovered = 0;
      swallow = true;
      rt.requestFrame();
      return true;
    case K::PointerUp:
      return true;
    default:
      return false;
  }
}

void Inspector::toggle() {
  open = !open;
  picking = false;
  hovered = 0;
  rt.requestFrame();
}

}  // namespace navo::ui
