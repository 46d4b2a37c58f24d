// The keyboard of one window (input/keyboard.cpp): key downs and ups from the surface, the
// inspector's keys, the claims of shortcuts on a key, and the frame steps that route the pass's
// key presses to their shortcuts and settle those nobody took.
#pragma once

#include "navo/internal/platform/platform.h"
#include "navo/ui/input/keys.h"

namespace navo::ui {

struct Engine;

struct Keyboard {
  explicit Keyboard(Engine& engine) : rt(engine) {}
  Engine& rt;

  // Key down (surface kind 7): true when something took the key.
  bool keyDown(const platform::SurfaceEvent& ev);
  bool keyDown(Modifiers m, Key k, Key physical, bool repeat);
  void keyUp(const platform::SurfaceEvent& ev);
  void keyUp(Modifiers m, Key k, Key physical);
  // The inspector's keys: Escape ends picking; when it is enabled, F12 or Ctrl+Shift+I opens or
  // closes it and Ctrl+Shift+C starts or ends picking. True for the keys it takes.
  bool inspectKey(Modifiers m, Key k);
  // Whether a shortcut registered along the focus chain (or the window's, when windowCounts)
  // claims the key.
  bool claimedBy(Modifiers m, Key k, bool windowCounts);
  // Whether the last frame's registrations route a press of (m, k), as the next frame will.
  bool routed(Modifiers m, Key k);
  // Frame steps: routes the waiting presses to their shortcuts before the passes; after the
  // frame, settles the presses nobody took.
  void route();
  void settle();
};

}  // namespace navo::ui
