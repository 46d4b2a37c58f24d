// The application's colour themes: seven built-in palettes (the default theme, "claude" and
// "qoder", each dark and light, and the always dark "matrix"), made once at start-up and shared
// read-only by every window, editor view, preview and terminal; the lookup of a palette by theme
// id and appearance; and how a palette is installed into the toolkit theme of a build pass.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "navo/plugins/terminal/theme.h"
#include "navo/ui/element/element.h"
#include "navo/ui/paint/color.h"

namespace oskel::theme {

using navo::ui::Color;

// The colours of one theme. Fields in declaration order; see the table in palette.cpp.
struct Palette {
  bool Dark = false;
  bool Mono = false;  // the whole interface uses the editor's font family
  Color Editor, Chrome, Panel, Border, Hover, Active, Text, Muted, Faint, Accent, AccentDim;
  Color Fill, FillHover, FillPressed, FillText;
  Color DangerFill, DangerHover, DangerPressed, DangerText;
  // Surface is one step below SurfaceHover (the same distance as SurfaceHover to SurfacePressed),
  // so raised surfaces are opaque and distinct from their hover state.
  Color Surface, SurfaceHover, SurfacePressed;
  Color Scrollbar;
  Color Inverse, InverseText;  // all zero in the light palettes
  Color Line, Selection, Selected, SelectedDim;
  Color Gutter, GutterNow, Status, StatusFg;
  Color Modified, Danger;
  Color Match, MatchNow, MatchRing;
  Color Guide, GuideNow, Bracket, Word, Cursor, Shadow;
  Color Added, Changed, Removed;
  std::array<Color, 17> Syntax{};  // by the highlighter's token kind
  std::array<Color, 16> Ansi{};    // black, red, green, yellow, blue, magenta, cyan, white, brights

  // The terminal's colours: Text on Panel, the Accent cursor, the Selection and the 16 Ansi
  // colours; the cursor text and selection text stay unset.
  navo::plugins::terminal::Theme Terminal() const;
  // Fills the colours that follow from others (danger hover and pressed, Selected, SelectedDim,
  // Cursor, Surface) and returns the palette. Called once per built-in palette at start-up.
  Palette& derive();
};

// The shared palette of a theme id and a dark flag: "matrix" whatever the flag, "claude" and
// "qoder" in the flag's appearance, anything else (the empty id too) the default theme. Ids are
// compared exactly, case-sensitively.
const Palette& For(std::string_view id, bool dark);

// The appearance handed to the system-theme service: "dark" for "matrix", else the preference as
// it is (empty: the system's).
std::string Source(std::string_view id, std::string_view appearance);

// Installs the palette of the theme id and appearance into a copy of the current build's toolkit
// theme, with the application's metrics (radius 6, spacing 3.5, font size 13, scroll bar 8) and,
// for a palette with Mono set, the given font family; returns the palette. An empty appearance
// keeps the current theme's dark flag; otherwise only "dark" is dark. Outside a build pass nothing
// is installed and an empty appearance counts as light.
const Palette& Apply(navo::ui::Context& c, std::string_view id, std::string_view appearance,
                     std::string_view font);

// The seven builders, each returning a new palette before derive.
Palette darkPalette();
Palette lightPalette();
Palette matrixPalette();
Palette claudeDarkPalette();
Palette claudeLightPalette();
Palette qoderDarkPalette();
Palette qoderLightPalette();

}  // namespace oskel::theme
