// The falling-glyph backdrop of the matrix theme: columns of glyphs with a bright head and a
// fading trail. The picture is a pure function of the animation tick and the rectangle, so
// nothing is kept per glyph: the same tick and rectangle always give the same picture.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "navo/ui/element/types.h"
#include "navo/ui/paint/color.h"

namespace pelko {

// The 32-bit hash steps the backdrop is built on (wrap-around arithmetic).
uint32_t mix(uint32_t x);
uint32_t hash3(int64_t a, int64_t b, int64_t c);

// The glyphs the backdrop draws: the 56 halfwidth katakana U+FF66..U+FF9D, then "0".."9".
const std::array<std::string_view, 66>& rainGlyphs();

// The animation state a window keeps: the tick last drawn and whether it moved.
struct RainState {
  int64_t step = 0;
  bool moving = false;
};

// One glyph of the picture: its place, its index in rainGlyphs and its distance from the head
// (0 for the head).
struct RainCell {
  float x = 0, y = 0;
  uint32_t glyph = 0;
  int distance = 0;
  int trail = 0;  // the column's trail length n
  bool operator==(const RainCell&) const = default;
};

// The frame's bookkeeping: moving is the opposite of paused; when moving, step becomes the frame
// time in Unix milliseconds / 70. Returns whether another repaint is to be asked for in 70 ms.
bool advanceRain(RainState& state, bool paused, std::chrono::system_clock::time_point now);

// Every glyph of the picture at a tick, column by column, head first.
std::vector<RainCell> rainCells(int64_t step, float left, float top, float width, float height);

// The head's colour (text mixed toward white by 0.55, alpha halved) and the trail's at distance
// j of n (accent, alpha times (1 - j/n) * 0.26).
navo::ui::Color rainHeadColor(navo::ui::Color text);
navo::ui::Color rainTrailColor(navo::ui::Color accent, int j, int n);
// An alpha byte multiplied by a factor, rounded: 0 at or below 0, 255 at or above 1.
uint8_t rainAlpha(uint8_t a, double f);

}  // namespace pelko
