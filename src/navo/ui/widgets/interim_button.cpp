// Interim push buttons (see interim_button.h).
#include "navo/ui/widgets/interim_button.h"

#include "navo/ui/frame/engine.h"
#include "navo/ui/widgets/overlay.h"

namespace navo::ui::interim {

Element buttonBase(Context& c) {
  Element b = Box(c);
  Node* n = b.resolve();
  if (n == nullptr) return b;
  n->Row();
  n->Justify(AlignCenter);
  n->AlignItems(AlignCenter);
  n->Shrink(0);
  // These flags are what make the element take presses, focus and hover; styleButton sets none of
  // them, so its feedback relies on them being set here.
  n->flags |= flagPress | flagFocusable | flagHover;
  return b;
}

void styleButton(Context& c, Element b, bool primary) {
  Node* n = b.resolve();
  if (n == nullptr) return;
  const Theme& t = themeOf(c);
  float py = t.Space(1.5f), px = t.Space(3.5f);
  b.Padding(py, px, py, px).Gap(t.Space(1.5f)).Radius(t.Radius, t.Radius, t.Radius, t.Radius);
  Color base = primary ? t.Accent : t.Surface;
  Color border = primary ? Color{} : t.Border;
  b.Background(base).TextColor(primary ? t.AccentText : t.Text);
  if (border.A != 0) b.Border(1, border);
  // Feedback once the frame's input is known; a caller that sets its own
  // background keeps it.
  Color hover = primary ? t.AccentHover : t.SurfaceHover;
  Color pressed = primary ? t.AccentPressed : t.SurfacePressed;
  bool isPressed = n->Pressed(), isHovered = n->Hovered();
  // The colours and the input state are captured by value, because the function runs after
  // styleButton has returned. Assigning it replaces a style function set earlier on the element.
  n->rareMut().styleFn = [base, hover, pressed, isPressed, isHovered](Node* m) {
    // A disabled button keeps its base colour. Pressed is tested before hovered, so a button that
    // is both shows the pressed colour.
    if (m->bg != base || m->IsDisabled()) return;
    if (isPressed)
      m->bg = pressed;
    else if (isHovered)
      m->bg = hover;
  };
}

Element button(Context& c, std::string_view label, bool primary) {
  Element b = buttonBase(c);
  styleButton(c, b, primary);
  // An empty label adds no text child, which leaves the styled button free for content the caller
  // builds.
  if (!label.empty()) b.Children([&] { Text(c, label).SingleLine().MaxLines(1); });
  return b;
}

}  // namespace navo::ui::interim
