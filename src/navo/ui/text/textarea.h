// The multi-line text area's virtualised paragraph layout (Area): one layout per paragraph, made
// only for paragraphs that reach the view, heights of all others estimated from the mean of those
// measured, and the view anchored to a paragraph so that corrections of estimates above it never
// move the text on screen.
//
// Coordinates: content y runs from 0 at the top of paragraph 0; the top of paragraph i is `top` of
// the height index. Within a paragraph positions are display offsets: rune offsets into the
// paragraph's text with the composition inserted at the caret when the caret's paragraph is being
// composed. Buffer offsets are rune offsets into the engine's text.
//
// The area belongs to its engine (Editor::area) and runs on the UI thread. What it needs of its
// element (text parameters for the content width, paddings, the scroll offset) comes in an
// AreaFrame; what it gives back (scroll offset, content height) goes out in an AreaPlacement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "navo/internal/text/text.h"
#include "navo/ui/text/textbuffer.h"

namespace navo::ui {

class Editor;
struct Painter;
struct InputLook;
struct PaintRecord;

// The row of a layout that holds display offset d: the first whose end is beyond d, or whose end
// is d when it is the last row or the next row starts after d; past all rows, the last. The rows
// must not be empty.
size_t rowHolding(const std::vector<text::Line>& rows, int64_t d);

// The element's side of one layout of a text area.
struct AreaFrame {
  text::Params params;  // the element's text parameters for its content width
  double height = 0;    // content height (the view)
  double padTop = 0, padBottom = 0;
  double borderTop = 0, borderBottom = 0;
  double scrollY = 0;  // the element's vertical scroll offset now
};

// What a layout gives the element back.
struct AreaPlacement {
  double scroll = 0;         // the vertical scroll offset to keep
  double contentHeight = 0;  // text height plus paddings and borders
};

class Area {
 public:
  Heights hs;
  text::Params params;   // of the last synchronisation (KeepSpaces on, MaxLines 0)
  uint64_t version = 0;  // the buffer version the caches match; 0 before the first sync
  text::Line line;       // first line of the empty text: the single-line height
  double scroll = 0;
  int64_t anchor = 0;     // the paragraph at the view's top edge
  double anchorOff = 0;   // scroll minus the anchor's top
  double lastScroll = 0;  // the scroll last written to the element
  bool reveal = true;
  int64_t first = 0, last = 0;  // paragraphs laid out for the view
  int64_t laid = 0;             // paragraphs holding a layout
  // The wrapped height of an auto-sizing area and what it was computed with.
  float wrapped = 0;
  text::Params wrappedParams;
  uint64_t wrappedVersion = 0;
  std::string wrappedCompose;
  bool wrappedValid = false;

  // Brings the caches in line with the parameters and the buffer's version.
  void sync(Editor& ed, const text::Params& p);
  // The layout of paragraph i (cached or new).
  std::shared_ptr<const text::Layout> paraLayout(Editor& ed, int64_t i);
  // Buffer offset r in paragraph i as a display offset, and back.
  int64_t local(const Editor& ed, int64_t i, int64_t r) const;
  int64_t global(const Editor& ed, int64_t i, int64_t d) const;
  struct Caret {
    float x = 0;
    double y = 0;
    float h = 0;
  };
  // The caret at buffer offset r plus k display runes: x, content y and height.
  Caret caretAt(Editor& ed, int64_t r, int64_t k);
  // Buffer offsets of the start and end of the visual row holding r.
  std::pair<int64_t, int64_t> lineEdges(Editor& ed, int64_t r);
  // The caret position nearest to a point in content coordinates: a buffer offset, or with
  // `display` an offset in the displayed text (composition included).
  struct Hit {
    text::CaretPosition pos;
    bool found = false;
  };
  Hit hitPosition(Editor& ed, bool display, float x, double y);
  int64_t positionAt(Editor& ed, float x, double y) { return hitPosition(ed, false, x, y).pos.Index; }
  int64_t documentPositionAt(Editor& ed, float x, double y) { return hitPosition(ed, true, x, y).pos.Index; }
  void setScroll(double y);
  // Lays out the paragraphs from the view's top (and its top padding) to its bottom.
  void place(Editor& ed, double viewHeight, double padTop, double padBottom);
  // The whole per-frame layout.
  AreaPlacement layout(Editor& ed, const AreaFrame& f);
  // Drops layouts far from the view once many have piled up.
  void forget(Editor& ed);
  // After a buffer replacement: the first touched paragraph, what the touched ones held and how
  // many paragraphs are now in their place.
  void edited(Editor& ed, int64_t a, const std::vector<ReplacedParagraph>& old, int64_t b);
  // The height of the whole text (measured plus estimates).
  double totalHeight() const { return hs.top(hs.size()); }
  // The height of the whole text wrapped at this width, for auto-height; params carries the
  // element's text parameters (its Text is replaced here).
  float wrappedHeight(Editor& ed, const text::Params& p);
  // Paints the paragraphs of the last placement with the text origin at (x, y): span
  // backgrounds, the selection (focused only), glyphs, the composition underline, then the caret
  // (textinput.cpp).
  void paint(Editor& ed, Painter& p, const InputLook& look, float x, float y);
  // The first row of paragraph 0's layout, or the reference line when it has none.
  const text::Line& firstLine(const Editor& ed) const;

  // What the last placement was given and left (layout): the buffer's version, the layouts shaped
  // by then (a paragraph shaped since may have changed the heights), the anchor, the view's height
  // and paddings; valid when neither a composition nor a weighted range shaped the text it laid out.
  struct Placed {
    bool valid = false;
    uint64_t version = 0;
    int64_t shaped = 0;
    int64_t anchor = 0;
    double anchorOff = 0, height = 0, padTop = 0, padBottom = 0;
  } placed;
  // Layouts shaped so far, and placements made (for tests and diagnostics).
  int64_t shaped = 0;
  int64_t placements = 0;
  // The text paint's record (Painter::Recorded): the paragraphs' backgrounds, selection and glyphs
  // of the last paint, appended again while the key of what they were drawn from is the same;
  // and the paragraph layouts that key names, held so that none of their addresses is reused
  // while the record is kept. Made at the first paint.
  std::shared_ptr<PaintRecord> textRecord;
  std::vector<std::shared_ptr<const text::Layout>> recordLayouts;
  // Text paints drawn anew, not appended from the record (for tests and diagnostics).
  int64_t textDrawn = 0;

 private:
  // The composition text that applies to paragraph i (empty unless it is the caret's paragraph).
  const std::string& composeFor(const Editor& ed, int64_t i) const;
  void dropAll(Editor& ed);
};

}  // namespace navo::ui
