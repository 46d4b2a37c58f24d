// Rich text spans: styled pieces of one paragraph (Span), what they contribute to the text
// engine's layout parameters (their layout styles and its compact key), the per-element cache
// that keeps an unchanged list from being laid out again (SpanCache), the paint records the text
// painter walks (SpanPaint: piece lookup, glyph colours, runs, background and decoration
// geometry), and the window's 8-entry measurement cache (MeasureCache).
//
// Colours, decorations and backgrounds never enter the layout key, so recolouring a span list
// reuses its layout and changes only the painting. All offsets are rune offsets.
#pragma once

#include <algorithm>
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
  // The same answer, trying first the piece hint and the one after it: glyphs met in order fall
  // in the piece of the glyph before or the next one, so a walk along a line seldom searches.
  int64_t at(int64_t offset, int64_t hint) const {
    const auto n = static_cast<int64_t>(styles.size());
    for (int64_t i = std::max<int64_t>(hint, 0); i < n && i <= hint + 1; i++) {
      if (offset < styles[size_t(i)].End && (i == 0 || offset >= styles[size_t(i - 1)].End)) return i;
    }
    return at(offset);
  }
  // The colour of piece i when its alpha is not zero, else def.
  ui::Color color(int64_t piece, ui::Color def) const;
  // Whether some piece has a background, and whether some piece has a decoration: without
  // either, the painter has no run to walk for it.
  bool backgrounds() const;
  bool decorated() const;
  // One run: consecutive glyphs of a line whose first characters belong to the same piece.
  struct Run {
    int64_t piece = -1;
    size_t first = 0, end = 0;  // glyph indexes
    float minX = 0, maxX = 0;   // smallest x and largest x + advance of its glyphs
  };
  // Calls fn with each run of the line in order. A template, so that the painter's callbacks,
  // run for every line painted, are not held in an allocated function object.
  template <typename F>
  void runs(const text::Line& line, F&& fn) const {
    const text::GlyphList& gs = line.Glyphs;
    int64_t piece = -1;
    for (size_t i = 0; i < gs.size();) {
      Run r;
      piece = r.piece = at(gs.cluster(i), piece);
      r.first = i;
      r.minX = gs.x(i);
      r.maxX = gs.x(i) + gs.advance(i);
      size_t j = i + 1;
      while (j < gs.size() && at(gs.cluster(j), piece) == r.piece) {
        r.minX = std::min(r.minX, gs.x(j));
        r.maxX = std::max(r.maxX, gs.x(j) + gs.advance(j));
        j++;
      }
      r.end = j;
      fn(static_cast<const Run&>(r));
      i = j;
    }
  }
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
