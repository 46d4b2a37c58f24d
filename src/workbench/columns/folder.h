// A folder's editor-area state: the column fields (FolderColumns), the layout state of its saved
// arrangement (FileLayout) and the closed-tab stack (ClosedFile), held by the files topic's
// FileWorkspace (workbench/files/workspace.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "oskel/settings/records.h"
#include "workbench/columns/tabs.h"

namespace pelko {

// A pending single-click open of one column.
struct PreviewOpen {
  std::string path;
  bool keep = false;  // a kept open of the same target arrived while it was pending
};

// The auto-save tracker of one open document.
struct AutoSave {
  uint64_t version = 0;
  bool crlf = false;
  bool seen = false;
  std::optional<std::chrono::steady_clock::time_point> due;  // the one-second timer
  // The document's ShownRevision when version and crlf were last compared: while it stays, the
  // buffer was not written and the line ending not changed, so the comparison is skipped.
  uint64_t shown = 0;
  uint64_t sweep = 0;  // the last tick that found the document in its folder
};

// What the last full auto-save tick of a folder found, so that a tick finding nothing moved since
// (no change mark raised anywhere, the same documents, no timer running) does not walk the
// folder's documents and trackers again.
struct AutoSaveGate {
  bool valid = false;                                // the fields below describe the last full tick
  uint64_t latest = 0;                               // base::ChangeMark::Latest() before that tick
  std::vector<const oskel::editor::Document*> docs;  // the folder's documents then, in order
  // The earliest timer of the folder's trackers after that tick, none when none ran.
  std::optional<std::chrono::steady_clock::time_point> next;
};

// One batched close ("Close Others", "Close All") of a column's tabs, from the last to the first.
struct TabCloseBatch {
  ColumnPtr col;
  std::vector<ColumnTab> tabs;  // still to close; taken from the end
  DocumentPtr waiting;          // the document whose prompt the batch waits for
  bool others = false;          // "Close Others": an unsaved document it cannot save is skipped
};

// The column fields of one folder.
struct FolderColumns {
  std::vector<ColumnPtr> columns;  // left to right
  int64_t column = 0;              // index of the current column
  int64_t nextColumn = 0;          // column counter; raised before each new column takes it
  bool columnFocus = false;        // a focus request for the current column is outstanding
  ColumnPtr fileColumn;            // the remembered file column; may be stale

  // The current column with `column` clamped into range (stored back); none without columns.
  ColumnPtr currentColumn();
  int64_t indexOf(const FileColumn* col) const;
  bool contains(const FileColumn* col) const { return indexOf(col) >= 0; }
  // The first column whose visible order holds the tab and the tab's position; none and -1.
  std::pair<ColumnPtr, int64_t> locateMixedTab(const ColumnTab& tab);
  // How many document tabs of all columns show the document's buffer.
  int64_t viewCount(const oskel::editor::Document& doc) const;
};

// The layout state of one folder's saved arrangement.
struct FileLayout {
  bool loaded = false;     // the saved layout has been dealt with
  bool restoring = false;  // a restore runs
  bool dirty = false;      // changed since the last successful save
  bool failed = false;     // the saved layout is kept unloaded; no save may overwrite it
  uint64_t generation = 0;
  uint64_t saveVersion = 0;
  // The debounce deadline of the pending save (the timer), by the window's injected clock.
  std::optional<std::chrono::steady_clock::time_point> due;
  uint64_t dueVersion = 0;  // the save version the pending deadline captured
  uint64_t installs = 0;    // counts the records the saves put into the sessions map
  // While writes handed to the state writer have not answered: the record before the first of
  // them (none when the folder had none), which the newest one's failure puts back.
  bool handed = false;
  std::optional<oskel::settings::Session> beforeHanded;
  int64_t openDirs = 0;
  std::stop_source cancel{std::nostopstate};  // cancels the running restore's readers
};

// One entry of the closed-tab stack: what is needed to bring a tab back where it was.
struct ClosedFile {
  oskel::settings::Tab tab;  // the stored form of the tab ("file", "terminal", "diff"...)
  std::string path;          // the absolute path of a file or image tab
  int64_t columnId = 0;      // the column it was in
  int64_t columnIndex = 0;   // that column's index then
  float weight = 1;          // that column's weight then
  int64_t position = 0;      // its strip position then
};

}  // namespace pelko
