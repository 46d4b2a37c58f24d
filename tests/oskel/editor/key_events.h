// Input events for tests that drive the editor view's key handling.
#pragma once

#include "navo/ui/input/input_event.h"

namespace oskel::editor::testing {

// A key-down event of key k with the modifiers held.
inline navo::ui::InputEvent keyDown(navo::ui::Key k,
                                    navo::ui::Modifiers mods = navo::ui::Modifiers::kNone) {
  navo::ui::InputEvent ev;
  ev.Kind = navo::ui::InputKind::kKeyDown;
  ev.Key = k;
  ev.Mods = mods;
  return ev;
}

}  // namespace oskel::editor::testing
