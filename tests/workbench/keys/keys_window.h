// A head-less logical window for the key tests: settings in a temporary config folder (so a real
// keybindings.json is read from there), a post queue drained between frames as the framework's
// main queue would, and key drivers.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "input/input_harness.h"
#include "support/temp_dir.h"
#include "workbench/app/application.h"

namespace pelko::testing {

namespace ui = navo::ui;
namespace platform = navo::platform;

// Stands in for the framework window: updates wait until the test runs them.
class QueuedWindow : public PostWindow {
 public:
  void update(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    updates_.push_back(std::move(fn));
  }
  // Runs the updates queued so far and those they queue. UI thread.
  void run() {
    for (;;) {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard lock(mu_);
        now.swap(updates_);
      }
      if (now.empty()) return;
      for (auto& fn : now) fn();
    }
  }

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> updates_;
};

inline platform::SurfaceEvent keyEvent(platform::SurfaceEventKind kind, ui::Modifiers mods, ui::Key key) {
  platform::SurfaceEvent ev;
  ev.Kind = kind;
  ev.Key = static_cast<platform::Key>(key);
  ev.PhysicalKey = static_cast<platform::Key>(key);
  ev.Mods = static_cast<platform::Modifiers>(mods);
  return ev;
}

struct KeysWindow {
  support::TempDir config{"pelko-keys-*"};
  Application app;
  std::shared_ptr<QueuedWindow> queue = std::make_shared<QueuedWindow>();
  // The view: the window's own root view unless a test builds its own around the keys.
  std::function<void(ui::Context&)> view;
  ui::testing::InputHarness h{[this](ui::Context& c) {
    if (view) {
      view(c);
    } else {
      app.view(c);
    }
  }};

  // A window whose config folder holds keybindings.json with the text (none: no file).
  explicit KeysWindow(std::optional<std::string> keybindings = std::nullopt, bool withSettings = true) {
    if (keybindings) config.Write("keybindings.json", *keybindings);
    if (withSettings) app.prefs().setStoreRoot(config.Path());
    app.setPostWindow(queue);
    // Jobs end through the framework's main-thread queue: here the same queue the test runs.
    app.setMainQueue([q = queue](std::function<void()> fn) {
      q->update(std::move(fn));
      return true;
    });
    h.host.sz = {800, 600, 1};
  }
  std::string keybindingsPath() const { return config.Join("keybindings.json"); }

  // Runs what was posted, builds a frame, and runs what the frame posted.
  void frame() {
    queue->run();
    h.frame();
    queue->run();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // A key press (down, a frame, up, a frame).
  void press(ui::Modifiers mods, ui::Key key) {
    down(mods, key);
    up(mods, key);
  }
  void down(ui::Modifiers mods, ui::Key key) {
    h.send(keyEvent(platform::SurfaceEventKind::KeyDown, mods, key));
    frame();
  }
  void up(ui::Modifiers mods, ui::Key key) {
    h.send(keyEvent(platform::SurfaceEventKind::KeyUp, mods, key));
    frame();
  }
};

}  // namespace pelko::testing
