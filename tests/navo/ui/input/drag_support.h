// Pointer steps for the drag tests: a press, moves and a release at window points, and a host
// that records what the engine asks of the platform for drags and drops.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <vector>

#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/hit_test.h"

namespace navo::ui::testing {

// Presses the primary button at window point (x, y) on the innermost element there.
inline State* Press(Engine& e, float x, float y) {
  std::vector<uint64_t> chain;
  e.appendHitChain(chain, x, y);
  if (chain.empty()) return nullptr;
  State* st = e.states.find(chain.front());
  auto [lx, ly] = localPoint(st, x, y);
  st->pressed = true;
  st->pressPending = true;
  st->pressX = lx;
  st->pressY = ly;
  e.pressed = st;
  e.pressButton = 0;
  e.pointerX = x;
  e.pointerY = y;
  e.pressDraggerFor(chain, st);
  return st;
}

inline void Move(Engine& e, float x, float y) {
  e.pointerX = x;
  e.pointerY = y;
  e.dragMove(x, y);
}

// Releases the press; true when the release belonged to a drag (no click).
inline bool Release(Engine& e) {
  bool dragged = e.dragEnd();
  if (e.pressed != nullptr) e.pressed->pressed = false;
  e.pressed = nullptr;
  return dragged;
}

struct DragHostRecord {
  transfer::Data data;
  std::any local;
  transfer::DragOptions opts;
  float x = 0, y = 0;
};

// A window host that records drag starts, cancels and drop format lists; a start may be refused.
struct DropRecordingHost : Host {
  std::vector<std::vector<transfer::Format>> formats;
  std::vector<DragHostRecord> starts;
  int cancels = 0, frames = 0;
  std::optional<base::Error> refuse;
  base::Status startDataDrag(const transfer::Data& data, std::any local, const transfer::DragOptions& opts, float x,
                             float y) override {
    if (refuse) return base::Fail(*refuse);
    starts.push_back({data, std::move(local), opts, x, y});
    return base::Ok();
  }
  void cancelDataDrag() override { cancels++; }
  void setDropFormats(const std::vector<transfer::Format>& f) override { formats.push_back(f); }
  void requestFrame() override { frames++; }
};

}  // namespace navo::ui::testing
