// Text input of one window (input/text_input.cpp, input/text_steps.cpp): text, composition and
// edit-command events for the focused element, the text-input state sent to the host's input
// method, and the pressed text field's editor.
#pragma once

#include "navo/internal/platform/platform.h"
#include "navo/ui/input/keyboard_records.h"
#include "navo/ui/input/keys.h"

namespace navo::ui {

struct Engine;
struct State;

struct TextEditing {
  explicit TextEditing(Engine& engine) : rt(engine) {}
  Engine& rt;

  // Text, composition and edit-command events (kinds 10, 11, 14).
  void textEvent(const platform::SurfaceEvent& ev);
  // e with the replaced range of ev, moved from the input method's text into the field's.
  EditEvent replaced(EditEvent e, const platform::SurfaceEvent& ev) const;
  // Hands an edit to the focused element.
  void edit(EditEvent e);
  // The focused element's text-input state, and the frame step sending it when it changed.
  platform::TextInputState inputState();
  void update();
  // The text editor of a pressed text field: the press, and the end of its drag.
  void editorPress(State* st, Modifiers mods, int clicks, int button);
  void editorDragEnd(State* st);
};

}  // namespace navo::ui
