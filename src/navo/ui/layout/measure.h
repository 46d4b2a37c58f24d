// Measuring helpers shared by the files of the layout pass: the padding and border widths of an
// element, its text measured at a width, and the layout of a virtualised list's rows.
#pragma once

#include "navo/ui/frame/engine.h"

namespace navo::ui {

struct ListLayout;

// The horizontal and vertical padding and border widths of n.
inline float padX(const Node* n) {
  return n->pad[sideLeft] + n->pad[sideRight] + n->border[sideLeft] + n->border[sideRight];
}
inline float padY(const Node* n) {
  return n->pad[sideTop] + n->pad[sideBottom] + n->border[sideTop] + n->border[sideBottom];
}

// The text of n measured at width; a layout run measures each text at one width once.
TextMetrics layText(Node* n, float width);

// The list layout of an element holding a virtualised list's rows, or none.
ListLayout* listLayoutOf(const Node* n);

}  // namespace navo::ui
