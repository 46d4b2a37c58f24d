// Inline text: text elements built inside a text element join its paragraph. Their texts are
// appended to the paragraph's own text, each contributes a styled piece (Span) carrying the style
// it sets itself, and after layout each learns the rectangles its characters occupy (one per line
// piece) so that it can be hit, focused and reached by assistive technology.
//
// This header holds the element-independent steps: joining texts into a paragraph, layering a
// piece over a child's style, the piece style of a child's text style, and the fragments and box
// of a rune range in the paragraph's layout. The element runtime walks its tree with them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "navo/internal/text/text.h"
#include "navo/ui/element/types.h"
#include "navo/ui/text/richtext.h"

namespace navo::ui {

struct TextStyle;

// A paragraph's joined text and each child's rune range in it.
struct InlineJoin {
  std::string text;
  std::vector<std::pair<int64_t, int64_t>> runes;
};
// The paragraph's own text followed by each child's text, in order.
InlineJoin joinInline(std::string_view own, std::span<const std::string_view> children);

// The piece with every unset field taken from the style: family, features and language when
// empty; size, weight, decoration thickness and letter spacing when 0; colours when their alpha is
// 0; slant and decorations when either has them. Text, radius and object size stay the piece's.
Span over(Span piece, const Span& style);

// What a child contributes besides its text style: its plain background colour (a solid fill),
// whether it is disabled, its own opacity when it has one, and its resolved text colour.
struct InlineLook {
  ui::Color background;
  bool disabled = false;
  std::optional<float> opacity;
  ui::Color resolvedColor;
};
// The piece style of a child: every property its text style sets, the background (the text
// background, else the plain one), and a faded colour when the child is disabled (0.5) or has an
// opacity below 1.
Span spanStyle(const TextStyle& ts, const InlineLook& look);

// Appends a child's pieces, each put over the child's piece style: its own pieces, or one piece
// holding its text when it has none.
void appendInlinePieces(std::vector<Span>& out, const std::vector<Span>& pieces, std::string_view text,
                        const Span& style);

// The line pieces of runes a..b of a paragraph layout, moved by the paragraph's content origin,
// and the box that encloses them (all zero when there are none).
std::vector<Rect> inlineFragments(const text::Layout& l, int64_t a, int64_t b, float ox, float oy);
Rect fragmentBox(const std::vector<Rect>& frags);

// ---- the element runtime's steps ----

struct Node;
class Painter;

// After the children of a text element were built: its text becomes its own text followed by the
// children's texts (a child with children of its own has joined them already), and each child
// learns its rune range in it.
void inlineText(Node* n);
// At commit, for a text element with children: each inline element below it gets the line pieces
// of its rune range in the paragraph's laid-out text (window coordinates of the layout) and the
// box that encloses them; all zero before the paragraph has a layout.
void placeInline(Node* paragraph);
// Paints an element whose parent is a text element: its glyphs belong to the paragraph; a
// focused element with a visible focus ring gets a ring around each of its pieces.
void paintInline(Painter& p, Node* n);

// ---- the rich text element ----

class Element;
class Context;
// A text element showing the pieces, each in its own style over the element's: sizes, weights
// and families shape it; colours, backgrounds and decorations only paint.
Element RichText(Context& ctx, std::vector<Span> spans);
// The pieces of a rich text made once, with their joined text and layout styles, for a caller
// that draws the same pieces frame after frame (a list's unchanged rows): RichText over them
// neither joins nor styles them again.
std::shared_ptr<const RichPieces> KeepRichPieces(std::vector<Span> spans);
Element RichText(Context& ctx, std::shared_ptr<const RichPieces> pieces);

}  // namespace navo::ui
