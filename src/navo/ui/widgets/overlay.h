// The window's floating layer and what floats in it: the overlay layer, the
// popover attached below an anchor, the floating panel look and the select's
// chevron.
//
// Elements built into the overlay layer lie above the window's content, the one
// built last on top. When an overlay child first appears the element that had
// the focus is remembered as its opener; when the child is no longer built and
// took the focus with it, the focus goes back to the opener (the frame's prune
// step).
#pragma once

#include <functional>

#include "navo/ui/element/element.h"

namespace navo::ui {

// Builds fn's elements into the overlay layer, in the caller's writing
// direction. Nothing happens outside a view function.
void Overlay(Context& c, const std::function<void()>& fn);
void coreOverlay(Context& c, const std::function<void()>& fn);

// A popup attached below anchor, its top-start corner on the anchor's
// bottom-start corner, while *open is true; the zero Element otherwise. With a
// backdrop a transparent element covers the window and a click on it closes the
// popup; without one a press outside the popup and the anchor closes it. Escape
// (an overlay shortcut of the popup) closes it either way. A popup that closed
// is still built in that pass and reports Dismissed there.
Element popover(Context& c, Element anchor, bool* open, bool backdrop,
                const std::function<void(Element)>& fn);

// The floating panel look: 1 unit below its anchor, padding 1 unit, radii
// Radius + 2, background Background, 1 px Border and a soft shadow.
void stylePanel(Context& c, Element e);
// A 2.5-unit box that draws a down-pointing chevron in TextMuted.
Element chevron(Context& c);

// The theme of the current build pass (the light theme outside one).
const Theme& themeOf(Context& c);

}  // namespace navo::ui
