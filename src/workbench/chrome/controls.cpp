/*
 * Builds a clickable text button as a row holding one text line. Hover state is read before
 * styling, because it picks the background.
 */
#include "workbench/chrome/controls.h"

namespace pelko {

namespace ui = navo::ui;

ui::Element textButton(ui::Context& c, const oskel::theme::Palette& pal, std::string_view text,
                       const ButtonLook& look, std::function<void()> onClick, std::string_view label) {
  ui::Element b = ui::Row(c);
  // A disabled button never counts as hot, so it keeps its resting background under the pointer.
  bool hot = !look.disabled && (b.Hovered() || b.Pressed());
  ui::Color bg = look.primary ? (hot ? pal.FillHover : pal.Fill) : (hot ? pal.SurfaceHover : pal.Surface);
  ui::Color fg = look.color ? *look.color : look.primary ? pal.FillText : pal.Text;
  b.Height(look.height)
      .PaddingX(look.paddingX)
      .Radius(6)
      .Background(bg)
      .AlignItems(ui::AlignCenter)
      .Justify(ui::AlignCenter)
      .Shrink(0)
      .Focusable()
      .Disabled(look.disabled)
      .Label(label.empty() ? text : label)
      .Opacity(look.disabled ? 0.5f : 1.0f);
  // Without a handler, as with a menu button that passes nullptr, none is attached.
  if (!look.disabled && onClick) b.OnClick(std::move(onClick));
  b.Children([&] { ui::Text(c, text).FontSize(look.fontSize).TextColor(fg).SingleLine(); });
  return b;
}

}  // namespace pelko
