// The frame the workbench's pickers (the command palette, Open Recent, Quick Open and Go to
// Symbol) and its prompts (file operations, the branch picker, the port prompt) draw over the
// window, so that they look and close alike.
#pragma once

#include <functional>
#include <string_view>

#include "navo/ui/element/element.h"
#include "oskel/theme/theme.h"

namespace pelko {

// The dialog's box: its width (at most 94 % of the window's), its height share of the window (0:
// as tall as its contents), and its padding, gap between children and corner radius.
struct DialogLook {
  float width = 640;
  float maxHeightPercent = 85;
  float padding = 12;
  float gap = 8;
  float radius = 10;
};

// Draws a dialog over the whole window: a backdrop of the editor colour at 90 % of its opacity,
// keyed by key, holding a centred column on the panel colour with the palette's border, labelled
// for assistive technology; body builds its contents. escape asks the backdrop whether Escape
// closes the dialog this frame (none: the overlay's own Escape shortcut); its answer is returned.
bool overlayDialog(navo::ui::Context& c, std::string_view key, std::string_view label,
                   const oskel::theme::Palette& pal, navo::ui::Color panel, const std::function<void()>& body,
                   const DialogLook& look = {},
                   const std::function<bool(navo::ui::Element&)>& escape = nullptr);

// Draws a picker over the whole window: a backdrop of the editor colour at 90 % of its opacity,
// keyed by key, holding a centred dialog 640 pixels wide (at most 94 % of the window's width and
// 85 % of its height) on the panel colour with the palette's border, labelled for assistive
// technology. body builds the dialog's contents. True when Escape closed the overlay this frame.
// A wider dialog (the review comments) passes its own width and height share.
bool overlayList(navo::ui::Context& c, std::string_view key, std::string_view label,
                 const oskel::theme::Palette& pal, navo::ui::Color panel, const std::function<void()>& body,
                 float width = 640, float maxHeightPercent = 85);

}  // namespace pelko
