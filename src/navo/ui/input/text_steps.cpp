// The text-editor steps of pointer presses, as the pointer dispatch calls them (the text-selection
// steps are in frame/selectable.cpp): a press places the caret or selects by word or line in the
// element's engine, and the release ends its drag.
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/hit_test.h"

namespace navo::ui {

void TextEditing::editorPress(State* st, Modifiers mods, int clicks, int button) {
  if (st == nullptr || st->editor == nullptr || (st->flags & flagDisabled) != 0) return;
  // The press point in the element's local coordinates, kept by startPress.
  st->editor->press(mods, clicks, button, st->pressX, st->pressY);
  rt.focusState.blinkStart = rt.now();
  rt.requestFrame();
}

void TextEditing::editorDragEnd(State* st) {
  if (st == nullptr || st->editor == nullptr) return;
  auto [x, y] = localPoint(st, rt.pointer.x, rt.pointer.y);
  st->editor->release(x, y);
}

}  // namespace navo::ui
