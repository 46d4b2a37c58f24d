// The picker's window-free rules: names, the shaped list and the rows of a query.
#include <algorithm>
#include <memory>
#include <thread>
#include <unordered_set>

#include "base/strings.h"
#include "oskel/workspace/workspace.h"
#include "workbench/scm/branch_picker.h"

namespace pelko {

namespace {

// Turns a repository's branches into picker rows. readPickerBranches gathers the raw list,
// shapeBranches filters and orders it, setBranches stores it in the picker, and rows() serves what
// branchPickerRows builds from it, building again only when an input changed. A row refers to its
// branch by index, so names and branches must stay in step.
std::string_view afterSlash(std::string_view name) {
  size_t i = name.find('/');
  return i == std::string_view::npos ? std::string_view() : name.substr(i + 1);
}

}  // namespace

bool validBranch(std::string_view name) {
  if (name.empty() || name.front() == '-') return false;
  return name.find_first_of(" ~^:?*[\\") == std::string_view::npos;
}

bool branchNameExists(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names) {
    if (n == name) return true;
    size_t i = n.find('/');
    if (i != std::string::npos && std::string_view(n).substr(i + 1) == name) return true;
  }
  return false;
}

std::vector<oskel::git::Branch> shapeBranches(std::vector<oskel::git::Branch> list,
                                              const std::string& current) {
  // Local names are gathered first because a remote entry may come before its local twin in the
  // list. With a local "feature/x", "origin/feature/x" is dropped: only the text up to the first
  // slash is cut.
  std::unordered_set<std::string> local;
  for (const auto& b : list) {
    if (!b.Remote) local.insert(b.Name);
  }
  std::erase_if(list, [&](const oskel::git::Branch& b) {
    return b.Remote && local.contains(std::string(afterSlash(b.Name)));
  });
  // Stable, so the other branches keep their order; on a detached HEAD current is empty and
  // nothing moves.
  std::stable_partition(list.begin(), list.end(), [&](const oskel::git::Branch& b) {
    return !b.Remote && !current.empty() && b.Name == current;
  });
  return list;
}

PickerBranches readPickerBranches(std::stop_token ctx, const std::string& root) {
  base::Result<oskel::git::Repo> opened = base::Fail("not a work tree");
  base::Result<oskel::git::BranchListing> listed = base::Fail("not listed");
  {
    // The end of this block joins the thread, so opened is fully written before it is read below;
    // the two calls write separate results.
    std::jthread opening([&] { opened = oskel::git::Repo::OpenContext(ctx, root); });
    listed = oskel::git::ListBranches(ctx, root);
  }
  PickerBranches out;
  if (!opened) {
    out.err = opened.error();
    return out;
  }
  out.repo = std::make_shared<const oskel::git::Repo>(std::move(*opened));
  if (!listed) listed = out.repo->ListBranches();
  if (!listed) {
    out.err = listed.error();
    return out;
  }
  out.current = std::move(listed->Current);
  out.list = std::move(listed->Branches);
  return out;
}

std::string branchSwitchName(const oskel::git::Branch& branch) {
  return branch.Remote ? std::string(afterSlash(branch.Name)) : branch.Name;
}

std::vector<BranchRow> branchPickerRows(const BranchPicker& p) {
  std::vector<BranchRow> rows;
  std::string query(base::TrimSpace(p.query));
  auto add = [&](size_t i) {
    const oskel::git::Branch& b = p.branches[i];
    std::string label = b.Name;
    if (!b.Remote && !p.current.empty() && b.Name == p.current) label += " (current)";
    rows.push_back({static_cast<int>(i), std::move(label), b.Subject});
  };
  if (query.empty()) {
    for (size_t i = 0; i < p.branches.size(); ++i) add(i);
  } else {
    for (const auto& m : oskel::workspace::Fuzzy(p.names, query, kBranchMatchLimit)) {
      if (m.Index >= 0 && static_cast<size_t>(m.Index) < p.branches.size()) add(static_cast<size_t>(m.Index));
    }
  }
  // An empty query fails validBranch and so gets no create row; typing "main" while "origin/main"
  // is listed gets none either. The row comes on top of the match limit.
  if (!p.loading && validBranch(query) && !branchNameExists(p.names, query)) {
    rows.push_back({-1, "Create branch " + query, ""});
  }
  return rows;
}

void BranchPicker::setBranches(std::vector<oskel::git::Branch> list) {
  branches = std::move(list);
  names.clear();
  names.reserve(branches.size());
  for (const auto& b : branches) names.push_back(b.Name);
  // The cache compares this number instead of the lists, so a change made to branches elsewhere
  // would leave old rows showing.
  ++listGeneration_;
}

// The result refers to the cached vector, which the next recomputation overwrites, so copy a row
// before changing the picker.
const std::vector<BranchRow>& BranchPicker::rows() {
  std::string_view q = base::TrimSpace(query);
  if (rowsValid_ && q == rowsQuery_ && loading == rowsLoading_ && current == rowsCurrent_ &&
      listGeneration_ == rowsGeneration_) {
    return rows_;
  }
  rows_ = branchPickerRows(*this);
  rowsValid_ = true;
  rowsQuery_.assign(q);
  rowsLoading_ = loading;
  rowsCurrent_ = current;
  rowsGeneration_ = listGeneration_;
  return rows_;
}

}  // namespace pelko
