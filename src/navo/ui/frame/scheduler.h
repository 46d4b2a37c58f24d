// The frame scheduler: what the running frame asked for (another frame for a moving animation, a
// repaint-only frame at once or at a time), how the next frame is requested (a repaint-only frame,
// its due time, frames held while the window is occluded) and the earliest wake-up any thread
// asked for; at the end of a frame it hands these to the host (frame/scheduler.cpp).
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace navo::ui {

// The window's size as the host reports it: logical width and height, and the scale.
struct HostSize {
  float w = 0, h = 0, scale = 1;
  bool operator==(const HostSize&) const = default;
};

struct Engine;

struct Scheduler {
  using Time = std::chrono::system_clock::time_point;

  explicit Scheduler(Engine& engine) : rt(engine) {}
  Engine& rt;

  // ---- asked for by the running frame ----
  bool animating = false;   // something moves: the next frame is a full one, at once
  Time repaintAt{};         // a pending repaint request; zero means none
  bool repainting = false;  // another repaint-only frame is asked for
  // ---- how the next frame is requested ----
  bool redraw = false;  // the next frame may be repaint-only
  Time repaintDue{};    // when the pending repaint-only frame is due; zero: none
  bool held = false;    // scheduling stopped while the window is occluded
  // ---- the last full frame ----
  HostSize painted;      // its size and scale
  uint64_t textGen = 0;  // the text system's generation at its start
  int passesRun = 0;     // its build passes
  // ---- wake-ups, any thread ----
  std::mutex wakeMu;  // guards wakeAt only
  std::optional<Time> wakeAt;

  // Asks for a repaint-only frame no later than at.
  void repaintBy(Time at) {
    if (repaintAt == Time{} || at < repaintAt) repaintAt = at;
  }
  // Forgets the pending repaint-only frame: the next frame is a full one.
  void dropRepaint() {
    redraw = false;
    repaintDue = Time{};
  }
  // Asks for a full frame no later than t; any thread.
  void wakeBy(Time t) {
    std::lock_guard lock(wakeMu);
    if (!wakeAt || t < *wakeAt) wakeAt = t;
  }
  // The earliest wake-up asked for since the last call (zero: none), forgotten.
  Time takeWake() {
    std::lock_guard lock(wakeMu);
    Time t{};
    if (wakeAt) t = *wakeAt;
    wakeAt.reset();
    return t;
  }

  // Decides at the end of a frame how the next one is requested.
  void next();
  // The repaint timer fired: asks for the due repaint-only frame unless it fired over 1 ms early.
  void repaintNow();
  // Hands the earliest wake-up to the host's timer (zero stops it).
  void armTimer();
};

}  // namespace navo::ui
