// The application's read-only view of a text area's line geometry (TextLines): how many text
// lines there are, where each starts, which line holds a height, and where a wrapped line breaks
// into rows. Bound to a text area's engine with TrackLines on every build; unbound (or bound to
// an engine without a laid-out area) it answers from a uniform line height. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace navo::ui {

class Area;
class Editor;

class TextLines {
 public:
  // Binds the view to an engine (TrackLines of the element); an absent engine is ignored. The
  // view keeps answering from the engine it was last bound to while that engine lives.
  void bind(const std::shared_ptr<Editor>& ed);

  // Text lines (paragraphs); 0 when unbound.
  int64_t Count() const;
  // Content y of the top of line n (n clamped into 0..Count).
  float Top(int64_t n) const;
  // The height of the whole text.
  float Height() const { return Top(Count()); }
  // The line holding content y (below 0 counts as 0).
  int64_t At(float y) const;
  // The rune offset, from the line's start, at which each visual row of line n starts (the first
  // is 0); the single entry 0 for a line that does not exist or has no rows.
  std::vector<int64_t> Rows(int64_t n) const;
  std::vector<int64_t>& AppendRows(std::vector<int64_t>& out, int64_t n) const;

 private:
  // The bound engine's area when it can answer (brought up to date first), else null.
  Area* area(Editor** ed) const;
  // The uniform line height of the fallback: the single-line layout's first row, else 18.
  float lineHeight() const;

  std::weak_ptr<Editor> ed_;
};

}  // namespace navo::ui
