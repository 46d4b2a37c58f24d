// Rich text spans: styled pieces of one paragraph (Span), what they contribute to the text
// engine's layout parameters (their layout styles and its compact key), the per-element cache
// that keeps an unchanged list from being laid out again (SpanCache), the paint records the text
// painter walks (SpanPaint: piece lookup, glyph colours, runs, background and decoration
// geometry), and the window's 8-entry measurement cache (MeasureCache).
//
// Colours, decorations and backgrounds never enter the layout key, so recolouring a span list
// reuses its layout and changes only the painting. All offsets are rune offsets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "navo/internal/text/text.h"
#include "navo/ui/element/types.h"

namespace navo::ui {

// One styled piece of rich or inline text.
struct Span {
  std::string Text;
  std::string Font;    // empty: the element's family
  float Size = 0;      // 0: the element's size
  int64_t Weight = 0;  // 0: the element's weight
  bool Italic = false;
  ui::Color Color;  // alpha 0: the element's text colour
  bool Underline = false, WavyUnderline = false, Strikethrough = false;
  ui::Color DecorationColor;  // alpha 0: the element's decoration colour
  float DecorationThickness = 0;
  ui::Color Background;  // alpha 0: none
  float Radius = 0;      // corner radius of the background; 0 or less: square, the line's height
  float LetterSpacing = 0;
  std::string Features;
  std::string Lang;
  float ObjectWidth = 0, ObjectHeight = 0;
  bool operator==(const Span&) const = default;

  // Whether the piece needs painting work beyond plain glyphs.
  bool paints() const {
    return Color.A != 0 || Underline || WavyUnderline || Strikethrough || Background.A != 0;
  }
};

// The layout-relevant part of a piece, ending at rune offset end.
text::Span layoutStyle(const Span& s, int64_t end);
// The key of a list's layout styles (EncodeSpans of them).
std::string encodeSpans(const std::vector<Span>& spans);
// The pieces' texts one after the other.
std::string joinSpans(const std::vector<Span>& spans);

// What an element keeps between frames for its pieces.
struct SpanCache {
  std::string text;                // the joined text of the last list
  std::vector<text::Span> styles;  // its layout styles
  std::string key;                 // EncodeSpans of styles
  bool paints = false;             // some piece has colour, decoration or background
  std::vector<Span> inline_;       // merged pieces of nested inline text

  // The joined text; the cached string itself when the texts are unchanged.
  const std::string& join(const std::vector<Span>& spans);
  // Brings styles, key and paints up to date; the key is rebuilt only when a layout style changed.
  void update(const std::vector<Span>& spans);
};

// What the painter needs for one layout: the pieces and their layout styles (End offsets).
struct SpanPaint {
  std::vector<Span> spans;
  std::vector<text::Span> styles;

  // The index of the piece holding the rune offset, -1 past the last.
  int64_t at(int64_t offset) const;
  // at(offset), trying the piece hint first: consecutive glyphs mostly belong to one piece, so a
  // walk over a line passes its last answer and searches only where a piece ends.
  int64_t at(int64_t offset, int64_t hint) const {
    if (hint >= 0 && size_t(hint) < styles.size() && offset < styles[size_t(hint)].End &&
        (hint == 0 || styles[size_t(hint) - 1].End <= offset))
      return hint;
    return at(offset);
  }
  // The colour of piece i when its alpha is not zero, else def.
  ui::Color color(int64_t piece, ui::Color def) const;
  // One run: consecutive glyphs of a line whose first characters belong to the same piece.
  struct Run {
    int64_t piece = -1;
    size_t first = 0, end = 0;  // glyph indexes
    float minX = 0, maxX = 0;   // smallest x and largest x + advance of its glyphs
  };
  void runs(const text::Line& line, const std::function<void(const Run&)>& fn) const;
  // The background of a run at a text origin, when its piece has one: the rectangle and its
  // corner radius (rounded pieces are padded by min(0.22 x size, radius) and 1.32 x size high
  // from 0.98 x size above the baseline; square ones cover the line).
  struct Fill {
    Rect r;
    float radius = 0;
    ui::Color color;
  };
  std::optional<Fill> background(const text::Line& line, const Run& run, float ox, float oy) const;
  // The decoration of a run: underline (maybe wavy) and strike-through with the piece's colour
  // and thickness, falling back to the element's.
  struct Decoration {
    bool underline = false, wavy = false, strike = false;
    ui::Color color;
    float thickness = 0;
  };
  std::optional<Decoration> decoration(const Run& run, ui::Color elementColor, float elementThickness) const;
};

// The pieces of a rich text element or of a paragraph with inline elements, with their layout
// styles and key (made once per build of the element).
struct RichPieces {
  std::vector<Span> pieces;
  SpanCache cache;
  explicit RichPieces(std::vector<Span> p) : pieces(std::move(p)) { cache.update(pieces); }
};

// The window's cache of measured span lists: 8 entries overwritten in turn.
struct MeasureCache {
  struct Entry {
    std::vector<Span> spans;
    text::Params params;
    bool used = false;
  };
  std::array<Entry, 8> measured;
  size_t nextMeasured = 0;

  // The parameters of the pieces at this width over the base style (the theme's family and size
  // and the window's language): from the cache when an entry has the same width, base style and
  // pieces, else made and stored in the next entry.
  const text::Params& richParams(const std::vector<Span>& spans, float width, const text::Style& base);
  int64_t made = 0;  // parameters made on a miss (for tests and diagnostics)
};

}  // namespace navo::ui
