#include "navo/internal/sdl/window.h"

#include <cmath>

#include "navo/internal/sdl/caption.h"
#include "navo/internal/sdl/readback.h"
#include "navo/internal/sdl/x11_wait.h"
#include "navo/internal/surface/png.h"

namespace navo::sdl {

base::Result<std::shared_ptr<Window>> Window::Create(Loop& loop, const platform::WindowOptions& o,
                                                     platform::WindowHandler* handler) {
  std::shared_ptr<Window> w(new Window(loop, handler));
  double scale = ScaleOf(nullptr);
  auto px = [&](int v) { return static_cast<int>(std::lround(v * scale)); };
  Uint32 flags = SDL_WINDOW_HIDDEN;  // the framework shows it
  if (o.Resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (o.Frameless) flags |= SDL_WINDOW_BORDERLESS;
  if (o.AlwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (o.SkipTaskbar) flags |= SDL_WINDOW_SKIP_TASKBAR;
  if (o.Maximized) flags |= SDL_WINDOW_MAXIMIZED;
  if (o.FullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (o.Flyout) {
    // A flyout is a borderless pop-up outside the task bar; one that takes no focus is a pop-up
    // menu, which the window manager neither places nor activates.
    flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
    flags &= ~static_cast<Uint32>(SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN_DESKTOP);
    flags |= o.Flyout->Focusable ? SDL_WINDOW_UTILITY : SDL_WINDOW_POPUP_MENU;
  }
  int width = o.Width > 0 ? o.Width : 800, height = o.Height > 0 ? o.Height : 600;
  int x = o.Center ? SDL_WINDOWPOS_CENTERED : px(o.X);
  int y = o.Center ? SDL_WINDOWPOS_CENTERED : px(o.Y);
  w->window_ = SDL_CreateWindow(o.Title.c_str(), x, y, px(width), px(height), flags);
  if (!w->window_) return base::Failf("navo: cannot create a window: {}", SDL_GetError());
  w->id_ = SDL_GetWindowID(w->window_);
  if (o.MinSize.Width > 0 || o.MinSize.Height > 0) w->SetMinimumSize(o.MinSize);
  if (o.MaxSize.Width > 0 || o.MaxSize.Height > 0) w->SetMaximumSize(o.MaxSize);
  w->movable_ = o.Movable;
  w->minimizable_ = o.Minimizable;
  w->maximizable_ = o.Maximizable;
  w->closable_ = o.Closable;
  w->maximized_ = o.Maximized;
  w->background_ = o.BackgroundColor;
  if (o.Opacity > 0 && o.Opacity < 1) w->SetOpacity(o.Opacity);
  if (o.Surface) {
    Uint32 id = w->id_;
    w->surface_ = std::make_unique<sdl::Surface>(w->window_, [&loop, id] { loop.RequestFrame(id); });
    w->surface_->startValueDrag = [&loop, id](platform::DragRequest r) {
      loop.StartValueDrag(id, std::move(r));
    };
    w->surface_->cancelValueDrag = [&loop, id] { loop.CancelValueDrag(id); };
  }
  if (auto parent = std::dynamic_pointer_cast<Window>(o.Parent)) {
    w->parent_ = parent;
    parent->children_.push_back(w);
    if (!o.Flyout && parent->window_) SDL_SetWindowModalFor(w->window_, parent->window_);
  }
  loop.AddWindow(w->id_, w.get());
  if (o.Flyout) {
    w->flyout_ = std::make_shared<platform::Flyout>(*o.Flyout);
    w->PlaceFlyout(*o.Flyout, {width, height});
  }
  return w;
}

Window::~Window() {
  if (window_) {
    loop_.RemoveWindow(id_);
    surface_.reset();
    SDL_DestroyWindow(window_);
  }
}

void Window::Destroy() {
  if (closed_) return;
  closed_ = true;
  auto self = shared_from_this();  // the handler may drop the last reference
  for (auto& c : children_) {
    if (auto child = c.lock()) child->Destroy();
  }
  children_.clear();
  loop_.RemoveWindow(id_);
  surface_.reset();
  SDL_DestroyWindow(window_);
  window_ = nullptr;
  if (handler_) handler_->Closed();
}

int Window::px(int v) { return static_cast<int>(std::lround(v * Scale())); }
int Window::dip(int v) { return static_cast<int>(std::lround(v / Scale())); }

double Window::Scale() { return ScaleOf(window_); }

void Window::Show() {
  if (!window_) return;
  showBounded();
  SDL_RaiseWindow(window_);
}

void Window::ShowInactive() {
  if (!window_) return;
  showBounded();  // without raising or focusing it
}

void Window::showBounded() {
  // A window shown and not iconic is not mapped again: no wait to bound.
  const Uint32 flags = SDL_GetWindowFlags(window_);
  if ((flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_MINIMIZED)) return;
  X11MapWaitBound bound(window_, kMapWaitLimit);
  SDL_ShowWindow(window_);
}

void Window::Hide() {
  if (window_) SDL_HideWindow(window_);
}

bool Window::IsVisible() { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN); }

void Window::Focus() {
  if (!window_) return;
  SDL_RaiseWindow(window_);
  SDL_SetWindowInputFocus(window_);
}

void Window::Blur() {}

bool Window::IsFocused() { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS); }

void Window::Maximize() {
  if (window_) SDL_MaximizeWindow(window_);
}
void Window::Unmaximize() {
  if (window_ && IsMaximized()) SDL_RestoreWindow(window_);
}
bool Window::IsMaximized() { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED); }
void Window::Minimize() {
  if (window_) SDL_MinimizeWindow(window_);
}
bool Window::IsMinimized() { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED); }
void Window::Restore() {
  if (!window_) return;
  bool minimized = SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED;
  if (minimized) {
    // Restoring an iconic window maps it again, and waits for that as a show does.
    X11MapWaitBound bound(window_, kMapWaitLimit);
    SDL_RestoreWindow(window_);
  } else {
    SDL_RestoreWindow(window_);
  }
  // A window manager may leave an iconic window iconic on a plain map request (its focus rules);
  // the request a task bar sends brings it back.
  if (minimized) X11ActivateWindow(X11ConnectionOf(window_).display, X11WindowOf(window_));
}
void Window::SetFullScreen(bool on) {
  if (!window_) return;
  SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (handler_) on ? handler_->EnteredFullScreen() : handler_->LeftFullScreen();
}
bool Window::IsFullScreen() {
  return window_ &&
         (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

platform::Rect Window::Bounds() {
  if (!window_) return {};
  int x, y, w, h, top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &w, &h);
  SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right);  // 0 without a window manager
  return {dip(x - left), dip(y - top), dip(w + left + right), dip(h + top + bottom)};
}

void Window::SetBounds(platform::Rect r) {
  if (!window_) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right);
  SDL_SetWindowPosition(window_, px(r.X) + left, px(r.Y) + top);
  SDL_SetWindowSize(window_, std::max(1, px(r.Width) - left - right),
                    std::max(1, px(r.Height) - top - bottom));
}

platform::Rect Window::ContentBounds() {
  if (!window_) return {};
  int x, y, w, h;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &w, &h);
  return {dip(x), dip(y), dip(w), dip(h)};
}

void Window::SetContentBounds(platform::Rect r) {
  if (!window_) return;
  SDL_SetWindowPosition(window_, px(r.X), px(r.Y));
  SDL_SetWindowSize(window_, std::max(1, px(r.Width)), std::max(1, px(r.Height)));
}

void Window::Center() {
  if (window_) SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void Window::SetMinimumSize(platform::Size s) {
  if (window_) SDL_SetWindowMinimumSize(window_, std::max(1, px(s.Width)), std::max(1, px(s.Height)));
}

void Window::SetMaximumSize(platform::Size s) {
  if (!window_) return;
  // 0 means no limit.
  int w = s.Width > 0 ? px(s.Width) : 16384, h = s.Height > 0 ? px(s.Height) : 16384;
  SDL_SetWindowMaximumSize(window_, w, h);
}

void Window::SetResizable(bool on) {
  if (window_) SDL_SetWindowResizable(window_, on ? SDL_TRUE : SDL_FALSE);
}
bool Window::IsResizable() { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_RESIZABLE); }

void Window::SetAlwaysOnTop(bool on) {
  if (window_) SDL_SetWindowAlwaysOnTop(window_, on ? SDL_TRUE : SDL_FALSE);
}
bool Window::IsAlwaysOnTop() { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_ALWAYS_ON_TOP); }

void Window::SetTitle(std::string_view title) {
  if (window_) SDL_SetWindowTitle(window_, std::string(title).c_str());
}
std::string Window::Title() { return window_ ? SDL_GetWindowTitle(window_) : std::string(); }

void Window::SetBackgroundColor(platform::Color c) {
  background_ = c;
  paintBackground();
}

void Window::SetOpacity(double o) {
  if (window_) SDL_SetWindowOpacity(window_, static_cast<float>(std::clamp(o, 0.0, 1.0)));
}
double Window::Opacity() {
  float o = 1;
  if (window_ && SDL_GetWindowOpacity(window_, &o) != 0) return 1;
  return o;
}

void Window::paintBackground() {
  if (!window_ || surface_ || !background_ || !IsVisible()) return;
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (!s) return;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, background_->R, background_->G, background_->B));
  SDL_UpdateWindowSurface(window_);
}

void Window::CapturePage(std::function<void(base::Result<std::string>)> done) {
  if (!window_) return done(base::Fail("navo: the window is closed"));
  auto pixels = ReadWindowPixels(window_);
  if (!pixels) return done(base::Fail(pixels.error()));
  done(surface::EncodePNG(*pixels));
}

void Window::PlaceFlyout(const platform::Flyout& f, platform::Size size) {
  if (!flyout_ || !window_ || closed_) return;
  *flyout_ = f;
  flyoutSize_ = size;
  double scale = Scale();
  SDL_Rect anchor{};
  if (f.Tray) {
    // No notification area here: the rectangle of the icon is never known, so the flyout is
    // centred on the primary display's work area.
    SDL_Rect work{};
    if (SDL_GetDisplayUsableBounds(0, &work) != 0) return;
    int w = std::clamp(static_cast<int>(std::lround(size.Width * scale)), 1, std::max(1, work.w));
    int h = std::clamp(static_cast<int>(std::lround(size.Height * scale)), 1, std::max(1, work.h));
    SDL_SetWindowSize(window_, w, h);
    SDL_SetWindowPosition(window_, work.x + (work.w - w) / 2, work.y + (work.h - h) / 2);
    return;
  }
  auto parent = parent_.lock();
  if (!parent || parent->closed_ || !parent->window_) return;  // left where it is
  scale = parent->Scale();
  auto toPx = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
  int ox = 0, oy = 0;
  SDL_GetWindowPosition(parent->window_, &ox, &oy);  // the parent's client origin on screen
  anchor.x = ox + toPx(f.Anchor.X);
  anchor.y = oy + toPx(f.Anchor.Y);
  anchor.w = toPx(f.Anchor.Width);
  anchor.h = toPx(f.Anchor.Height);
  // The work area of the display holding the anchor (at least one pixel of it), else the
  // parent's display.
  SDL_Rect probe{anchor.x, anchor.y, std::max(anchor.w, 1), std::max(anchor.h, 1)};
  int display = SDL_GetRectDisplayIndex(&probe);
  if (display < 0) display = SDL_GetWindowDisplayIndex(parent->window_);
  SDL_Rect work{};
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &work) != 0) return;
  platform::Flyout px = f;
  px.Gap = toPx(f.Gap);
  platform::Placement p = px.Place({anchor.x, anchor.y, anchor.w, anchor.h},
                                   {toPx(size.Width), toPx(size.Height)}, {work.x, work.y, work.w, work.h});
  SDL_SetWindowSize(window_, p.Rect.Width, p.Rect.Height);
  SDL_SetWindowPosition(window_, p.Rect.X, p.Rect.Y);
}

bool Window::holds(SDL_Window* w) const {
  if (!w) return false;
  if (w == window_) return true;
  for (auto& c : children_) {
    if (auto child = c.lock(); child && child->holds(w)) return true;
  }
  return false;
}

void Window::dismissFlyout() {
  if (closed_ || !window_ || !handler_ || !IsVisible()) return;
  // Focus moving into the flyout itself or a flyout opened from it keeps it open.
  if (holds(SDL_GetKeyboardFocus())) return;
  auto self = shared_from_this();
  if (handler_->ShouldClose()) Destroy();
}

uintptr_t Window::Handle() { return window_ ? X11WindowOf(window_) : 0; }

void Window::OnSurfaceEvent(const platform::SurfaceEvent& e) {
  if (closed_ || !handler_) return;
  if (!surface_) {
    if (e.Kind == platform::SurfaceEventKind::Paint || e.Kind == platform::SurfaceEventKind::Resized)
      paintBackground();
    return;
  }
  handler_->SurfaceEvent(e);
}

bool Window::OnDropEvent(const platform::SurfaceEvent& e) {
  // Only toolkit content takes drops; a web-page window has none in this back end.
  if (closed_ || !handler_ || !surface_) return false;
  auto self = shared_from_this();  // the content may close the window
  return handler_->SurfaceEvent(e);
}

void Window::OnWindowEvent(const SDL_WindowEvent& e) {
  if (closed_ || !handler_) return;
  auto self = shared_from_this();
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      // The window system's close button: the framework may keep the window.
      if (closable_ && handler_->ShouldClose()) Destroy();
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      handler_->Focused();
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      handler_->Blurred();
      if (flyout_ && flyout_->Focusable) {
        // Looked at once the focus has settled (the window gaining it reports in the same turn).
        loop_.Post([weak = weak_from_this()] {
          if (auto w = weak.lock()) w->dismissFlyout();
        });
      }
      break;
    case SDL_WINDOWEVENT_MOVED:
      handler_->Moved();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      // The minimum size is a hint to the window manager; without one (a bare X server) another
      // client can still make the window smaller. Such a size is put back to the minimum, as a
      // window manager would have kept it.
      int w = 0, h = 0, minW = 0, minH = 0;
      SDL_GetWindowSize(window_, &w, &h);
      SDL_GetWindowMinimumSize(window_, &minW, &minH);
      if ((w < minW || h < minH) && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)) {
        SDL_SetWindowSize(window_, std::max(w, minW), std::max(h, minH));
        break;
      }
      handler_->Resized();
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
      handler_->Minimized();
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      maximized_ = true;
      handler_->Maximized();
      break;
    case SDL_WINDOWEVENT_RESTORED:
      if (maximized_) {
        maximized_ = false;
        handler_->Unmaximized();
      }
      handler_->Restored();
      break;
    case SDL_WINDOWEVENT_ENTER:
      if (surface_) surface_->PointerEntered();
      break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
      if (!surface_) paintBackground();
      break;
    default:
      break;
  }
}

}  // namespace navo::sdl
