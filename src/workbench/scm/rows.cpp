// The panel's rows as functions of a status and a history: grouping, flat rows, the projection
// that keeps an unchanged rows list, tree rows, batch availability and choice carry-over.
// "Inside the folder" is WithinScope of sourcecontrol everywhere, so ssh folders
// ("/ssh:host/...") list their files like local ones.
#include <algorithm>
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

std::array<std::vector<git::Entry>, 5> groupStatus(const git::Status& status) {
  std::array<std::vector<git::Entry>, 5> out;
  for (const git::Entry& e : status.Entries) {
    bool conflict = e.X == 'U' || e.Y == 'U' || (e.X == 'A' && e.Y == 'A') || (e.X == 'D' && e.Y == 'D');
    if (conflict) {
      out[kScmMerge].push_back(e);
    } else if (e.X == '?') {
      out[kScmUntracked].push_back(e);
    } else {
      if (e.X != '.') out[kScmStaged].push_back(e);
      if (e.Y != '.') out[kScmChanges].push_back(e);
    }
  }
  for (auto& g : out) {
    std::stable_sort(g.begin(), g.end(),
                     [](const git::Entry& a, const git::Entry& b) { return a.Path < b.Path; });
  }
  return out;
}

std::string scmEntryKey(int group, const std::string& path) { return fmt::format("file:{}:{}", group, path); }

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

std::vector<ScmRow> buildSCMRows(const std::string& root, const git::Status& status,
                                 const std::vector<git::Commit>& commits, int limit) {
  std::vector<ScmRow> rows;
  auto groups = groupStatus(status);
  for (int g = 0; g < 4; ++g) {
    std::vector<const git::Entry*> kept;
    for (const git::Entry& e : groups[g]) {
      if (sourcecontrol::WithinScope(root, e.Path)) kept.push_back(&e);
    }
    if (kept.empty()) continue;
    ScmRow h;
    h.key = fmt::format("group:{}", g);
    h.label = fmt::format("{} · {}", scmGroupLabel(g), kept.size());
    h.group = g;
    h.header = true;
    rows.push_back(std::move(h));
    for (const git::Entry* e : kept) {
      ScmRow r;
      r.key = scmEntryKey(g, e->Path);
      r.label = scmRelative(root, e->Path);
      r.group = g;
      r.entry = *e;
      rows.push_back(std::move(r));
    }
  }
  ScmRow ch;
  ch.key = "commits";
  ch.label = fmt::format("Commits · {}", commits.size());
  ch.group = kScmCommits;
  ch.header = true;
  rows.push_back(std::move(ch));
  for (size_t i = 0; i < commits.size(); ++i) {
    const git::Commit& c = commits[i];
    ScmRow r;
    r.key = "commit:" + c.Hash;
    r.label = c.Subject;
    r.tip = scmCommitTip(c);
    std::vector<std::string> refs;
    for (const git::Ref& ref : c.Refs) refs.push_back(ref.Name);
    r.refs = base::Join(refs, " · ");
    r.group = kScmCommits;
    r.commit = std::make_shared<const git::Commit>(c);
    r.graph = static_cast<int>(i);
    rows.push_back(std::move(r));
  }
  if (limit > 0 && static_cast<int>(commits.size()) == limit) {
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

struct ScmDir {
  std::string name;
  std::string path;
  std::vector<ScmDir*> dirs;
  std::vector<const ScmRow*> files;
};

// The folder of a path: everything before its last separator ("/" or "\").
std::string parentOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return {};
  if (cut == 0) return path.substr(0, 1);
  return path.substr(0, cut);
}

std::string lastName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

void scmTreeRows(std::vector<ScmRow>& out, int group, const std::vector<ScmRow>& files,
                 const std::string& root, const std::set<std::string>& closedDirs) {
  std::string cleanRoot = oskel::remote::Is(root) ? root : base::filepath::Clean(root);
  std::vector<std::unique_ptr<ScmDir>> store;
  std::map<std::string, ScmDir*> byPath;
  store.push_back(std::make_unique<ScmDir>());
  ScmDir* top = store.back().get();
  top->path = cleanRoot;
  byPath[cleanRoot] = top;

  // Finds or makes the node of a folder at or below the root.
  std::function<ScmDir*(const std::string&)> node = [&](const std::string& dir) -> ScmDir* {
    if (dir == cleanRoot || scmRelative(cleanRoot, dir) == ".") return top;
    if (auto it = byPath.find(dir); it != byPath.end()) return it->second;
    std::string parent = parentOf(dir);
    ScmDir* up = (parent.empty() || parent == dir || !sourcecontrol::WithinScope(cleanRoot, parent))
                     ? top
                     : node(parent);
    store.push_back(std::make_unique<ScmDir>());
    ScmDir* d = store.back().get();
    d->name = lastName(dir);
    d->path = dir;
    up->dirs.push_back(d);
    byPath[dir] = d;
    return d;
  };
  for (const ScmRow& f : files) {
    std::string dir = parentOf(f.entry.Path);
    ScmDir* at = sourcecontrol::WithinScope(cleanRoot, dir) ? node(dir) : top;
    at->files.push_back(&f);
  }
  std::function<void(ScmDir*, int)> walk = [&](ScmDir* d, int depth) {
    std::sort(d->dirs.begin(), d->dirs.end(),
              [](const ScmDir* a, const ScmDir* b) { return a->name < b->name; });
    for (ScmDir* child : d->dirs) {
      std::string label = child->name;
      ScmDir* last = child;
      while (last->dirs.size() == 1 && last->files.empty()) {
        last = last->dirs.front();
        label += "/" + last->name;
      }
      ScmRow r;
      r.key = fmt::format("{}:dir:{}", group, last->path);
      r.label = label;
      r.group = group;
      r.dir = last->path;
      r.depth = depth;
      out.push_back(r);
      if (!closedDirs.contains(r.key)) walk(last, depth + 1);
    }
    for (const ScmRow* f : d->files) {
      ScmRow r = *f;
      r.depth = depth;
      out.push_back(std::move(r));
    }
  };
  walk(top, 0);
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
    if (r.header || r.more || r.commit || r.entry.Path != choice.entry->Path) continue;
    if (first == nullptr) first = &r;
    if (r.key == choice.key) {
      same = &r;
      break;
    }
  }
  const ScmRow* hit = same != nullptr ? same : first;
  if (hit == nullptr) return {};
  ScmChoice out;
  out.entry = hit->entry;
  out.group = hit->group;
  out.key = hit->key;
  return out;
}

std::string scmTitle(const git::Status* status, std::string_view title, std::string_view detached,
                     std::string_view noCommits) {
  std::string out(title);
  if (status == nullptr) return out;
  if (!status->Branch.empty()) {
    out += " · " + status->Branch;
  } else if (!status->Head.empty()) {
    out += " · " + std::string(detached) + git::ShortHash(status->Head);
  }
  if (status->Head.empty()) out += noCommits;
  return out;
}

}  // namespace pelko
