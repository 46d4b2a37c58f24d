/*
 * Finds the Xlib connection beneath an SDL window, and flushes it, peeks at its queue or cuts
 * short a blocked map wait. The bound's constructor starts a helper thread that sleeps on a
 * condition variable. Its destructor wakes and joins that thread, and a helper woken before the
 * limit sends nothing.
 */
#include "navo/internal/sdl/x11_wait.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <string>

#include "navo/internal/sdl/x_io_errors.h"

namespace navo::sdl {

X11Connection X11ConnectionOf(SDL_Window* window) {
  X11Connection c;
  if (!window) return c;
  SDL_SysWMinfo info;
  // SDL checks this version to know the caller's struct layout, so it is filled before the query.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display)
    return c;
  c.display = info.info.x11.display;
  c.fd = ConnectionNumber(info.info.x11.display);
  return c;
}

void X11Sync(const X11Connection& c) {
  if (c.display) XSync(static_cast<Display*>(c.display), False);
}

bool X11EventsQueued(const X11Connection& c) {
  // QueuedAlready neither flushes output nor reads the socket.
  return c.display && XEventsQueued(static_cast<Display*>(c.display), QueuedAlready) > 0;
}

X11MapWaitBound::X11MapWaitBound(SDL_Window* window, std::chrono::milliseconds limit) {
  X11Connection c = X11ConnectionOf(window);
  if (!c.display) return;
  std::string name = DisplayString(static_cast<Display*>(c.display));
  helper_ = std::thread([this, window, name, limit] {
    {
      std::unique_lock lock(mu_);
      // False means the limit passed with the bound still alive.
      if (cv_.wait_for(lock, limit, [this] { return over_; })) return;
    }
    // The X window SDL waits for: the UI thread is still in the call, past any replacement.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    const ::Window xwindow = info.info.x11.window;
    ::Display* own = XOpenDisplay(name.c_str());
    if (!own) return;
    SurviveXIOErrors(own);
    XEvent e{};
    e.xmap.type = MapNotify;
    e.xmap.event = xwindow;
    e.xmap.window = xwindow;
    e.xmap.override_redirect = False;
    XSendEvent(own, xwindow, False, StructureNotifyMask, &e);
    XSync(own, False);
    ForgetXIOErrors(own);
    XCloseDisplay(own);
  });
}

X11MapWaitBound::~X11MapWaitBound() {
  if (!helper_.joinable()) return;
  {
    // Without the mutex, the notify could fall between the helper's check and its sleep and be
    // lost.
    std::lock_guard lock(mu_);
    over_ = true;
  }
  cv_.notify_all();
  helper_.join();
}

}  // namespace navo::sdl
