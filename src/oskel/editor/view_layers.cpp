// The geometry of the editor view's layers: the visible line span, the gutter's change marks,
// the inline blame's place, the Vim block cursor and the review-comment markers.
#include <algorithm>
#include <set>

#include "oskel/editor/editor_view.h"
#include "oskel/editor/runes.h"

namespace oskel::editor {

// The span is inclusive and pads the viewport by one line above and four below. With 20-pixel
// rows, 100 lines, scroll 408 and a height of 200, lineAt gives 20 and 30, so the span is 19 to
// 34. An empty geometry still gives 0 to 0, so users of the span check their own bounds.
LineSpan VisibleLines(const Geometry& g, float scroll, float viewH) {
  const int64_t first = g.lineAt(std::max(scroll - kContentPadTop, 0.0f));
  const int64_t last = g.lineAt(std::max(scroll + viewH - kContentPadTop, 0.0f));
  return LineSpan{std::max<int64_t>(first - 1, 0), std::max<int64_t>(std::min(last + 4, g.n - 1), 0)};
}

std::vector<MarkBox> MarkBoxes(const std::vector<linediff::Kind>& marks, bool current, const Geometry& g,
                               LineSpan span, float left, float top, float gutter) {
  std::vector<MarkBox> out;
  if (!current) return out;
  const float x = left + gutter - 7;
  // The marks can be fewer than the lines of the span, so their size bounds the loop too.
  for (int64_t i = span.first; i <= span.last && i < static_cast<int64_t>(marks.size()); ++i) {
    const linediff::Kind k = marks[static_cast<size_t>(i)];
    const float y = top + g.top(i);
    // The height is the distance to the next line's top, so a wrapped line gets a bar along all
    // its rows.
    const float h = g.top(i + 1) - g.top(i);
    switch (k) {
      case linediff::Added:
      case linediff::Changed:
        out.push_back(MarkBox{k, x, y, 3, h, 0});
        break;
      case linediff::DeletedBefore:
        // Half of the 5-pixel height lies on each side of the line's upper edge, the place where
        // the lines are gone.
        out.push_back(MarkBox{k, x, y - 2.5f, 7, 5, 2.5f});
        break;
      case linediff::DeletedAfter:
        out.push_back(MarkBox{k, x, y + h - 2.5f, 7, 5, 2.5f});
        break;
      default:
        break;
    }
  }
  return out;
}

float BlameX(const FontMetrics& font, std::string_view line, float gutter) {
  // The byte offset of the 2,000th character, so that only that much is measured.
  size_t cut = 0;
  int64_t runes = 0;
  while (cut < line.size() && runes < kBlameMeasureRunes) {
    const auto b = static_cast<unsigned char>(line[cut]);
    // The lead byte tells the length of a UTF-8 sequence. A stray continuation byte counts as one
    // character, so the loop always advances, and the min below stops a truncated sequence at the
    // line's end.
    size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    cut = std::min(line.size(), cut + len);
    ++runes;
  }
  return font.width(line.substr(0, cut)) + gutter + 4 * font.charW;
}

std::optional<BlockRect> VimBlock(const FontMetrics& font, const navo::ui::TextSnapshot& snap,
                                  const Geometry& g, int64_t cursor, float left, float top) {
  cursor = clampOffset(snap, cursor);
  const int64_t line = snap.LineAt(cursor);
  const auto [start, end] = snap.LineRange(line);
  const int64_t col = cursor - start;
  // A caret this far along its line gets no block, which spares measuring a very long prefix.
  if (col >= kVimBlockColumns) return std::nullopt;
  const int64_t row = g.row(line, col);
  int64_t rowStart = 0;
  if (g.rows != nullptr && row > 0) {
    const std::vector<int64_t> rows = g.rows->Rows(line);
    if (static_cast<size_t>(row) < rows.size()) rowStart = rows[static_cast<size_t>(row)];
  }
  // Measured from the start of the caret's wrapped row, not of the line, since each row begins
  // again at the left edge.
  const float x = font.width(snap.Slice(start + rowStart, cursor));
  // At the line's end there is no character to cover, so the block is 8 pixels wide; elsewhere at
  // least 2, so that a character without advance still shows.
  float w = 8;
  if (cursor < end) w = std::max(font.width(snap.Slice(cursor, cursor + 1)), 2.0f);
  return BlockRect{left + x, top + g.top(line) + static_cast<float>(row) * g.lineH, w, g.lineH};
}

std::vector<HintMarker> HintMarkers(const std::vector<ReviewHint>& hints, const Geometry& g, LineSpan span,
                                    float scroll, size_t stickyRows) {
  std::vector<HintMarker> out;
  std::set<int64_t> marked;
  for (const ReviewHint& h : hints) {
    // The first hint of a line wins; later ones on the same line add no marker.
    if (h.From < span.first || h.From > span.last || marked.contains(h.From)) continue;
    marked.insert(h.From);
    const float y = g.top(h.From) + kContentPadTop - scroll;
    // A marker whose top lies under the sticky rows is dropped: with two rows of 20 pixels, y 39
    // goes and y 40 stays.
    if (y < static_cast<float>(stickyRows) * g.lineH) continue;
    out.push_back(HintMarker{h.ID, h.Text, y});
  }
  return out;
}

float GutterFontSize(const FontMetrics& font) { return std::max(font.size - 2, 9.0f); }

}  // namespace oskel::editor
