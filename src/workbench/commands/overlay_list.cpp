/*
 * Builds the modal frame that pickers and prompts share: a translucent backdrop over the window
 * with a centred dialog in it. overlayList only fills in a look and passes everything on to
 * overlayDialog, which does the drawing. The caller's body adds the contents, and only then is the
 * backdrop asked about Escape. Nothing is kept between frames: the result tells the caller to
 * close, and the caller must clear its own open flag.
 */
#include "workbench/commands/overlay_list.h"

#include <algorithm>
#include <cmath>

#include "navo/ui/widgets/overlay.h"

namespace pelko {

namespace ui = navo::ui;

bool overlayDialog(ui::Context& c, std::string_view key, std::string_view label,
                   const oskel::theme::Palette& pal, ui::Color panel, const std::function<void()>& body,
                   const DialogLook& look, const std::function<bool(ui::Element&)>& escape) {
  ui::Color backdrop = pal.Editor;
  // Scales the theme's own alpha instead of setting a fixed one: 200 becomes 180. The clamp keeps
  // the rounded value within a byte before the cast.
  backdrop.A = static_cast<uint8_t>(std::clamp<long>(std::lround(backdrop.A * 0.9), 0, 255));
  bool closed = false;
  ui::Overlay(c, [&] {
    ui::Element layer = ui::Box(c)
                            .Key(key)
                            .Absolute()
                            .Top(0)
                            .Right(0)
                            .Bottom(0)
                            .Left(0)
                            .Background(backdrop)
                            .AlignItems(ui::AlignCenter)
                            .Justify(ui::AlignCenter);
    layer.Children([&] {
      ui::Element dialog = ui::Column(c).Width(look.width).MaxWidthPercent(94);
      if (look.maxHeightPercent > 0) dialog.MaxHeightPercent(look.maxHeightPercent);
      dialog.Padding(look.padding)
          .Gap(look.gap)
          .Background(panel)
          .Border(1, pal.Border)
          .Radius(look.radius)
          .Role(ui::RoleDialog)
          .Label(label)
          .Children(body);
    });
    // Asked on the backdrop layer, after its children are built. A caller's own test replaces the
    // default shortcut entirely, so it must recognise Escape itself.
    closed = escape ? escape(layer) : layer.OverlayShortcut(ui::Modifiers::kNone, ui::Key::kEscape);
  });
  return closed;
}

bool overlayList(ui::Context& c, std::string_view key, std::string_view label,
                 const oskel::theme::Palette& pal, ui::Color panel, const std::function<void()>& body,
                 float width, float maxHeightPercent) {
  // Padding, gap, radius and the Escape test keep their defaults.
  return overlayDialog(c, key, label, pal, panel, body,
                       {.width = width, .maxHeightPercent = maxHeightPercent});
}

}  // namespace pelko
