// Colours of the toolkit: straight-alpha 8-bit sRGB with an optional wide-gamut part.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace navo::ui {

// Three signed 16-bit fixed-point channels with 13 fractional bits (value / 8192), in
// extended-range sRGB encoding. All zero means "no wide part".
struct WideRGB {
  int16_t r = 0, g = 0, b = 0;
  bool operator==(const WideRGB&) const = default;
  bool Empty() const { return r == 0 && g == 0 && b == 0; }
};

struct Color {
  uint8_t R = 0, G = 0, B = 0;
  uint8_t A = 0;
  WideRGB wide;

  bool operator==(const Color&) const = default;

  // The colour with its alpha multiplied by f.
  Color Alpha(float f) const;
  // The colour t of the way from this colour to other (t clamped to 0..1).
  Color Mix(Color other, float t) const;
  // This colour painted over below, with below's alpha.
  Color Over(Color below) const;
  // The grey of the same luminance (for disabled pictures).
  Color Gray() const;
  // The colour without its wide part.
  Color SRGB() const {
    Color c = *this;
    c.wide = {};
    return c;
  }
  bool HasWide() const { return !wide.Empty(); }
  // The extended sRGB components: the wide part when present, else the 8-bit channels / 255.
  std::array<float, 3> extended() const;
};

// The opaque colour of extended sRGB components (gamma-encoded, about -4..4). Inside sRGB (within
// 1/512) it is a plain colour; outside, the wide part keeps the components and the 8-bit channels
// a gamut-mapped fallback. Non-finite components give opaque black.
Color fromWide(float r, float g, float b);
// a mixed toward b by t (0..1) in extended sRGB; alpha 255, callers set their own.
Color mixWide(float t, Color a, Color b);

// The alpha byte of a fraction: 0 at or below 0, 255 at or above 1, else round(255 x).
uint8_t AlphaByte(float x);

inline Color RGB(uint8_t r, uint8_t g, uint8_t b) { return Color{r, g, b, 255, {}}; }
// An sRGB colour whose alpha is a fraction 0..1 (RGBA(59, 130, 246, 0.4) has A 102).
inline Color RGBA(uint8_t r, uint8_t g, uint8_t b, float a) { return Color{r, g, b, AlphaByte(a), {}}; }

// Parses "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (the "#" optional, blanks around ignored).
base::Result<Color> ParseHex(std::string_view s);
// ParseHex for colour literals in the program's source: a bad literal stops the program.
Color Hex(std::string_view s);

}  // namespace navo::ui
