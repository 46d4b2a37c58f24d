// The keyboard focus of one window: the focused element, whether the window holds the keyboard
// and the focused element shows its ring, the caret's blink cycle, the open modal, who opened
// each popup, the focus fields bound to handles and the input method's composition
// (input/focus.cpp, input/keyboard.cpp, input/text_input.cpp). Kept between frames; the focus
// order the commit rebuilds is FocusOrder (input/focus_order.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "navo/ui/input/keyboard_records.h"

namespace navo::ui {

struct FocusState {
  uint64_t focused = 0;                                // id of the focused element; 0 for none
  bool windowFocused = true;                           // the window holds the keyboard focus
  bool read = false;                                   // the running paint walk read the focus
  bool visible = false;                                // the focused element shows its focus ring
  std::chrono::system_clock::time_point blinkStart{};  // the caret's blink cycle starts here
  uint64_t modal = 0;                                  // the open modal's id; 0 for none
  // element id to the id of the element that opened it (popups)
  std::vector<std::pair<uint64_t, uint64_t>> openers;
  std::vector<std::unique_ptr<FocusField>> fields;  // focus bindings of handles
  ImeState ime;                                     // the input method's composition
};

}  // namespace navo::ui
