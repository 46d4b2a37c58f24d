// The review list's pure parts: row keys that survive rebuilds, carrying the cursor to the new
// model, the layout and text-width rules, change-block stepping, the word-diff cache of changed
// line pairs, the review typography and the cell colours. The sessions topic's review methods
// (review_*.cpp) call these on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "navo/ui/paint/color.h"
#include "oskel/linediff/linediff.h"
#include "oskel/review/review.h"
#include "oskel/settings/records.h"

namespace navo::ui {
struct RichPieces;
}  // namespace navo::ui

namespace pelko {

// ---- row keys and cursor ----

// One stable key per row: "%s:%s:%s:%d" of the file's layer, path, the row's kind and old index;
// a line row without an old line adds a NUL and its new line's text; then ":" and how often that
// base has occurred so far (from 1).
std::vector<std::string> reviewRowKeys(const oskel::review::Model& model, const oskel::review::Rows& rows);
// What the view uses instead: each key's 64-bit digest (reviewKeyDigest) rather than a text
// holding the layer, the path and maybe a whole line.
std::vector<uint64_t> reviewRowDigests(const oskel::review::Model& model, const oskel::review::Rows& rows);
uint64_t reviewKeyDigest(std::string_view key);
// The digests of the rows of one file only: the run of rows around `row` that name the same
// file (with the section row a layer's first file carries), which are the whole list's digests
// of those rows, since a key names its file's layer and path. `first` gets the run's first row.
std::vector<uint64_t> reviewFileDigests(const oskel::review::Model& model, const oskel::review::Rows& rows,
                                        int64_t row, int64_t& first);

// The cursor after a rebuild: the old cursor row's key looked up in the new keys; the cursor
// unchanged when there was no old key list, it lies outside it, or the key is gone.
int64_t carryReviewCursor(int64_t cursor, const std::vector<std::string>& oldKeys,
                          const std::vector<std::string>& newKeys);
int64_t carryReviewCursor(int64_t cursor, const std::vector<uint64_t>& oldKeys,
                          const std::vector<uint64_t>& newKeys);
// The same between two models' lists of one layout, reading only the rows of the cursor's file
// in both: only the rows of a file of the same layer and path can carry its key.
int64_t carryReviewCursor(int64_t cursor, const oskel::review::Model& before,
                          const oskel::review::Model& after, bool split);

// ---- layout and widths ----

// Whether the automatic layout draws side by side in a scroller of width w at font size s: each
// half less 48 px of gutter holds 80 characters of 0.6 s.
bool autoReviewSplits(float w, float s);
// The character width of the text column: the larger of 0.6 s and the measured "W".
float reviewCharWidth(float size, float measuredW);
// The width that holds the widest line: columns × char width + 16.
float reviewTextWidthFor(int64_t displayColumns, float charWidth);
// The list's content width: the list width plus what the text overflows its text area by.
// `split` halves the list for the text area (less the 16 px gap), and 68 px of marker, number
// and gaps come off a cell.
float reviewContentWidth(float listWidth, float textWidth, bool split, bool wrap);

// ---- change blocks ----

// The row that starts the next (d = +1) or previous (d = -1) change block from the cursor,
// wrapping around; nullopt when no row is changed.
std::optional<int64_t> nextChangeBlock(const oskel::review::Rows& rows, int64_t cursor, int d);

// ---- word diff cache ----

struct DiffWordKey {
  std::string path, layer;
  int64_t old = 0, now = 0;  // line indexes on the old and new side
  auto operator<=>(const DiffWordKey&) const = default;
};

struct DiffWordPair {
  std::string oldText, newText;  // display forms of the two lines
  std::vector<oskel::linediff::Span> oldSpans, newSpans;
};

// The word diffs of changed line pairs, at most 1024, the oldest stored evicted first (a hit
// does not make a pair younger). UI thread only.
struct DiffWordCache {
  static constexpr size_t kLimit = 1024;
  std::map<DiffWordKey, DiffWordPair> values;
  std::vector<DiffWordKey> order;
  size_t next = 0;

  void clear() {
    values.clear();
    order.clear();
    next = 0;
  }
  // The pair of old line `oldIndex` and new line `newIndex` of the file; an empty pair, not
  // stored, when either index lies outside its side.
  const DiffWordPair& pair(int64_t oldIndex, int64_t newIndex, const oskel::review::File& file);
  // Word diffs computed so far (cache misses); for tests and benchmarks.
  uint64_t computed = 0;

 private:
  DiffWordPair empty_;
};

// ---- drawn cells ----

// What a diff cell with a line shows apart from its selection: its labels and its text pieces
// (the changed words bold), made once while the cell stays in view.
struct ReviewCell {
  // The accessible labels, shared with the elements that show them while the cell stays in view
  // (an element copies a plain label in every pass); the three live in one block.
  std::shared_ptr<const std::string> label;      // the cell's ("Diff %s cell %s:%d")
  std::shared_ptr<const std::string> markLabel;  // the selection marker's
  std::shared_ptr<const std::string> openLabel;  // the line number button's ("Open line %d")
  std::string number;                            // the line number shown
  std::shared_ptr<const navo::ui::RichPieces> text;
};

// A cell by its file record, side, line and the peer line it is word-diffed with.
struct ReviewCellKey {
  const oskel::review::File* file = nullptr;
  int64_t line = 0, peer = 0;
  bool oldSide = false, changed = false;
  bool operator==(const ReviewCellKey&) const = default;
};
struct ReviewCellKeyHash {
  size_t operator()(const ReviewCellKey& k) const;
};

// The cells drawn in the last two build passes, so that a row staying on screen while the list
// scrolls is neither formatted, word-diffed nor styled again; the rest are dropped as the passes
// turn, so the cache holds about two screens of cells. File records are compared by address: the
// view empties the cache whenever it takes another model (which may free them), and each pass
// empties it when the labels' language or the cell colours changed. UI thread only.
struct ReviewCellCache {
  std::unordered_map<ReviewCellKey, ReviewCell, ReviewCellKeyHash> now, before;
  std::string labels;                     // the language's labels the cells were made with
  std::array<navo::ui::Color, 3> colors;  // and their colours: text, removed, accent
  // The labels' templates in the current language, set by begin.
  std::string cellTemplate, openTemplate, markTip;
  uint64_t made = 0;  // cells made (misses), for tests and benchmarks

  // Starts a build pass: the cells of the pass before stay found, older ones go; other labels
  // or colours drop them all.
  void begin(std::string_view newLabels, const std::array<navo::ui::Color, 3>& newColors);
  // The cell of key, made by make when not drawn in this or the last pass.
  template <class Make>
  const ReviewCell& get(const ReviewCellKey& key, Make&& make) {
    if (auto it = now.find(key); it != now.end()) return it->second;
    // A cell of the last pass moves over with its map node: no allocation, no copy.
    if (auto node = before.extract(key); !node.empty()) return now.insert(std::move(node)).position->second;
    ++made;
    return now[key] = make();
  }
  void clear();
};

// ---- typography and colours ----

struct ReviewStyle {
  std::string family = "monospace";
  float size = 12;
  float height = 22;
  int64_t weight = 400;
  std::vector<std::string> features;
};
// The review typography from the preferences (none: the defaults). The family "Consolas" of
// other systems, an empty family and "monospace" all become the monospace face here.
ReviewStyle reviewStyle(const oskel::settings::Prefs* prefs);

// A changed cell's background: the colour with its alpha times 0.13, rounded to a byte.
navo::ui::Color reviewTint(navo::ui::Color c);

// One run of a cell's text: bytes [start, end) of the shown text, bold when a changed word.
struct CellRun {
  size_t start = 0, end = 0;
  bool changed = false;
};
// The runs of a text with its changed spans (ascending, not overlapping); spans past the text
// are clipped. Without spans one plain run.
std::vector<CellRun> cellRuns(const std::string& text, const std::vector<oskel::linediff::Span>& spans);

}  // namespace pelko
