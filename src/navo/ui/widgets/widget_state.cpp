/*
 * Makes an engine's widget record on the first request and returns it by reference.
 */
#include "navo/ui/widgets/widget_state.h"

#include "navo/ui/frame/engine.h"

namespace navo::ui {

WidgetState& widgetState(Engine* rt) {
  if (rt->widgets == nullptr) rt->widgets = std::make_shared<WidgetState>();
  return *rt->widgets;
}

}  // namespace navo::ui
