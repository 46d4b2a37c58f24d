// The file index of a folder: git's listing in a work tree, otherwise a pruned walk (locally by
// reading folders, on a host with find).
#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/vfs/vfs.h"
#include "workspace/git_index.h"
#include "oskel/workspace/path_index.h"
#include "oskel/workspace/tracked_internal.h"
#include "oskel/workspace/workspace.h"

namespace oskel::workspace {
namespace {

std::string_view lastElement(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// Calls each for every NUL-separated non-empty piece of out.
void eachNul(std::string_view out, const std::function<bool(std::string_view)>& each) {
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\0', start);
    if (end == std::string_view::npos) end = out.size();
    std::string_view piece = out.substr(start, end - start);
    start = end + 1;
    if (!piece.empty() && !each(piece)) return;
  }
}

// The local walk's progress: the files not yet handed over and the count of all found so far.
struct Walk {
  std::vector<std::string> pending;
  size_t found = 0;
  size_t piece = 0;  // hand over every `piece` files (0: only at the end)
  const std::function<void(std::vector<std::string>&)>* each = nullptr;
  std::stop_token stop;  // a requested stop ends the walk
};

void walkLocal(const std::string& dir, const std::string& rel, Walk& w) {
  auto entries = base::ReadDir(dir);
  if (!entries) return;
  for (const base::DirEntry& e : *entries) {
    if (w.found >= kIndexLimit || w.stop.stop_requested()) return;
    std::string child_rel = rel.empty() ? e.name : rel + "/" + e.name;
    if (e.type == base::FileType::kDirectory) {
      if (Skipped(e.name)) continue;
      walkLocal(base::filepath::Join(dir, e.name), child_rel, w);
      continue;
    }
    if (Hidden(e.name)) continue;
    w.pending.push_back(std::move(child_rel));
    ++w.found;
    if (w.piece > 0 && w.pending.size() >= w.piece) {
      (*w.each)(w.pending);
      w.pending.clear();
    }
  }
}

}  // namespace

namespace {

// The index of git's listing: the listed names without the deleted and the hidden ones, handed to
// `keep` in order until it answers false. A stop ends it early (looked at every 1,024 names).
void eachGitName(std::string_view listed, const std::set<std::string, std::less<>>& deleted,
                 const std::function<bool(std::string_view)>& keep, std::stop_token stop = {}) {
  size_t seen = 0;
  eachNul(listed, [&](std::string_view p) {
    if (++seen % 1024 == 0 && stop.stop_requested()) return false;
    if (deleted.contains(p) || Hidden(lastElement(p))) return true;
    return keep(p);
  });
}

std::set<std::string, std::less<>> nameSet(std::string_view names) {
  std::set<std::string, std::less<>> set;
  eachNul(names, [&](std::string_view p) {
    set.emplace(p);
    return true;
  });
  return set;
}

// The index of find's "./"-prefixed names, handed to `keep` in order until it answers false.
void eachFoundName(std::string_view found, const std::function<bool(std::string_view)>& keep) {
  eachNul(found, [&](std::string_view p) {
    if (!p.starts_with("./")) return true;
    p.remove_prefix(2);
    if (p.empty() || Hidden(lastElement(p))) return true;
    return keep(p);
  });
}

// Sinks that keep names up to the index's limit.
std::function<bool(std::string_view)> into(std::vector<std::string>& out) {
  return [&out](std::string_view p) {
    out.emplace_back(p);
    return out.size() < kIndexLimit;
  };
}
std::function<bool(std::string_view)> into(PathIndex& out) {
  return [&out](std::string_view p) { return out.push_back(p) && out.size() < kIndexLimit; };
}

// find's arguments after the folder: prune the skipped names, print the files NUL-separated (a
// name may hold a line feed).
std::vector<std::string> findArgs() {
  std::vector<std::string> args = {"("};
  const auto& names = SkippedNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) args.push_back("-o");
    args.push_back("-name");
    args.push_back(names[i]);
  }
  for (const char* a : {")", "-prune", "-o", "-type", "f", "-print0"}) args.push_back(a);
  return args;
}

// A remote folder's whole index in one process: git's two listings in a work tree, else the find
// walk. git is asked only where a ".git" lies in the folder or above it (looked for by the shell
// alone): outside a work tree that saves starting it, which on a busy host is a good part of the
// time of a listing. Where a ".git" is found the listing itself tells whether the folder is in a
// work tree (it fails outside one, and the index is then remoteWalk's), so no third git asks
// first. The answer is "G", git's listing, an empty record and its exit status, the deleted names,
// an empty record and that exit status (every part NUL-ended); or "W" and find's names. The
// deleted names are listed beside the listing, not after it, into a temporary file printed once
// the listing has ended (the file goes at any end of the script); without mktemp, after it.
constexpr std::string_view kRemoteIndex = OSKEL_VFS_UNSET_GIT_LOCATION
    "d=$PWD; while test -n \"$d\" && ! test -e \"$d/.git\"; do d=${d%/*}; done\n"
    "if test -n \"$d\" || test -e /.git; then\n"
    "  printf 'G\\0'\n"
    "  t=$(mktemp \"${TMPDIR:-/tmp}/pelko-deleted.XXXXXX\" 2>/dev/null) || t=\n"
    "  if test -n \"$t\"; then\n"
    "    trap 'rm -f \"$t\"' EXIT; trap 'exit 1' HUP INT TERM PIPE\n"
    "    git ls-files -z --deleted >\"$t\" 2>/dev/null & p=$!\n"
    "  fi\n"
    "  git ls-files -z --cached --others --exclude-standard --deduplicate 2>/dev/null; printf '\\0%s\\0' $?\n"
    "  if test -n \"$t\"; then wait \"$p\"; s=$?; cat \"$t\"; else git ls-files -z --deleted 2>/dev/null; "
    "s=$?; fi\n"
    "  printf '\\0%s\\0' \"$s\"\n"
    "  exit 0\n"
    "fi\n"
    "printf 'W\\0'\n"
    "exec find . \"$@\"\n";

// The next part of a "G" answer: the names up to the empty record and whether the exit status
// was 0; false when the answer ends first.
bool takeListing(std::string_view& out, std::string_view& names, bool& ok) {
  size_t at = 0;
  while (true) {
    size_t end = out.find('\0', at);
    if (end == std::string_view::npos) return false;
    if (end == at) break;  // the empty record
    at = end + 1;
  }
  names = out.substr(0, at);
  out.remove_prefix(at + 1);
  size_t end = out.find('\0');
  if (end == std::string_view::npos) return false;
  ok = out.substr(0, end) == "0";
  out.remove_prefix(end + 1);
  return true;
}

// Hands `keep` the names of a remote index answer that the index keeps, in order (until it
// answers false); false when git's listing failed, and the index is remoteWalk's instead.
// Unreadable folders make find fail, yet what it printed still counts.
bool eachRemoteIndexName(std::string_view out, const std::function<bool(std::string_view)>& keep) {
  if (out.starts_with(std::string_view("W\0", 2))) {
    eachFoundName(out.substr(2), keep);
    return true;
  }
  if (!out.starts_with(std::string_view("G\0", 2))) return true;
  out.remove_prefix(2);
  std::string_view listed, deleted;
  bool listed_ok = false, deleted_ok = false;
  if (!takeListing(out, listed, listed_ok) || !listed_ok) return false;
  if (!takeListing(out, deleted, deleted_ok) || !deleted_ok) deleted = {};
  eachGitName(listed, nameSet(deleted), keep);
  return true;
}

// The remote index script's answer for `folder`; nullopt when it could not run.
std::optional<std::string> remoteIndexAnswer(const std::string& folder) {
  std::vector<std::string> args = {"-c", std::string(kRemoteIndex), "sh"};
  for (auto& a : remoteIndexArgs()) args.push_back(std::move(a));
  auto proc = vfs::Command(folder, "sh", args);
  if (!proc) return std::nullopt;
  auto result = base::Run(proc->command);
  proc->cleanup();
  if (!result) return std::nullopt;
  return std::move(result->out);
}

std::vector<std::string> remoteIndex(const std::string& folder) {
  std::optional<std::string> answer = remoteIndexAnswer(folder);
  if (!answer) return {};
  auto index = parseRemoteIndex(*answer);
  return index ? std::move(*index) : remoteWalk(folder);
}

// The same index made straight from the answer's names, with no list of strings between. The
// whole answer is read before its names are taken (taking them while the host still wrote
// measured slower).
PathIndex remoteListIndex(const std::string& folder) {
  std::optional<std::string> answer = remoteIndexAnswer(folder);
  if (!answer) return {};
  PathIndex index;
  if (!eachRemoteIndexName(*answer, into(index))) return PathIndex(remoteWalk(folder));
  index.shrinkToFit();
  return index;
}

}  // namespace

std::string_view remoteIndexScript() { return kRemoteIndex; }

std::vector<std::string> remoteIndexArgs() { return findArgs(); }

std::optional<std::vector<std::string>> parseRemoteIndex(std::string_view out) {
  std::vector<std::string> index;
  if (!eachRemoteIndexName(out, into(index))) return std::nullopt;
  return index;
}

namespace {

// A git listing (`args`, NUL-separated names) read while git writes it: `each` gets every
// non-empty name as soon as its NUL has arrived. Returns the whole output; fails as vfs::Output
// does (not started, a non-zero exit, or killed by a stop: kCanceled).
base::Result<std::string> streamListing(const std::string& folder, const std::vector<std::string>& args,
                                        const std::function<void(std::string_view)>& each,
                                        std::stop_token stop) {
  vfs::Process p = TRY(vfs::CommandContext(stop, folder, {}, std::nullopt, "git", args));
  base::StartOptions options;
  options.pipe_stdin = false;
  options.pipe_stderr = false;  // discarded, as vfs::Output discards it
  auto started = base::Start(p.command, options);
  if (!started) {
    p.cleanup();
    return base::Fail(started.error());
  }
  base::Child& child = **started;
  std::string all;
  size_t done = 0;  // bytes of `all` already handed over
  for (;;) {
    auto chunk = child.ReadOut(size_t{1} << 16);
    if (!chunk) {
      child.Kill();
      (void)child.Wait();
      p.cleanup();
      return base::Fail(chunk.error());
    }
    if (chunk->empty()) break;
    all += *chunk;
    for (size_t end; (end = all.find('\0', done)) != std::string::npos; done = end + 1) {
      if (end > done) each(std::string_view(all).substr(done, end - done));
    }
  }
  auto result = child.Wait();
  p.cleanup();
  if (!result) return base::Fail(result.error());
  if (result->exit_code != 0) {
    if (result->signal != 0) return base::Failf("signal: {}", result->signal);
    return base::Failf("exit status {}", result->exit_code);
  }
  if (done < all.size()) each(std::string_view(all).substr(done));
  return all;
}

// The untracked, not ignored files from git, the tracked ones from the index file: what
// `git ls-files --cached --others --exclude-standard --deduplicate` lists, in its order, without
// the deleted files, when `folder` is the top of a work tree whose index this process reads. The
// tracked files are read, looked for on the disk and built into an index of their own while git
// walks the folder for the untracked ones, which go into the index as git writes them. nullopt
// when git or the index file gives no answer, or at a stop.
std::optional<PathIndex> listTopFolder(const std::string& folder, std::stop_token stop) {
  std::optional<std::string> gitDir = ::workspace::localGitDir(folder);
  if (!gitDir) return std::nullopt;
  std::optional<PathIndex> tracked;
  std::jthread reader([&] { tracked = TrackedFiles(folder, *gitDir, stop); });
  PathIndex index;
  auto listed = streamListing(
      folder, {"ls-files", "-z", "--others", "--exclude-standard"},
      [&](std::string_view p) {
        if (index.size() < kIndexLimit && !Hidden(lastElement(p))) index.push_back(p);
      },
      stop);
  reader.join();
  if (!listed || !tracked) return std::nullopt;
  if (!index.append(*tracked, kIndexLimit - index.size())) return std::nullopt;
  index.shrinkToFit();
  return index;
}

// git's listing of a local folder in a work tree: the tracked and untracked, not ignored files
// without the deleted and the hidden ones, in git's order. In a work tree's top folder git lists
// only the untracked files (listTopFolder); below it, or with an index this process does not read,
// git lists both and a second git the deleted files beside it. The index is built from git's names
// while git still writes them; should any file turn out deleted it is built again without them.
// nullopt when git gives no answer (no work tree, the repository's own folder) or at a stop.
std::optional<PathIndex> gitListing(const std::string& folder, std::stop_token stop) {
  if (std::optional<PathIndex> index = listTopFolder(folder, stop)) return index;
  if (stop.stop_requested()) return std::nullopt;
  std::optional<base::Result<std::string>> del;
  std::jthread deletedList([&] { del = vfs::Output(folder, "git", {"ls-files", "-z", "--deleted"}, stop); });
  PathIndex index;
  auto listed = streamListing(
      folder, {"ls-files", "-z", "--cached", "--others", "--exclude-standard", "--deduplicate"},
      [&](std::string_view p) {
        if (index.size() < kIndexLimit && !Hidden(lastElement(p))) index.push_back(p);
      },
      stop);
  deletedList.join();
  if (!listed || stop.stop_requested()) return std::nullopt;
  std::set<std::string, std::less<>> deleted;
  if (del && *del) deleted = nameSet(**del);
  if (!deleted.empty()) {
    index.clear();
    eachGitName(*listed, deleted, into(index));
  }
  index.shrinkToFit();
  return index;
}

}  // namespace

std::vector<std::string> gitFiles(const std::string& folder, bool& answered, std::stop_token stop) {
  answered = false;
  std::optional<PathIndex> index = gitListing(folder, stop);
  if (!index) return {};
  // The names as strings, the stop looked at every 1,024 of them: a superseded search ends here
  // too instead of copying the rest.
  std::vector<std::string> files;
  files.reserve(index->size());
  for (size_t i = 0; i < index->size(); ++i) {
    if (i % 1024 == 1023 && stop.stop_requested()) return {};
    files.emplace_back((*index)[i]);
  }
  answered = true;
  return files;
}

PathIndex ListIndex(const std::string& folder) {
  if (vfs::IsRemote(folder)) return remoteListIndex(folder);
  if (std::optional<PathIndex> index = gitListing(folder, {})) return std::move(*index);
  return PathIndex(walk(folder));
}

std::vector<std::string> remoteWalk(const std::string& folder) {
  std::vector<std::string> args = {"."};
  for (auto& a : findArgs()) args.push_back(std::move(a));
  auto proc = vfs::Command(folder, "find", args);
  if (!proc) return {};
  auto result = base::Run(proc->command);
  proc->cleanup();
  if (!result) return {};
  // Unreadable folders make find fail, yet what it printed still counts.
  std::vector<std::string> found;
  eachFoundName(result->out, into(found));
  return found;
}

std::vector<std::string> walk(const std::string& folder) {
  if (vfs::IsRemote(folder)) return remoteWalk(folder);
  Walk w;
  walkLocal(folder, "", w);
  return std::move(w.pending);
}

void walkEach(const std::string& folder, size_t piece,
              const std::function<void(std::vector<std::string>&)>& each, std::stop_token stop) {
  if (vfs::IsRemote(folder)) {
    std::vector<std::string> all = remoteWalk(folder);
    if (!all.empty()) each(all);
    return;
  }
  Walk w;
  w.piece = std::max<size_t>(piece, 1);
  w.each = &each;
  w.stop = std::move(stop);
  walkLocal(folder, "", w);
  if (w.stop.stop_requested()) return;
  if (!w.pending.empty()) each(w.pending);
}

std::vector<std::string> Index(const std::string& folder) {
  if (vfs::IsRemote(folder)) return remoteIndex(folder);
  bool answered = false;
  std::vector<std::string> files = gitFiles(folder, answered);
  if (answered) return files;
  return walk(folder);
}

}  // namespace oskel::workspace
