// Review notes: comments attached to lines of a diff or a file, to be sent to a coding agent.
// A note is made from selected review rows, restored from saved records, found again after the
// text changed, described, and formatted as the message text for the agent.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "oskel/review/review.h"
#include "oskel/settings/review_note.h"

namespace oskel::reviewnote {

// Limits of one excerpt.
inline constexpr int64_t kMaxAnchorLines = 20000;
inline constexpr int64_t kMaxSnippetBytes = 1 << 20;  // snippet text
inline constexpr int64_t kMaxNoteBytes = 2 << 20;     // snippet and anchor text together

// One review note: the saved record and what is kept only while the program runs.
struct Note : settings::ReviewNote {
  bool Outdated = false;  // the anchor was not found in the current text
  // The text version against which From and To were last settled; a restored note has the
  // largest value.
  uint64_t Version = 0;

  // A copy with its own Snippet and Lines.
  Note Clone() const { return *this; }
  // Whether both notes mark the same place.
  bool Same(const Note& other) const;
  // Records the outcome of a relocation.
  void Found(int64_t first, bool found);
  // Relocates the anchor in the current text, starting from From, and records the outcome.
  void Follow(const std::vector<std::string>& lines);
  void Follow(const review::Lines& lines);
  // "Line 3", "Lines 3–5", with " (removed)" for old-side notes.
  std::string Where() const;
  // The reference line: displayed path, ":" and the place, with remarks in parentheses.
  std::string Ref(const std::function<std::string(const std::string&)>& path) const;
};

// A note from selected rows of a built review file. Text stays empty for the user to fill in.
base::Result<Note> Excerpt(const std::vector<review::Row>& rows, const review::File& file);

// The valid saved records as notes, in saved order.
std::vector<Note> Restore(const std::vector<settings::ReviewNote>& saved);

// By Path (bytewise), then From: negative, zero or positive.
int ByPlace(const Note& a, const Note& b);

// The index of the next (dir >= 1) or previous (dir < 1) item of a list sorted by cmp, wrapping
// around; -1 for an empty list.
template <typename T, typename Cmp>
int64_t StepIn(const std::vector<T>& list, const T& current, int dir, Cmp cmp) {
  if (list.empty()) return -1;
  const auto n = static_cast<int64_t>(list.size());
  if (dir < 1) {
    for (int64_t i = n - 1; i >= 0; --i) {
      if (cmp(list[static_cast<size_t>(i)], current) < 0) return i;
    }
    return n - 1;
  }
  for (int64_t i = 0; i < n; ++i) {
    if (cmp(list[static_cast<size_t>(i)], current) > 0) return i;
  }
  return 0;
}

// Finds the anchor again in a text of `count` lines, preferring the old first line, then the
// nearest occurrence. Returns (first line, found); (old_first, false) when not found.
std::pair<int64_t, bool> RelocateIn(const std::vector<std::string>& anchor, int64_t count,
                                    const std::function<std::string_view(int64_t)>& line, int64_t old_first);
std::pair<int64_t, bool> Relocate(const std::vector<std::string>& anchor,
                                  const std::vector<std::string>& lines, int64_t old_first);
std::pair<int64_t, bool> Relocate(const std::vector<std::string>& anchor, const review::Lines& lines,
                                  int64_t old_first);

// The code fence for the snippet: one backtick more than the longest run in any line, at least
// three.
std::string Fence(const std::vector<std::string>& snippet);

// The message text for the agent.
std::string Format(const std::vector<Note>& notes,
                   const std::function<std::string(const std::string&)>& path);

}  // namespace oskel::reviewnote
