// The window host: connects one engine to one window through the window's surface connection.
// It presents every frame on a GPU renderer or in memory, falls back to memory and retries the
// GPU with a growing delay after failures, releases the pixel buffer when the window has been
// idle, runs the engine's wake-up and repaint timers, and forwards every other request
// (clipboard, URLs, drags, cursor, input method, accessibility, theme, locale) to the
// connection. It is also where the window's surface events enter the engine.
//
// Threads: everything runs on the UI thread except the three timer callbacks, which reach the
// UI thread only through the connection's Invalidate and Post.
//
// Sections: GPU renderer contract · WindowHost.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "navo/internal/platform/platform.h"
#include "navo/internal/raster/raster.h"
#include "navo/internal/scene/scene.h"
#include "navo/internal/surface/conn.h"
#include "navo/transfer/transfer.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/host_timer.h"
#include "navo/ui/theme/follow.h"

namespace navo::ui {

// ---- GPU renderer contract ----

// A renderer that draws scenes on the GPU and presents them to the window.
class GPURenderer {
 public:
  virtual ~GPURenderer() = default;
  // Frees every resource of the renderer.
  virtual void Release() = 0;
  // Draws and presents a scene.
  virtual base::Status Render(const scene::Scene& scene) = 0;
};
// Optional capabilities of a renderer, found with dynamic_cast.
class SoftwareDeviceRenderer {  // runs on the GPU driver's software device
 public:
  virtual ~SoftwareDeviceRenderer() = default;
  virtual bool Software() = 0;
};
class FrameInfoRenderer {  // a short description of the last frame
 public:
  virtual ~FrameInfoRenderer() = default;
  virtual std::string FrameInfo() = 0;
};
class WideRenderer {  // switches wide-gamut output; answers the resulting state
 public:
  virtual ~WideRenderer() = default;
  virtual bool SetWide(bool on) = 0;
};
class BehindRenderer {  // skipped presenting to catch up with the display
 public:
  virtual ~BehindRenderer() = default;
  virtual bool Behind() = 0;
};

// Makes a GPU renderer for a window handle and its composition flag. A null renderer with no
// error means none is available.
using GPURendererFactory =
    std::function<base::Result<std::unique_ptr<GPURenderer>>(uintptr_t window, bool composed)>;
// The constructor the host calls; tests replace it. The default fails with "the surface has no
// window" for a zero handle and with "not supported on this platform" where no GPU renderer
// is built.
GPURendererFactory& NewGPURenderer();

// The exact texts of how the last frame was drawn.
inline constexpr std::string_view kDrawnOnGPU = "drawn on the GPU";
inline constexpr std::string_view kDrawnGPUSoftware = "drawn by the GPU renderer in software";
inline constexpr std::string_view kDrawnBehind = "skipped to catch up with the display";
inline constexpr std::string_view kDrawnInMemory = "drawn in memory";

// ---- WindowHost ----

class WindowHost : public Host {
 public:
  using Clock = base::Clock;

  WindowHost(surface::Conn* conn, base::Clock& clock = base::RealClock());
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Links the engine it hosts (content attachment does it once).
  void link(Engine* engine) { rt = engine; }
  Engine* engine() const { return rt; }

  // ---- the engine's host operations ----
  void afterTimer(Time t) override;
  void cancelDataDrag() override;
  std::vector<transfer::Format> clipboardFormats() override;
  void escape() override;
  void invalidate() override;
  bool isDark() override;
  std::string locale() override;
  bool occluded() override;
  void openURL(std::string url, std::function<void(std::optional<base::Error>)> done) override;
  void popupMenu(const platform::Menu& menu, float x, float y, std::function<void(int)> chosen) override;
  void post(std::function<void()> fn) override;
  platform::Preferences preferences() override;
  void present(scene::Scene* scene) override;
  base::Result<std::string> readClipboard() override;
  base::Result<transfer::Data> readClipboardData(const std::vector<transfer::Format>& formats) override;
  float refreshRate();
  platform::Region region() override;
  void repaintTimer(Time t) override;
  void requestFrame() override;
  bool rightToLeft() override;
  void setCursor(Cursor c) override;
  void setDropFormats(const std::vector<transfer::Format>& formats) override;
  void setTextInput(const platform::TextInputState& state) override;
  // Width, height and scale; a scale of 0 or less is reported as 1.
  HostSize size() override;
  base::Status startDataDrag(const transfer::Data& data, std::any local, const transfer::DragOptions& opts,
                             float x, float y) override;
  void startDrag() override;
  TitleBar titleBar() override;
  void titleBarDoubleClicked() override;
  void updateAccessibility(const platform::AccessTree* tree) override;
  bool vibrancy() override;
  base::Status writeClipboard(std::string_view text) override;
  base::Status writeClipboardData(const transfer::Data& data) override;

  // ---- further operations ----
  // The surface event entry; true when handled.
  bool event(const platform::SurfaceEvent& e);
  // Draws the last scene in memory (running a frame first when none was presented).
  surface::Capture capture();
  // The window is closing: closes the engine and releases timers, pixels and renderer.
  void detach();
  // How the last frame was drawn, with the renderer's description on GPU hardware.
  std::string framePath() override;
  // Whether frames are drawn by a renderer on GPU hardware.
  bool accelerated();
  // Push the connection's UI font, font rendering and locale into the text system.
  void uiFont();
  void textLanguage();

  // ---- observed state (tests and frame statistics) ----
  const std::string& path() const { return path_; }
  bool degraded() const { return degraded_; }
  bool detached() const { return detached_; }
  Clock::Duration backoff() const { return backoff_; }
  std::optional<Time> retryAt() const { return retryAt_; }
  bool hasGPU() const { return gpu_ != nullptr; }
  // The software renderer's pixel buffer holds pixels.
  bool holdsPixels() const { return !soft_.Image.Pix.empty(); }
  // The idle timer is armed.
  bool idleArmed() const { return idleArmed_; }

 private:
  Time now() { return clock_.Now(); }
  void makeGPU();
  bool render(const scene::Scene& s);
  void retryLater();
  void releaseGPU();
  void armIdle(Clock::Duration d);
  void idle();
  void useWide(const scene::Scene& s);
  void ready();
  void recheck();
  bool answer() const;
  void gpuReset();
  // The engine's entry points.
  bool engineEvent(const platform::SurfaceEvent& e);
  void engineRunFrame();
  void engineRepaintNow();
  // A callback that runs fn on the UI thread only while this host exists.
  std::function<void()> guarded(std::function<void(WindowHost&)> fn);

  surface::Conn* conn_;
  Engine* rt = nullptr;
  base::Clock& clock_;
  std::unique_ptr<GPURenderer> gpu_;
  bool gpuTried_ = false;
  bool onGPU_ = false;
  bool degraded_ = false;
  Time gpuSince_{};
  std::optional<Time> retryAt_;
  Clock::Duration backoff_{};
  raster::Renderer soft_;
  const scene::Scene* last_ = nullptr;
  Time lastFrame_{};
  bool framing_ = false;
  bool told_ = false, asked_ = false;
  std::string path_;
  bool wide_ = false;
  Time wideUntil_{};
  std::unique_ptr<HostTimer> idleTimer_;
  Time idleAt_{};
  bool idleArmed_ = false;
  std::unique_ptr<HostTimer> afterT_, repaintT_;
  bool detached_ = false;
  bool shown_ = false;
  // Posted callbacks hold a weak reference: once the host is gone they do nothing.
  std::shared_ptr<WindowHost*> self_;
};

}  // namespace navo::ui
