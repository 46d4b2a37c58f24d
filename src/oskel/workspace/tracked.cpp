// The tracked files of a local work tree from git's index file, and which of them the disk still
// holds.
//
// Trick (less work): git's `ls-files --deleted` looks every tracked file up on its own, one lstat
// and one walk of its whole path each. The index holds its paths in path order, so the files of a
// folder come together below the folder's path: here each folder is listed once, when the first of
// its files is asked about, and its files are found in that listing. A name the listing lacks is
// looked up on its own, as git does, so that a file system that folds case, or a folder that can
// be searched but not listed, gives git's answer.
#include <algorithm>
#include <stop_token>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "oskel/workspace/tracked_internal.h"
#include "oskel/workspace/workspace.h"
#include "workspace/git_index.h"

namespace oskel::workspace {
namespace {

std::string_view folderOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Whether the folder `outer` is `inner` or lies above it ("" is the top folder).
bool holds(std::string_view outer, std::string_view inner) {
  return outer.empty() ||
         (inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/'));
}

// Answers whether the files of a work tree exist, asked in path order. The listings of the folders
// above the last file asked about are kept: a later file in one of them finds it listed already.
class Presence {
 public:
  explicit Presence(const std::string& top) : top_(top) {}

  bool exists(std::string_view path) {
    std::string_view folder = folderOf(path);
    while (!open_.empty() && !holds(open_.back().folder, folder)) open_.pop_back();
    if (open_.empty() || open_.back().folder != folder) open_.push_back(list(folder));
    const Listing& l = open_.back();
    std::string_view name = folder.empty() ? path : path.substr(folder.size() + 1);
    if (l.listed) {
      auto at = std::lower_bound(l.entries.begin(), l.entries.end(), name,
                                 [](const base::DirEntry& e, std::string_view n) { return e.name < n; });
      if (at != l.entries.end() && at->name == name) return true;
    }
    return base::Lstat(join(path)).has_value();
  }

 private:
  struct Listing {
    std::string folder;
    bool listed = false;                  // false: the folder could not be read
    std::vector<base::DirEntry> entries;  // sorted by name, as ReadDir gives them
  };

  Listing list(std::string_view folder) const {
    Listing l;
    l.folder = folder;
    if (auto entries = base::ReadDir(join(folder))) {
      l.listed = true;
      l.entries = std::move(*entries);
    }
    return l;
  }

  std::string join(std::string_view rel) const {
    return rel.empty() ? top_ : base::filepath::Join(top_, std::string(rel));
  }

  const std::string& top_;
  std::vector<Listing> open_;
};

// The index's paths, each once and without hidden names, built into the path index as they are
// read; `kept[i]` when path i is skip-worktree (never looked for on the disk). None unless the
// entries and extensions, read with object names of `idBytes` bytes, frame the whole file.
struct Entries {
  PathIndex paths;
  std::vector<bool> kept;
};

std::optional<Entries> readEntries(std::string_view bytes, size_t idBytes, std::stop_token stop) {
  auto walker = ::workspace::IndexWalker::open(bytes, idBytes, /*verifySum=*/false);
  if (!walker) return std::nullopt;
  Entries out;
  out.paths.reserve(walker->count(), bytes.size());
  out.kept.reserve(walker->count());
  ::workspace::IndexEntryView e;
  std::string last;  // the path before: a conflict's stages follow one another
  bool first = true;
  size_t read = 0;
  while (walker->next(e)) {
    if (++read % 1024 == 0 && stop.stop_requested()) return std::nullopt;
    if (e.path.empty()) return std::nullopt;
    if (!first && e.path == last) continue;
    first = false;
    last.assign(e.path);
    size_t slash = e.path.rfind('/');
    if (Hidden(slash == std::string_view::npos ? e.path : e.path.substr(slash + 1))) continue;
    if (!out.paths.push_back(e.path)) return std::nullopt;
    out.kept.push_back(e.skipWorktree);
  }
  if (walker->failure() || !walker->extensions({})) return std::nullopt;
  return out;
}

}  // namespace

std::optional<PathIndex> TrackedFiles(const std::string& top, const std::string& gitDir,
                                      std::stop_token stop) {
  auto bytes = base::ReadFile(base::filepath::Join(gitDir, "index"));
  if (!bytes) {
    if (base::Is(bytes.error(), base::kNotExist)) return PathIndex();
    return std::nullopt;
  }
  // SHA-1 repositories first; only the right name length frames the file exactly.
  std::optional<Entries> entries = readEntries(*bytes, 20, stop);
  if (!entries && !stop.stop_requested()) entries = readEntries(*bytes, 32, stop);
  if (!entries) return std::nullopt;
  const PathIndex& paths = entries->paths;
  Presence disk(top);
  std::vector<bool> gone(paths.size(), false);
  size_t present = 0, missing = 0;
  for (size_t i = 0; i < paths.size() && present < kIndexLimit; ++i) {
    if (i % 1024 == 1023 && stop.stop_requested()) return std::nullopt;
    if (entries->kept[i] || disk.exists(paths[i])) {
      ++present;
    } else {
      gone[i] = true;
      ++missing;
    }
  }
  if (missing == 0 && paths.size() <= kIndexLimit) return std::move(entries->paths);
  // Some files are gone (or the index passes the cap): the index again without them.
  PathIndex out;
  out.reserve(present, paths.pathBytes());
  for (size_t i = 0; i < paths.size() && out.size() < present; ++i) {
    if (!gone[i]) out.push_back(paths[i]);
  }
  return out;
}

}  // namespace oskel::workspace
