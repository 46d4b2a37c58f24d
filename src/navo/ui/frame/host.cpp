// The window host. Sections: renderer constructor · forwarding operations · present and the
// GPU · timers and idle release · events, capture and detach · fonts and language.
#include "navo/ui/frame/host.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/log.h"
#include "navo/internal/text/system.h"

namespace navo::ui {

using namespace std::chrono_literals;

// ---- renderer constructor ----

GPURendererFactory& NewGPURenderer() {
  // The factory is a function-local static handed out by reference, so assigning to the result
  // changes it for every host. This default makes no renderer, which leaves present on its
  // in-memory path.
  static GPURendererFactory make = [](uintptr_t window, bool) -> base::Result<std::unique_ptr<GPURenderer>> {
    if (window == 0) return std::unexpected(base::Error("the surface has no window"));
    return std::unexpected(base::Error(base::kNotSupported));
  };
  return make;
}

namespace {

// "NAVO_GPU" exactly "0" switches the GPU off; any other value or none leaves it on.
bool gpuSwitchedOff() {
  const char* v = std::getenv("NAVO_GPU");
  return v != nullptr && std::string_view(v) == "0";
}

// A null renderer, or one without the capability, fails the cast and counts as not being on a
// software device.
bool onSoftwareDevice(GPURenderer* r) {
  auto* s = dynamic_cast<SoftwareDeviceRenderer*>(r);
  return s != nullptr && s->Software();
}

// A time that has passed or is less than 1 ms away becomes a delay of 1 ms, so an overdue wake-up
// still goes through the timer.
base::Clock::Duration untilAt(base::Clock& clock, Time t) {
  base::Clock::Duration d = t - clock.Now();
  return d < 1ms ? base::Clock::Duration(1ms) : d;
}

}  // namespace

WindowHost::WindowHost(surface::Conn* conn, base::Clock& clock)
    : conn_(conn), clock_(clock), self_(std::make_shared<WindowHost*>(this)) {}

WindowHost::~WindowHost() {
  // Timers first: their callbacks may still be running on their threads.
  idleTimer_.reset();
  afterT_.reset();
  repaintT_.reset();
  releaseGPU();
}

// The callback holds only a weak reference and looks the host up when it runs. Locking keeps the
// small pointer holder alive, not the host itself, so the check is sound only on the UI thread,
// where the host is also destroyed.
std::function<void()> WindowHost::guarded(std::function<void(WindowHost&)> fn) {
  std::weak_ptr<WindowHost*> weak = self_;
  return [weak, fn = std::move(fn)] {
    if (std::shared_ptr<WindowHost*> h = weak.lock()) fn(**h);
  };
}

// ---- forwarding operations ----

void WindowHost::cancelDataDrag() {
  if (conn_->CancelDataDrag) conn_->CancelDataDrag();
}

std::vector<transfer::Format> WindowHost::clipboardFormats() { return surface::ClipboardFormats(*conn_); }

void WindowHost::escape() {
  if (conn_->Escape) conn_->Escape();
}

void WindowHost::invalidate() {
  if (conn_->Invalidate) conn_->Invalidate();
}

bool WindowHost::isDark() { return conn_->IsDark ? conn_->IsDark() : false; }

std::string WindowHost::locale() { return conn_->Locale ? conn_->Locale() : std::string(); }

bool WindowHost::occluded() {
  auto* o = platform::Find<platform::OccludableSurface>(conn_->Surface);
  return o != nullptr && o->Occluded();
}

void WindowHost::openURL(std::string url, std::function<void(std::optional<base::Error>)> done) {
  std::function<void(base::Status)> then;
  // Without a done callback, then stays empty; otherwise success arrives as no error and failure
  // as a copy of it.
  if (done) {
    then = [done = std::move(done)](base::Status st) {
      done(st ? std::nullopt : std::optional<base::Error>(st.error()));
    };
  }
  surface::OpenURL(*conn_, url, std::move(then));
}

// The engine counts items by number; the window hands back the picked item itself (or none), so
// its ID is the number. Without a popup of the window's own the menu closes unpicked.
void WindowHost::popupMenu(const platform::Menu& menu, float x, float y, std::function<void(int)> chosen) {
  if (!conn_->PopupMenu) {
    if (chosen) chosen(0);
    return;
  }
  conn_->PopupMenu(menu, x, y, [chosen = std::move(chosen)](std::shared_ptr<platform::MenuItem> item) {
    if (chosen) chosen(item ? item->ID : 0);
  });
}

void WindowHost::post(std::function<void()> fn) { surface::Post(*conn_, std::move(fn)); }

platform::Preferences WindowHost::preferences() {
  if (conn_->Preferences) return conn_->Preferences();
  platform::Preferences zero;
  zero.TextScale = 0;
  return zero;
}

base::Result<std::string> WindowHost::readClipboard() { return surface::ReadClipboard(*conn_); }

base::Result<transfer::Data> WindowHost::readClipboardData(const std::vector<transfer::Format>& formats) {
  return surface::ReadClipboardData(*conn_, formats);
}

float WindowHost::refreshRate() { return static_cast<float>(conn_->Surface->RefreshRate()); }

platform::Region WindowHost::region() { return conn_->Region ? conn_->Region() : platform::Region{}; }

void WindowHost::requestFrame() { conn_->Surface->RequestFrame(); }

bool WindowHost::rightToLeft() { return conn_->RightToLeft ? conn_->RightToLeft() : false; }

void WindowHost::setCursor(Cursor c) { conn_->Surface->SetCursor(static_cast<platform::Cursor>(c)); }

void WindowHost::setDropFormats(const std::vector<transfer::Format>& formats) {
  conn_->Surface->SetDropFormats(formats);
}

HostSize WindowHost::size() {
  platform::SurfaceSize s = conn_->Surface->Size();
  float scale = static_cast<float>(s.Scale);
  // Written as a negation so that a NaN scale also becomes 1, along with zero and negative ones.
  if (!(scale > 0)) scale = 1;
  return {static_cast<float>(s.Width), static_cast<float>(s.Height), scale};
}

base::Status WindowHost::startDataDrag(const transfer::Data& data, std::any local,
                                       const transfer::DragOptions& opts, float x, float y) {
  if (!conn_->StartDataDrag) return std::unexpected(base::Error(base::kNotSupported));
  return conn_->StartDataDrag(data, std::move(local), opts, x, y);
}

void WindowHost::startDrag() {
  if (conn_->StartDrag) conn_->StartDrag();
}

TitleBar WindowHost::titleBar() {
  if (!conn_->TitleBar) return {};
  platform::TitleBar t = conn_->TitleBar();
  return {static_cast<float>(t.Height), static_cast<float>(t.Left), static_cast<float>(t.Right)};
}

void WindowHost::titleBarDoubleClicked() {
  if (conn_->TitleBarDoubleClicked) conn_->TitleBarDoubleClicked();
}

void WindowHost::updateAccessibility(const platform::AccessTree* tree) {
  conn_->Surface->UpdateAccessibility(tree);
}
void WindowHost::setTextInput(const platform::TextInputState& state) { conn_->Surface->SetTextInput(state); }

bool WindowHost::vibrancy() {
  auto* m = platform::Find<platform::MaterialSurface>(conn_->Surface);
  return m != nullptr && m->ShowsMaterial();
}

base::Status WindowHost::writeClipboard(std::string_view text) {
  return surface::WriteClipboard(*conn_, text);
}

base::Status WindowHost::writeClipboardData(const transfer::Data& data) {
  return surface::WriteClipboardData(*conn_, data);
}

// ---- present and the GPU ----

void WindowHost::present(scene::Scene* s) {
  // The scene is remembered before any early return, so capture can draw it even if this call does
  // not. The host keeps a bare pointer and does not own the scene.
  last_ = s;
  path_.clear();
  // Runs on every way out, after the renderer has been settled, so an answer given by accelerated
  // during this frame is compared with what the frame ended up using.
  struct Recheck {
    WindowHost* h;
    ~Recheck() { h->recheck(); }
  } recheckOnReturn{this};
  if (s == nullptr || s->Width < 1 || s->Height < 1) return;
  // Drawing happens only inside a Paint event. At any other time the call just asks for a frame,
  // and the paint that follows sets framing_.
  if (!framing_) {
    requestFrame();
    return;
  }
  // The first frame tries the GPU unconditionally. After that a renderer is made only when a retry
  // is due, either to replace a degraded one, released first, or to fill in for a missing one.
  bool due = retryAt_ && now() >= *retryAt_;
  if (!gpuTried_) {
    makeGPU();
  } else if (gpu_ && due && degraded_) {
    releaseGPU();
    makeGPU();
  } else if (!gpu_ && due) {
    makeGPU();
  }
  lastFrame_ = now();
  armIdle(2s);
  useWide(*s);
  // Declared after the recheck guard, so it is destroyed first: the window is reported ready once
  // this frame has been handled on either path, and only then is the GPU answer compared.
  struct Ready {
    WindowHost* h;
    ~Ready() { h->ready(); }
  } readyOnReturn{this};
  if (render(*s)) {
    path_ = degraded_ ? kDrawnGPUSoftware : kDrawnOnGPU;
    // The renderer accepted the scene but skipped presenting it, so another frame is requested to
    // bring it to the screen.
    if (auto* b = dynamic_cast<BehindRenderer*>(gpu_.get()); b != nullptr && b->Behind()) {
      path_ = kDrawnBehind;
      requestFrame();
    }
    return;
  }
  path_ = kDrawnInMemory;
  const std::vector<raster::PixRect>& damage = soft_.Render(*s);
  const raster::Image& img = soft_.Image;
  std::span<const uint8_t> pix(img.Pix.data(), img.Pix.size());
  int stride = static_cast<int>(img.Stride), w = static_cast<int>(img.W), h = static_cast<int>(img.H);
  if (auto* d = platform::Find<platform::DamageSurface>(conn_->Surface)) {
    std::vector<platform::Rect> rects;
    rects.reserve(damage.size());
    for (const raster::PixRect& r : damage) {
      // Damage comes as two corners and the surface takes a size: corners (10, 20) and (30, 50)
      // become position (10, 20) with size 20 by 30.
      rects.push_back({static_cast<int>(r.x0), static_cast<int>(r.y0), static_cast<int>(r.x1 - r.x0),
                       static_cast<int>(r.y1 - r.y0)});
    }
    d->PresentDamage(pix, stride, w, h, rects);
  } else {
    conn_->Surface->PresentPixels(pix, stride, w, h);
  }
}

// Makes a renderer and decides whether another attempt is scheduled. A failed first attempt is
// final until a GPU reset, while a failure after an earlier attempt sets a retry time. A
// switched-off GPU, an empty native handle or a null renderer schedules nothing.
void WindowHost::makeGPU() {
  bool before = gpuTried_;
  gpuTried_ = true;
  retryAt_.reset();
  platform::SurfaceNative native = conn_->Surface->Native();
  if (gpuSwitchedOff() || native.Zero()) return;
  base::Result<std::unique_ptr<GPURenderer>> made = NewGPURenderer()(native.HWND, native.Composed);
  if (!made) {
    base::Log("navo: drawing without the GPU: {}", made.error().Message());
    if (before) retryLater();
    return;
  }
  if (*made == nullptr) return;
  bool software = onSoftwareDevice(made->get());
  if (before) {
    // Only a window that began on hardware can be degraded. If the first renderer was already a
    // software device, that is its normal state and no retry is set.
    if (onGPU_ && software) {
      if (!degraded_) base::Log("navo: drawing in software until the GPU is back");
      degraded_ = true;
      retryLater();
    } else {
      if (degraded_ && !software) base::Log("navo: drawing with the GPU again");
      degraded_ = false;
    }
  } else {
    onGPU_ = !software;
  }
  gpu_ = std::move(*made);
  // The creation time lets render tell a renderer that worked for a while from one that failed at
  // once. wide_ goes back to false so that useWide asks the new renderer again.
  gpuSince_ = now();
  wide_ = false;
}

// Allows one replacement per frame: the first failure releases the renderer and tries a new one on
// the same scene, and a second gives up and sets a retry. If no replacement can be made, the loop
// ends and the caller draws in memory.
bool WindowHost::render(const scene::Scene& s) {
  int failures = 0;
  while (gpu_) {
    base::Status st = gpu_->Render(s);
    if (st) return true;
    base::Log("navo: drawing without the GPU: {}", st.error().Message());
    Time since = gpuSince_;
    releaseGPU();
    if (++failures == 2) {
      retryLater();
      return false;
    }
    // A renderer that lasted over 60 seconds clears the delay, so an isolated failure starts again
    // from 1 second and does not inherit an old, long wait.
    if (now() - since > 60s) backoff_ = Clock::Duration::zero();
    makeGPU();
  }
  return false;
}

// The wait doubles within 1 to 30 seconds, starting from zero: 1, 2, 4, 8, 16, then 30 because 32
// is capped.
void WindowHost::retryLater() {
  backoff_ *= 2;
  if (backoff_ < 1s) backoff_ = 1s;
  if (backoff_ > 30s) backoff_ = 30s;
  retryAt_ = now() + backoff_;
}

void WindowHost::releaseGPU() {
  if (!gpu_) return;
  gpu_->Release();
  gpu_.reset();
}

bool WindowHost::answer() const { return gpu_ != nullptr && !onSoftwareDevice(gpu_.get()); }

// During a paint this makes the renderer before the first present, so the answer is about a real
// one. The answer is kept for recheck, which invalidates the window if the frame ended
// differently.
bool WindowHost::accelerated() {
  if (framing_ && !gpuTried_) makeGPU();
  told_ = answer();
  asked_ = true;
  return told_;
}

void WindowHost::recheck() {
  if (asked_ && answer() != told_) invalidate();
  asked_ = false;
}

std::string WindowHost::framePath() {
  if (path_ == kDrawnOnGPU) {
    // The renderer may have been released since the last frame; the cast then gives null and the
    // plain text is returned.
    if (auto* f = dynamic_cast<FrameInfoRenderer*>(gpu_.get())) return path_ + ": " + f->FrameInfo();
  }
  return path_;
}

void WindowHost::useWide(const scene::Scene& s) {
  auto* w = dynamic_cast<WideRenderer*>(gpu_.get());
  if (w == nullptr) return;
  // Wide output is held for 2 seconds past the last scene with wide content, so alternating scenes
  // do not switch it back and forth.
  if (!s.Wide.empty()) wideUntil_ = now() + 2s;
  auto* surf = platform::Find<platform::WideGamutSurface>(conn_->Surface);
  bool want = now() < wideUntil_ && surf != nullptr && surf->WideGamut();
  // The renderer's reply is stored, not the request, so a refused switch is asked for again on the
  // next frame.
  if (want != wide_) wide_ = w->SetWide(want);
}

// Posts the connection's Ready callback once, outside the present call. If either callback is
// unset, shown_ stays false and a later frame looks again.
void WindowHost::ready() {
  if (shown_ || !conn_->Post || !conn_->Ready) return;
  shown_ = true;
  conn_->Post(conn_->Ready);
}

// Clearing gpuTried_ makes the next present treat creation as a first attempt, with no wait for a
// pending retry.
void WindowHost::gpuReset() {
  releaseGPU();
  gpuTried_ = false;
  retryAt_.reset();
  requestFrame();
}

// ---- timers and idle release ----

void WindowHost::afterTimer(Time t) {
  if (t == Time{}) {
    if (afterT_) afterT_->Stop();
    return;
  }
  // The callback calls Invalidate straight from the timer thread, without posting.
  if (!afterT_) afterT_ = std::make_unique<HostTimer>(clock_, [this] { invalidate(); });
  afterT_->Reset(untilAt(clock_, t));
}

void WindowHost::repaintTimer(Time t) {
  if (t == Time{}) {
    if (repaintT_) repaintT_->Stop();
    return;
  }
  if (!repaintT_) {
    // The timer's callback may use this because destroying the timer waits for it. The posted part
    // can run after the host is gone or detached, hence the guard and the checks.
    repaintT_ = std::make_unique<HostTimer>(clock_, [this] {
      post(guarded([](WindowHost& h) {
        if (!h.detached_ && h.rt != nullptr) h.engineRepaintNow();
      }));
    });
  }
  repaintT_->Reset(untilAt(clock_, t));
}

// Keeps an earlier deadline instead of moving it on every frame; idle works out the rest. With
// frames at 0 s and 1.5 s the timer fires at 2 s, finds 0.5 s of quiet and arms another 1.5 s.
void WindowHost::armIdle(Clock::Duration d) {
  if (!conn_->Post || detached_) return;
  Time due = now() + d;
  if (idleArmed_ && idleAt_ <= due) return;
  idleAt_ = due;
  idleArmed_ = true;
  if (!idleTimer_) {
    idleTimer_ =
        std::make_unique<HostTimer>(clock_, [this] { post(guarded([](WindowHost& h) { h.idle(); })); });
  }
  idleTimer_->Reset(d);
}

void WindowHost::idle() {
  idleArmed_ = false;
  if (detached_) return;
  Clock::Duration since = now() - lastFrame_;
  if (since < 2s) {
    armIdle(2s - since);
    return;
  }
  // The timer is not armed again here; the next frame that draws does that.
  soft_.Release();
  if (auto* s = platform::Find<platform::IdleSurface>(conn_->Surface)) s->Idle();
}

// ---- events, capture and detach ----

bool WindowHost::event(const platform::SurfaceEvent& e) {
  switch (e.Kind) {
    case platform::SurfaceEventKind::GPUReset:
      gpuReset();
      return false;
    case platform::SurfaceEventKind::WebViewTabOut:
      return false;
    case platform::SurfaceEventKind::Paint: {
      // present draws only while this flag is set. The guard clears it however the engine's
      // handler returns, so a later present outside a paint cannot draw.
      framing_ = true;
      struct Clear {
        bool& f;
        ~Clear() { f = false; }
      } clear{framing_};
      return engineEvent(e);
    }
    default:
      return engineEvent(e);
  }
}

surface::Capture WindowHost::capture() {
  // Outside a paint, present records the scene without drawing to the window, which is enough for
  // a capture. If there is still no scene, or it is smaller than one pixel, the result is empty.
  if (last_ == nullptr) engineRunFrame();
  surface::Capture out;
  if (last_ == nullptr || last_->Width < 1 || last_->Height < 1) return out;
  raster::Image img = raster::NewImage(last_->Width, last_->Height);
  raster::Render(&img, *last_);
  out.Width = static_cast<int>(img.W);
  out.Height = static_cast<int>(img.H);
  out.Pixels = img.RGBA();
  // Straight alpha, as the connection hands captures out.
  for (size_t i = 0; i + 3 < out.Pixels.size(); i += 4) {
    uint8_t a = out.Pixels[i + 3];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; c++) {
      // Divides the colour by its alpha, rounding to nearest: 64 at alpha 128 gives (16320 + 64) /
      // 128 = 128. The cap handles a colour larger than its alpha; alpha 0 is skipped above, which
      // also avoids dividing by zero.
      out.Pixels[i + c] = static_cast<uint8_t>(std::min(255, (out.Pixels[i + c] * 255 + a / 2) / a));
    }
  }
  return out;
}

void WindowHost::detach() {
  // Set before anything is closed, so armIdle refuses to start the timer again during the close
  // and callbacks already posted return without acting.
  detached_ = true;
  if (idleTimer_) idleTimer_->Stop();
  idleArmed_ = false;
  if (rt != nullptr) rt->close();
  // The engine's close stops its timers through the host; stop them here as well for an engine
  // that never armed them through close.
  if (afterT_) afterT_->Stop();
  if (repaintT_) repaintT_->Stop();
  soft_.Release();
  releaseGPU();
}

// ---- fonts and language ----

void WindowHost::uiFont() {
  // Before an engine is linked, the settings go to the shared text system instead.
  text::System& ts = rt != nullptr ? rt->textSystem() : text::System::Shared();
  if (conn_->UIFont) ts.SetUIFamily(conn_->UIFont());
  if (conn_->FontRendering) {
    platform::FontRendering f = conn_->FontRendering();
    ts.SetFontRendering(f.Antialias, f.Hinting, f.Subpixels);
  }
}

void WindowHost::textLanguage() {
  text::System& ts = rt != nullptr ? rt->textSystem() : text::System::Shared();
  // Without a locale callback the language is set to an empty string, not left at its earlier
  // value.
  ts.SetLanguage(conn_->Locale ? conn_->Locale() : std::string());
}

}  // namespace navo::ui

namespace navo::ui {

// With no engine linked, the event is reported as not handled.
bool WindowHost::engineEvent(const platform::SurfaceEvent& e) { return rt != nullptr && rt->event(e); }

void WindowHost::engineRunFrame() {
  if (rt != nullptr) rt->runFrame();
}

void WindowHost::engineRepaintNow() {
  if (rt != nullptr) rt->schedule.repaintNow();
}

}  // namespace navo::ui
