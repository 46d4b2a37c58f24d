// A head-less window host for frame tests: reports a settable size, records presents, frame
// requests, timers and cursors, and can report the window occluded.
#pragma once

#include <functional>
#include <vector>

#include "base/clock.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui::testing {

struct RecordingHost : Host {
  HostSize sz{800, 600, 1};
  int presents = 0, frameRequests = 0, darkQueries = 0, prefQueries = 0;
  bool isOccluded = false, darkMode = false;
  std::vector<Time> repaintTimers, afterTimers;
  std::vector<Cursor> cursors;

  HostSize size() override { return sz; }
  void present(scene::Scene*) override { presents++; }
  void requestFrame() override { frameRequests++; }
  bool occluded() override { return isOccluded; }
  void repaintTimer(Time t) override { repaintTimers.push_back(t); }
  void afterTimer(Time t) override { afterTimers.push_back(t); }
  void setCursor(Cursor c) override { cursors.push_back(c); }
  bool isDark() override {
    darkQueries++;
    return darkMode;
  }
  platform::Preferences preferences() override {
    prefQueries++;
    return {};
  }
};

// An engine over a RecordingHost and a FakeClock, with a replaceable view and a count of view calls.
struct FrameHarness {
  RecordingHost host;
  base::FakeClock clock;
  std::function<void(Context&)> view;
  int views = 0;
  Engine e{[this](Context& c) {
             views++;
             if (view) view(c);
           },
           &host, &clock};

  explicit FrameHarness(std::function<void(Context&)> v = nullptr) : view(std::move(v)) {}
  // The surface's frame event.
  void frameEvent() {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::Paint;
    e.event(ev);
  }
  void send(platform::SurfaceEventKind k) {
    platform::SurfaceEvent ev;
    ev.Kind = k;
    e.event(ev);
  }
};

}  // namespace navo::ui::testing
