// Toolbar overflow during layout.
#include "navo/ui/widgets/toolbar.h"

#include "navo/ui/frame/engine.h"

namespace navo::ui {

// Returns the length of a prefix: the loop stops at the first item that does not fit, so a
// narrower one after it is not kept either.
size_t toolbarKeep(const std::vector<float>& items, float button, float gap, float W) {
  float total = 0;
  for (size_t i = 0; i < items.size(); i++) total += items[i] + (i > 0 ? gap : 0);
  // The button takes no room when everything fits. The half pixel keeps float rounding in the sum
  // from causing an overflow.
  if (total <= W + 0.5f) return items.size();
  // Items of 50, 50 and 50 with gap 10, button 20 and W 150 total 170, so room is 120.5; the runs
  // are 50, 110 and 170, and two items stay.
  float room = W - button - gap + 0.5f;
  float run = 0;
  size_t k = 0;
  for (size_t i = 0; i < items.size(); i++) {
    run += items[i] + (i > 0 ? gap : 0);
    if (run > room) break;
    k = i + 1;
  }
  return k;
}

namespace {

// Whether the node or an ancestor is disabled.
bool disabledUp(const Node* n) {
  for (; n != nullptr; n = n->parent)
    if ((n->flags & flagDisabled) != 0) return true;
  return false;
}

std::string innerText(const Node* n) {
  if (n->kind == kindText) return n->text;
  std::string out;
  for (const Node* k = n->first; k != nullptr; k = k->next) out += innerText(k);
  return out;
}

// Hides a child of the toolbar, remembering it when the toolbar keeps a list of those it hid.
void hide(Node* bar, Node* k) {
  k->flags |= flagInvisible | flagOutOfFlow;
  if ((bar->owns & ownsRare) != 0) bar->rareMut().overflowHidden.push_back(k);
}

}  // namespace

std::vector<ToolbarItem>& appendToolbarItems(std::vector<ToolbarItem>& out, const Node* n) {
  if (n == nullptr) return out;
  if ((n->flags & (flagPress | flagMenuButton)) != 0) {
    ToolbarItem it;
    it.id = n->id;
    it.label = n->label().empty() ? innerText(n) : n->label();
    it.toggle = n->role == RoleToggle || n->role == RoleCheckbox || n->role == RoleSwitch;
    it.checked = it.toggle && n->checked == 2;
    it.menu = (n->flags & flagMenuButton) != 0;
    it.disabled = disabledUp(n);
    out.push_back(std::move(it));
    // Stops here, so controls nested inside a clickable node are not listed a second time.
    return out;
  }
  for (const Node* k = n->first; k != nullptr; k = k->next) appendToolbarItems(out, k);
  return out;
}

Element ToolbarOverflow(Element bar, std::vector<ToolbarItem>* list) {
  if (Node* n = bar.resolve(); n != nullptr && list != nullptr) {
    NodeRare& r = n->rareMut();
    r.overflow = list;
    r.overflowHidden.clear();
  }
  return bar;
}

void layoutToolbar(Node* bar, float W, std::vector<ToolbarItem>& overflow) {
  // Nodes are made afresh by every build pass; a second layout in the same pass first shows again
  // what the first one hid.
  if ((bar->owns & ownsRare) != 0) {
    NodeRare& r = bar->rareMut();
    // This must come before flow is collected: children still marked out of flow would be skipped
    // there, and the wrong child could be taken for the button.
    for (Node* k : r.overflowHidden) k->flags &= ~(flagInvisible | flagOutOfFlow);
    r.overflowHidden.clear();
  }
  overflow.clear();
  std::vector<Node*> flow;
  for (Node* k = bar->first; k != nullptr; k = k->next)
    if ((k->flags & flagOutOfFlow) == 0) flow.push_back(k);
  if (flow.empty()) return;
  Node* button = flow.back();
  flow.pop_back();
  float gap = bar->sizing().gapX;
  std::vector<float> widths;
  for (Node* k : flow) widths.push_back(intrinsic(k, true) + marginX(k));
  size_t keep = toolbarKeep(widths, intrinsic(button, true) + marginX(button), gap, W);
  int prevCount = 0;
  for (size_t i = keep; i < flow.size(); i++) {
    size_t before = overflow.size();
    appendToolbarItems(overflow, flow[i]);
    int count = static_cast<int>(overflow.size() - before);
    if (count > 0) {
      // A child that gives several controls is set off from its neighbours on both sides. Hidden
      // children giving 1, 2 and 1 controls start groups at the second and third; a child giving
      // none leaves prevCount alone.
      overflow[before].startsGroup = count > 1 || prevCount > 1;
      prevCount = count;
    }
    hide(bar, flow[i]);
  }
  // Nothing was hidden, so the button has nothing to list. This also covers a bar whose only
  // in-flow child is the button.
  if (keep == flow.size()) hide(bar, button);
}

}  // namespace navo::ui
