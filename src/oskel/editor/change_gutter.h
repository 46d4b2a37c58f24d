// The change gutter of an editor view over the document's git line marks: which change hunk a line
// belongs to, stepping between hunks, the inline peek of one hunk, the revert of a hunk in the
// buffer as one batch of edits, and where the markers and the peek go.
//
// Marks are computed in the background for one buffer version; everything here works only on the
// marks of the current version (ChangeSet), and an action prepared in one frame runs later only while
// the buffer version and the marks' revision are still those it saw (ChangesStamp), so that a click
// on a stale marker or peek never edits the wrong lines. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/text_edit.h"
#include "oskel/editor/view_metrics.h"
#include "oskel/gitmarks/gitmarks.h"
#include "oskel/linediff/linediff.h"

namespace oskel::editor {

using linediff::Hunk;

// The peek shows at most this many HEAD lines, each cut after this many characters.
inline constexpr int64_t kPeekLines = 12;
inline constexpr int64_t kPeekLineRunes = 400;

// The marks of one buffer version: HEAD lines, hunks and that version.
struct ChangeSet {
  std::vector<std::string> head;
  std::vector<Hunk> hunks;
  uint64_t version = 0;
};

// The marks when they belong to the buffer's current version (and the view and document are open);
// otherwise no lines, no hunks and the current version.
ChangeSet CurrentChanges(const gitmarks::Marks& marks, uint64_t bufferVersion, bool open = true);

// What a marker or a peek saw when it was built; its actions run only while it is still current.
struct ChangesStamp {
  uint64_t version = 0;   // the buffer's
  uint64_t revision = 0;  // the marks'
  static ChangesStamp Take(const gitmarks::Marks& marks, uint64_t bufferVersion);
  bool current(const gitmarks::Marks& marks, uint64_t bufferVersion) const;
};

// Whether a hunk covers buffer line L of a text of n lines: its lines; for a pure deletion its
// anchor line, and the last line when the anchor lies past it.
bool Covers(const Hunk& h, int64_t line, int64_t n);
// The first hunk covering the line.
std::optional<Hunk> HunkAt(const std::vector<Hunk>& hunks, int64_t line, int64_t n);
// The hunk a step goes to from line L: next (dir > 0) is the first starting below L, else the first;
// previous is the last ending at or above L, else the last. None without hunks.
std::optional<Hunk> StepTarget(const std::vector<Hunk>& hunks, int64_t line, int dir);

// The revert of a hunk in the buffer: its HEAD lines put back in place of its buffer lines. None
// for a read-only document, marks of another version than the snapshot's, a hunk that is not one
// of the current ones, or HEAD lines that do not reach it. The selection is a caret at the start of the
// replacement.
std::optional<EditBatch> RevertEdit(const navo::ui::TextSnapshot& snap, const ChangeSet& changes,
                                    const Hunk& h, bool readOnly);

// The change state of one view: the peek and the operations on the hunks of the current marks.
class ChangeGutter {
 public:
  // The first line (B) of the hunk whose peek is open.
  std::optional<int64_t> peekChange;

  // The current hunk covering the caret's line.
  std::optional<Hunk> caretChange(const ChangeSet& c, const navo::ui::TextSnapshot& snap,
                                  int64_t caret) const;
  // A step to another hunk: the new caret (anchor on it) at the start of the hunk's line B (at most
  // the last line); an open peek moves along. None without hunks.
  std::optional<int64_t> step(const ChangeSet& c, const navo::ui::TextSnapshot& snap, int64_t caret, int dir);
  // Toggles the peek of the first hunk covering the line; false when none covers it.
  bool peekLine(const ChangeSet& c, int64_t line, int64_t n);
  // Toggles the peek of the hunk under the caret.
  bool peekCaret(const ChangeSet& c, const navo::ui::TextSnapshot& snap, int64_t caret);
  void close() { peekChange.reset(); }
  // The revert of a hunk; on success the peek is closed (the caller applies the batch as one undo
  // step and focuses the view).
  std::optional<EditBatch> revert(const ChangeSet& c, const navo::ui::TextSnapshot& snap, const Hunk& h,
                                  bool readOnly);
  // The hunk whose peek is open; when it is gone from the marks, the peek is closed.
  std::optional<Hunk> peeked(const ChangeSet& c);
};

// One gutter marker: a button keyed "git-mark:%d" with B, from top to bottom of the viewport.
struct ChangeMarker {
  Hunk hunk;
  std::string key;   // "git-mark:" and B
  int64_t line = 0;  // the anchor line, zero-based (the label shows it plus 1)
  float x = 0, width = 0, top = 0, bottom = 0;
  bool operator==(const ChangeMarker&) const = default;
};

// The markers of the hunks among lines first..last: below the sticky rows, above the viewport's
// bottom, 11 pixels wide at 9 pixels left of the gutter's right edge. `offset` is the vertical
// scroll offset.
std::vector<ChangeMarker> ChangeMarkers(const std::vector<Hunk>& hunks, const Geometry& g, int64_t first,
                                        int64_t last, size_t stickyRows, float offset, float viewH,
                                        float gutter);

// The peek panel's place below its hunk, kept high enough for its HEAD lines to fit.
struct PeekPlace {
  float x = 0, y = 0;    // the panel's top-left corner
  float width = 0;       // at least 120
  float maxHeight = 0;   // at least 80
  float listHeight = 0;  // the most the list of HEAD lines takes: half the viewport, at least 24
  bool operator==(const PeekPlace&) const = default;
};
// None while the hunk lies outside lines first..last (the peek stays open but is not built).
std::optional<PeekPlace> PlacePeek(const Hunk& h, const Geometry& g, int64_t first, int64_t last,
                                   float offset, float viewW, float viewH, float gutter);

// The texts of the peek: "Change %d of %d since HEAD", up to 12 removed HEAD lines (each cut after
// 400 characters with "…") and, beyond 12, "… %d more lines".
struct PeekText {
  std::string header;
  int64_t index = 0;  // the hunk's position from 1
  std::vector<std::string> lines;
  std::string more;  // empty when every line shows
};
PeekText PeekContent(const ChangeSet& c, const Hunk& h);

// The English texts of the markers and the peek, with their numbers filled in (the view translates
// the templates through the catalog before filling them).
std::string MarkerLabel(int64_t line);                 // "Git change line %d" with line + 1
std::string PeekHeader(int64_t index, int64_t count);  // "Change %d of %d since HEAD"
std::string MoreLines(int64_t n);                      // "… %d more lines"
inline constexpr const char* kMarkerTooltip = "Show Change";
inline constexpr const char* kPeekLabel = "Change";
inline constexpr const char* kStageChange = "Stage Change";
inline constexpr const char* kRevertChange = "Revert Change (buffer)";
inline constexpr const char* kPreviousChange = "Previous Change";
inline constexpr const char* kNextChange = "Next Change";
inline constexpr const char* kCloseChange = "Close Change";

}  // namespace oskel::editor
