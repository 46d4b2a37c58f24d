// Text-entry frames: the border rule shared by every text control (red when
// invalid, accent while focused in a focused window, closer to the text colour
// on hover), the framed input row that wraps a control with its icons, and the
// search fields' magnifier icon. The help and error texts of a control are set
// with Description and Error of Element.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "navo/ui/element/element.h"

namespace navo::ui {

struct Node;

// Sets frame's border colour from control's state: Danger when the control is
// invalid, Accent when it has the focus in a focused window, Border mixed 25 %
// toward Text when the frame is hovered; otherwise the colour the frame set
// stays. Frame and control may be one element.
void inputBorder(const Theme& t, Node* frame, Node* control);

// A framed row (padding 1.5 by 2.5 units, radii Radius, Surface background, 1
// px Border, text cursor) whose children fn builds; fn returns the control,
// which takes its accessible name from the frame and the focus when the frame
// is clicked. Returns the frame and the control.
std::pair<Element, Element> field(Context& c, const std::function<Element()>& fn);

// Shows a description (in TextMuted) or an error (in Danger) under a form field (a focusable
// element or a text input), the error above the description whatever the order of the calls;
// the public Description and Error of Element call it after setting the accessible texts. Other
// elements, and fields that are not the newest element of the element being built, keep the
// texts for assistive technology only. Returns n.
Node* showFieldText(Node* n, std::string_view text, bool error);

// The 3.75-unit magnifier icon in TextMuted.
Element magnifier(Context& c);

}  // namespace navo::ui
