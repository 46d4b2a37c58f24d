// The find and replace bar of one document view: its options, its query and replacement, and the
// matches of the last completed scan. Scans run off the UI thread over an immutable snapshot of
// the buffer; a result is taken only when it still belongs to the current query and buffer
// version (the generation and the version decide), so the counter never shows matches of older
// text. Replacing re-checks every match on a fresh snapshot and lands as one undoable edit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "navo/ui/element/element.h"
#include "oskel/find/find.h"

namespace oskel::editor {
class Document;
}

namespace pelko {

// The state of one document view's bar; only the UI thread reads or writes it.
struct FindState {
  bool open = false;       // the bar is shown
  bool replacing = false;  // the replacement row is shown
  bool matchCase = false;
  bool word = false;
  bool regex = false;
  std::string query;
  std::string with;                                  // the replacement template
  std::string key;                                   // the printed options and query of the last scan started
  std::string err;                                   // the pattern error shown in the bar
  std::vector<std::pair<int64_t, int64_t>> matches;  // code-point ranges, ascending
  int64_t cur = -1;                                  // index of the current match, -1: none
  uint64_t version = 0;                              // the buffer version matches describes
  uint64_t requestVersion = 0;                       // the buffer version of the scan last started
  uint64_t generation = 0;                           // raised by every scan started and every close
  bool running = false;                              // a scan is under way
  bool stale = false;                                // the next follow-up rescans regardless
  oskel::find::Regexp re;                            // the last valid compiled pattern
  navo::ui::Handle input;                            // bound to the query field
  std::weak_ptr<oskel::editor::Document> doc;        // the view the state belongs to
  // The text a scan reads, copied into this storage by the scan's task: one scan runs at a time,
  // and reusing the storage spares every scan of a large buffer mapping and unmapping its copy,
  // which stalls the UI thread's own allocations while the kernel works. Replacing reads the same
  // text when it is of the buffer version replaced; a scan never writes a storage that a
  // replacement still holds.
  struct ScanText {
    std::string text;
    uint64_t version = 0;  // the buffer version the text is of
    bool whole = false;    // the text holds that version completely
  };
  std::shared_ptr<ScanText> scanText;
};

// "%t|%t|%t|%s" of the options and the query: the identity of a scan.
std::string findKey(const FindState& st);
// The index of the match made current after a scan: the first whose end lies after the start of
// the selection, else the first; -1 without matches.
int64_t findCurrentAfter(const std::vector<std::pair<int64_t, int64_t>>& matches, int64_t selStart);
// The index a step of +1 or -1 leads to from cur among n matches, wrapping at both ends.
int64_t findStepIndex(int64_t cur, int step, int64_t n);
// The selection a document view shows next (a requested one before the view takes it), ordered.
std::pair<int64_t, int64_t> shownSelection(const oskel::editor::Document& doc);
// Whether a selection's text may become the query: shorter than 200 bytes and on one line.
bool selectionMakesQuery(std::string_view text);

}  // namespace pelko
