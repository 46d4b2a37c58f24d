// The X connection under SDL, so the loop can wait on it together with its own wake-up: a
// wake-up from another thread then reaches the UI thread directly instead of through the X
// server.
#pragma once

#include <SDL2/SDL_video.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace navo::sdl {

struct X11Connection {
  void* display = nullptr;  // the Xlib display SDL reads its events from
  int fd = -1;              // its socket; -1 when unknown
};

// The connection of an SDL window (fd -1 when the window has none).
X11Connection X11ConnectionOf(SDL_Window* window);
// Sends what SDL's connection holds in its buffer and waits until the server handled it, so that
// requests of another connection come after it.
void X11Sync(const X11Connection& c);
// Whether Xlib holds events it has read from the socket but not yet handed out.
bool X11EventsQueued(const X11Connection& c);

// SDL's show (its restore of an iconic window, and its first window surface, which may replace
// the X window by one made for its renderer and show that) maps the window and then waits,
// without a bound, for the server to report it mapped. The map request goes to the window
// manager, so a manager that has stopped holds the UI thread for good: no event, timer or signal
// is handled. While a bound lives around such a call, a helper ends that wait after `limit` by
// sending the window SDL then has a map notice over a connection of its own; SDL goes on as if
// the window were shown, and the real notice, when the manager maps it after all, is handled as
// any other event. The helper reads the window only while the UI thread is still inside the call.
class X11MapWaitBound {
 public:
  X11MapWaitBound(SDL_Window* window, std::chrono::milliseconds limit);
  ~X11MapWaitBound();
  X11MapWaitBound(const X11MapWaitBound&) = delete;
  X11MapWaitBound& operator=(const X11MapWaitBound&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool over_ = false;
  std::thread helper_;
};

// How long a show waits for the window manager to map the window.
inline constexpr std::chrono::milliseconds kMapWaitLimit{3000};

}  // namespace navo::sdl
