// The string select and the menu button, built on the generic select of
// select_parts.h and the popup menus of menu.h.
#include "navo/ui/frame/engine.h"
#include "navo/ui/widgets/overlay.h"
#include "navo/ui/widgets/select_parts.h"
#include "navo/ui/widgets/widgets.h"

namespace navo::ui {

namespace selectdetail {

std::array<float, 2> pointerOf(Context& c) {
  Engine* rt = c.runtime();
  if (rt == nullptr) return {0, 0};
  return {rt->pointer.x, rt->pointer.y};
}

void consume(Context& c) {
  if (Engine* rt = c.runtime()) rt->consumed = true;
}

}  // namespace selectdetail

Element coreSelect(Context& c, std::string* selected, const std::vector<std::string>& options) {
  SelectParts<std::string> s =
      coreSelectBase<std::string>(c, selected, [](const std::string& v) { return v; });
  if (s.c == nullptr) return s.Trigger;
  const Theme& t = themeOf(c);
  styleButton(c, s.Trigger.resolve(), false);
  s.Trigger.Justify(AlignSpaceBetween).MinWidth(t.Space(35));
  s.Trigger.Children([&] {
    Text(c, *selected).SingleLine();
    chevron(c);
  });
  s.Popup([&](Element popup) {
    stylePanel(c, popup);
    for (const std::string& option : options) {
      Element item = s.Item(option);
      float py = t.Space(1.5f), px = t.Space(2.5f);
      item.Padding(py, px, py, px).Radius(t.Radius, t.Radius, t.Radius, t.Radius);
      if (item.Highlighted()) {
        item.Background(t.Accent).TextColor(t.AccentText);
      } else if (option == *selected) {
        item.Background(t.Surface);
      }
      item.Children([&] { Text(c, option).SingleLine(); });
    }
  });
  return s.Trigger;
}

Element Select(Context& c, std::string* selected, const std::vector<std::string>& options) {
  return coreSelect(c, selected, options);
}

Element coreMenuButton(Context& c, std::string_view label, std::function<void(ui::Menu&)> fn) {
  Element b = button(c, "", false);
  if (!b.Valid()) return b;
  b.Children([&] {
    if (!label.empty()) Text(c, label).SingleLine();
    chevron(c);
  });
  b.Menu(std::move(fn));
  return b;
}

Element MenuButton(Context& c, std::string_view label, std::function<void(ui::Menu&)> fn) {
  return coreMenuButton(c, label, std::move(fn));
}

}  // namespace navo::ui
