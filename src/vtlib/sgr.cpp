// SGR: character attributes, palette and direct colours (both ';' and ':' forms).
#include <algorithm>

#include "vtlib/terminal.h"

namespace vtlib {

namespace {

// Reads an extended colour starting at parameter i (the 38/48/58 itself); returns how many
// parameters it used after i.
int ExtendedColor(const CsiParams& p, int i, Color* out) {
  // Whether the kind was joined by ':' decides how the RGB values are found and where the colour
  // ends.
  bool sub = p.IsSub(i + 1);
  uint32_t kind = p.Raw(i + 1);
  if (kind == 5) {
    // The index is missing, so the rest of the list is used up and the colour stays as it was.
    if (i + 2 >= p.count) return p.count - i - 1;
    *out = Color{GHOSTTY_STYLE_COLOR_PALETTE, uint8_t(std::min<uint32_t>(p.Raw(i + 2), 255)), 0, 0};
    return 2;
  }
  if (kind == 2) {
    // ':' form may carry a colour space id: 38:2:<id>:r:g:b when four sub-parameters follow.
    int first = i + 2;
    if (sub) {
      int n = 0;
      while (first + n < p.count && p.IsSub(first + n)) ++n;
      // Four or more sub-parameters mean that a colour space id comes first. 38:2::10:20:30 has n
      // = 4, skips the empty id and returns 5; 38:2:10:20:30 has n = 3 and returns 4.
      if (n >= 4) first++;
      // Too few components: the colour is left alone, but its parameters are still consumed so
      // they are not read as attributes.
      if (n < 3) return n + 1;
      auto c = [&](int k) { return uint8_t(std::min<uint32_t>(p.Raw(first + k), 255)); };
      *out = Color{GHOSTTY_STYLE_COLOR_RGB, c(0), c(1), c(2)};
      return n + 1;
    }
    if (first + 2 >= p.count) return p.count - i - 1;
    auto c = [&](int k) { return uint8_t(std::min<uint32_t>(p.Raw(first + k), 255)); };
    *out = Color{GHOSTTY_STYLE_COLOR_RGB, c(0), c(1), c(2)};
    return 4;
  }
  // Unknown kind: skip its sub-parameters.
  int n = 1;
  while (i + 1 + n < p.count && p.IsSub(i + 1 + n)) ++n;
  return n;
}

}  // namespace

// Applies the parameters from left to right, so later ones override earlier ones; unknown codes
// are ignored.
void Terminal::SgrList(const CsiParams& p) {
  // Only the pen changes here: its id in a row is found when text is printed with it.
  Style& s = Active().cursor.pen;
  // A bare ESC[m has no parameters and resets the pen like 0 does.
  if (p.count == 0) {
    s = Style{};
    return;
  }
  for (int i = 0; i < p.count; ++i) {
    uint32_t v = p.values[i];
    switch (v) {
      case 0:
        s = Style{};
        break;
      case 1:
        s.flags |= kBold;
        break;
      case 2:
        s.flags |= kFaint;
        break;
      case 3:
        s.flags |= kItalic;
        break;
      case 4:
        // 4:3 picks underline style 3 and 4:0 turns it off, while 4;3 means single underline plus
        // italic. Values above 5 fall back to 1, and surplus sub-parameters are skipped.
        if (p.IsSub(i + 1)) {
          uint32_t u = p.Raw(++i);
          s.underline = uint8_t(u <= 5 ? u : 1);
          while (i + 1 < p.count && p.IsSub(i + 1)) ++i;
        } else {
          s.underline = GHOSTTY_SGR_UNDERLINE_SINGLE;
        }
        break;
      case 5:
      case 6:
        s.flags |= kBlink;
        break;
      case 7:
        s.flags |= kInverse;
        break;
      case 8:
        s.flags |= kInvisible;
        break;
      case 9:
        s.flags |= kStrike;
        break;
      case 21:
        s.underline = GHOSTTY_SGR_UNDERLINE_DOUBLE;
        break;
      case 22:
        // Bold and faint share one off code, so both go together.
        s.flags &= ~(kBold | kFaint);
        break;
      case 23:
        s.flags &= ~kItalic;
        break;
      case 24:
        s.underline = 0;
        break;
      case 25:
        s.flags &= ~kBlink;
        break;
      case 27:
        s.flags &= ~kInverse;
        break;
      case 28:
        s.flags &= ~kInvisible;
        break;
      case 29:
        s.flags &= ~kStrike;
        break;
      case 38:
        // The returned count steps over the colour's own parameters; without it, 38;5;1 would also
        // set blink and bold.
        i += ExtendedColor(p, i, &s.fg);
        break;
      case 39:
        s.fg = Color{};
        break;
      case 48:
        i += ExtendedColor(p, i, &s.bg);
        break;
      case 49:
        s.bg = Color{};
        break;
      case 53:
        s.flags |= kOverline;
        break;
      case 55:
        s.flags &= ~kOverline;
        break;
      case 58:
        i += ExtendedColor(p, i, &s.ul);
        break;
      case 59:
        s.ul = Color{};
        break;
      default:
        // The bright ranges map to palette entries 8 to 15: 91 gives 91 - 90 + 8 = 9, where 31
        // gives 1.
        if (v >= 30 && v <= 37)
          s.fg = Color{GHOSTTY_STYLE_COLOR_PALETTE, uint8_t(v - 30), 0, 0};
        else if (v >= 40 && v <= 47)
          s.bg = Color{GHOSTTY_STYLE_COLOR_PALETTE, uint8_t(v - 40), 0, 0};
        else if (v >= 90 && v <= 97)
          s.fg = Color{GHOSTTY_STYLE_COLOR_PALETTE, uint8_t(v - 90 + 8), 0, 0};
        else if (v >= 100 && v <= 107)
          s.bg = Color{GHOSTTY_STYLE_COLOR_PALETTE, uint8_t(v - 100 + 8), 0, 0};
        break;
    }
  }
}

}  // namespace vtlib
