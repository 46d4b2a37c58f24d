// Scrolling input of one window (input/scroll.cpp): wheel and touchpad steps, scrolling keys,
// and presses and drags on scroll-bar thumbs.
#pragma once

#include <cstdint>
#include <vector>

#include "navo/ui/input/keys.h"

namespace navo::ui {

struct Engine;

struct ScrollInput {
  explicit ScrollInput(Engine& engine) : rt(engine) {}
  Engine& rt;

  // A wheel or touchpad step (precise) of (dx, dy) over the hovered chain.
  void wheel(Modifiers mods, bool precise, float dx, float dy);
  // Page, arrow, Home and End keys for the scroll container around the focus; true when used.
  bool key(Modifiers mods, Key key);
  // A press at window point (x, y) on the hit chain ids; true when it landed on a scroll bar.
  bool barPress(const std::vector<uint64_t>& ids, float x, float y);
  // A pointer move while a scroll-bar thumb is dragged.
  void thumbDrag(float x, float y);
};

}  // namespace navo::ui
