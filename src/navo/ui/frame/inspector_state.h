// The window's developer inspector as the frame loop sees it: whether it is allowed and open,
// the width its panel takes from the application, the pointer while it picks an element, and the
// build, layout and paint times of the frame under way with a history of the last 120 frames.
// The panel itself is built by the inspector's own code.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "base/clock.h"
#include "navo/internal/platform/platform.h"

namespace navo::ui {

struct Engine;

// The inspector's override of the window's writing direction.
enum class DirOverride : uint8_t { None = 0, LeftToRight = 1, RightToLeft = 2 };

struct Inspector {
  explicit Inspector(Engine& engine) : rt(engine) {}
  Engine& rt;

  using Times = std::array<std::chrono::nanoseconds, 3>;  // build, layout, paint
  static constexpr int kHistory = 120;

  bool enabled = false;   // the window allows developer tools
  bool open = false;      // the panel is shown
  bool picking = false;   // picking an element with the pointer
  uint64_t hovered = 0;   // the element under the pointer while picking
  bool swallow = false;   // the next pointer release is consumed (a press ended picking)
  uint64_t selected = 0;  // the selected element; 0 for none
  bool reveal = false;    // the panel's tree is to show the selected row at its next build
  bool changed = false;   // the issue list changed since the panel was built
  float width = 0;        // the panel's requested width; 0 means unset
  float appW = 0;         // the width left to the application in the current frame
  DirOverride direction = DirOverride::None;  // the direction the window is shown in
  Times times{};
  std::array<Times, kHistory> history{};
  int frames = 0;                // frames recorded; the next goes to frames % kHistory
  base::Clock* clock = nullptr;  // the time of the laps; null: the real clock

  // The application's width in a window of width w (the whole width while the panel is
  // closed); also stored in appW.
  float contentWidth(float w);
  // -1 starts a frame; 0, 1 and 2 end its build, layout and paint phase (2 also records the
  // frame in the history). Nothing while the panel is closed.
  void lap(int index);
  // Records a repaint-only frame whose painting took d.
  void repainted(std::chrono::nanoseconds d);
  // Selects an element; choosing the selected one again changes nothing.
  void choose(uint64_t id) { selected = id; }
  // The time the laps read.
  base::Clock::Instant stamp() const;
  // Opens or closes the panel and asks for a frame.
  void toggle();
  // Pointer moves, presses and releases while picking: a move over the application marks the
  // element under the pointer, a press selects it (nothing hit: the selection stays) and ends
  // picking, and the release after it is consumed. True for the events it takes.
  bool pointer(platform::SurfaceEventKind kind, float x, float y);
  // The frame steps of the panel: built after the passes, and its snapshot taken after the
  // commit. They do nothing until the panel's own code arrives.
  void build();
  void snapshot();

 private:
  base::Clock::Instant lapAt_{};
  void record();
};

}  // namespace navo::ui
