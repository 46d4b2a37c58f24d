// The fixture's helpers that speak to the X server directly (kept apart: Xlib's macros clash
// with the test framework's names).
#include "fixture.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include "navo/internal/sdl/x_io_errors.h"

namespace navo::sdl::test {

namespace {

// Returns null for a null window, when SDL gives no window information, or when SDL runs on
// something other than X11. The connection belongs to SDL, so callers must not close it.
Display* DisplayOf(SDL_Window* w) {
  if (!w) return nullptr;
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo checks this version, so it has to be filled in first.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(w, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

}  // namespace

void Drain() {
  // Without a focused window there is no connection to sync, and only the loop step below remains.
  SDL_Window* any = SDL_GetKeyboardFocus() ? SDL_GetKeyboardFocus() : SDL_GetMouseFocus();
  if (Display* d = DisplayOf(any)) XSync(d, False);
  // A timer that is due at once gives the step something to do, so it need not wait for an event.
  TheLoop().AddTimer(std::chrono::milliseconds(0), [] {});
  TheLoop().Step();
}

std::array<int, 4> ServerGeometry(SDL_Window* w) {
  Display* d = DisplayOf(w);
  if (!d) return {};
  ::Window xw = X11WindowOf(w), child = None;
  XSync(d, False);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, xw, &a)) return {};
  int x = 0, y = 0;
  // The attributes give a position relative to the parent window, which can be a window manager's
  // frame. Translating the window's origin gives root coordinates.
  XTranslateCoordinates(d, xw, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

bool MapKey(int keycode, const std::string& keysym) {
  Display* d = DisplayOf(SDL_GetKeyboardFocus());
  if (!d) return false;
  // An empty name clears the key. An unknown name is rejected before the mapping is touched.
  KeySym sym = keysym.empty() ? NoSymbol : XStringToKeysym(keysym.c_str());
  if (!keysym.empty() && sym == NoSymbol) return false;
  XChangeKeyboardMapping(d, keycode, 1, &sym, 1);
  XSync(d, False);
  return true;
}

}  // namespace navo::sdl::test

namespace navo::sdl::test {

bool SendCloseRequest(SDL_Window* w) {
  Display* d = DisplayOf(w);
  if (!d) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = X11WindowOf(w);
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the X server delivers the event to the client that created the
  // window, here SDL.
  if (!XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev)) return false;
  XSync(d, False);
  return true;
}

// Uses a connection of its own, so what happens to it in between leaves SDL's connection alone.
// The handler is installed before the callback runs, because by default Xlib ends the process when
// a connection is lost.
bool TalkAfter(const std::string& display, const std::function<void()>& between) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  InstallXIOErrorHandler();
  between();
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

}  // namespace navo::sdl::test
