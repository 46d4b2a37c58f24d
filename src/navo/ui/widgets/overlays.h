// The overlay steps of one window (widgets/overlay.cpp, input/drops.cpp): modal and popover
// scopes in the focus order, an overlay's own shortcuts and presses outside it, and the end of a
// build pass for presses, drops and menus.
#pragma once

#include <cstdint>
#include <vector>

#include "navo/ui/frame/state.h"
#include "navo/ui/input/keys.h"

namespace navo::ui {

struct Engine;
struct Node;

struct Overlays {
  explicit Overlays(Engine& engine) : rt(engine) {}
  Engine& rt;

  // After the commit walk: popover content follows its anchor in the focus order, and focus
  // outside the open modal moves into it.
  void arrange();
  void placePopovers(const std::vector<uint64_t>& order, const std::vector<FocusScope>& scopes);
  // The open modal that holds the element id; 0 for none.
  uint64_t scopeOf(uint64_t id);
  // Takes the key for overlay n when nothing closer claimed it; true when taken.
  bool shortcut(Node* n, Modifiers mods, Key key);
  // Whether the pass's last press landed outside overlay n and its anchor (the press is used).
  bool pressedOutside(Node* n);
  // Moves focus one step in the focus order, inside the open modal; forward or backward.
  void stepFocus(bool backward);
  // End of a build pass: presses and drops are seen by one pass only; menus settle.
  void endPass();
};

}  // namespace navo::ui
