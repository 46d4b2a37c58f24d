// The panel's rows as functions of a status and a history: grouping, flat rows, the projection
// that keeps an unchanged rows list, tree rows, batch availability and choice carry-over.
// "Inside the folder" is WithinScope of sourcecontrol everywhere, so ssh folders
// ("/ssh:host/...") list their files like local ones.
#include <algorithm>
#include <charconv>
#include <deque>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;

std::string_view scmGroupLabel(int group) {
  static constexpr std::string_view labels[] = {"Merge Changes", "Staged Changes", "Changes", "Untracked",
                                                "Commits"};
  if (group < 0 || group > 4) return {};
  return labels[group];
}

std::array<std::vector<const git::Entry*>, 5> groupEntries(const git::Status& status) {
  std::array<std::vector<const git::Entry*>, 5> out;
  for (const git::Entry& e : status.Entries) {
    bool conflict = e.X == 'U' || e.Y == 'U' || (e.X == 'A' && e.Y == 'A') || (e.X == 'D' && e.Y == 'D');
    if (conflict) {
      out[kScmMerge].push_back(&e);
    } else if (e.X == '?') {
      out[kScmUntracked].push_back(&e);
    } else {
      if (e.X != '.') out[kScmStaged].push_back(&e);
      if (e.Y != '.') out[kScmChanges].push_back(&e);
    }
  }
  // git lists each kind of record in path order, so a group usually comes sorted: one pass
  // checks it and the sort (and its buffer) is skipped.
  auto byPath = [](const git::Entry* a, const git::Entry* b) { return a->Path < b->Path; };
  for (auto& g : out) {
    if (!std::is_sorted(g.begin(), g.end(), byPath)) std::stable_sort(g.begin(), g.end(), byPath);
  }
  return out;
}

std::array<std::vector<git::Entry>, 5> groupStatus(const git::Status& status) {
  std::array<std::vector<git::Entry>, 5> out;
  auto groups = groupEntries(status);
  for (size_t g = 0; g < out.size(); ++g) {
    out[g].reserve(groups[g].size());
    for (const git::Entry* e : groups[g]) out[g].push_back(*e);
  }
  return out;
}

std::string scmEntryKey(int group, const std::string& path) {
  // Put together by hand in a string of its exact size: a status of 10,000 files makes as many
  // keys, and formatting each was a tenth of building the rows.
  char digits[12];
  const auto made = std::to_chars(digits, digits + sizeof digits, group);
  std::string key;
  key.reserve(5 + static_cast<size_t>(made.ptr - digits) + 1 + path.size());
  key += "file:";
  key.append(digits, made.ptr);
  key += ':';
  key += path;
  return key;
}

// ---- the compact row ----

std::string_view ScmRow::path() const {
  // "file:N:<path>": the path follows the second ":".
  if (header || more || folder || !key.starts_with("file:")) return {};
  size_t cut = key.find(':', 5);
  return cut == std::string::npos ? std::string_view() : std::string_view(key).substr(cut + 1);
}

std::string_view ScmRow::dir() const {
  // "N:dir:<path>".
  if (!folder) return {};
  size_t cut = key.find(":dir:");
  return cut == std::string::npos ? std::string_view() : std::string_view(key).substr(cut + 5);
}

git::Entry ScmRow::entry() const {
  git::Entry e;
  std::string_view p = path();
  if (p.empty()) return e;
  e.Path.assign(p);
  e.X = x;
  e.Y = y;
  if (detail) {
    e.Orig = detail->orig;
    e.Sub = detail->sub;
  }
  return e;
}

const std::shared_ptr<const git::Commit>& ScmRow::commit() const {
  static const std::shared_ptr<const git::Commit> none;
  return detail ? detail->commit : none;
}

const std::string& ScmRow::tip() const {
  static const std::string none;
  return detail ? detail->tip : none;
}

const std::string& ScmRow::refs() const {
  static const std::string none;
  return detail ? detail->refs : none;
}

char ScmRow::letter() const {
  bool conflict = x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D');
  if (conflict) return 'C';
  if (x == '?') return 'U';
  return y != '.' ? y : x;
}

ScmRow scmFileRow(int group, const git::Entry& entry, std::string label) {
  ScmRow r;
  r.key = scmEntryKey(group, entry.Path);
  r.label = std::move(label);
  r.group = static_cast<int8_t>(group);
  r.x = entry.X;
  r.y = entry.Y;
  if (!entry.Orig.empty() || !entry.Sub.empty()) {
    auto d = std::make_shared<ScmRowDetail>();
    d->orig = entry.Orig;
    d->sub = entry.Sub;
    r.detail = std::move(d);
  }
  return r;
}

std::string scmRelative(const std::string& root, const std::string& path) {
  // Remote locations compare as host paths with forward slashes.
  std::string r = base::ReplaceAll(root, "\\", "/");
  std::string p = base::ReplaceAll(path, "\\", "/");
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (p == r) return ".";
  if (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && (p[r.size()] == '/' || r.ends_with('/'))) {
    return p.substr(r.size() + (r.ends_with('/') ? 0 : 1));
  }
  auto rel = base::filepath::Rel(root, path);
  if (!rel) return p;
  return base::ReplaceAll(*rel, "\\", "/");
}

std::string scmCommitTip(const git::Commit& commit) {
  std::vector<std::string> refs;
  for (const git::Ref& r : commit.Refs) refs.push_back(r.Name);
  auto secs = std::chrono::time_point_cast<std::chrono::seconds>(commit.Time);
  return fmt::format("{}\n{} <{}>\n{}\n{}\n\n{}", commit.Hash, commit.Author, commit.Email,
                     base::FormatRFC3339Nano(secs), base::Join(refs, " · "), commit.Body);
}

namespace {

// WithinScope and scmRelative for many paths under one root. A local, clean root and a path below
// it made of plain names (no empty, "." or ".." element, no backslash or NUL) is answered by
// comparing bytes, which gives what the general functions give without their allocations; every
// other path goes the general way.
class RootScope {
 public:
  explicit RootScope(const std::string& root) : root_(root) {
#ifndef _WIN32
    fast_ = !root.empty() && root != "/" && !oskel::remote::Is(root) &&
            root.find('\\') == std::string::npos && base::filepath::Clean(root) == root;
#endif
  }

  bool within(const std::string& path) const {
    return below(path).has_value() || sourcecontrol::WithinScope(root_, path);
  }
  std::string relative(const std::string& path) const {
    if (auto rel = below(path)) return std::string(*rel);
    return scmRelative(root_, path);
  }

 private:
  // The part of the path below the root, when the fast case holds.
  std::optional<std::string_view> below(const std::string& path) const {
    if (!fast_ || path.size() <= root_.size() + 1 || path.compare(0, root_.size(), root_) != 0 ||
        path[root_.size()] != '/' || oskel::remote::Is(path)) {
      return std::nullopt;
    }
    std::string_view rel = std::string_view(path).substr(root_.size() + 1);
    // One pass over the bytes: no backslash or NUL, and each name between slashes neither empty,
    // "." nor "..".
    size_t start = 0;
    for (size_t i = 0; i <= rel.size(); ++i) {
      const char c = i < rel.size() ? rel[i] : '/';
      if (c == '\\' || c == '\0') return std::nullopt;
      if (c != '/') continue;
      const size_t n = i - start;
      if (n == 0 || (rel[start] == '.' && (n == 1 || (n == 2 && rel[start + 1] == '.')))) return std::nullopt;
      start = i + 1;
    }
    return rel;
  }

  const std::string& root_;
  bool fast_ = false;
};

}  // namespace

ScmRow scmCommitRow(const git::Commit& c, int index) {
  ScmRow r;
  r.key = "commit:" + c.Hash;
  r.group = kScmCommits;
  auto d = std::make_shared<ScmRowDetail>();
  if (!c.Partial) {
    r.label = c.Subject;
    d->tip = scmCommitTip(c);
    std::vector<std::string> refs;
    for (const git::Ref& ref : c.Refs) refs.push_back(ref.Name);
    d->refs = base::Join(refs, " · ");
  }
  d->commit = std::make_shared<const git::Commit>(c);
  d->graph = index;
  r.detail = std::move(d);
  return r;
}

std::vector<ScmRow> scmRowsWithCommits(const std::vector<ScmRow>& rows,
                                       const std::vector<git::Commit>& history, int from, int to) {
  std::vector<ScmRow> out = rows;
  for (ScmRow& r : out) {
    if (!r.commit()) continue;
    const int i = r.graph();
    if (i < from || i >= to || i >= static_cast<int>(history.size())) continue;
    const git::Commit& c = history[static_cast<size_t>(i)];
    if (c.Partial || c.Hash != r.commit()->Hash) continue;
    r = scmCommitRow(c, i);
  }
  return out;
}

std::vector<ScmRow> buildSCMRows(const std::string& root, const git::Status& status,
                                 const std::vector<git::Commit>& commits, int limit) {
  std::vector<ScmRow> rows;
  auto groups = groupEntries(status);
  const RootScope scope(root);
  std::array<std::vector<const git::Entry*>, 4> kept;
  const bool more = limit > 0 && static_cast<int>(commits.size()) == limit;
  size_t n = commits.size() + 1 + (more ? 1 : 0);
  for (int g = 0; g < 4; ++g) {
    for (const git::Entry* e : groups[g]) {
      if (scope.within(e->Path)) kept[g].push_back(e);
    }
    if (!kept[g].empty()) n += kept[g].size() + 1;
  }
  // Exactly as many rows as there will be: the list is kept as long as the status.
  rows.reserve(n);
  for (int g = 0; g < 4; ++g) {
    if (kept[g].empty()) continue;
    ScmRow h;
    h.key = fmt::format("group:{}", g);
    h.label = fmt::format("{} · {}", scmGroupLabel(g), kept[g].size());
    h.group = static_cast<int8_t>(g);
    h.header = true;
    rows.push_back(std::move(h));
    for (const git::Entry* e : kept[g]) rows.push_back(scmFileRow(g, *e, scope.relative(e->Path)));
  }
  ScmRow ch;
  ch.key = "commits";
  ch.label = fmt::format("Commits · {}", commits.size());
  ch.group = kScmCommits;
  ch.header = true;
  rows.push_back(std::move(ch));
  for (size_t i = 0; i < commits.size(); ++i) rows.push_back(scmCommitRow(commits[i], static_cast<int>(i)));
  if (more) {
    ScmRow m;
    m.key = "more";
    m.label = "Load more commits…";
    m.group = kScmCommits;
    m.more = true;
    rows.push_back(std::move(m));
  }
  return rows;
}

ProjectedRows projectSCMStatus(const std::string& root, const git::Status* oldStatus,
                               const git::Status& status, const std::vector<git::Commit>& history, int limit,
                               bool historyRead, const ScmRows& oldRows) {
  ProjectedRows out;
  out.equal = git::Equal(oldStatus, &status);
  if (!historyRead && oldRows && out.equal) {
    out.rows = oldRows;
    return out;
  }
  out.rows = std::make_shared<const std::vector<ScmRow>>(buildSCMRows(root, status, history, limit));
  return out;
}

namespace {

// The folder of a path: everything before its last separator ("/" or "\").
std::string_view parentOf(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return {};
  if (cut == 0) return path.substr(0, 1);
  return path.substr(0, cut);
}

std::string_view lastName(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The folder tree of one group's file rows. Built for speed on large lists: folder nodes live in
// one deque and are found by path views into the rows' own keys (no path copies), and since a
// group's rows come sorted by path, a run of files in the same folder finds its node with one
// comparison instead of a lookup.
class TreeBuilder {
 public:
  TreeBuilder(std::vector<ScmRow>& out, int group, const std::string& root,
              const std::set<std::string>& closedDirs)
      : out_(out), group_(group), closedDirs_(closedDirs) {
    root_ = oskel::remote::Is(root) ? root : base::filepath::Clean(root);
    top_ = &nodes_.emplace_back();
    top_->path = root_;
    byPath_[top_->path] = top_;
  }

  void add(const ScmRow& f) {
    std::string_view dir = parentOf(f.path());
    if (last_ == nullptr || dir != lastDir_) {
      lastDir_ = dir;
      last_ = sourcecontrol::WithinScope(root_, std::string(dir)) ? node(dir) : top_;
    }
    last_->files.push_back(&f);
  }

  void emit() { walk(top_, 0); }

 private:
  struct Dir {
    std::string_view name;
    std::string_view path;
    std::vector<Dir*> dirs;
    std::vector<const ScmRow*> files;
  };

  // Finds or makes the node of a folder at or below the root.
  Dir* node(std::string_view dir) {
    if (dir == root_) return top_;
    if (auto it = byPath_.find(dir); it != byPath_.end()) return it->second;
    if (scmRelative(root_, std::string(dir)) == ".") return top_;
    std::string_view parent = parentOf(dir);
    Dir* up = (parent.empty() || parent == dir || !sourcecontrol::WithinScope(root_, std::string(parent)))
                  ? top_
                  : node(parent);
    Dir* d = &nodes_.emplace_back();
    d->name = lastName(dir);
    d->path = dir;
    up->dirs.push_back(d);
    byPath_[dir] = d;
    return d;
  }

  void walk(Dir* d, int depth) {
    std::sort(d->dirs.begin(), d->dirs.end(), [](const Dir* a, const Dir* b) { return a->name < b->name; });
    for (Dir* child : d->dirs) {
      std::string label(child->name);
      Dir* last = child;
      while (last->dirs.size() == 1 && last->files.empty()) {
        last = last->dirs.front();
        label += '/';
        label += last->name;
      }
      ScmRow r;
      r.key = fmt::format("{}:dir:{}", group_, last->path);
      r.label = std::move(label);
      r.group = static_cast<int8_t>(group_);
      r.folder = true;
      r.depth = depth;
      const bool open = !closedDirs_.contains(r.key);
      out_.push_back(std::move(r));
      if (open) walk(last, depth + 1);
    }
    for (const ScmRow* f : d->files) {
      out_.push_back(*f);
      out_.back().depth = depth;
    }
  }

  std::vector<ScmRow>& out_;
  int group_;
  const std::set<std::string>& closedDirs_;
  std::string root_;
  std::deque<Dir> nodes_;
  std::unordered_map<std::string_view, Dir*> byPath_;
  Dir* top_ = nullptr;
  Dir* last_ = nullptr;
  std::string_view lastDir_;
};

}  // namespace

void scmTreeRows(std::vector<ScmRow>& out, int group, std::span<const ScmRow> files, const std::string& root,
                 const std::set<std::string>& closedDirs) {
  TreeBuilder b(out, group, root, closedDirs);
  for (const ScmRow& f : files) b.add(f);
  b.emit();
}

bool scmBatchAvailable(const git::Status* status, bool unstage) {
  if (status == nullptr) return false;
  for (const git::Entry& e : status->Entries) {
    bool conflict = e.X == 'U' || e.Y == 'U' || (e.X == 'A' && e.Y == 'A') || (e.X == 'D' && e.Y == 'D');
    bool untracked = e.X == '?';
    if (unstage) {
      if (conflict || (!untracked && e.X != '.')) return true;
    } else {
      if (conflict || untracked || e.Y != '.') return true;
    }
  }
  return false;
}

ScmChoice refreshedSCMChoice(const ScmChoice& choice, const std::vector<ScmRow>& rows) {
  if (choice.all || choice.commit || !choice.entry) return choice;
  const ScmRow* same = nullptr;
  const ScmRow* first = nullptr;
  for (const ScmRow& r : rows) {
    if (!r.file() || r.path() != choice.entry->Path) continue;
    if (first == nullptr) first = &r;
    if (r.key == choice.key) {
      same = &r;
      break;
    }
  }
  const ScmRow* hit = same != nullptr ? same : first;
  if (hit == nullptr) return {};
  ScmChoice out;
  out.entry = hit->entry();
  out.group = hit->group;
  out.key = hit->key;
  return out;
}

std::string scmTitle(const git::Status* status, std::string_view title, std::string_view detached,
                     std::string_view noCommits) {
  std::string out;
  scmTitle(out, status, title, detached, noCommits);
  return out;
}

void scmTitle(std::string& out, const git::Status* status, std::string_view title, std::string_view detached,
              std::string_view noCommits) {
  out.assign(title);
  if (status == nullptr) return;
  if (!status->Branch.empty()) {
    out += " · ";
    out += status->Branch;
  } else if (!status->Head.empty()) {
    out += " · ";
    out += detached;
    out += git::ShortHash(status->Head);
  }
  if (status->Head.empty()) out += noCommits;
}

}  // namespace pelko
