// Pointer steps for the drag tests: a press, moves and a release at window points, and a host
// that records what the engine asks of the platform for drags and drops.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <vector>

#include "navo/ui/frame/engine.h"
#include "navo/internal/platform/platform.h"

namespace navo::ui::testing {

inline bool Send(Engine& e, platform::SurfaceEventKind kind, float x, float y, int clicks = 0) {
  platform::SurfaceEvent ev;
  ev.Kind = kind;
  ev.X = x;
  ev.Y = y;
  ev.Clicks = clicks;
  return e.event(ev);
}

// Presses the primary button at window point (x, y); the pressed element's state.
inline State* Press(Engine& e, float x, float y) {
  Send(e, platform::SurfaceEventKind::PointerMove, x, y);
  Send(e, platform::SurfaceEventKind::PointerDown, x, y, 1);
  return e.pointer.pressed;
}

inline void Move(Engine& e, float x, float y) { Send(e, platform::SurfaceEventKind::PointerMove, x, y); }

// Releases the primary button where the pointer is; true when the release was no click.
inline bool Release(Engine& e) {
  State* p = e.pointer.pressed;
  int before = p != nullptr ? p->clicks : 0;
  Send(e, platform::SurfaceEventKind::PointerUp, e.pointer.x, e.pointer.y);
  return p == nullptr || p->clicks == before;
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
  base::Status startDataDrag(const transfer::Data& data, std::any local, const transfer::DragOptions& opts,
                             float x, float y) override {
    if (refuse) return base::Fail(*refuse);
    starts.push_back({data, std::move(local), opts, x, y});
    return base::Ok();
  }
  void cancelDataDrag() override { cancels++; }
  void setDropFormats(const std::vector<transfer::Format>& f) override { formats.push_back(f); }
  void requestFrame() override { frames++; }
};

}  // namespace navo::ui::testing
