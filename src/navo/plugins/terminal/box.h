// Box drawing: box-drawing lines, block elements and the powerline triangles
// drawn by the painter itself, snapped to device pixels, so that lines and
// blocks of adjacent cells join seamlessly at every size and scale. Dashed
// lines and every other character come from the font.
#pragma once

#include <string_view>

#include "navo/ui/paint/painter.h"

namespace navo::plugins::terminal {

// Whether the painter draws the code point here instead of taking it from the
// font.
bool drawn(char32_t r);
// The arm weights up, right, down, left of a line character U+2500..U+257F
// ("0101" for ─); empty for dashed lines, arcs, diagonals and other code
// points.
std::string_view arms(char32_t r);
// Draws r into the cell box (layout units) in the colour; `scale` is device
// pixels per unit.
void drawBox(ui::Painter& p, char32_t r, float x, float y, float w, float h, float scale, ui::Color c);

}  // namespace navo::plugins::terminal
