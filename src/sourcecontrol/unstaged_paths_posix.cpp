// The paths "git diff --name-only" lists (the index's entries whose working file differs from
// them, and unmerged paths) found in process: the index is read once, each entry's file looked at
// with one lstat, and only a file whose look cannot vouch for it is read and hashed as a blob.
//
// Git takes an entry whose look matches its stamp as unchanged unless the stamp is racy (the file
// was changed in the second the index was written, so a later change of the same size within that
// second would leave the look the same); a racy entry or one whose look differs is compared by its
// content. Right after an operation writes thousands of files within the index's own second, every
// entry is racy and git hashes every file on one thread; here the same files are hashed on a few,
// and the bytes read are handed to the caller with the look taken before the reading, so that a
// caller about to read the same files takes them on a look instead.
//
// Anything whose answer could differ from git's gives no answer, and the caller asks git: a
// remote or temporary index, an index the walker refuses (split, sparse, unknown required
// extensions, another version), entries with the assume-unchanged, skip-worktree or intent-to-add
// bits, links and submodules, any attribute file (an eol rule or a filter changes what a file's
// content is), core.autocrlf or other settings that change the comparison, a leading folder that
// is a link, a file that cannot be looked at, or one too large to hash here.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <map>

#include "base/file.h"
#include "base/parallel.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "sourcecontrol/internal.h"
#include "workspace/git_index.h"
#include "workspace/git_objects.h"

namespace sourcecontrol {
namespace {

// Files larger than this are left to git: a few threads each hold one file's bytes at a time, so
// the memory stays a few MiB whatever the files.
constexpr int64_t kHashLimit = 2 << 20;
// One thread per this many entries, up to kLookers.
constexpr size_t kPerLooker = 512;
constexpr size_t kLookers = 8;
// The most bytes of the files read that are kept for the caller.
constexpr int64_t kKeptLimit = 16 << 20;

// The settings that decide the comparison, from "git config -l -z" (the last value of a key
// wins, as in git).
struct Settings {
  size_t hashSize = 20;
  bool fileMode = true;  // core.filemode: the executable bit counts
};

// Git's boolean spelling: true, false, or none for anything else.
std::optional<bool> gitBool(const std::optional<std::string>& value) {
  if (!value) return true;  // a key without a value
  std::string v = base::ToLowerASCII(*value);
  if (v == "true" || v == "yes" || v == "on" || v == "1") return true;
  if (v == "false" || v == "no" || v == "off" || v == "0" || v.empty()) return false;
  return std::nullopt;
}

std::optional<Settings> settingsOf(std::string_view listing) {
  // Each entry is "<key>\n<value>\0", or "<key>\0" for a key without a value.
  std::map<std::string, std::optional<std::string>, std::less<>> last;
  for (std::string_view rest = listing; !rest.empty();) {
    size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view entry = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    size_t nl = entry.find('\n');
    if (nl == std::string_view::npos) {
      last[std::string(entry)] = std::nullopt;
    } else {
      last[std::string(entry.substr(0, nl))] = std::string(entry.substr(nl + 1));
    }
  }
  auto flag = [&](std::string_view key, bool unset) -> std::optional<bool> {
    auto it = last.find(key);
    return it == last.end() ? std::optional<bool>(unset) : gitBool(it->second);
  };
  Settings s;
  if (auto it = last.find("extensions.objectformat"); it != last.end()) {
    if (it->second == "sha256") {
      s.hashSize = 32;
    } else if (it->second != "sha1") {
      return std::nullopt;
    }
  }
  auto fileMode = flag("core.filemode", true);
  if (!fileMode) return std::nullopt;
  s.fileMode = *fileMode;
  // Line-ending conversion of every file, a file system that keeps no links, names recoded on
  // their way in, a status that keeps stamp-only changes, a monitor vouching for files, entries
  // marked unchanged as they are added: each changes what git compares, and git is asked.
  if (flag("core.autocrlf", false) != false || flag("core.symlinks", true) != true ||
      flag("core.precomposeunicode", false) != false || flag("diff.autorefreshindex", true) != true ||
      flag("core.fsmonitor", false) != false || flag("core.ignorestat", false) != false ||
      last.contains("core.attributesfile")) {
    return std::nullopt;
  }
  return s;
}

// Whether `path` is there, as lstat answers; none for an answer other than "no such file".
std::optional<bool> present(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::nullopt;
}

// An attribute file git would read for this work tree outside its folders (the system's, the
// user's, the repository's own, which a linked worktree shares with its repository), or an
// attribute source named in the environment.
bool outsideAttributes(const std::string& gitDir) {
  if (auto source = base::GetEnv("GIT_ATTR_SOURCE"); source && !source->empty()) return true;
  for (const auto& f : workspace::outsideAttributeFiles(gitDir)) {
    if (present(f) != false) return true;
  }
  return false;
}

uint32_t be32(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// One index entry to look at.
struct Entry {
  std::string path;
  std::string_view stat;   // the index's 40-byte stamp
  std::string_view rawId;  // the object name's raw bytes
  uint32_t mode = 0;
  bool conflict = false;
};

enum class Verdict : uint8_t { kSame, kChanged, kUnknown };

// Whether the look `st` is the stamp the index holds: the change and modification times, the
// device, the inode and the size, each as the index's 32 bits hold it. The owner, which git
// compares too, is not looked at: changing it changes the change time. The device, which git
// leaves out, only costs a hash when it differs.
bool stampMatches(std::string_view s, const base::FileStat& st) {
  if (st.mtime_ns < 0 || st.ctime_ns < 0) return false;
  auto u32 = [](auto v) { return static_cast<uint32_t>(v); };
  constexpr int64_t kSec = 1'000'000'000;
  return be32(s, 0) == u32(st.ctime_ns / kSec) && be32(s, 4) == u32(st.ctime_ns % kSec) &&
         be32(s, 8) == u32(st.mtime_ns / kSec) && be32(s, 12) == u32(st.mtime_ns % kSec) &&
         be32(s, 16) == u32(st.identity.device) && be32(s, 20) == u32(st.identity.inode) &&
         be32(s, 36) == u32(st.size);
}

// The earlier search's clean look at `path` for the same object, or none.
const CleanLook* earlierClean(const CleanLooks* earlier, const Entry& e) {
  if (earlier == nullptr) return nullptr;
  auto it = std::lower_bound(earlier->begin(), earlier->end(), e.path,
                             [](const CleanLook& c, const std::string& p) { return c.Path < p; });
  if (it == earlier->end() || it->Path != e.path || it->Id != e.rawId) return nullptr;
  return &*it;
}

// The verdict on one entry; `kept` receives the look and the bytes of a file that was read, and
// `hashedClean`, when given, receives the look of a file hashed and found to hold the entry's content.
Verdict look(const std::string& root, const Entry& e, const Settings& s, uint32_t indexSec,
             const base::FileClock* clock, const CleanLooks* earlier, std::optional<SeenFile>& kept,
             std::optional<WorkingStamp>* hashedClean) {
  if (e.conflict) return Verdict::kChanged;
  const std::string path = base::filepath::Join(root, e.path);
  std::optional<WorkingStamp> stamp = stampWorking(path, clock);
  if (!stamp) {
    // A folder on its way became a file: git lists the entry as deleted.
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOTDIR ? Verdict::kChanged : Verdict::kUnknown;
  }
  // Gone, or a folder or a link where a file was: a deletion or a change of type to git.
  if (!stamp->Exists || stamp->Stat.IsDir() || stamp->Stat.type == base::FileType::kSymlink) {
    return Verdict::kChanged;
  }
  const base::FileStat& st = stamp->Stat;
  if (!st.IsRegular()) return Verdict::kUnknown;
  if (s.fileMode && ((e.mode ^ st.mode) & S_IXUSR) != 0) return Verdict::kChanged;
  // A stamp that matches vouches for the file unless it is racy: modified in or after the second
  // the index was written (the test git makes with whole seconds, and a superset of its test with
  // nanoseconds). A size of zero in the stamp marks an entry git smudged as racy itself.
  const uint32_t entrySize = be32(e.stat, 36);
  if (stampMatches(e.stat, st) && be32(e.stat, 8) < indexSec && entrySize != 0) return Verdict::kSame;
  // Hashed moments ago for the same object and unchanged since that look (a look can vouch only
  // for a file last changed well before it): still the entry's content.
  if (const CleanLook* c = earlierClean(earlier, e); c != nullptr && c->Look.Vouches(*stamp)) {
    return Verdict::kSame;
  }
  if (st.size > kHashLimit) return Verdict::kUnknown;
  auto data = base::ReadFileLimit(path, kHashLimit);
  if (!data) return Verdict::kUnknown;
  // The object's header and the bytes, hashed as one.
  std::string object = fmt::format("blob {}", data->size());
  object.push_back('\0');
  object += *data;
  const bool same = workspace::objectHash(object, s.hashSize) == e.rawId;
  // Bytes no later look could stand for (a file changed moments ago) are not kept.
  if (stamp->Settled()) {
    if (same && hashedClean != nullptr) *hashedClean = *stamp;
    kept = SeenFile{*stamp, Image{std::move(*data), true, st.mode & 0777}};
  }
  return same ? Verdict::kSame : Verdict::kChanged;
}

}  // namespace

std::optional<std::vector<std::string>> UnstagedPaths(const oskel::git::Repo& repo, SeenFiles* seen,
                                                      CleanLooks* clean, const CleanLooks* earlier) {
  if (remote::Is(repo.Root) || remote::Is(repo.Dir) || !repo.IndexFile().empty()) return std::nullopt;
  if (outsideAttributes(repo.Dir)) return std::nullopt;
  // The settings come from a git child, which runs while the index is read.
  auto listing = std::async(std::launch::async, [&repo] {
    return repo.Run(std::nullopt, {"config", "-l", "-z"});
  });

  // The index and its own stamp, which must be the same before and after the read: the entries
  // are racy against the modification time of the file they came from.
  const std::string index = indexPath(repo);
  struct stat before, after;
  if (::stat(index.c_str(), &before) != 0) {
    // No index: no entries, nothing changed (under settings git would compare with).
    if (errno == ENOENT) {
      oskel::git::Output listed = listing.get();
      if (listed.Ok() && settingsOf(listed.Value)) return std::vector<std::string>{};
    }
    return std::nullopt;
  }
  auto bytes = base::ReadFile(index);
  if (!bytes || ::stat(index.c_str(), &after) != 0 || before.st_ino != after.st_ino ||
      before.st_size != after.st_size || before.st_mtim.tv_sec != after.st_mtim.tv_sec ||
      before.st_mtim.tv_nsec != after.st_mtim.tv_nsec) {
    return std::nullopt;
  }
  const uint32_t indexSec = static_cast<uint32_t>(before.st_mtim.tv_sec);
  oskel::git::Output listed = listing.get();
  if (!listed.Ok()) return std::nullopt;
  auto settings = settingsOf(listed.Value);
  if (!settings) return std::nullopt;

  auto walker = workspace::IndexWalker::open(*bytes, settings->hashSize, /*verifySum=*/true);
  if (!walker) return std::nullopt;
  std::vector<Entry> entries;
  entries.reserve(walker->count());
  workspace::IndexEntryView v;
  while (walker->next(v)) {
    if (v.path.empty() || v.assumeValid || v.skipWorktree || v.intentToAdd) return std::nullopt;
    if (v.mode != 0100644 && v.mode != 0100755) return std::nullopt;
    std::string_view name = v.path.substr(v.path.rfind('/') + 1);
    if (name == ".gitattributes") return std::nullopt;
    // A conflict's stages name their path once.
    if (v.stage != 0) {
      if (!entries.empty() && entries.back().conflict && entries.back().path == v.path) continue;
      entries.push_back({std::string(v.path), v.stat, v.rawId, v.mode, true});
      continue;
    }
    entries.push_back({std::string(v.path), v.stat, v.rawId, v.mode, false});
  }
  if (walker->failure() || !walker->extensions({})) return std::nullopt;

  // Every folder holding an entry is a folder, not a link (git takes what lies past a link as
  // gone; this leaves it to git), and holds no attribute file. The entries come in path order, so
  // a folder's entries come together and each folder is looked at once.
  std::string lastFolder = "\x01";
  std::vector<std::string> folders = {""};
  for (const Entry& e : entries) {
    size_t slash = e.path.rfind('/');
    std::string_view folder =
        slash == std::string::npos ? std::string_view() : std::string_view(e.path).substr(0, slash);
    if (folder == lastFolder) continue;
    lastFolder = std::string(folder);
    // The folder and each one above it.
    for (size_t at = folder.find('/');; at = folder.find('/', at + 1)) {
      folders.emplace_back(folder.substr(0, at));
      if (at == std::string_view::npos) break;
    }
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const auto& f : folders) {
    const std::string path = f.empty() ? repo.Root : base::filepath::Join(repo.Root, f);
    struct stat st;
    // The top folder itself may be reached through a link; the folders below it may not.
    if ((f.empty() ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;  // its entries are gone
      return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) return std::nullopt;
    if (!S_ISDIR(st.st_mode)) continue;  // a file now: the entries below are gone
    if (present(base::filepath::Join(path, ".gitattributes")) != false) return std::nullopt;
  }

  // The file system's clock, read before the files are looked at: a file last changed before it
  // can be taken on a later look even when it changed moments ago (base::FileLook).
  const std::optional<base::FileClock> clock = readLocalClock(repo.Dir);
  std::vector<Verdict> verdicts(entries.size(), Verdict::kUnknown);
  std::vector<std::optional<SeenFile>> read(entries.size());
  std::vector<std::optional<WorkingStamp>> hashedClean(clean != nullptr ? entries.size() : 0);
  std::atomic<bool> unknown{false};
  // The bytes read are kept for the caller up to kKeptLimit in all; past it they are dropped.
  std::atomic<int64_t> keptBytes{0};
  base::ForEachIndex(entries.size(), base::ThreadsFor(entries.size(), kPerLooker, kLookers), [&](size_t i) {
    if (unknown.load(std::memory_order_relaxed)) return;
    verdicts[i] = look(repo.Root, entries[i], *settings, indexSec, clock ? &*clock : nullptr, earlier,
                       read[i], clean != nullptr ? &hashedClean[i] : nullptr);
    if (verdicts[i] == Verdict::kUnknown) unknown = true;
    if (read[i]) {
      const auto n = static_cast<int64_t>(read[i]->image.Data.size());
      if (seen == nullptr || keptBytes.fetch_add(n) + n > kKeptLimit) read[i].reset();
    }
  });
  if (unknown.load()) return std::nullopt;
  std::vector<std::string> changed;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (read[i]) seen->emplace_hint(seen->end(), entries[i].path, std::move(*read[i]));
    // Entries come in path order, so the list stays sorted.
    if (clean != nullptr && hashedClean[i]) {
      clean->push_back(CleanLook{entries[i].path, *hashedClean[i], std::string(entries[i].rawId)});
    }
    if (verdicts[i] == Verdict::kChanged) changed.push_back(std::move(entries[i].path));
  }
  return changed;
}

}  // namespace sourcecontrol
