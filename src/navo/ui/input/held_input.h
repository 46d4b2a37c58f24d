// Type-ahead across an action that has not run yet. A key may start an action that runs later: a
// shortcut press waits for the next frame's registrations, and an application may post the
// command a key binding names. Keys and text that arrive in the same turn would reach the element
// focused before that action ran (and before it could move the focus), out of order with it. While
// held, such events wait here and are delivered in order at the end of the next full frame; a
// focus asked for and not yet given holds them a few frames more, and a view whose focus target is
// still being made (a terminal starting) keeps them held while it asks, up to kLimit.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "navo/internal/platform/platform.h"

namespace navo::ui {

struct HeldInput {
  // A focus request still waiting holds the events at most this many frames.
  static constexpr int kFocusFrames = 3;
  // A view keeping the input held lets it go this long after the first event began to wait.
  static constexpr std::chrono::milliseconds kLimit{2000};
  std::vector<platform::SurfaceEvent> events;   // in arrival order
  bool armed = false;                           // the next key or text event waits
  bool kept = false;                            // a view of this frame keeps the input held
  int frames = 0;                               // full frames run since the events began to wait
  std::chrono::system_clock::time_point since;  // when the first waiting event arrived (engine clock)
  // Whether the event kind is keyboard input whose order matters.
  static bool holds(platform::SurfaceEventKind k) {
    using K = platform::SurfaceEventKind;
    return k == K::KeyDown || k == K::KeyUp || k == K::Text || k == K::Composition || k == K::EditCommand ||
           k == K::ModifiersChanged;
  }
};

}  // namespace navo::ui
