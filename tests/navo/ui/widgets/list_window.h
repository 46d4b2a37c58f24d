// A head-less window for list tests: an engine over a recording host with a
// settable size, an injected clock, keys, clicks and scrolling, and the window
// position of a list's rows.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "frame/frame_host.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/widgets/list.h"

namespace navo::ui::testing {

struct ListWindow {
  using K = platform::SurfaceEventKind;
  RecordingHost host;
  base::FakeClock clock;
  std::function<void(Context&)> view;
  Engine e{[this](Context& c) {
             if (view) view(c);
           },
           &host, &clock};

  explicit ListWindow(std::function<void(Context&)> v = nullptr) : view(std::move(v)) {
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
  }
  void frame(float w = 400, float h = 300) {
    host.sz = {w, h, 1};
    e.runFrame();
  }
  bool key(Modifiers m, Key k) {
    platform::SurfaceEvent ev;
    ev.Kind = K::KeyDown;
    ev.Key = static_cast<platform::Key>(k);
    ev.PhysicalKey = static_cast<platform::Key>(k);
    ev.Mods = static_cast<platform::Modifiers>(m);
    bool r = e.event(ev);
    ev.Kind = K::KeyUp;
    e.event(ev);
    return r;
  }
  void click(double x, double y, Modifiers m = Modifiers::kNone, int clicks = 1) {
    platform::SurfaceEvent ev;
    ev.Kind = K::PointerMove;
    ev.X = x;
    ev.Y = y;
    ev.Mods = static_cast<uint8_t>(m);
    e.event(ev);
    ev.Kind = K::PointerDown;
    ev.Clicks = clicks;
    e.event(ev);
    ev.Kind = K::PointerUp;
    ev.Clicks = 0;
    e.event(ev);
  }
  void advance(int ms) { clock.Advance(std::chrono::milliseconds(ms)); }

  // The window top of the placed row with the key, if the last layout placed
  // it.
  std::optional<float> rowY(const ListState& s, const RowKey& key) {
    for (const auto& [id, rid] : s.rows) {
      if (rid.key != key) continue;
      if (State* st = e.states.find(id)) return st->y;
    }
    return std::nullopt;
  }
  std::optional<float> rowY(const ListState& s, int row) {
    for (const auto& [id, rid] : s.rows) {
      if (rid.row != row) continue;
      if (State* st = e.states.find(id)) return st->y;
    }
    return std::nullopt;
  }
};

}  // namespace navo::ui::testing
