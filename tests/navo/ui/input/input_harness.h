// A head-less window for input tests: an engine over a recording host and a fake clock, with
// scripted surface events (positions in window units) and full frames run on demand.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frame/frame_host.h"
#include "harness.h"
#include "navo/internal/platform/platform.h"

namespace navo::ui::testing {

// Records the window moves and title-bar double clicks a press on a drag area asks for.
struct InputHost : RecordingHost {
  int windowDrags = 0, titleBarDoubleClicks = 0;
  void startDrag() override { windowDrags++; }
  void titleBarDoubleClicked() override { titleBarDoubleClicks++; }
};

struct InputHarness {
  using K = platform::SurfaceEventKind;
  InputHost host;
  base::FakeClock clock;
  std::function<void(Context&)> view;
  int passes = 0;
  Engine e{[this](Context& c) {
             passes++;
             if (view) view(c);
           },
           &host, &clock};

  explicit InputHarness(std::function<void(Context&)> v = nullptr) : view(std::move(v)) {
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
  }

  void frame() { e.runFrame(); }
  bool send(const platform::SurfaceEvent& ev) { return e.event(ev); }
  bool send(K kind, double x = 0, double y = 0, int button = 0, int clicks = 0, uint8_t mods = 0) {
    platform::SurfaceEvent ev;
    ev.Kind = kind;
    ev.X = x;
    ev.Y = y;
    ev.Button = button;
    ev.Clicks = clicks;
    ev.Mods = mods;
    return e.event(ev);
  }
  void move(double x, double y, uint8_t mods = 0) { send(K::PointerMove, x, y, 0, 0, mods); }
  void down(double x, double y, int button = 0, int clicks = 1, uint8_t mods = 0) {
    send(K::PointerDown, x, y, button, clicks, mods);
  }
  void up(double x, double y, int button = 0, uint8_t mods = 0) { send(K::PointerUp, x, y, button, 0, mods); }
  void click(double x, double y, int button = 0, int clicks = 1) {
    down(x, y, button, clicks);
    up(x, y, button);
  }
  void wheel(double x, double y, double dx, double dy, uint8_t mods = 0, bool precise = false) {
    platform::SurfaceEvent ev;
    ev.Kind = K::Scroll;
    ev.X = x;
    ev.Y = y;
    ev.DX = dx;
    ev.DY = dy;
    ev.Mods = mods;
    ev.Precise = precise;
    e.event(ev);
  }
  void advance(int ms) { clock.Advance(std::chrono::milliseconds(ms)); }
  State* st(uint64_t id) { return e.states.find(id); }
  // The innermost element under the pointer, 0 for none.
  uint64_t hovered() const { return e.pointer.hover.empty() ? 0 : e.pointer.hover.front(); }
};

// Events a callback received, as short texts: "down b0 c1", "move b-1", "up b1 c1 m0", ...
struct InputLog {
  std::vector<std::string> events;
  std::function<bool(InputEvent&)> take(std::function<bool(const InputEvent&)> answer = nullptr) {
    return [this, answer](InputEvent& ev) {
      std::string s;
      switch (ev.Kind) {
        case InputKind::kPointerDown:
          s = "down";
          break;
        case InputKind::kPointerUp:
          s = "up";
          break;
        case InputKind::kPointerMove:
          s = "move";
          break;
        case InputKind::kScroll:
          s = "scroll";
          break;
        default:
          s = "kind" + std::to_string(static_cast<int>(ev.Kind));
          break;
      }
      s += " b" + std::to_string(ev.Button);
      if (ev.Kind == InputKind::kPointerDown || ev.Kind == InputKind::kPointerUp) {
        s += " c" + std::to_string(ev.Clicks) + " m" + std::to_string(static_cast<int>(ev.Mods));
      }
      events.push_back(s);
      return answer ? answer(ev) : true;
    };
  }
};

}  // namespace navo::ui::testing
