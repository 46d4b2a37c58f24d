// How a terminal looks: colours and the 256-colour palette handed to the library, the built-in
// dark and light themes, and the font with its normalised key.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "navo/plugins/terminal/internal/vt/types.h"
#include "navo/ui/paint/color.h"

namespace navo::plugins::terminal {

namespace vt {
class Terminal;
}

// Colours of a terminal. Only R, G and B reach the library; an alpha of 0 marks an optional
// colour as unset.
struct Theme {
  ui::Color Foreground;
  ui::Color Background;
  ui::Color Cursor;         // unset: the library's and the painter's default
  ui::Color CursorText;     // text under a block cursor
  ui::Color Selection;      // selection background
  ui::Color SelectionText;  // selected text
  std::array<ui::Color, 16> Palette;  // the 16 ANSI colours

  // The 256 colours for the library: the 16 of the theme, the 6 x 6 x 6 cube, 24 greys.
  std::array<vt::RGB, 256> palette() const;
  // Whether the background is dark: 299 R + 587 G + 114 B below 128,000.
  bool dark() const;
  // Sets foreground, background, the cursor colour (none when unset) and the palette.
  void apply(vt::Terminal& term) const;

  bool operator==(const Theme&) const = default;
};

// Each call returns a new theme: the toolkit's dark text colours (#f4f4f5 on #18181b) or light
// ones (#18181b on #ffffff) with the terminal palette below.
Theme DarkTheme();
Theme LightTheme();

struct Font {
  std::string Family;
  float Size = 0;  // the toolkit's size units; 0 or less: 13
  int Weight = 0;  // 100 to 900; below 1: 400
  std::vector<std::string> Features;  // OpenType settings: "liga", "-calt", "+ss01"
  float LineHeight = 0;  // multiple of the natural line height; 0 or less: 1
  bool Thicken = false;

  struct fontKey key(float scale) const;
};

// The normalised font at a display scale, compared by value to decide whether to lay out again.
struct fontKey {
  std::string family;
  float size = 0;
  int weight = 0;
  std::string features;
  float lineHeight = 0;
  bool thicken = false;
  float scale = 0;
  bool operator==(const fontKey&) const = default;
};

// Feature settings as one string: blanks trimmed, "-x" becomes "x=0", "+x" becomes "x", empty
// elements dropped, joined with ",".
std::string featureList(const std::vector<std::string>& features);

}  // namespace navo::plugins::terminal
