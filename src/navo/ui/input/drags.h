// Element drags inside a window: the count a multi-item drag value carries, for the badge of the
// drag image.
#pragma once

#include <any>
#include <functional>
#include <typeindex>

namespace navo::ui {

// Registers how a dragged value of type T tells the number of items it carries (T::dragCount).
// A drag of such a value with more than one item shows a count badge beside the pointer.
void RegisterDragCount(std::type_index type, std::function<int(const std::any&)> count);
template <typename T>
void RegisterDragCount() {
  RegisterDragCount(typeid(T), [](const std::any& v) { return std::any_cast<const T&>(v).dragCount(); });
}
// The item count of a dragged value; 1 for values of unregistered types.
int DragCountOf(const std::any& value);

}  // namespace navo::ui
