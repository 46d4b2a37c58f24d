// Review comments of one review root (a session's worktree, or a folder for the source-control
// review): the notes in list order, the one draft being written, the undo list of the last
// clear or delete, and the counters that tell late background results apart. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "oskel/editor/document.h"
#include "oskel/reviewnote/reviewnote.h"

namespace pelko {

using ReviewNotePtr = std::shared_ptr<oskel::reviewnote::Note>;

// Where a note ends: its path, side and last line.
struct ReviewAnchor {
  std::string path;
  bool old = false;
  int64_t line = 0;
  auto operator<=>(const ReviewAnchor&) const = default;
};

// The review hints of one editor view's document: the hints for a buffer version and notes
// generation, whether a search runs, and the marker click and "Add Review Comment" callbacks.
struct ReviewDocumentFollow {
  std::weak_ptr<oskel::editor::Document> doc;  // a view of the buffer this follower belongs to
  std::string relPath;  // the file's slash path in the folder; empty outside it (no hints)
  uint64_t version = std::numeric_limits<uint64_t>::max();
  int64_t gen = -1;
  bool running = false;
  std::vector<oskel::editor::ReviewHint> hints;
  std::function<void(const std::string&)> open;
  std::function<void()> add;
};

struct ReviewState {
  std::vector<ReviewNotePtr> notes;
  std::optional<oskel::reviewnote::Note> draft;  // a deep copy, never an element of notes
  std::string text;                              // the draft's text as typed
  int64_t gen = 0;       // bumped when the notes, their places or outdated marks change
  int64_t revision = 0;  // bumped when the list is saved
  std::vector<oskel::reviewnote::Note> cleared;  // removed by the last clear or delete, for undo
  int64_t indexGen = -1;
  std::map<ReviewAnchor, std::vector<ReviewNotePtr>> index;
  std::map<std::string, std::vector<ReviewNotePtr>> indexFiles;
  std::string focusID;
  std::string cursorID;
  std::map<std::string, std::shared_ptr<ReviewDocumentFollow>> documents;  // by document path

  // The notes of the path on the side whose last line is `line`, in list order.
  std::vector<ReviewNotePtr> lineNotes(const std::string& path, bool old, int64_t line);
};

// Limits of drafts and editor excerpts.
inline constexpr size_t kMaxReviewTextBytes = 1 << 20;
inline constexpr int64_t kMaxReviewLines = 20000;

// The lines of an editor selection [start, end) of a text: first and last line (zero-based), the
// last left out when the selection ends at its very start (and spans more than one line).
std::pair<int64_t, int64_t> selectionLines(std::string_view text, size_t start, size_t end);

// The text of lines [first, last] without their line breaks (and trailing carriage returns).
std::vector<std::string> textLines(std::string_view text, int64_t first, int64_t last);

// The file of a working note: below the root (a relative path through the session path rules),
// or an absolute path inside the root; else "review path is outside workspace".
base::Result<std::string> reviewNotePath(const std::string& root, const oskel::reviewnote::Note& note);

// Review text that is safe to type into a terminal as one bracketed draft: no ESC, no other C0
// control but tab, CR and LF, no DEL and no C1 control (U+0080 to U+009F).
std::string draftSafe(std::string_view text);

}  // namespace pelko
