// Where the find matches of an editor view are painted: one rounded rectangle per wrapped row a
// visible match touches, bounded per frame (500 matches looked at, 500 rectangles) and measured only
// up to 12,000 runes into a line. The painter draws the rectangles; nothing here paints.
#pragma once

#include <cstdint>
#include <vector>

#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/view_metrics.h"

namespace oskel::editor {

inline constexpr size_t kMaxFindMatchesPainted = 500;
inline constexpr size_t kMaxFindRects = 500;
inline constexpr float kFindRadius = 2;

// A find match: the runes [start, end) of the text it was found in.
struct FindMatch {
  int64_t start = 0, end = 0;
  bool operator==(const FindMatch&) const = default;
};

struct FindRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool current = false;  // painted in the current-match colour
  bool operator==(const FindRect&) const = default;
};

// What the view paints its matches with.
struct FindPaint {
  const std::vector<FindMatch>* matches = nullptr;  // sorted by start
  int64_t current = -1;                             // index of the current match
  uint64_t version = 0;                             // the buffer version the matches belong to
};

// The rectangles of the matches on lines first..last: nothing unless the matches belong to the
// snapshot's version. x0 and y0 are the element's origin, `offset` the vertical scroll offset.
std::vector<FindRect> FindRects(const FindPaint& find, const FontMetrics& font, const Geometry& g,
                                const navo::ui::TextSnapshot& snap, int64_t first, int64_t last, float x0,
                                float y0, float offset, float gutter);

}  // namespace oskel::editor
