// Toolbar overflow: when a toolbar's items do not fit its width, the trailing ones are hidden
// and listed, control by control, for the overflow button (the toolbar's last in-flow child).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "navo/ui/element/element.h"

namespace navo::ui {

struct Node;

// One hidden control listed in the overflow menu.
struct ToolbarItem {
  uint64_t id = 0;
  std::string label;
  bool toggle = false, checked = false, menu = false, disabled = false;
  bool startsGroup = false;  // a separator goes before it
  bool operator==(const ToolbarItem&) const = default;
};

// How many leading items stay, for items of the given widths (max-content plus horizontal
// margins), the overflow button's width (the same) and the gap between items, in width W.
size_t toolbarKeep(const std::vector<float>& items, float button, float gap, float W);

// Appends the controls of a node: a clickable node or menu opener is one item; any other node
// gives the items of its children, depth first.
std::vector<ToolbarItem>& appendToolbarItems(std::vector<ToolbarItem>& out, const Node* n);

// Gives a toolbar element its overflow list: every layout of the element then hides the trailing
// children that do not fit and lists their controls in *list (see layoutToolbar). Call it right
// after making the element, before its children. The list must outlive the frame.
Element ToolbarOverflow(Element bar, std::vector<ToolbarItem>* list);

// Lays out the overflow of a toolbar element before its children: restores the children hidden
// by the previous layout, hides the items that do not fit (taking them out of flow), fills the
// list, and hides the button when everything fits.
void layoutToolbar(Node* bar, float W, std::vector<ToolbarItem>& overflow);

}  // namespace navo::ui
