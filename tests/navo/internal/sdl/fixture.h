// Shared pieces of the window tests: one SDL loop per process, windows whose events are
// recorded, stepping until a condition holds (with a generous deadline that only guards against
// hanging) and the X tools that act as the user.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/process.h"
#include "navo/internal/sdl/loop.h"
#include "navo/internal/sdl/readback.h"
#include "navo/internal/sdl/surface.h"

namespace navo::sdl::test {

// The process's loop; Init's outcome is checked by every test (no display is a failure).
inline Loop& TheLoop() {
  static Loop* loop = new Loop;
  return *loop;
}

inline base::Status InitLoop() {
  static base::Status status = TheLoop().Init();
  return status;
}

struct Recorder : WindowSink {
  double scale = 1;
  Surface* surface = nullptr;
  std::vector<platform::SurfaceEvent> events;
  std::vector<SDL_WindowEvent> windowEvents;
  int paints = 0;

  double Scale() override { return scale; }
  void OnSurfaceEvent(const platform::SurfaceEvent& e) override {
    if (e.Kind == platform::SurfaceEventKind::Paint) ++paints;
    events.push_back(e);
  }
  void OnWindowEvent(const SDL_WindowEvent& e) override {
    windowEvents.push_back(e);
    if (e.event == SDL_WINDOWEVENT_ENTER && surface) surface->PointerEntered();
  }
  // The content's answer to drag-and-drop events (none: nothing is taken).
  std::function<bool(const platform::SurfaceEvent&)> onDrop;
  bool OnDropEvent(const platform::SurfaceEvent& e) override {
    events.push_back(e);
    return onDrop && onDrop(e);
  }
  // The recorded events of the kinds given (all when empty), from index from on.
  std::vector<platform::SurfaceEvent> Of(std::vector<platform::SurfaceEventKind> kinds,
                                         size_t from = 0) const {
    std::vector<platform::SurfaceEvent> out;
    for (size_t i = from; i < events.size(); ++i) {
      for (auto k : kinds) {
        if (events[i].Kind == k) out.push_back(events[i]);
      }
    }
    return out;
  }
};

// Steps the loop until done() holds; false when the deadline passed first.
inline bool StepUntil(const std::function<bool()>& done,
                      std::chrono::seconds deadline = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    TheLoop().Step();
  }
  return true;
}

struct TestWindow {
  SDL_Window* window = nullptr;
  std::unique_ptr<Surface> surface;
  Recorder rec;
  Uint32 id = 0;

  TestWindow(int x, int y, int w, int h) {
    window = SDL_CreateWindow("navo test", x, y, w, h, SDL_WINDOW_SHOWN);
    if (!window) return;
    id = SDL_GetWindowID(window);
    surface = std::make_unique<Surface>(window, [this] { TheLoop().RequestFrame(id); });
    rec.surface = surface.get();
    TheLoop().AddWindow(id, &rec);
  }
  ~TestWindow() {
    TheLoop().RemoveWindow(id);
    surface.reset();
    if (window) SDL_DestroyWindow(window);
  }
  // Waits until the window is on screen.
  bool Mapped() {
    return StepUntil([&] {
      for (auto& e : rec.windowEvents) {
        if (e.event == SDL_WINDOWEVENT_EXPOSED || e.event == SDL_WINDOWEVENT_SHOWN) return true;
      }
      return false;
    });
  }
  std::string XID() const { return std::to_string(X11WindowOf(window)); }
};

// Handles every event the X server sent so far without waiting for more.
void Drain();
// The window's rectangle on the screen as the X server holds it: x, y, width, height.
std::array<int, 4> ServerGeometry(SDL_Window* w);
// Gives an unused key code the keysym (empty: none), as a keyboard layout would.
bool MapKey(int keycode, const std::string& keysym);
// Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW).
bool SendCloseRequest(SDL_Window* w);
// Opens a connection to the display with the back end's I/O error handler in place, runs
// `between` (which breaks the display), then talks to the display. False when it cannot connect;
// with a broken display the handler ends the process before it returns.
bool TalkAfter(const std::string& display, const std::function<void()>& between);

// Runs xdotool with the arguments; the test fails when it fails.
inline void Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  base::Command cmd;
  cmd.argv = std::move(args);
  cmd.timeout = std::chrono::seconds(20);
  auto r = base::Run(cmd);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_TRUE(r->Success()) << r->err;
}

}  // namespace navo::sdl::test
