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
#include "navo/ui/input/keys.h"

namespace navo::ui {

struct Engine;
struct State;

struct FocusState {
  explicit FocusState(Engine& engine) : rt(engine) {}
  Engine& rt;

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

  // ---- Tab traversal and focus groups (input/focus.cpp) ----
  // Moves the focus to the next (previous when backward) tab stop inside the open modal.
  void moveFocus(bool backward);
  // Whether Tab stops at id: it takes tab stops and is its group's entry, if in a group.
  bool tabStop(uint64_t id);
  // The focus group of id, 0 for none; the member Tab enters group g at.
  uint64_t groupOf(uint64_t id) const;
  uint64_t groupEntry(uint64_t g);
  // The arrow, Home and End keys inside the focused element's group; true when used.
  bool groupKey(Modifiers m, Key k);
  // Notes the group members and each group's last focused member after a commit.
  void noteGroups();
  // Focuses st (focusable or editable), with its ring, and reveals it.
  void focusOn(State* st);
  // ---- the pass's focus requests and the focus bindings (element/handle.cpp, input/focus.cpp) ----
  // Applies the focus asked for through handles, then the bindings' values.
  void applyRequests();
  void applyBindings();
  // Writes the focus back into the bound variables after the commit.
  void syncBindings();
};

}  // namespace navo::ui
