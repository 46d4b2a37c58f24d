// A shaped text for callers (TextLayout): shape once, then measure, hit-test, move a caret, compute
// selection rectangles and paint, without building elements. Every index it takes and gives is a
// UTF-16 code-unit offset (the platform input methods' units); caret positions snap to grapheme
// clusters: an offset inside a cluster (or a surrogate pair) moves to the cluster's start, or for
// the end of a selection range to its end.
//
// One object may be used from several threads: every operation holds the object's lock for its
// whole run (the layout fills its caret tables on the first caret question).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "navo/internal/platform/platform.h"
#include "navo/internal/text/system.h"
#include "navo/internal/text/text.h"
#include "navo/ui/element/types.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/text/richtext.h"

namespace navo::ui {

// A caret position in UTF-16 units; upstream places the caret at the end of the previous row or
// run at a line or direction boundary.
struct TextCaretPosition {
  int64_t Index = 0;
  text::Affinity Affinity = text::Downstream;
  bool operator==(const TextCaretPosition&) const = default;
};

// An inline object of a layout: the UTF-16 offset of its character and its box.
struct TextObject {
  int64_t Index = 0;
  ui::Rect Rect;
  bool operator==(const TextObject&) const = default;
};

class TextLayout {
 public:
  // Made by the shaping functions below.
  TextLayout(std::shared_ptr<const text::Layout> l, std::vector<Span> spans);
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // Width and height.
  std::pair<float, float> Size() const;
  // The caret at the offset snapped down: its x, its row's top, width 1, the row's height.
  ui::Rect Caret(int64_t u) const;
  ui::Rect CaretAt(TextCaretPosition p) const;
  // The nearest caret position to a point.
  TextCaretPosition PositionAt(Point p) const;
  int64_t IndexAt(Point p) const { return PositionAt(p).Index; }
  // Moves by visual caret stops along the row (negative moves left).
  TextCaretPosition MoveCaret(TextCaretPosition p, int64_t count) const;
  // The visually contiguous pieces between anchor and caret.
  std::vector<platform::TextRange> SelectionRanges(TextCaretPosition anchor, TextCaretPosition caret) const;
  // The selection rectangles of each range (its smaller end snapped down, its larger up), in order.
  std::vector<ui::Rect> SelectionRects(std::span<const platform::TextRange> ranges) const;
  std::vector<ui::Rect> SelectionRects(std::initializer_list<platform::TextRange> ranges) const {
    return SelectionRects(std::span<const platform::TextRange>(ranges.begin(), ranges.size()));
  }
  // The cluster boundary before and after the offset snapped down.
  int64_t PreviousBoundary(int64_t u) const;
  int64_t NextBoundary(int64_t u) const;
  // One entry per inline-object glyph, in row and glyph order.
  std::vector<TextObject> Objects() const;

  // Runs fn under the lock with the layout and its span paint (null when no piece paints): the
  // painter's way in.
  void withLayout(const std::function<void(const text::Layout&, const SpanPaint*)>& fn) const;

 private:
  int64_t snap(int64_t u, bool up) const;
  int64_t unitsOf(int64_t rune) const { return units_[size_t(rune)]; }

  mutable std::mutex mu_;
  std::shared_ptr<const text::Layout> l_;
  std::vector<int64_t> units_;       // UTF-16 offset of each rune, then the text's length
  std::vector<int64_t> boundaries_;  // grapheme starts, then the rune count
  std::vector<Span> spans_;
  SpanPaint paint_;
  bool paints_ = false;
};

// Start-aligned, left-to-right text without spans.
std::shared_ptr<TextLayout> ShapeText(std::string_view text, const Font& f, float width,
                                      text::System* sys = nullptr);
// Shapes text (uncached) with an alignment, a direction and styled pieces. sys null: the
// process-wide text system.
std::shared_ptr<TextLayout> shapeTextAligned(std::string_view text, Align align, Direction dir,
                                             const std::vector<Span>& spans, float width, const Font& f,
                                             text::System* sys = nullptr);

}  // namespace navo::ui
