// Tooltips: one arbiter per window decides in every build pass which single element's help text
// shows, after a 600 ms hover (at once when moving along from a tooltip shown within 400 ms, and
// at once for keyboard focus), and builds it into the overlay layer above its element.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "navo/ui/element/element.h"

namespace navo::ui {

struct Engine;
struct Node;

// Gives the element a tooltip in the toolkit's style; returns the element. An empty text shows
// nothing; the text becomes the element's accessible description when it has none.
Element Tooltip(Context& c, Element anchor, std::string_view text);

// The engine behind every tooltip: marks the anchor, and when its tooltip shows in this pass
// builds it with content (which styles the tooltip element); the tooltip element (or null) and
// whether focus chose it.
std::pair<Node*, bool> tooltipBase(Context& c, Node* anchor, const std::function<void(Node*)>& content);

// The per-pass decision: the id of the element whose tooltip shows (0: none).
uint64_t showTooltip(Engine* rt);

}  // namespace navo::ui
