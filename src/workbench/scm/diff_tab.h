// A diff shown as a tab of an editor column: all changes, one file of one status group, or one
// commit of a folder, with a source-control state of its own (so several diffs load independently
// of the panel), its layout, "Show all lines", own word wrap and its scroll and caret positions,
// which travel with the folder's saved layout and the closed-tab stack.
//
// The saved forms (which "diff" values restore what, which positions are valid, where a saved
// position points in a review) are window-free functions; opening, showing, closing and drawing
// tabs are Scm operations (diff_tabs.cpp). UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "navo/ui/widgets/list.h"
#include "oskel/review/review.h"
#include "oskel/settings/records.h"
#include "workbench/scm/scm.h"

namespace pelko {

struct DiffTab {
  DiffTab() = default;
  DiffTab(const DiffTab&) = delete;  // the list state stays at one address
  DiffTab& operator=(const DiffTab&) = delete;

  int64_t id = 0;                   // from the folder's diff counter; the first tab is 1
  std::string root;                 // the folder
  std::shared_ptr<ScmState> state;  // its own choice, loader, review view and reveal request
  oskel::settings::Tab saved;       // the record it was made from; read, never changed
  bool closed = false;
  bool positionRestored = false;   // applied, nothing to apply, or replaced by a reveal
  bool positionRequested = false;  // the saved position's file was handed to the reveal
  oskel::settings::DiffPosition lastScroll, lastCaret;
  bool positionTracked = false;
  int64_t savedWrapGen = 0;            // the wrap generation when the tab was made
  std::function<int64_t()> wrapEpoch;  // the window's current wrap generation
  navo::ui::ListState plainList;       // the plain pane's list

  // "Commit <7>", "Changes · <base name>", or "Changes"; also the tooltip.
  std::string name() const;
  // The key of its choice ("all", "file:N:<path>", "commit:<hash>").
  const std::string& key() const { return state->choice.key; }
  // Closes the tab: its loader and reads end, late review results are dropped.
  void close();
  // The saved form of the tab now.
  oskel::settings::Tab viewState() const;
};

// ---- saved forms ----

// The choice a saved tab's "diff" and "file" stand for; none when it may not be restored.
std::optional<ScmChoice> diffChoiceFromState(const std::string& root, const oskel::settings::Tab& saved);
// Present, its path resolves inside the folder, and its inset finite and at most 1,000,000.
bool validDiffPosition(const std::string& root, const std::optional<oskel::settings::DiffPosition>& pos);
// The rows a review shows: side by side, or unified when it was last drawn unified.
const oskel::review::Rows& reviewRows(const oskel::review::Model& model, bool unified);
// The saved position of a displayed row.
oskel::settings::DiffPosition captureDiffPosition(const oskel::review::Model& model,
                                                  const oskel::review::Row& row, double inset);
// The row a position points to (-1: none) and whether it matched exactly; without an exact
// match the last header row of its file.
std::pair<int, bool> findDiffPosition(const oskel::review::Model& model, const oskel::review::Rows& rows,
                                      const oskel::settings::DiffPosition& pos);

}  // namespace pelko
