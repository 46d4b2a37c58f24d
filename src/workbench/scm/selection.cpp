// The visible-row filter, the cursor and the multi-selection of a folder's source-control list,
// and what an action started from a row acts on. Window-free: functions of ScmState alone.
#include <algorithm>

#include "workbench/scm/scm.h"

namespace pelko {

ScmState::ScmState() {
  // A row's list key is its row key hashed: the view keeps its place across rereads that add or
  // drop rows above it, and handing out a number allocates nothing.
  list.Key = [this](int i) -> navo::ui::RowKey {
    const std::vector<ScmRow>& vis = visibleRows();
    if (i < 0 || i >= static_cast<int>(vis.size())) return int64_t{i};
    return static_cast<int64_t>(std::hash<std::string>{}(vis[static_cast<size_t>(i)].key));
  };
}

ScmState::~ScmState() {
  // Readers stop at once; their jthreads join as the members go.
  ctx.request_stop();
}

const std::vector<ScmRow>& ScmState::visibleRows() {
  static const std::vector<ScmRow> none;
  const std::vector<ScmRow>* src = rows ? rows.get() : &none;
  if (filterValid_ && filterSource_ == src && filterLen_ == src->size() && filterGroups_ == collapsed &&
      filterTree_ == tree && filterDirs_ == dirsGen) {
    return filterIsRows_ ? *src : filtered_;
  }
  filterValid_ = true;
  filterSource_ = src;
  filterLen_ = src->size();
  filterGroups_ = collapsed;
  filterTree_ = tree;
  filterDirs_ = dirsGen;
  bool anyCollapsed = std::any_of(collapsed.begin(), collapsed.end(), [](bool b) { return b; });
  filtered_.clear();
  if (!tree && !anyCollapsed) {
    // The rows themselves, without a copy.
    filterIsRows_ = true;
    pruneSCMSelection();
    return *src;
  }
  filterIsRows_ = false;
  const std::vector<ScmRow>& in = *src;
  for (size_t i = 0; i < in.size();) {
    const ScmRow& r = in[i];
    if (tree && !root.empty() && r.file()) {
      // The group's run of file rows, handed to the tree in place.
      size_t j = i;
      while (j < in.size() && in[j].group == r.group && in[j].file()) ++j;
      if (!collapsed[r.group])
        scmTreeRows(filtered_, r.group, std::span(in).subspan(i, j - i), root, closedDirs);
      i = j;
      continue;
    }
    if (r.header || r.group < 0 || r.group > 4 || !collapsed[r.group]) filtered_.push_back(r);
    ++i;
  }
  pruneSCMSelection();
  return filtered_;
}

void ScmState::pruneSCMSelection() {
  if (selection.empty() && anchor.empty()) return;
  const std::vector<ScmRow>& vis = filterIsRows_ && rows ? *rows : filtered_;
  // The selected keys met among the visible file rows: a lookup per row in the (small) selection
  // instead of a copy of every visible key.
  std::set<std::string_view> met;
  bool anchorMet = anchor.empty();
  for (const ScmRow& r : vis) {
    if (!r.file()) continue;
    if (selection.contains(r.key)) met.insert(r.key);
    if (!anchorMet && r.key == anchor) anchorMet = true;
  }
  std::erase_if(selection, [&](const std::string& k) { return !met.contains(k); });
  if (!anchorMet) anchor.clear();
}

void ScmState::selectSCMRow(int i, int mods) {
  const std::vector<ScmRow>& vis = visibleRows();
  if (i < 0 || i >= static_cast<int>(vis.size()) || !vis[i].file()) return;
  int a = -1;
  if (!anchor.empty()) {
    for (int k = 0; k < static_cast<int>(vis.size()); ++k) {
      if (vis[k].file() && vis[k].key == anchor) {
        a = k;
        break;
      }
    }
  }
  const bool shift = (mods & 1) != 0, ctrl = (mods & 2) != 0;
  if (shift && a >= 0) {
    selection.clear();
    for (int k = std::min(i, a); k <= std::max(i, a); ++k) {
      if (vis[k].file()) selection.insert(vis[k].key);
    }
  } else if (ctrl) {
    if (!selection.erase(vis[i].key)) selection.insert(vis[i].key);
    anchor = vis[i].key;
  } else {
    selection = {vis[i].key};
    anchor = vis[i].key;
  }
  selected = i;
}

void ScmState::cursorMoved(int i) {
  const std::vector<ScmRow>& vis = visibleRows();
  selected = i;
  if (i < 0 || i >= static_cast<int>(vis.size()) || !vis[i].file()) {
    selection.clear();
    anchor.clear();
    return;
  }
  selection = {vis[i].key};
  anchor = vis[i].key;
}

bool ScmState::shiftMove(int step) {
  const std::vector<ScmRow>& vis = visibleRows();
  const int n = static_cast<int>(vis.size());
  if (n == 0) return false;
  int start, dir;
  switch (step) {
    case -1:
      start = selected - 1, dir = -1;
      break;  // Up: the row above, walking up
    case 1:
      start = selected + 1, dir = 1;
      break;  // Down: the row below, walking down
    case -2:
      start = 0, dir = 1;
      break;  // Home: the first row, walking down
    default:
      start = n - 1, dir = -1;
      break;  // End: the last row, walking up
  }
  for (int k = start; k >= 0 && k < n; k += dir) {
    if (vis[k].file()) {
      selectSCMRow(k, 1);
      return true;
    }
  }
  return false;
}

void ScmState::selectAllRows() {
  const std::vector<ScmRow>& vis = visibleRows();
  int first = -1;
  for (int k = 0; k < static_cast<int>(vis.size()); ++k) {
    if (vis[k].file()) {
      first = k;
      break;
    }
  }
  if (first < 0) return;
  if (selected < 0 || selected >= static_cast<int>(vis.size()) || !vis[selected].file()) {
    selected = first;
    anchor = vis[first].key;
  }
  for (const ScmRow& r : vis) {
    if (r.file()) selection.insert(r.key);
  }
}

std::vector<oskel::git::Entry> ScmState::scmActionEntries(const ScmRow& row) {
  if (!selection.contains(row.key)) return {row.entry()};
  std::vector<oskel::git::Entry> out;
  const bool staged = row.group == kScmStaged;
  for (const ScmRow& r : visibleRows()) {
    if (r.file() && selection.contains(r.key) && (r.group == kScmStaged) == staged) out.push_back(r.entry());
  }
  return out;
}

bool ScmState::batchAvailable(bool unstage) {
  if (status.get() != batchStatus) {
    batchStatus = status.get();
    batchStage = scmBatchAvailable(batchStatus, false);
    batchUnstage = scmBatchAvailable(batchStatus, true);
  }
  return unstage ? batchUnstage : batchStage;
}

std::string ScmState::selectedKey() {
  const std::vector<ScmRow>& vis = visibleRows();
  if (selected < 0 || selected >= static_cast<int>(vis.size())) return {};
  return vis[selected].key;
}

void ScmState::selectKey(const std::string& key) {
  const std::vector<ScmRow>& vis = visibleRows();
  selected = -1;
  for (int k = 0; k < static_cast<int>(vis.size()); ++k) {
    if (!vis[k].header && vis[k].key == key) {
      selected = k;
      return;
    }
  }
}

void ScmState::setTree(bool on) {
  if (tree == on) return;
  std::string key = selectedKey();
  tree = on;
  selectKey(key);
}

void ScmState::toggleGroup(int group) {
  if (closed || group < 0 || group > 4) return;
  std::string key = selectedKey();
  collapsed[group] = !collapsed[group];
  selectKey(key);
}

void ScmState::toggleDir(const ScmRow& row) {
  if (closed || !row.folder) return;
  std::string key = selectedKey();
  if (!closedDirs.erase(row.key)) closedDirs.insert(row.key);
  ++dirsGen;
  // A folder row is not a header: the cursor stays on it.
  const std::vector<ScmRow>& vis = visibleRows();
  selected = -1;
  for (int k = 0; k < static_cast<int>(vis.size()); ++k) {
    if (vis[k].key == key) {
      selected = k;
      break;
    }
  }
}

}  // namespace pelko
