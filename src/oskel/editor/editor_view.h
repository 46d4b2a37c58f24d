// The code editor's view in the toolkit: one frame of one view of a document. The entry point is
// editorViewBody; the rest of this header is the geometry it paints with, kept apart so that the
// rules (which lines are built, where the gutter marks, the blame text and the Vim block go) can be
// read without a window.
//
// What a frame builds, inside a horizontally scrolling box keyed "editor-horizontal" that fills
// its parent: the text area over the document's shared buffer (keyed by the document's path or
// title, so its retained state follows the document), coloured by the highlighter for the visible
// lines only; under the text the find matches; over it the inline blame, the Vim block cursor, the
// gutter (line numbers, change bars and boxes) and the sticky scope rows; then the review-comment
// markers and the change widgets (gutter buttons and the change peek). Input reaching the text
// area goes through Document::HandleInput: the caller's key route, Vim, the built-in keys.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "navo/ui/element/element.h"
#include "oskel/editor/document.h"

namespace oskel::editor {

// Builds this frame of the document's view and routes its input. The caller keeps the
// DocumentPtr (from Open, NewUntitled or Fork) for as long as the view is shown and calls this
// from its view function every frame; everything the view keeps between frames (selection,
// scroll handles, fonts, sticky rows, the change peek) lives in the document's view record, so
// there is nothing else to hold. Configure, SetLanguage and the hooks (key route, blame, review
// hints, stage action) may be set at any time before a frame. Nothing is built for a closed view
// or document.
void editorViewBody(navo::ui::Context& c, Document& doc);

// ---- the geometry the frame paints with ----

// Lines first - 1 .. last + 4 of the viewport (clamped to the text), where first and last are
// the lines at the viewport's top and bottom edges (content y, the 8-pixel top padding taken off).
struct LineSpan {
  int64_t first = 0, last = 0;
  bool operator==(const LineSpan&) const = default;
};
LineSpan VisibleLines(const Geometry& g, float scroll, float viewH);

// A change mark in the gutter: a 3-pixel bar beside an added or changed line, or a 7 x 5 box of
// radius 2.5 on the top or bottom edge of a line that has removed lines above or after it.
struct MarkBox {
  linediff::Kind kind = linediff::Unchanged;
  float x = 0, y = 0, w = 0, h = 0, radius = 0;
  bool operator==(const MarkBox&) const = default;
};
// The marks of lines first..last; `left` is the viewport's left edge, `top` the y of line 0's
// row (the element's top plus the padding, less the scroll offset). None unless the marks belong
// to the snapshot's version.
std::vector<MarkBox> MarkBoxes(const std::vector<linediff::Kind>& marks, bool current, const Geometry& g,
                               LineSpan span, float left, float top, float gutter);

// The x, from the text area's left edge, of the inline blame text: the width of the caret line's
// first 2,000 characters, the gutter and four characters.
inline constexpr int64_t kBlameMeasureRunes = 2000;
float BlameX(const FontMetrics& font, std::string_view line, float gutter);

// The Vim block cursor at rune offset `cursor`: none at column 12,000 or beyond. Its x is the
// width of the text from the start of the cursor's wrapped row, its width that of the next
// character (at least 2 pixels; 8 at a line end), L high. `left` is the text's left edge (the
// element's left plus the gutter), `top` the y of line 0's row.
struct BlockRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const BlockRect&) const = default;
};
inline constexpr int64_t kVimBlockColumns = 12'000;
std::optional<BlockRect> VimBlock(const FontMetrics& font, const navo::ui::TextSnapshot& snap,
                                  const Geometry& g, int64_t cursor, float left, float top);

// One review-comment marker: the first hint of a line in list order, when its line lies in the
// span and below the sticky rows. y is relative to the viewport's top.
struct HintMarker {
  std::string id;
  std::string text;
  float y = 0;
  bool operator==(const HintMarker&) const = default;
};
std::vector<HintMarker> HintMarkers(const std::vector<ReviewHint>& hints, const Geometry& g, LineSpan span,
                                    float scroll, size_t stickyRows);

// The line numbers' font size: two pixels below the editor's, at least 9.
float GutterFontSize(const FontMetrics& font);

}  // namespace oskel::editor
