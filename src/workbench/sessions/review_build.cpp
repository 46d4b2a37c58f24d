// The review list's pure parts; see review_build.h.
#include "workbench/sessions/review_build.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

namespace pelko {

namespace review = oskel::review;

// ---- row keys and cursor ----

namespace {

// Hands every row's key text to `emit`, in row order, from one buffer reused between rows. The
// occurrences of a base are counted by its hash, so no base text is kept.
template <class Emit>
void walkReviewRowKeys(const review::Model& model, review::Rows::iterator from, review::Rows::iterator to,
                       Emit&& emit) {
  // Counts start afresh with each walk, so a walk over part of the rows must begin at the first
  // row of a file to number repeats as a full walk does.
  std::unordered_map<uint64_t, int64_t> seen;
  std::string key;
  for (auto it = from; it != to; ++it) {
    const review::Row r = *it;
    std::string_view layer, path;
    const review::File* f = nullptr;
    if (r.File >= 0 && static_cast<size_t>(r.File) < model.Files.size()) {
      f = model.Files[static_cast<size_t>(r.File)].get();
      layer = f->Layer;
      path = f->Path;
    }
    key.clear();
    // The first row of kind "line" at old index 4 of a.cpp in layer Staged gets
    // "Staged:a.cpp:line:4", and ":1" is added below. A row without a valid file leaves layer and
    // path empty.
    fmt::format_to(std::back_inserter(key), "{}:{}:{}:{}", layer, path, r.Kind, r.Old < 0 ? -1 : r.Old);
    // An added line has no old index: its text tells equal rows apart across rebuilds.
    if (r.Kind == "line" && r.Old < 0 && r.New >= 0 && f != nullptr &&
        static_cast<size_t>(r.New) < f->NewLines.size()) {
      key.push_back('\0');
      key.append(f->NewLines[static_cast<size_t>(r.New)]);
    }
    // Hashed before the count is added, so equal bases meet in one counter: two added "}" lines of
    // a file end in ":1" and ":2".
    int64_t n = ++seen[std::hash<std::string_view>{}(key)];
    fmt::format_to(std::back_inserter(key), ":{}", n);
    // The view points into the reused buffer and holds only during the call, so emit must copy or
    // digest it.
    emit(std::string_view(key));
  }
}

template <class Key>
int64_t carryCursor(int64_t cursor, const std::vector<Key>& oldKeys, const std::vector<Key>& newKeys) {
  if (cursor < 0 || static_cast<size_t>(cursor) >= oldKeys.size()) return cursor;
  const Key& key = oldKeys[static_cast<size_t>(cursor)];
  auto it = std::find(newKeys.begin(), newKeys.end(), key);
  // The old index is returned as it is, not fitted to the length of the new list.
  if (it == newKeys.end()) return cursor;
  return it - newKeys.begin();
}

}  // namespace

std::vector<std::string> reviewRowKeys(const review::Model& model, const review::Rows& rows) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  walkReviewRowKeys(model, rows.begin(), rows.end(), [&](std::string_view k) { keys.emplace_back(k); });
  return keys;
}

std::vector<uint64_t> reviewRowDigests(const review::Model& model, const review::Rows& rows) {
  std::vector<uint64_t> digests;
  digests.reserve(rows.size());
  walkReviewRowKeys(model, rows.begin(), rows.end(),
                    [&](std::string_view k) { digests.push_back(reviewKeyDigest(k)); });
  return digests;
}

std::vector<uint64_t> reviewFileDigests(const review::Model& model, const review::Rows& rows, int64_t row,
                                        int64_t& first) {
  const auto n = static_cast<int64_t>(rows.size());
  // Set before the range check, so first has a value even when the result is empty.
  first = row;
  if (row < 0 || row >= n) return {};
  // Both searches are binary and rely on File never decreasing along the rows. With File values 0
  // 0 1 1 1 2 and row 3, begin is row 2 and end is row 5, so first becomes 2 and three digests are
  // returned.
  const int32_t file = rows[static_cast<size_t>(row)].File;
  // The rows of a file are one run, and the runs follow the files' order.
  auto begin = std::partition_point(rows.begin(), rows.begin() + row,
                                    [&](const review::Row& r) { return r.File < file; });
  auto end = std::partition_point(rows.begin() + row, rows.end(),
                                  [&](const review::Row& r) { return r.File <= file; });
  first = begin - rows.begin();
  std::vector<uint64_t> digests;
  digests.reserve(static_cast<size_t>(end - begin));
  walkReviewRowKeys(model, begin, end, [&](std::string_view k) { digests.push_back(reviewKeyDigest(k)); });
  return digests;
}

// std::hash promises equal results within one run of the program only, so digests are for
// comparing in memory, not for storing.
uint64_t reviewKeyDigest(std::string_view key) { return std::hash<std::string_view>{}(key); }

int64_t carryReviewCursor(int64_t cursor, const std::vector<std::string>& oldKeys,
                          const std::vector<std::string>& newKeys) {
  return carryCursor(cursor, oldKeys, newKeys);
}

int64_t carryReviewCursor(int64_t cursor, const std::vector<uint64_t>& oldKeys,
                          const std::vector<uint64_t>& newKeys) {
  return carryCursor(cursor, oldKeys, newKeys);
}

int64_t carryReviewCursor(int64_t cursor, const review::Model& before, const review::Model& after,
                          bool split) {
  const review::Rows& old = split ? before.Split : before.Unified;
  const review::Rows& now = split ? after.Split : after.Unified;
  if (cursor < 0 || cursor >= static_cast<int64_t>(old.size())) return cursor;
  const int32_t file = old[static_cast<size_t>(cursor)].File;
  if (file < 0 || static_cast<size_t>(file) >= before.Files.size()) return cursor;
  int64_t first = 0;
  const std::vector<uint64_t> was = reviewFileDigests(before, old, cursor, first);
  // The run includes the cursor's row, so this index is in range.
  const uint64_t key = was[static_cast<size_t>(cursor - first)];
  const review::File& f = *before.Files[static_cast<size_t>(file)];
  // The file is found by path and layer because its index may differ between the models. If a
  // match lacks the key, the search goes on to later files.
  for (size_t j = 0; j < after.Files.size(); ++j) {
    const review::File& g = *after.Files[j];
    if (g.Path != f.Path || g.Layer != f.Layer) continue;
    auto at = std::partition_point(now.begin(), now.end(),
                                   [&](const review::Row& r) { return r.File < static_cast<int32_t>(j); });
    // The search gives the first row at or after file j, so a file without rows yields the end or
    // another file's row.
    if (at == now.end() || (*at).File != static_cast<int32_t>(j)) continue;
    int64_t start = 0;
    const std::vector<uint64_t> is = reviewFileDigests(after, now, at - now.begin(), start);
    // The position within the file's run becomes a list row: start 40 and the third digest give
    // row 42.
    if (auto it = std::find(is.begin(), is.end(), key); it != is.end()) return start + (it - is.begin());
  }
  return cursor;
}

// ---- layout and widths ----

bool autoReviewSplits(float w, float s) { return (w - 16) * 0.5f - 48 >= 80 * s * 0.6f; }

// The measured width can only raise the 0.6 estimate, so a measurement of 0 still gives a usable
// width.
float reviewCharWidth(float size, float measuredW) { return std::max(0.6f * size, measuredW); }

// For example, 100 columns at 7.2 px need 720 + 16 = 736 px.
float reviewTextWidthFor(int64_t displayColumns, float charWidth) {
  return static_cast<float>(displayColumns) * charWidth + 16;
}

// With a list 1016 wide and text 736 wide, a split half is 500 and its text area 432, so the
// content grows by 304 to 1320. Unsplit, the area is 948, the text fits and the width stays 1016.
// Wrapped text never widens the list.
float reviewContentWidth(float listWidth, float textWidth, bool split, bool wrap) {
  if (wrap) return listWidth;
  float half = 0.5f * (listWidth - 16);
  float area = split ? half - 68 : listWidth - 68;
  return listWidth + std::max(0.0f, textWidth - area);
}

// ---- change blocks ----

std::optional<int64_t> nextChangeBlock(const review::Rows& rows, int64_t cursor, int d) {
  const auto n = static_cast<int64_t>(rows.size());
  if (n == 0) return std::nullopt;
  // A cursor outside the list counts as row 0, which is then itself tested last.
  if (cursor < 0 || cursor >= n) cursor = 0;
  // Running up to n brings the search back to the cursor's own row, so a sole block is found again
  // from its first row.
  for (int64_t i = 1; i <= n; ++i) {
    // The remainder can be negative when stepping back, so 2n is added before the second one: n 5,
    // cursor 1, d -1 and i 3 give -2, then 8, then row 3.
    int64_t cand = ((cursor + d * i) % n + 2 * n) % n;
    const review::Row& r = rows[static_cast<size_t>(cand)];
    if (!r.Changed) continue;
    if (cand > 0) {
      const review::Row& before = rows[static_cast<size_t>(cand - 1)];
      // A changed row right after another of the same file lies inside a block. Changed rows that
      // meet at a file boundary belong to two blocks.
      if (before.Changed && before.File == r.File) continue;
    }
    return cand;
  }
  return std::nullopt;
}

// ---- word diff cache ----

const DiffWordPair& DiffWordCache::pair(int64_t oldIndex, int64_t newIndex, const review::File& file) {
  DiffWordKey key{file.Path, file.Layer, oldIndex, newIndex};
  // The key holds path, layer and line indexes but no text, so the cache must be cleared when the
  // lines behind them change.
  if (auto it = values.find(key); it != values.end()) return it->second;
  if (oldIndex < 0 || newIndex < 0 || static_cast<size_t>(oldIndex) >= file.OldLines.size() ||
      static_cast<size_t>(newIndex) >= file.NewLines.size()) {
    empty_ = {};
    return empty_;
  }
  DiffWordPair p;
  p.oldText = review::DisplayLine(file.OldLines[static_cast<size_t>(oldIndex)]);
  p.newText = review::DisplayLine(file.NewLines[static_cast<size_t>(newIndex)]);
  // The spans refer to the display forms, not the raw lines, so they must be applied to the texts
  // stored beside them.
  std::tie(p.oldSpans, p.newSpans) = oskel::linediff::Words(p.oldText, p.newText);
  ++computed;
  // order grows to the limit and then serves as a ring with next at its oldest key. The 1025th
  // pair evicts the one in slot 0, takes the slot and moves next to 1. Only misses get here, so no
  // key is in order twice.
  if (order.size() < kLimit) {
    order.push_back(key);
  } else {
    values.erase(order[next]);
    order[next] = key;
    next = (next + 1) % kLimit;
  }
  // The returned reference stays good as other pairs are added, but ends when this pair is evicted
  // or the cache is cleared.
  return values[key] = std::move(p);
}

// ---- drawn cells ----

size_t ReviewCellKeyHash::operator()(const ReviewCellKey& k) const {
  size_t h = std::hash<const void*>{}(k.file);
  for (uint64_t v : {static_cast<uint64_t>(k.line), static_cast<uint64_t>(k.peer),
                     static_cast<uint64_t>(k.oldSide) | static_cast<uint64_t>(k.changed) << 1})
    h = (h ^ std::hash<uint64_t>{}(v)) * 0x100000001b3ull;
  return h;
}

void ReviewCellCache::begin(std::string_view newLabels, const std::array<navo::ui::Color, 3>& newColors) {
  if (newLabels != labels || newColors != colors) {
    clear();
    // The caller may hand the kept labels themselves (only the colours changed).
    if (newLabels != labels) labels = newLabels;
    colors = newColors;
  }
  // The last pass's cells become before, and now starts empty. A cell drawn in pass 1 but not
  // asked for in pass 2 is dropped here as pass 3 begins, while get moves the ones still in use
  // back to now.
  before.clear();
  std::swap(now, before);
}

// Drops the cells of both passes but keeps the labels and colours, which begin compares with next
// time.
void ReviewCellCache::clear() {
  now.clear();
  before.clear();
}

// ---- typography and colours ----

ReviewStyle reviewStyle(const oskel::settings::Prefs* prefs) {
  ReviewStyle s;
  if (prefs == nullptr) return s;
  // The monospace face stands in for "Consolas", which this system does not carry.
  if (!prefs->FontFamily.empty() && prefs->FontFamily != "monospace" && prefs->FontFamily != "Consolas")
    s.family = prefs->FontFamily;
  if (prefs->FontSize > 0) s.size = prefs->FontSize;
  // LineHeight is a factor of the size chosen above, so the size must be settled first. At size
  // 12, a factor of 1.2 gives 14.4 and is raised to 18, and 2 gives 24.
  s.height = std::max(prefs->LineHeight * s.size, 18.0f);
  if (prefs->FontWeight > 0) s.weight = prefs->FontWeight;
  s.features = prefs->FontFeatures;
  return s;
}

navo::ui::Color reviewTint(navo::ui::Color c) {
  // An opaque colour goes from alpha 255 to 33 (33.15 rounded).
  c.A = static_cast<uint8_t>(std::lround(c.A * 0.13));
  c.wide = {};
  return c;
}

std::vector<CellRun> cellRuns(const std::string& text, const std::vector<oskel::linediff::Span>& spans) {
  std::vector<CellRun> runs;
  size_t t = 0;
  for (const oskel::linediff::Span& s : spans) {
    // Negative positions are raised to 0 before the cast, which would turn them into huge values.
    // The lower bound t keeps the runs in order without overlap.
    size_t start = std::clamp<size_t>(static_cast<size_t>(std::max<int64_t>(s.Start, 0)), t, text.size());
    size_t end = std::clamp<size_t>(static_cast<size_t>(std::max<int64_t>(s.End, 0)), start, text.size());
    // A 10-byte text with spans [2, 5) and [7, 12) gives plain 0-2, changed 2-5, plain 5-7 and
    // changed 7-10, the last one clipped to the text.
    if (start > t) runs.push_back({t, start, false});
    if (end > start) runs.push_back({start, end, true});
    t = end;
  }
  // An empty text still gives one empty plain run, so the result has at least one entry.
  if (t < text.size() || runs.empty()) runs.push_back({t, text.size(), false});
  return runs;
}

}  // namespace pelko
