// The measurements every editor view works with: the font metrics (row height, the advance of one
// character and of a tab, widths of text), the gutter width, the row geometry of the lines (with or
// without word wrap), the widest visible line and the scrolling that keeps the caret visible.
// Plain ASCII widths come from the measured advances without shaping; only other text is shaped
// through the toolkit's text system. UI thread only; nothing here paints.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "navo/ui/text/text_buffer.h"
#include "oskel/settings/records.h"

namespace navo::ui {
class TextLines;
}

namespace oskel::editor {

// The text area's content starts this far below its top and ends this far above its bottom.
inline constexpr float kContentPadTop = 8;
// The space kept right of the text in an unwrapped view.
inline constexpr float kContentPadRight = 24;
// Lines are measured and highlighted only up to this many runes.
inline constexpr int64_t kMeasureRunes = 12'000;

// A font and its measured metrics.
struct FontMetrics {
  std::string family;
  float size = 0;
  int64_t weight = 0;
  std::string features;  // OpenType feature settings joined with ","
  float lineHeight = 0;  // line height as a factor of the size
  float lineH = 0;       // row height in whole pixels
  float charW = 0;       // advance of one character; 0 while not measured
  float tabW = 0;        // advance of a tab character
  // The preferences' family list and features these metrics were made from.
  std::string fromFamily;
  std::vector<std::string> fromFeatures;

  bool operator==(const FontMetrics&) const = default;

  // Whether the preferences would give these metrics (never for metrics not yet measured).
  bool is(const settings::Prefs& prefs) const;
  // The advance of a text in pixels: ASCII from charW and tab stops, anything else shaped.
  float width(std::string_view text) const;
  // The gutter width for a text of `lines` lines: at least four digits' room plus 28 pixels.
  float gutterWidth(int64_t lines) const;
};

// Metrics for the preferences' editor font, measured with the process-wide text system.
FontMetrics NewFontMetrics(const settings::Prefs& prefs);

// The gutter of a view: the line numbers' room, and 16 pixels more for review-comment markers.
float ViewGutterWidth(const FontMetrics& font, int64_t lines, bool reviewHints);

// The frame bookkeeping of a view: how many distinct frames it was built in, and a vertical offset
// pinned for one frame (the view pins the offset when it hands a selection to the text area, so that
// the text area's own scrolling to the caret is undone one frame later).
struct ViewFrame {
  std::chrono::system_clock::time_point frameAt{};  // the frame time last seen
  uint64_t frame = 0;                               // distinct frames the view was built in
  uint64_t pinFrame = 0;                            // the frame after which pinY is put back; 0: none
  float pinY = 0;

  // At the start of a build: a new frame time counts a frame; a pin from an earlier frame puts the
  // vertical offset `y` back and is cleared.
  void begin(std::chrono::system_clock::time_point now, float& y);
  // Pins the offset in the current frame.
  void pin(float y) {
    pinFrame = frame;
    pinY = y;
  }
};

// The wrapped-row index of a text area, as the geometry needs it. TrackedRows adapts the text
// area's TextLines; tests give tables.
class RowIndex {
 public:
  virtual ~RowIndex() = default;
  // Content y of the top of line n (n limited to 0..line count).
  virtual float Top(int64_t n) const = 0;
  // The line holding content y.
  virtual int64_t At(float y) const = 0;
  // The rune offset from the line's start at which each wrapped row of line n starts (first 0).
  virtual std::vector<int64_t> Rows(int64_t n) const = 0;
};

class TrackedRows final : public RowIndex {
 public:
  explicit TrackedRows(const navo::ui::TextLines& lines) : lines_(lines) {}
  float Top(int64_t n) const override;
  int64_t At(float y) const override;
  std::vector<int64_t> Rows(int64_t n) const override;

 private:
  const navo::ui::TextLines& lines_;
};

// Row geometry of a view: from the wrapped-row index when word wrap is on (rows not null), else
// uniform rows of lineH.
struct Geometry {
  const RowIndex* rows = nullptr;
  float lineH = 0;
  int64_t n = 0;  // line count

  // Content y of the top of line i.
  float top(int64_t i) const;
  // The line at content y, limited to 0 and n - 1.
  int64_t lineAt(float y) const;
  // The index of the wrapped row of the line holding the rune column (0 without wrapping).
  int64_t row(int64_t line, int64_t col) const;
};

// The widest line seen, in columns, for one buffer version (shared by the views of a document).
struct WidestColumns {
  int64_t cols = 0;
  uint64_t version = 0;
};

// The width cache of a view: the widest visible line in pixels for one buffer version and font.
struct MeasuredWidth {
  uint64_t version = 0;
  int64_t first = -1, last = -1;  // the line range last measured; -1 when none
  FontMetrics font;
  bool valid = false;
  float pixels = 0;
};

// The widest of lines first..last in pixels. The cache keeps growing while the text and the font
// stay the same, so lines measured in earlier ranges still count; `widest` rises to the widest
// column count seen for the snapshot's version.
float VisibleWidth(MeasuredWidth& cache, WidestColumns& widest, const FontMetrics& font,
                   const navo::ui::TextSnapshot& snap, int64_t first, int64_t last);

// The width of an unwrapped view's content: the larger of the measured pixels and the widest
// column count of this version in characters, plus the gutter and the right padding.
float ContentWidth(float pixels, const WidestColumns& widest, uint64_t version, const FontMetrics& font,
                   float gutter);

// Keeps the caret visible horizontally: moves the horizontal offset `x` so that the caret lies
// between the gutter and 24 pixels before the right edge, with four characters of room.
void RevealColumn(float& x, const FontMetrics& font, const navo::ui::TextSnapshot& snap, int64_t caret,
                  float viewW, float gutter);

// The sticky lines for a vertical offset (see scopes.h).
using StickyAtFn = std::function<std::vector<int64_t>(float offset)>;

// Keeps the caret visible vertically and returns the sticky lines for the final offset `y`.
// With reveal, a caret outside the area below the sticky rows (or less than a row from the bottom)
// is put a third of the way down; then, with either flag, the offset is nudged (at most 3 times)
// so that the caret row lies below the sticky rows (or 8 px from the top) and 8 px above the bottom.
std::vector<int64_t> ScrollToCaret(float& y, const Geometry& g, const navo::ui::TextSnapshot& snap,
                                   int64_t caret, bool reveal, bool keep, float viewH,
                                   const StickyAtFn& stickyAt);

}  // namespace oskel::editor
