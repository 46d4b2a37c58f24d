#include "navo/internal/sdl/loop.h"

#include "navo/internal/sdl/readback.h"
#include "navo/internal/sdl/x_io_errors.h"

#include <SDL2/SDL.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace navo::sdl {

Loop::~Loop() {
  if (initialized_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

base::Status Loop::Init() {
  if (initialized_) return base::Ok();
  thread_ = std::this_thread::get_id();
  InstallXIOErrorHandler();
  // The framework's last-window rule decides when the program ends, not SDL.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // No compositor bypass for an editor window, no screensaver inhibition.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A press that activates a window also reaches it, as on the other desktops.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // The back end speaks X11 (XWayland on Wayland desktops): window handles, read-back and the
  // window tests rely on it, and a head-less fallback driver would pretend to have a display.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // The frames are drawn in memory and copied to the window's surface. SDL would otherwise back
  // that surface with a texture of its 2D renderer, loading and starting OpenGL (Mesa's software
  // driver on a display without a GPU) before the first frame shows, only to upload the same
  // pixels; X's own shared-memory images take them directly. An SDL_FRAMEBUFFER_ACCELERATION set
  // in the environment still decides.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return base::Failf("sdl: {}", SDL_GetError());
  if (const char* d = SDL_GetCurrentVideoDriver(); !d || std::string_view(d) != "x11") {
    std::string name = d ? d : "none";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return base::Failf("sdl: no X11 display (video driver {})", name);
  }
  Uint32 first = SDL_RegisterEvents(3);
  if (first == static_cast<Uint32>(-1)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return base::Fail("sdl: no user events left");
  }
  if (wakeFd_ < 0) wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);  // -1: waits go through SDL
  dispatchEvent_ = first;
  wakeEvent_ = first + 1;
  readyEvent_ = first + 2;
  // Drops are taken through the back end's own connection (drop proxy), with the pointer
  // position and every format; SDL's file-only drop events stay off.
  for (Uint32 type : {SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPBEGIN, SDL_DROPCOMPLETE})
    SDL_EventState(type, SDL_DISABLE);
  side_ = std::make_unique<SideDisplay>();
  if (side_->Open()) {
    drops_ = std::make_unique<DropTarget>(
        *side_,
        [this](uint32_t id, const platform::SurfaceEvent& e) {
          auto it = windows_.find(id);
          return it != windows_.end() && it->second.sink->OnDropEvent(e);
        },
        [this](uint32_t id) {
          auto it = windows_.find(id);
          return it != windows_.end() ? it->second.sink->Scale() : 1.0;
        });
  }
  initialized_ = true;
  SDL_StartTextInput();
  return base::Ok();
}

void Loop::Signal() {
  if (!initialized_) return;
  if (signalPending_.exchange(true)) return;
  SDL_Event e{};
  e.type = dispatchEvent_;
  if (SDL_PushEvent(&e) != 1) {
    // The queue is full: keeping the mark set would swallow every later Signal for good. Clear
    // it and push again at the end of the next turn, which has drained the queue.
    signalPending_ = false;
    signalRetry_ = true;
    ++signalFailures_;
  }
  knock();
}

void Loop::knock() {
  if (wakeFd_ < 0) return;
  uint64_t one = 1;
  // Fails only when the counter is full, which wakes the waiter just the same.
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

bool Loop::waitEvent(SDL_Event& e, int timeout) {
  if (x11_.fd < 0 || wakeFd_ < 0 || timeout <= 0) return SDL_WaitEventTimeout(&e, timeout) == 1;
  // SDL's own wait would be woken by another thread's push through a message to the X server;
  // waiting here on both descriptors keeps the server out of the main-thread queue's path.
  auto until = Clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    if (SDL_PollEvent(&e) == 1) return true;  // reads the X connection first
    if (X11EventsQueued(x11_)) continue;      // read by a request after the pump
    if (SideDisplay* side = Side(); side && side->HasEvents()) return false;  // Step pumps it
    int left = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count());
    if (left <= 0) return false;
    int sideFd = Side() ? side_->Fd() : -1;
    pollfd fds[3] = {{x11_.fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {sideFd, POLLIN, 0}};
    int n = ::poll(fds, sideFd >= 0 ? 3 : 2, left);
    if (n < 0 && errno != EINTR) return SDL_WaitEventTimeout(&e, left) == 1;
    if (n > 0 && (fds[1].revents & POLLIN)) {
      uint64_t count;
      [[maybe_unused]] ssize_t r = ::read(wakeFd_, &count, sizeof count);
    }
    if (n > 0 && sideFd >= 0 && (fds[2].revents & POLLIN)) return false;
    // A signal (SIGINT) becomes SDL's quit event at the next pump.
  }
}

void Loop::Wake() {
  if (!initialized_) return;
  if (wakePending_.exchange(true)) return;
  SDL_Event e{};
  e.type = wakeEvent_;
  if (SDL_PushEvent(&e) != 1) wakePending_ = false;
  knock();
}

std::chrono::milliseconds Loop::nextWait() {
  if (!frames_.empty() || signalRetry_ || quit_) return std::chrono::milliseconds(0);
  auto wait = kMaxWait;
  if (!due_.empty()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(due_.begin()->first - Clock::now());
    wait = std::clamp(left, std::chrono::milliseconds(0), kMaxWait);
  }
  return wait;
}

void Loop::Step() {
  if (!initialized_) return;
  SDL_Event e;
  if (waitEvent(e, static_cast<int>(nextWait().count()))) {
    handle(e);
    while (SDL_PollEvent(&e) == 1) handle(e);
  }
  if (SideDisplay* side = Side()) side->Pump();
  fireTimers();
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard lock(postMu_);
    posted.swap(posted_);
  }
  for (auto& fn : posted) fn();
  if (signalRetry_.exchange(false)) Signal();
  paintFrames();
}

SDL_Event Loop::routePress(const SDL_Event& e) {
  SDL_Event out = e;
  if (e.type != SDL_MOUSEMOTION && e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP) return out;
  Uint32& windowID = e.type == SDL_MOUSEMOTION ? out.motion.windowID : out.button.windowID;
  Sint32& x = e.type == SDL_MOUSEMOTION ? out.motion.x : out.button.x;
  Sint32& y = e.type == SDL_MOUSEMOTION ? out.motion.y : out.button.y;
  if (e.type == SDL_MOUSEBUTTONDOWN && pressButtons_ == 0) pressWindow_ = windowID;
  if (pressWindow_ != 0 && windowID != pressWindow_ && windows_.contains(pressWindow_)) {
    SDL_Window* from = SDL_GetWindowFromID(windowID);
    SDL_Window* to = SDL_GetWindowFromID(pressWindow_);
    if (from && to) {
      int fx = 0, fy = 0, tx = 0, ty = 0;
      SDL_GetWindowPosition(from, &fx, &fy);
      SDL_GetWindowPosition(to, &tx, &ty);
      x += fx - tx;
      y += fy - ty;
      windowID = pressWindow_;
    }
  }
  if (e.type == SDL_MOUSEBUTTONDOWN) pressButtons_ |= SDL_BUTTON(e.button.button);
  if (e.type == SDL_MOUSEBUTTONUP) {
    pressButtons_ &= ~SDL_BUTTON(e.button.button);
    if (pressButtons_ == 0) pressWindow_ = 0;
  }
  return out;
}

void Loop::handle(const SDL_Event& event) {
  if (event.type == dispatchEvent_) {
    signalPending_ = false;
    if (onDispatch) onDispatch();
    return;
  }
  if (event.type == readyEvent_) {
    if (onReady) onReady();
    return;
  }
  if (event.type == wakeEvent_) {
    wakePending_ = false;
    return;
  }
  if (event.type == SDL_QUIT) {
    if (onQuitRequested) onQuitRequested();
    return;
  }
  if (event.type == SDL_DISPLAYEVENT) {
    if (onDisplaysChanged) onDisplaysChanged();
    return;
  }
  if (event.type == SDL_LOCALECHANGED) {
    if (onLocaleChanged) onLocaleChanged();
    return;
  }
  // While a button is held the pressed window keeps the pointer, as under a capture: SDL's leave
  // (it moves its mouse focus to the window it captured for) waits for the release.
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_LEAVE && pressButtons_ != 0 &&
      event.window.windowID == pressWindow_) {
    leftWhilePressed_ = true;
    return;
  }
  const Uint32 pressedBefore = pressWindow_;
  const SDL_Event& e = routePress(event);
  Uint32 id = WindowIDOf(e);
  auto it = windows_.find(id);
  if (it == windows_.end()) {
    if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) SDL_free(e.drop.file);
    return;
  }
  WindowSink* sink = it->second.sink;
  auto events = it->second.translator.Translate(e, sink->Scale());
  if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) SDL_free(e.drop.file);
  if (e.type == SDL_WINDOWEVENT) sink->OnWindowEvent(e.window);
  for (const platform::SurfaceEvent& ev : events) {
    // A handler may close the window while events are delivered.
    auto again = windows_.find(id);
    if (again == windows_.end() || again->second.sink != sink) break;
    if (ev.Kind == platform::SurfaceEventKind::Paint) {
      frames_.insert(id);  // painted once at the end of the turn
      continue;
    }
    sink->OnSurfaceEvent(ev);
  }
  // The release of a press whose pointer left the window: the leave held back arrives now when
  // the pointer is still outside.
  if (e.type == SDL_MOUSEBUTTONUP && pressButtons_ == 0 && leftWhilePressed_) {
    leftWhilePressed_ = false;
    int w = 0, h = 0;
    if (SDL_Window* win = SDL_GetWindowFromID(pressedBefore)) SDL_GetWindowSize(win, &w, &h);
    auto again = windows_.find(pressedBefore);
    if (again != windows_.end() && (e.button.x < 0 || e.button.y < 0 || e.button.x >= w || e.button.y >= h)) {
      platform::SurfaceEvent left;
      left.Kind = platform::SurfaceEventKind::PointerLeave;
      again->second.sink->OnSurfaceEvent(left);
    }
  }
  // A value drag follows the pointer after the window that has it saw the event: the source's
  // release ends its press before the drag's end reaches it.
  if (valueDrag_ &&
      (e.type == SDL_MOUSEMOTION || (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT))) {
    int wx = 0, wy = 0;
    if (SDL_Window* w = SDL_GetWindowFromID(id)) SDL_GetWindowPosition(w, &wx, &wy);
    if (e.type == SDL_MOUSEMOTION) {
      valueDragMove(wx + e.motion.x, wy + e.motion.y);
    } else {
      valueDragRelease(wx + e.button.x, wy + e.button.y);
    }
  }
}

// ---- drags of an in-process value ----

void Loop::StartValueDrag(Uint32 source, platform::DragRequest request) {
  if (valueDrag_ || !windows_.contains(source)) {
    transfer::Result r;
    r.Canceled = true;
    if (request.Done) request.Done(r);
    return;
  }
  auto d = std::make_shared<ValueDrag>();
  d->source = source;
  d->event.Session = request.Session;
  d->event.Offer.Operations = request.Operations;
  d->request = std::move(request);
  valueDrag_ = d;
  // The source keeps the pointer while the button is held, wherever the pointer goes.
  SDL_CaptureMouse(SDL_TRUE);
  int gx = 0, gy = 0;
  Uint32 buttons = SDL_GetGlobalMouseState(&gx, &gy);
  valueDragMove(gx, gy);
  // Released before the drag began (the start waited for the loop): it ends where the pointer is.
  if (valueDrag_ == d && (buttons & SDL_BUTTON_LMASK) == 0) valueDragRelease(gx, gy);
}

void Loop::CancelValueDrag(Uint32 source) {
  if (!valueDrag_ || valueDrag_->source != source) return;
  valueDragLeave();
  transfer::Result r;
  r.Canceled = true;
  valueDragFinish(r);
}

Uint32 Loop::windowAt(int gx, int gy) const {
  Uint32 found = 0;
  for (const auto& [id, win] : windows_) {
    SDL_Window* w = SDL_GetWindowFromID(id);
    if (!w) continue;
    Uint32 flags = SDL_GetWindowFlags(w);
    if ((flags & SDL_WINDOW_SHOWN) == 0 || (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0)
      continue;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    if (gx < x || gy < y || gx >= x + width || gy >= y + height) continue;
    if (valueDrag_ && id == valueDrag_->source) return id;
    if ((flags & SDL_WINDOW_INPUT_FOCUS) != 0 || found == 0) found = id;
  }
  return found;
}

namespace {

// Sets the event's place to the global point (gx, gy) in window `id`'s own units.
void placeIn(platform::SurfaceEvent& e, Uint32 id, WindowSink* sink, int gx, int gy) {
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(SDL_GetWindowFromID(id), &wx, &wy);
  double scale = sink->Scale();
  if (!(scale > 0)) scale = 1;
  e.X = (gx - wx) / scale;
  e.Y = (gy - wy) / scale;
}

}  // namespace

void Loop::valueDragMove(int gx, int gy) {
  std::shared_ptr<ValueDrag> hold = valueDrag_;
  if (!hold) return;
  Uint32 at = windowAt(gx, gy);
  if (at != hold->over) valueDragLeave();
  hold->over = at;
  hold->taken = false;
  auto it = windows_.find(at);
  if (it == windows_.end()) return;
  WindowSink* sink = it->second.sink;
  platform::SurfaceEvent over;
  over.Kind = platform::SurfaceEventKind::DataDragOver;
  placeIn(over, at, sink, gx, gy);
  hold->event.Operation = 0;
  hold->event.Formats.clear();
  over.Drag = &hold->event;
  bool took = sink->OnDropEvent(over);
  if (valueDrag_ != hold) return;  // ended while the content handled it
  hold->taken = took && hold->event.Operation != 0;
}

void Loop::valueDragLeave() {
  std::shared_ptr<ValueDrag> hold = valueDrag_;
  if (!hold || hold->over == 0) return;
  Uint32 was = hold->over;
  hold->over = 0;
  hold->taken = false;
  auto it = windows_.find(was);
  if (it == windows_.end()) return;
  platform::SurfaceEvent left;
  left.Kind = platform::SurfaceEventKind::DataDragLeave;
  platform::DataDragEvent empty;
  left.Drag = &empty;
  it->second.sink->OnDropEvent(left);
}

void Loop::valueDragRelease(int gx, int gy) {
  std::shared_ptr<ValueDrag> hold = valueDrag_;
  if (!hold) return;
  valueDragMove(gx, gy);
  if (valueDrag_ != hold) return;
  transfer::Result r;
  auto it = windows_.find(hold->over);
  if (hold->taken && it != windows_.end()) {
    WindowSink* sink = it->second.sink;
    platform::SurfaceEvent drop;
    drop.Kind = platform::SurfaceEventKind::DataDrop;
    placeIn(drop, hold->over, sink, gx, gy);
    hold->event.Operation = 0;
    drop.Drag = &hold->event;
    hold->over = 0;  // the drop ends the drag over the window: no leave follows
    if (sink->OnDropEvent(drop)) r.Operation = hold->event.Operation;
  } else {
    valueDragLeave();
  }
  if (valueDrag_ != hold) return;
  r.Canceled = r.Operation == 0;
  valueDragFinish(r);
}

void Loop::valueDragFinish(transfer::Result r) {
  std::shared_ptr<ValueDrag> d = std::move(valueDrag_);
  valueDrag_.reset();
  if (!d || !d->request.Done) return;
  auto done = std::move(d->request.Done);
  done(r);
}

void Loop::fireTimers() {
  auto now = Clock::now();
  while (!due_.empty() && due_.begin()->first <= now) {
    uint64_t id = due_.begin()->second;
    due_.erase(due_.begin());
    auto t = timers_.find(id);
    if (t == timers_.end()) continue;
    auto fn = std::move(t->second.second);
    timers_.erase(t);
    if (fn) fn();
  }
}

void Loop::paintFrames() {
  std::set<Uint32> frames;
  frames.swap(frames_);
  for (Uint32 id : frames) {
    auto it = windows_.find(id);
    if (it == windows_.end()) continue;
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::Paint;
    it->second.sink->OnSurfaceEvent(ev);
  }
}

base::Status Loop::Run() {
  if (!initialized_) return base::Fail("sdl: Run before Init");
  if (running_) return base::Fail("sdl: Run is already running");
  running_ = true;
  quit_ = false;
  // Ready arrives as an event of the loop, behind whatever was queued before Run (a Signal for
  // work posted early is dispatched first).
  SDL_Event e{};
  e.type = readyEvent_;
  if (SDL_PushEvent(&e) != 1) {
    running_ = false;
    return base::Failf("sdl: cannot start the loop: {}", SDL_GetError());
  }
  while (!quit_) Step();
  running_ = false;
  return base::Ok();
}

void Loop::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(postMu_);
    posted_.push_back(std::move(fn));
  }
  Wake();
}

void Loop::Quit() {
  quit_ = true;
  Wake();
}

uint64_t Loop::AddTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
  uint64_t id = nextTimer_++;
  auto at = Clock::now() + delay;
  timers_[id] = {at, std::move(fn)};
  due_.emplace(at, id);
  return id;
}

void Loop::CancelTimer(uint64_t id) {
  auto t = timers_.find(id);
  if (t == timers_.end()) return;
  auto range = due_.equal_range(t->second.first);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == id) {
      due_.erase(it);
      break;
    }
  }
  timers_.erase(t);
}

void Loop::AddWindow(Uint32 id, WindowSink* sink) {
  Window& w = windows_[id];
  w.sink = sink;
  // Every window shares SDL's one connection, which stays open until the video ends.
  if (x11_.fd < 0) x11_ = X11ConnectionOf(SDL_GetWindowFromID(id));
  if (drops_ && !w.xwindow) {
    // SDL's own requests for the new window (it clears the drop property, its drops being off)
    // may still wait in its buffer: they go first, or they would undo ours.
    X11Sync(x11_);
    w.xwindow = X11WindowOf(SDL_GetWindowFromID(id));
    drops_->Register(w.xwindow, id);
  }
}

void Loop::RemoveWindow(Uint32 id) {
  if (auto it = windows_.find(id); it != windows_.end() && drops_) drops_->Unregister(it->second.xwindow);
  windows_.erase(id);
  frames_.erase(id);
  if (pressWindow_ == id) pressWindow_ = 0;
  if (valueDrag_ && valueDrag_->over == id) {
    valueDrag_->over = 0;
    valueDrag_->taken = false;
  }
  if (valueDrag_ && valueDrag_->source == id) {
    transfer::Result r;
    r.Canceled = true;
    valueDragFinish(r);
  }
}

void Loop::RequestFrame(Uint32 id) { frames_.insert(id); }

}  // namespace navo::sdl
