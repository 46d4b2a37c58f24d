// The value input of a control bound to an application bool (check boxes and switches): a
// click inverts the variable inside the build pass and marks the element changed.
#pragma once

namespace navo::ui {

struct Node;

// The binding record kept as the element's value binding.
struct ToggleBinding {
  bool* value = nullptr;
};

// Binds the element to *value and registers its value input (once per build); the element
// becomes a press target. Nothing for an element without retained state or a null value.
void bindToggle(Node* n, bool* value);
// The value input itself: when the element was clicked, inverts the bound variable and marks
// the element changed.
void toggleInput(Node* n);

}  // namespace navo::ui
