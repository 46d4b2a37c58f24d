// The frame scheduler's state: what the running frame asked for (a repaint-only frame at once or
// at a time), how the next frame is requested (a repaint-only frame, its due time, frames held
// while the window is occluded) and the earliest wake-up any thread asked for. The engine's frame
// script (frame/frame_loop.cpp) reads and hands these to the host.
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

struct Scheduler {
  using Time = std::chrono::system_clock::time_point;

  // ---- asked for by the running frame's painting ----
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
};

}  // namespace navo::ui
