// Interim push buttons for the select, the menu button, the alert dialog and
// the find bar: the unstyled button base and the default and primary styles.
// The toolkit's public buttons replace these once they exist; until then the
// widgets of this folder build on them.
#pragma once

#include <string_view>

#include "navo/ui/element/element.h"

namespace navo::ui::interim {

// A row, children centred on both axes, shrink 0, clickable, focusable and
// hover-tracking.
Element buttonBase(Context& c);
// Padding 1.5 by 3.5 units, gap 1.5 units, corner radii Radius, and the colours
// of the default or primary style (hover and pressed colours while the
// background is the style's own).
void styleButton(Context& c, Element b, bool primary);
// A styled button base with a single-line text child when the label is not
// empty.
Element button(Context& c, std::string_view label, bool primary);

}  // namespace navo::ui::interim
