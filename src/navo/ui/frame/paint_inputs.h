// What the painter reads of an element's own text style and of a text element's text, folded into
// the keys of painted work: the commit's paint fold (frame/commit.cpp) and a kept list row's key
// (paint/row_paint.cpp).
#pragma once

#include <cstdint>

#include "navo/ui/frame/node.h"

namespace navo::ui {

// Folds into h an element's own text style (the painter resolves each text's style from the
// element and those above it, each of which is folded).
uint64_t styleInputs(const TextStyle& s, uint64_t h);
// Folds into h a text element's text and its line limits.
uint64_t textInputs(const Node* n, uint64_t h);

}  // namespace navo::ui
