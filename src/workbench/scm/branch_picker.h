// The branch picker: an overlay that switches the current folder's repository to another branch,
// or creates one, by typing. The list is read on a plain background task; the switch is a guarded
// branch plan of the sourcecontrol Manager applied at once as a window job.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "navo/ui/widgets/list.h"
#include "oskel/git/git.h"

namespace pelko {

// One row of the picker: a branch (index into branches) or the create row (branch -1).
struct BranchRow {
  int branch = -1;
  std::string label;    // the name (+ " (current)"), or "Create branch <name>"
  std::string subject;  // the commit subject; empty for the create row
  bool operator==(const BranchRow&) const = default;
};

// The window's picker (at most one; a new one replaces it).
struct BranchPicker {
  std::string root;  // the folder it was opened for
  std::shared_ptr<const oskel::git::Repo> repo;
  bool open = false;
  bool loading = false;
  std::string query;
  std::string current;  // the current branch; empty on a detached HEAD
  std::string err;
  int sel = 0;
  // The row a click picked (-1: none): the overlay takes it up in its next build, since a row
  // built late by the list's layout may see its click after the overlay's build has ended.
  int clicked = -1;
  // The shown list: only the rows in and near the view are built in a frame.
  navo::ui::ListState list;
  // Written only through setBranches, which tells the rows cache that the list changed.
  std::vector<oskel::git::Branch> branches;  // display order
  std::vector<std::string> names;            // the branches' names, same order

  // Replaces the listed branches and their names.
  void setBranches(std::vector<oskel::git::Branch> list);
  // The rows of the current query (branchPickerRows), cached: they are computed again only when
  // the trimmed query, the loading flag, the current branch or the branch list (setBranches)
  // changed since the last call, so a frame of an unchanged query costs a few comparisons.
  const std::vector<BranchRow>& rows();

 private:
  // The rows cache: the inputs the rows were computed from and the rows themselves.
  uint64_t listGeneration_ = 0;  // bumped by setBranches
  bool rowsValid_ = false;
  std::string rowsQuery_;  // trimmed
  std::string rowsCurrent_;
  bool rowsLoading_ = false;
  uint64_t rowsGeneration_ = 0;
  std::vector<BranchRow> rows_;
};

inline constexpr int kBranchMatchLimit = 200;

// A name the picker may create: not empty, none of space ~ ^ : ? * [ \, not beginning with "-".
bool validBranch(std::string_view name);
// Some name equals it, or the part of some name after its first "/" equals it.
bool branchNameExists(const std::vector<std::string>& names, std::string_view name);
// The listed branches as the picker shows them: remote branches that have a local branch of the
// same short name left out, the local branch named `current` first, the rest in listed order.
std::vector<oskel::git::Branch> shapeBranches(std::vector<oskel::git::Branch> list,
                                              const std::string& current);
// The rows for the picker's query: every branch for an empty (trimmed) query, else at most 200
// fuzzy matches, best first; then the create row when the picker is not loading and the trimmed
// query is a valid new name.
std::vector<BranchRow> branchPickerRows(const BranchPicker& picker);
// What the picker's reading task reads of a repository: the opened repository, the current
// branch (empty on a detached HEAD or an unborn branch) and the branch list, or the first failure
// (the opening's before the list's).
struct PickerBranches {
  std::optional<base::Error> err;
  std::shared_ptr<const oskel::git::Repo> repo;
  std::string current;
  std::vector<oskel::git::Branch> list;
};
// Opens the repository of `root` and lists its branches side by side: the opening's git child runs
// on another thread while this one runs the one for-each-ref child that gives the list and the
// current branch, so that opening waits for the longer of the two, not their sum. A listing that
// fails where the opening succeeds is asked again of the opened repository.
PickerBranches readPickerBranches(std::stop_token ctx, const std::string& root);
// The name a branch row switches to: a remote branch's part after its first "/".
std::string branchSwitchName(const oskel::git::Branch& branch);

}  // namespace pelko
