// Window-host tests: a hosted engine over a head-less window on a fake clock, a scripted GPU
// renderer installed through the replaceable constructor, and a capture of the log.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/log.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/host.h"
#include "support/headless_surface.h"

namespace navo::ui::testing {

using namespace std::chrono_literals;

// What the scripted renderers do; shared by the constructor and every renderer it made.
struct GPUScript {
  // One entry per constructor call, in order: an error text, or a renderer ("hw" on hardware,
  // "sw" on the driver's software device). Calls past the end fail with "no device".
  std::deque<std::string> makes;
  int attempts = 0;
  int renders = 0;
  int released = 0;
  std::deque<bool> renderFails;  // per Render call; true fails ("device lost"); empty succeeds
  bool behind = false;
  std::vector<bool> wideCalls;
};

struct ScriptedGPU : GPURenderer, SoftwareDeviceRenderer, FrameInfoRenderer, BehindRenderer, WideRenderer {
  std::shared_ptr<GPUScript> sc;
  bool soft = false;
  void Release() override { sc->released++; }
  base::Status Render(const scene::Scene&) override {
    sc->renders++;
    bool fail = !sc->renderFails.empty() && sc->renderFails.front();
    if (!sc->renderFails.empty()) sc->renderFails.pop_front();
    if (fail) return std::unexpected(base::Error("device lost"));
    return {};
  }
  bool Software() override { return soft; }
  std::string FrameInfo() override { return "12 draws"; }
  bool Behind() override { return sc->behind; }
  bool SetWide(bool on) override {
    sc->wideCalls.push_back(on);
    return on;
  }
};

// Installs the scripted constructor for the test's lifetime.
struct ScriptedGPUConstructor {
  std::shared_ptr<GPUScript> sc = std::make_shared<GPUScript>();
  GPURendererFactory saved = NewGPURenderer();
  ScriptedGPUConstructor() {
    NewGPURenderer() = [sc = sc](uintptr_t, bool) -> base::Result<std::unique_ptr<GPURenderer>> {
      sc->attempts++;
      std::string m = sc->makes.empty() ? "no device" : sc->makes.front();
      if (!sc->makes.empty()) sc->makes.pop_front();
      if (m != "hw" && m != "sw") return std::unexpected(base::Error(m));
      auto r = std::make_unique<ScriptedGPU>();
      r->sc = sc;
      r->soft = m == "sw";
      return std::unique_ptr<GPURenderer>(std::move(r));
    };
  }
  ~ScriptedGPUConstructor() { NewGPURenderer() = saved; }
};

// Collects the log's lines (without their time stamps) while it lives.
class LogCapture {
 public:
  LogCapture() : f_(std::tmpfile()) { base::SetLogStream(f_); }
  ~LogCapture() {
    base::SetLogStream(nullptr);
    if (f_ != nullptr) std::fclose(f_);
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    std::fflush(f_);
    std::rewind(f_);
    std::string all;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) all.append(buf, n);
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find('\n', at);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(at, end - at);
      // "2006/01/02 15:04:05 message"
      if (line.size() > 20) out.push_back(line.substr(20));
      at = end + 1;
    }
    std::fseek(f_, 0, SEEK_END);
    return out;
  }

 private:
  std::FILE* f_;
};

// An engine hosted by a WindowHost over a head-less window, on a fake clock.
struct Hosted {
  base::FakeClock clock;
  support::HeadlessWindow win;
  std::unique_ptr<WindowHost> host;
  std::function<void(Context&)> view = [](Context& c) {
    Box(c).Size(40, 30).Background(Color{200, 10, 10, 255, {}});
  };
  std::unique_ptr<Engine> e;

  explicit Hosted(bool capable = false) : win(capable) {
    win.Surface().size = {64, 48, 1};
    host = std::make_unique<WindowHost>(&win.Conn(), clock);
    e = std::make_unique<Engine>([this](Context& c) { view(c); }, host.get(), &clock);
    host->link(e.get());
  }
  ~Hosted() {
    if (host && !host->detached()) host->detach();
  }
  // A surface frame event.
  bool Paint() {
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::Paint;
    return host->event(ev);
  }
  // Gives the window a native handle, so the host tries the GPU.
  void Native() { win.Surface().native.HWND = 0x1234; }
  // Waits until n timer threads sleep on the clock (the timers armed so far are waiting).
  void WaitSleepers(int n) {
    // By a deadline, not a count of short sleeps: Windows rounds sleeps under a millisecond down.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (clock.Sleepers() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100us);
    ASSERT_GE(clock.Sleepers(), n);
  }
  // Waits until a timer callback posted work to the window.
  void WaitPosted() {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (win.PendingPosts() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100us);
    ASSERT_GT(win.PendingPosts(), 0);
  }
};

}  // namespace navo::ui::testing
