// The generic select: a trigger button, a popup of items bound to the trigger's
// open flag, a keyboard highlight, and choosing a value of any comparable type
// (SelectParts<T>).
//
// Calling order inside one pass: coreSelectBase, then Item calls inside the
// function given to Popup. The select's retained locals ("open", "highlight",
// "values", "pointer", "shown", "shows") live in the trigger's state, so they
// last as long as the select is built every frame. Keys work on the item values
// of the previous pass that built the popup: in the first pass after opening
// there are none yet and only the click counts.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/widgets/widgets.h"
#include "navo/ui/widgets/overlay.h"

namespace navo::ui {

namespace selectdetail {

// The pointer position the window last saw, in window coordinates.
std::array<float, 2> pointerOf(Context& c);
// Marks the pass's input consumed, so the frame runs another build pass.
void consume(Context& c);

}  // namespace selectdetail

template <typename T>
struct SelectParts {
  Element Trigger;
  Context* c = nullptr;
  T* selected = nullptr;
  bool* open = nullptr;
  int* highlight = nullptr;
  std::vector<T>* values = nullptr;
  std::vector<T> next;
  std::array<float, 2>* pointer = nullptr;
  T* shown = nullptr;
  bool* shows = nullptr;

  // The item element for the value v, to be filled by the caller (inside
  // Popup's function).
  Element Item(const T& v) {
    if (c == nullptr || open == nullptr) return {};
    int i = static_cast<int>(next.size());
    next.push_back(v);
    Element item = Box(*c).Row();
    Node* n = item.resolve();
    if (n == nullptr) return item;
    n->AlignItems(AlignCenter);
    n->flags |= flagPress;
    bool isSelected = v == *selected;
    if (*highlight < 0 && isSelected) *highlight = i;
    // Only a moving pointer takes the highlight from the keyboard.
    if (item.Hovered()) {
      std::array<float, 2> at = selectdetail::pointerOf(*c);
      if (at != *pointer) {
        *pointer = at;
        if (*highlight != i) {
          *highlight = i;
          selectdetail::consume(*c);
        }
      }
    }
    bool lit = i == *highlight;
    n->Highlighted(lit);
    if (lit && (!*shows || !(*shown == v))) {
      *shown = v;
      *shows = true;
      item.ScrollIntoView();
    }
    n->Checked(isSelected);
    if (item.Clicked()) choose(v);
    return item;
  }

  // Builds the popup while the select is open.
  void Popup(const std::function<void(Element)>& fn) {
    if (c == nullptr || open == nullptr) return;
    Element trigger = Trigger;
    popover(*c, trigger, open, true, [&](Element popup) {
      popup.MinWidth(trigger.LayoutBounds().W);
      next.clear();
      fn(popup);
      *values = next;
    });
  }

  // Moves the highlight to v's item (among the values of the last pass that
  // built the popup).
  void Highlight(const T& v) {
    if (values == nullptr) return;
    for (size_t i = 0; i < values->size(); i++) {
      if ((*values)[i] == v) {
        if (static_cast<int>(i) != *highlight) {
          *highlight = static_cast<int>(i);
          selectdetail::consume(*c);
        }
        return;
      }
    }
  }

  bool Open() const { return open != nullptr && *open; }

  // Writes v when it differs (with a change notice on the trigger) and closes
  // the popup.
  void choose(const T& v) {
    if (!(v == *selected)) {
      *selected = v;
      Trigger.SetChanged();
    }
    *open = false;
  }
};

// The trigger and the select's state; valueText writes the selected value as
// accessible text.
template <typename T>
SelectParts<T> coreSelectBase(Context& c, T* selected,
                              const std::function<std::string(const T&)>& valueText) {
  SelectParts<T> s;
  Element trigger = ButtonBase(c);
  Node* n = trigger.resolve();
  if (n == nullptr || !n->hasState() || selected == nullptr) return s;
  s.Trigger = trigger;
  s.c = &c;
  s.selected = selected;
  n->rareMut().widget = "Select";
  n->Role(RoleSelect);
  n->Value(valueText(*selected));
  s.open = &coreLocal<bool>(n, "open", [] { return false; });
  s.highlight = &coreLocal<int>(n, "highlight", [] { return -1; });
  s.values = &coreLocal<std::vector<T>>(n, "values", [] { return std::vector<T>{}; });
  s.pointer = &coreLocal<std::array<float, 2>>(n, "pointer", [] { return std::array<float, 2>{0, 0}; });
  s.shown = &coreLocal<T>(n, "shown", [] { return T{}; });
  s.shows = &coreLocal<bool>(n, "shows", [] { return false; });

  if (trigger.Clicked()) {
    *s.open = !*s.open;
    *s.highlight = -1;
    *s.shows = false;
    *s.pointer = selectdetail::pointerOf(c);
    selectdetail::consume(c);
  }
  // Every key is registered in every pass, so that routing offers it in the
  // next frame; the first that applies is handled.
  const Key keys[] = {Key::kDown, Key::kUp, Key::kHome, Key::kEnd, Key::kEnter, Key::kSpace};
  bool hit[6] = {};
  for (int k = 0; k < 6; k++) hit[k] = trigger.Shortcut(Modifiers::kNone, keys[k]);
  int count = static_cast<int>(s.values->size());
  int& h = *s.highlight;
  if (*s.open && count > 0) {
    if (hit[0])
      h = std::max(std::min(h + 1, count - 1), 0);
    else if (hit[1])
      h = std::max(std::min(h - 1, count - 1), 0);
    else if (hit[2])
      h = 0;
    else if (hit[3])
      h = count - 1;
    else if ((hit[4] || hit[5]) && h >= 0 && h < count)
      s.choose((*s.values)[static_cast<size_t>(h)]);
  } else if (!*s.open && (hit[0] || hit[1])) {
    *s.open = true;
    h = -1;
    *s.shows = false;
    *s.pointer = selectdetail::pointerOf(c);
    selectdetail::consume(c);
  }
  n->Expanded(*s.open);
  return s;
}

// The string select: a default-style trigger with the value and a chevron, and
// a popup panel of the options. Returns the trigger.
Element Select(Context& c, std::string* selected, const std::vector<std::string>& options);
Element coreSelect(Context& c, std::string* selected, const std::vector<std::string>& options);

// A default-style button with the label (none when empty) and a chevron that
// opens the popup menu fn fills.
Element MenuButton(Context& c, std::string_view label, std::function<void(ui::Menu&)> fn);
Element coreMenuButton(Context& c, std::string_view label, std::function<void(ui::Menu&)> fn);

}  // namespace navo::ui
