// The documents both engines draw: every symbol of the Lucide sprite as a stand-alone icon, and
// one document that shows every symbol in a grid.
#pragma once

#include <string>
#include <vector>

namespace svgbench {

// Each sprite symbol wrapped in the icon root element (alias symbols carry their target).
const std::vector<std::string>& Icons();
// A 2000 x 2000 document with the sprite's symbols in defs and a use of each in a grid.
const std::string& Grid();

}  // namespace svgbench
