/*
 * Links an element's clicks to a caller's bool: bindToggle keeps its address in retained state,
 * where toggleInput finds it, so the bool must outlive that binding.
 */
#include "navo/ui/input/toggle.h"

#include "navo/ui/frame/engine.h"

namespace navo::ui {

void bindToggle(Node* n, bool* value) {
  if (n == nullptr || value == nullptr || !n->hasState()) return;
  valueBindingOf<ToggleBinding>(n->st).value = value;
  n->flags |= flagPress;
  n->OnValueInput(toggleInput);
}

void toggleInput(Node* n) {
  if (!n->hasState()) return;
  bool* v = valueBindingOf<ToggleBinding>(n->st).value;
  if (v == nullptr || !n->Clicked()) return;
  *v = !*v;
  n->st->markChanged();
}

}  // namespace navo::ui
