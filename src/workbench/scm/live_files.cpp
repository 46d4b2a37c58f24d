// The window-free pieces of the live diff loader: keys, cost, the listing order, the files a
// viewport wants, the plain line form of a model, and the loader's task bookkeeping.
#include <algorithm>
#include <atomic>
#include <set>

#include <fmt/format.h>

#include "base/strings.h"
#include "sourcecontrol/sourcecontrol.h"
#include "workbench/scm/live_review.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;
namespace review = oskel::review;

std::string scmLiveKey(bool staged, std::string_view path) {
  std::string key = staged ? "true" : "false";
  key.push_back('\0');
  key.append(path);
  return key;
}

int64_t scmLiveCost(const review::Input& in) {
  return scmLiveCost(in, static_cast<int64_t>(base::CountByte(in.Old, '\n') + base::CountByte(in.New, '\n')));
}

int64_t scmLiveCost(const review::Input& in, int64_t lineFeeds) {
  return (lineFeeds + 2) * 512 + static_cast<int64_t>(in.Old.size() + in.New.size());
}

review::Input scmLiveShown(const ScmLiveFile& file) {
  if (file.loaded) return file.input;
  review::Input in;
  in.Path = file.spec.path;
  in.Layer = file.spec.layer;
  in.Note = "Waiting for viewport…";
  return in;
}

namespace {

constexpr std::string_view kLayers[] = {"Merge", "Staged", "Unstaged", "Unstaged"};

ScmLiveSpec makeSpec(const std::string& root, const git::Entry& e, int group, std::string layer) {
  ScmLiveSpec s;
  s.entry = e;
  s.group = group;
  s.path = scmRelative(root, e.Path);
  s.layer = std::move(layer);
  s.key = scmLiveKey(group == kScmStaged, s.path);
  return s;
}

}  // namespace

ScmLiveSpec liveEntrySpec(const std::string& root, const git::Entry& entry, int group) {
  return makeSpec(root, entry, group, "");
}

std::vector<ScmLiveSpec> listLiveSpecs(const std::string& root, const git::Status& status,
                                       const std::vector<std::string>& dirtyPaths) {
  // The groups by pointer: each entry is copied once, into its spec.
  auto groups = groupEntries(status);
  std::vector<ScmLiveSpec> staged, rest;
  staged.reserve(groups[kScmStaged].size());
  rest.reserve(groups[kScmMerge].size() + groups[kScmChanges].size() + groups[kScmUntracked].size() +
               dirtyPaths.size());
  std::set<std::string> unstagedPaths;  // paths with an entry outside Staged Changes
  for (int g = 0; g < 4; ++g) {
    for (const git::Entry* e : groups[g]) {
      if (!sourcecontrol::WithinScope(root, e->Path)) continue;
      (g == kScmStaged ? staged : rest).push_back(makeSpec(root, *e, g, std::string(kLayers[g])));
      // Only asked for the dirty buffers: with none, no set of every path is made.
      if (g != kScmStaged && !dirtyPaths.empty()) unstagedPaths.insert(e->Path);
    }
  }
  // An unsaved buffer of a file git sees as unchanged is an unstaged change of its own.
  for (const std::string& p : dirtyPaths) {
    if (!sourcecontrol::WithinScope(root, p) || unstagedPaths.contains(p)) continue;
    unstagedPaths.insert(p);
    git::Entry e;
    e.Path = p;
    e.X = '.';
    e.Y = 'M';
    rest.push_back(makeSpec(root, e, kScmChanges, "Unstaged"));
  }
  // Usually sorted already (one group, in git's order): then nothing is moved.
  auto byPath = [](const ScmLiveSpec& a, const ScmLiveSpec& b) { return a.path < b.path; };
  if (!std::is_sorted(rest.begin(), rest.end(), byPath)) std::stable_sort(rest.begin(), rest.end(), byPath);
  staged.insert(staged.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return staged;
}

std::vector<std::pair<const git::Entry*, int>> firstLiveEntries(const std::string& root,
                                                                const git::Status& status, size_t n) {
  std::vector<std::pair<const git::Entry*, int>> staged, rest;
  for (const git::Entry& e : status.Entries) {
    if (!sourcecontrol::WithinScope(root, e.Path)) continue;
    const bool conflict =
        e.X == 'U' || e.Y == 'U' || (e.X == 'A' && e.Y == 'A') || (e.X == 'D' && e.Y == 'D');
    if (conflict) {
      rest.emplace_back(&e, kScmMerge);
    } else if (e.X == '?') {
      rest.emplace_back(&e, kScmUntracked);
    } else {
      if (e.X != '.' && staged.size() < n) staged.emplace_back(&e, kScmStaged);
      if (e.Y != '.') rest.emplace_back(&e, kScmChanges);
    }
  }
  // Staged Changes first in status order, then the first of the rest by path: only those few
  // are put in order (an entry lies in one of these groups, so no two have the same path).
  const auto more = static_cast<ptrdiff_t>(std::min(n - std::min(n, staged.size()), rest.size()));
  auto byPath = [](const auto& a, const auto& b) { return a.first->Path < b.first->Path; };
  std::partial_sort(rest.begin(), rest.begin() + more, rest.end(), byPath);
  staged.insert(staged.end(), rest.begin(), rest.begin() + more);
  return staged;
}

std::vector<std::string> liveViewportKeys(const review::Model& model, bool split, int first, int last,
                                          bool stagedChoice) {
  const review::Rows& rows = split ? model.Split : model.Unified;
  std::vector<std::string> keys;
  if (rows.empty() || last < first) return keys;
  int lo = std::max(0, first - 2);
  int hi = std::min(static_cast<int>(rows.size()) - 1, last + 2);
  int64_t prev = -1;
  for (int i = lo; i <= hi; ++i) {
    int64_t f = rows[i].File;
    if (f == prev || f < 0 || f >= static_cast<int64_t>(model.Files.size())) continue;
    prev = f;
    const review::File& file = *model.Files[f];
    std::string key = scmLiveKey(file.Layer == "Staged" || stagedChoice, file.Path);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  return keys;
}

PlainDiff plainDiff(const review::Model& m) {
  PlainDiff out;
  auto add = [&](std::string line, int64_t file) {
    out.lines.push_back(std::move(line));
    out.files.push_back(file);
  };
  for (const review::Row& row : m.Unified) {
    if (row.File < 0 || row.File >= static_cast<int64_t>(m.Files.size())) continue;
    const review::File& f = *m.Files[row.File];
    if (row.Kind == "line") {
      if (row.Old >= 0 && row.New < 0) {
        add("-" + review::DisplayLine(f.OldLines[row.Old]), row.File);
      } else if (row.New >= 0 && row.Old < 0) {
        add("+" + review::DisplayLine(f.NewLines[row.New]), row.File);
      } else if (row.New >= 0) {
        add(" " + review::DisplayLine(f.NewLines[row.New]), row.File);
      }
    } else if (row.Kind == "gap") {
      add(fmt::format("⋯ {} unchanged lines", row.N), row.File);
    } else if (!row.Label.empty()) {
      add(std::string(row.Label), row.File);
    }
  }
  return out;
}

// ---- the loader's tasks ----

namespace {
std::atomic<uint64_t> liveIDs{0};
}

ScmLiveReview::ScmLiveReview() : id(++liveIDs) {}

ScmLiveReview::~ScmLiveReview() {
  stop();
  tasks_.clear();  // joins
}

void ScmLiveReview::stop() {
  if (listCancel) listCancel->request_stop();
  if (aheadHold) aheadHold->request_stop();
  for (const ScmLiveFilePtr& f : files) {
    if (f->cancel) f->cancel->request_stop();
    f->due.reset();
  }
  for (Task& t : tasks_) t.thread.request_stop();
}

void ScmLiveReview::spawn(std::function<void()> fn) {
  std::erase_if(tasks_, [](const Task& t) { return t.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back({std::jthread([fn = std::move(fn), done] {
                      fn();
                      done->store(true);
                    }),
                    done});
}

void ScmLiveReview::join() {
  stop();
  tasks_.clear();
}

bool ScmLiveReview::idle() {
  std::erase_if(tasks_, [](const Task& t) { return t.done->load(); });
  return tasks_.empty();
}

}  // namespace pelko
