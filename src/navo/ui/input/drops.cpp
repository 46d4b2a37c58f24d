// Typed drop targets and the end of the pass that saw a drop.
#include "navo/ui/input/drops.h"

namespace navo::ui {

void DeclareDropTarget(Node* n, std::function<bool(const std::any&)> accepts) {
  n->flags |= flagValueDrop;
  n->st->accepts = std::move(accepts);
  n->st->dragDeclared = true;
}

uint64_t DropTargetIn(Engine& rt, const std::vector<uint64_t>& chain, const std::any& value) {
  for (uint64_t id : chain) {
    State* st = rt.states.find(id);
    if (st == nullptr || (st->flags & flagDisabled) != 0) continue;
    if ((st->flags & flagValueDrop) != 0 && st->accepts && st->accepts(value)) return id;
  }
  return 0;
}

void DeliverDrop(Engine& rt, uint64_t target, std::any value) {
  State* st = rt.states.find(target);
  if (st == nullptr) return;
  st->droppedValue = std::move(value);
  st->hasDropped = true;
  rt.states.holdDrop(st);
  rt.requestFrame();
}

void Overlays::endPass() {
  rt.menus.settle();
  rt.pointer.downs.clear();
  // The drops delivered to elements built in this pass have been seen; the others wait for a
  // pass that builds their element.
  std::erase_if(rt.states.dropHolders, [this](State* st) {
    if (st->seen != rt.frame || st->pass != rt.pass) return false;
    st->hasDropped = false;
    st->droppedValue.reset();
    st->dataDropped.reset();
    st->dropped.clear();
    st->dragEnded = 0;
    st->holdsDrop = false;
    return true;
  });
}

}  // namespace navo::ui
