// The built-in light and dark palettes and the theme's small operations. Which palette a window
// uses, and how the system's preferences adjust it, is in theme/follow.h.
#pragma once

#include <utility>

#include "navo/ui/paint/color.h"
#include "navo/ui/element/types.h"

namespace navo::ui {

// New records with the built-in values; fields they leave out (Inverse, InverseText,
// ScrollbarWidth, Font) are zero, so the fallbacks below apply.
Theme LightTheme();
Theme DarkTheme();

// n times the base font size, or n times 14 when FontSize is not above zero.
float Rem(const Theme& t, float n);
// The scrollbar thickness: ScrollbarWidth when above zero, else 6.
float scrollbarWidth(const Theme& t);
// Background and text of inverse surfaces (tooltips, toasts): Inverse, or Text when Inverse is
// all zero; InverseText, or Background when InverseText is all zero.
std::pair<Color, Color> inverse(const Theme& t);

}  // namespace navo::ui
