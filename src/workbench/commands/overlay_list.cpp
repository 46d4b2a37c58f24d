#include "workbench/commands/overlay_list.h"

#include <algorithm>
#include <cmath>

#include "navo/ui/widgets/overlay.h"

namespace pelko {

namespace ui = navo::ui;

bool overlayList(ui::Context& c, std::string_view key, std::string_view label,
                 const oskel::theme::Palette& pal, ui::Color panel, const std::function<void()>& body,
                 float width, float maxHeightPercent) {
  ui::Color backdrop = pal.Editor;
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
      ui::Column(c)
          .Width(width)
          .MaxWidthPercent(94)
          .MaxHeightPercent(maxHeightPercent)
          .Padding(12)
          .Gap(8)
          .Background(panel)
          .Border(1, pal.Border)
          .Radius(10)
          .Role(ui::RoleDialog)
          .Label(label)
          .Children(body);
    });
    if (layer.OverlayShortcut(ui::Modifiers::kNone, ui::Key::kEscape)) closed = true;
  });
  return closed;
}

}  // namespace pelko
