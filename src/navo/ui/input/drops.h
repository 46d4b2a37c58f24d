// Typed drop targets: an element takes dragged values of one type T. DragOver gives the value
// while a drag of that type is over the element; Drop gives it once, in the pass after the drop.
#pragma once

#include <any>
#include <utility>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui {

// Marks n a drop target for this build and sets what it takes.
void DeclareDropTarget(Node* n, std::function<bool(const std::any&)> accepts);

// The drop target for a dragged value among the elements of a hit chain (innermost first): the
// innermost enabled target that takes the value; 0 for none.
uint64_t DropTargetIn(Engine& rt, const std::vector<uint64_t>& chain, const std::any& value);
// Stores a drop on the target for the next pass's Drop.
void DeliverDrop(Engine& rt, uint64_t target, std::any value);

template <typename T>
std::pair<T, bool> DragOver(Node* n) {
  if (n == nullptr || n->st == nullptr || n->c == nullptr || n->c->rt == nullptr) return {T{}, false};
  DeclareDropTarget(n, [](const std::any& v) { return v.type() == typeid(T); });
  Engine* rt = n->c->rt;
  if (rt->drops.incoming != nullptr && rt->drops.dataOver == n->id) {
    if (const T* v = std::any_cast<T>(&rt->drops.incoming->Local)) return {*v, true};
    return {T{}, false};
  }
  if (const T* v = rt->drag.valueOver<T>(n->id)) return {*v, true};
  return {T{}, false};
}

template <typename T>
std::pair<T, bool> Drop(Node* n) {
  if (n == nullptr || n->st == nullptr || n->c == nullptr || n->c->rt == nullptr) return {T{}, false};
  DeclareDropTarget(n, [](const std::any& v) { return v.type() == typeid(T); });
  if (!n->st->hasDropped) return {T{}, false};
  const T* v = std::any_cast<T>(&n->st->droppedValue);
  if (v == nullptr) return {T{}, false};
  n->c->rt->consumed = true;
  return {*v, true};
}

template <typename T>
std::pair<T, bool> DragOver(Element el) {
  return DragOver<T>(el.resolve());
}
template <typename T>
std::pair<T, bool> Drop(Element el) {
  return Drop<T>(el.resolve());
}

}  // namespace navo::ui
