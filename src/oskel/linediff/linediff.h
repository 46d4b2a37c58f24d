// Line diff: hunks between two lists of lines (bounded Myers search), change marks for the
// editor gutter, hunk application, and changed word runs inside a pair of lines.
// Pure functions, no state, no errors; lines are compared byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oskel::linediff {

// One difference between an old and a new list of lines (zero-based line indexes).
// A: first old line (for a pure insertion, the old index before which the new lines go);
// ALen: old lines removed or replaced; B: first new line (for a pure deletion, the new index at
// which the old lines were removed); BLen: new lines added or replacing.
struct Hunk {
  int64_t A = 0;
  int64_t ALen = 0;
  int64_t B = 0;
  int64_t BLen = 0;
  bool operator==(const Hunk&) const = default;
};

// A byte range [Start, End) of one text.
struct Span {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const Span&) const = default;
};

// The change mark of one new-side line.
enum Kind : uint8_t {
  Unchanged = 0,
  Added = 1,
  Changed = 2,
  DeletedBefore = 3,  // old lines were removed just above this line
  DeletedAfter = 4,   // old lines were removed below this line (only on the last line)
};

// The most edit steps the search tries before it reports the whole changed middle as one hunk.
inline constexpr int64_t kMaxEditSteps = 4000;
// Above this many tokens on either side, Words reports whole-text spans.
inline constexpr size_t kMaxWordTokens = 600;

// The hunks that turn old into new, ascending on both sides, never overlapping, separated by at
// least one unchanged line; empty when the lists are equal.
std::vector<Hunk> Hunks(const std::vector<std::string>& old_lines, const std::vector<std::string>& new_lines);
std::vector<Hunk> Hunks(std::span<const std::string_view> old_lines,
                        std::span<const std::string_view> new_lines);
// The lines of one side read through a function, for a caller that keeps them in a form of its
// own (offsets into one text): no list of a million views is made to diff a large file.
struct LineSource {
  const void* context = nullptr;
  std::string_view (*line)(const void* context, int64_t i) = nullptr;
  int64_t count = 0;
};
std::vector<Hunk> Hunks(const LineSource& old_lines, const LineSource& new_lines);

// One mark per new-side line from the hunks of a diff whose new side has new_count lines.
std::vector<Kind> Marks(const std::vector<Hunk>& hunks, int64_t new_count);

// The old list with each hunk's old-side lines replaced by its new-side lines from new_lines.
// Hunks must be ascending on the old side and inside both lists (as Hunks makes them).
std::vector<std::string> Apply(const std::vector<std::string>& old_lines,
                               const std::vector<std::string>& new_lines, const std::vector<Hunk>& hunks);

// The changed byte ranges of each side of one changed line: (old spans, new spans).
std::pair<std::vector<Span>, std::vector<Span>> Words(std::string_view old_text, std::string_view new_text);

}  // namespace oskel::linediff
