/*
 * Turns rune ranges into pixel rectangles by narrowing each match in steps: to the visible lines,
 * to the measured part of a line, then to each wrapped row. A binary search finds the starting
 * match, and the walk stops at the first one beyond the view. Both depend on the matches being in
 * order. Rectangles come out in match order, then from top to bottom.
 */
#include "oskel/editor/view_find.h"

#include <algorithm>

#include "base/strings.h"

namespace oskel::editor {

std::vector<FindRect> FindRects(const FindPaint& find, const FontMetrics& font, const Geometry& g,
                                const navo::ui::TextSnapshot& snap, int64_t first, int64_t last, float x0,
                                float y0, float offset, float gutter) {
  std::vector<FindRect> out;
  if (find.matches == nullptr || find.matches->empty() || find.version != snap.Version()) return out;
  const auto& ms = *find.matches;
  const int64_t len = snap.Len();
  const int64_t firstStart = snap.LineRange(first).first;
  const int64_t lastEnd = snap.LineRange(last).second;
  // The first match ending after the start of the first line.
  auto it =
      std::partition_point(ms.begin(), ms.end(), [&](const FindMatch& m) { return m.end <= firstStart; });
  // Counts matches that yield no rectangle too, so the work stays bounded even when nothing is
  // added to the output.
  size_t examined = 0;
  for (; it != ms.end() && examined < kMaxFindMatchesPainted && out.size() < kMaxFindRects;
       ++it, ++examined) {
    const FindMatch& m = *it;
    if (m.start > lastEnd || m.end > len) break;
    const bool current = (it - ms.begin()) == find.current;
    const int64_t from = std::max(first, snap.LineAt(std::max<int64_t>(m.start, 0)));
    // The end is exclusive, so this may name a line the match does not cover; the empty-range test
    // below drops it.
    const int64_t to = std::min(last, snap.LineAt(m.end));
    for (int64_t line = from; line <= to && out.size() < kMaxFindRects; ++line) {
      const auto [ls, le] = snap.LineRange(line);
      const int64_t a = std::max<int64_t>(m.start - ls, 0);
      int64_t b = std::min(m.end, le) - ls;
      // With a line at runes 10 to 15 and a match [15, 18), a and b are both 5, so nothing is
      // drawn here.
      if (b <= a || a > kMeasureRunes) continue;
      b = std::min(b, kMeasureRunes);
      // The line's text as far as it is measured, and the byte offset of a rune in it.
      const std::string text = snap.Slice(ls, std::min(le, ls + kMeasureRunes));
      auto byteAt = [&](int64_t r) { return base::ByteOffsetOfRune(text, static_cast<size_t>(r)); };
      auto widthOf = [&](int64_t r0, int64_t r1) {
        return font.width(std::string_view(text).substr(byteAt(r0), byteAt(r1) - byteAt(r0)));
      };
      std::vector<int64_t> rows = g.rows ? g.rows->Rows(line) : std::vector<int64_t>{0};
      if (rows.empty()) rows.push_back(0);
      for (size_t r = 0; r < rows.size() && out.size() < kMaxFindRects; ++r) {
        const int64_t rs = rows[r];
        // The last row has no successor, so b alone limits it. With rows starting at 0 and 40, a
        // match over 35 to 50 splits into 35 to 40 and 40 to 50.
        const int64_t re = r + 1 < rows.size() ? rows[r + 1] : INT64_MAX;
        const int64_t pa = std::max(a, rs), pb = std::min(b, re);
        if (pb <= pa) continue;
        FindRect rect;
        // Measured from the row's own first rune, because each wrapped row starts again at the
        // gutter.
        rect.x = x0 + gutter + widthOf(rs, pa);
        rect.y = y0 + kContentPadTop + g.top(line) + static_cast<float>(r) * g.lineH - offset;
        rect.w = std::max(widthOf(pa, pb), 2.0f);
        rect.h = g.lineH;
        rect.current = current;
        out.push_back(rect);
      }
    }
  }
  return out;
}

}  // namespace oskel::editor
