// Creating a session from the project's HEAD: the check of HEAD's files and the worktree made,
// captured and registered.
#include <algorithm>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/remote/location.h"
#include "workspace/checkout_watch.h"
#include "workspace/git_index.h"
#include "workspace/git_objects.h"
#include "workspace/git_runner.h"
#include "workspace/read_local.h"
#include "workspace/session_files.h"
#include "workspace/session_paths.h"
#include "workspace/store.h"

namespace workspace {
namespace {

base::Error retainedSessionWorktree(const std::string& folder, const base::Error& cause) {
  return base::Error(fmt::format("session was not registered; worktree retained at {} for "
                                 "recovery (no files removed): {}",
                                 folder, cause.Message()),
                     cause);
}

// The whole listing of a commit's files with their sizes ("ls-tree -r -l"). Looking up the size of
// every file takes git most of the listing's time, so a local commit with several top-level
// entries is listed in two halves at once by two gits, each given its top-level entries as
// (literal) paths: a listing goes in tree order, so the halves one after the other are the whole
// listing. When anything of that fails, the whole listing is asked for, and gives git's own answer.
base::Result<std::string> listCommit(const std::string& top, const std::string& commit) {
  const std::vector<std::string> whole = {"ls-tree", "-r", "-l", "-z", "--full-tree", commit};
  // Few enough entries for one command line on any platform.
  constexpr size_t kMostEntries = 256, kMostBytes = 8192;
  if (!oskel::remote::Is(top) && std::thread::hardware_concurrency() >= 2) {
    auto level = Git(top, "ls-tree", "-z", "--full-tree", commit);
    std::vector<std::string_view> names;
    size_t bytes = 0, trees = 0;
    if (level) {
      // Records are "<mode> <type> <object>\t<name>".
      for (std::string_view rest = *level; !rest.empty();) {
        size_t end = std::min(rest.find('\0'), rest.size());
        std::string_view rec = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        size_t tab = rec.find('\t');
        if (tab == std::string_view::npos || tab + 1 == rec.size()) {
          names.clear();
          break;
        }
        if (rec.substr(0, tab).find(" tree ") != std::string_view::npos) ++trees;
        names.push_back(rec.substr(tab + 1));
        bytes += names.back().size() + 1;
      }
    }
    // Files at the top take no time to list; only trees are worth sharing out.
    if (trees >= 2 && names.size() <= kMostEntries && bytes <= kMostBytes) {
      const size_t half = names.size() / 2;
      auto part = [&](size_t from, size_t to) {
        std::vector<std::string> args = whole;
        args.push_back("--");
        args.insert(args.end(), names.begin() + static_cast<std::ptrdiff_t>(from),
                    names.begin() + static_cast<std::ptrdiff_t>(to));
        return Git(top, args);
      };
      base::Result<std::string> second = std::string();
      base::Result<std::string> first = std::string();
      {
        std::jthread other([&] { second = part(half, names.size()); });
        first = part(0, half);
      }
      if (first && second) {
        first->append(*second);
        return first;
      }
    }
  }
  return Git(top, whole);
}

}  // namespace

base::Result<std::string> checkpointHead(const std::string& top, std::vector<std::string>* paths,
                                         const std::string& knownCommit) {
  std::string commit = knownCommit;
  if (commit.empty()) {
    auto head = Git(top, "rev-parse", "--verify", "HEAD^{commit}");
    if (!head) {
      return base::Failw(head.error(), "isolated sessions require an initial commit: {}",
                         head.error().Message());
    }
    commit = std::string(base::TrimSpace(*head));
  }
  std::string tree = TRY(listCommit(top, commit));
  int64_t total = 0;
  // Records are "<mode> <type> <object> <size>\t<path>", the size padded with spaces; they are
  // taken apart in place, as white-space separated fields.
  std::string_view rest = tree;
  while (!rest.empty()) {
    size_t end = std::min(rest.find('\0'), rest.size());
    std::string_view rec = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (rec.empty()) continue;
    size_t tab = rec.find('\t');
    if (tab == std::string_view::npos) return base::Fail("invalid committed tree metadata");
    std::string_view f[4];
    size_t fields = 0;
    // Split as base::Fields splits (ASCII white space, all at or below ' ').
    auto space = [](char c) { return static_cast<unsigned char>(c) <= ' ' && base::IsSpace(c); };
    for (size_t i = 0; i < tab;) {
      while (i < tab && space(rec[i])) ++i;
      size_t b = i;
      while (i < tab && !space(rec[i])) ++i;
      if (i == b) continue;
      if (fields == 4) return base::Fail("invalid committed tree metadata");
      f[fields++] = rec.substr(b, i - b);
    }
    if (fields != 4) return base::Fail("invalid committed tree metadata");
    std::string_view path = rec.substr(tab + 1);
    const std::string_view mode = f[0];
    if (paths != nullptr) paths->emplace_back(path);
    if (mode == "120000") {
      return base::Failf(
          "cannot create isolated session: HEAD contains a symbolic link at {}; "
          "session checkpoints support regular files only; use repository "
          "Files/SCM instead",
          base::Quote(std::string(path)));
    }
    if (mode == "160000") {
      return base::Failf(
          "cannot create isolated session: HEAD contains a submodule at {}; "
          "session checkpoints support regular files only; use repository "
          "Files/SCM instead",
          base::Quote(std::string(path)));
    }
    if (mode == "100644" || mode == "100755") {
      int64_t size = 0;
      if (f[1] != "blob" || !base::ParseInt(f[3], size) || size < 0 || f[3][0] == '-') {
        return base::Fail("invalid committed blob metadata");
      }
      if (size > kSnapshotFileLimit) {
        return base::Failf("session checkpoint file exceeds 16 MiB at {}; use repository Files/SCM instead",
                           base::Quote(std::string(path)));
      }
      total += size;
      if (total > kSnapshotTotalLimit) {
        return base::Fail("session checkpoint exceeds 64 MiB in HEAD; use repository Files/SCM instead");
      }
      continue;
    }
    return base::Failf("session checkpoint does not support file mode {} at {}", mode,
                       base::Quote(std::string(path)));
  }
  return commit;
}

base::Result<std::shared_ptr<Session>> Store::Create(const std::string& project, const std::string& name) {
  // Last out: the capture's bytes, freed once the base is held as the saved text, go back to the
  // system rather than stay with the allocator until the next operation.
  ReleaseFreedMemory release;
  std::unique_lock lock(mu_);
  // The top folder and HEAD's commit come from one run of git; when that fails, asking for each
  // apart gives the refusal.
  std::optional<RootAndHead> both = rootAndHead(project);
  std::string top = both ? both->top : TRY(workspace::Root(project));
  std::vector<std::string> files;  // what the checkout writes
  // The checkout's reading rule is listed while HEAD is checked; a refusal of the check comes first.
  // So is the commit's tree: the index a fresh checkout writes names it, so that a local capture
  // of the checkout need not ask git for the index's tree once git has written it.
  base::Result<std::vector<std::string>> rule = std::vector<std::string>{};
  base::Result<std::string> head = std::string();
  std::optional<std::string> tree;
  {
    std::jthread ruleJob([&] {
      rule = readRule(top);
      if (both && !oskel::remote::Is(top)) tree = commitTree(top, both->commit);
    });
    head = checkpointHead(top, &files, both ? both->commit : std::string());
  }
  std::string commit = TRY(std::move(head));
  std::string id = ID();
  std::string dir = TRY(sessionDir(top, id));
  oskel::remote::SplitLocation loc = oskel::remote::Split(dir);
  // A local checkout fills a folder made here and watched before git writes anything: the capture
  // reads each file once git has written it, while the checkout goes on.
  std::unique_ptr<CheckoutWatch> watch;
  if (rule && !loc.remote && base::MakeDirAll(base::filepath::Dir(dir), 0777) && base::MakeDir(dir, 0777)) {
    watch = CheckoutWatch::Start(dir, files);
  }
  base::Status added = base::Ok();
  std::optional<base::Result<Snapshot>> during;
  // The files' text in sessions.json is made as they are read, while git still checks out, and is
  // written to the new sessions.json as the capture takes the files when everything else the
  // session will hold is known now: the save after the checkout then has little left to do.
  FilesText text;
  FilesText* into = &text;
  std::unique_ptr<FreshSave> early;
  if (watch != nullptr && tree) {
    Session known;
    known.ID = id;
    known.Name = name;
    known.Project = top;
    known.Dir = dir;
    known.Base.Head = commit;
    known.Base.Index = *tree;
    early = beginFreshSave(std::move(known));
    into = &early->Files();
  }
  if (watch != nullptr) {
    std::jthread checkout([&] {
      added = addSessionWorktree(top, dir, commit, *rule);
      watch->End();
    });
    during = captureExpecting(dir, "", &files, true, commit, watch.get(), tree.value_or(std::string()), into);
  } else {
    added = rule ? addSessionWorktree(top, loc.remote ? loc.path : dir, commit, *rule)
                 : base::Status(std::unexpected(rule.error()));
  }
  if (!added) {
    return base::Failw(added.error(), "session was not registered; inspect {} for a partial checkout: {}",
                       dir, added.error().Message());
  }
  // The worktree is a fresh checkout of a HEAD that checkpointHead passed (regular files only, no
  // submodule), in a folder nobody else has used: git's listing of it is the HEAD's file list.
  // What was read during the checkout stands unless anything changed after it was read.
  if (watch != nullptr) watch->WaitEnd();
  const bool standing = during && !watch->Disturbed();
  auto base = standing ? std::move(*during) : captureExpecting(dir, "", &files, true, commit);
  if (!base) return base::Fail(retainedSessionWorktree(dir, base.error()));
  auto s = std::make_shared<Session>();
  s->ID = id;
  s->Name = name;
  s->Project = top;
  s->Dir = dir;
  s->Base = std::move(*base);
  sessions_.push_back(s);
  const bool saved = standing && early != nullptr && early->Finish(*s);
  TextSpans spans;
  size_t written = 0;
  if (saved) {
    spans = early->Spans();
    written = early->Written();
  }
  early.reset();  // removes what it wrote unless it saved
  if (auto st =
          saved ? base::Ok() : save(s.get(), standing && into == &text ? &text : nullptr, &spans, &written);
      !st) {
    sessions_.pop_back();
    return base::Fail(retainedSessionWorktree(dir, st.error()));
  }
  // Nobody else holds the session yet: its base's bytes go from memory to the file just written.
  holdBaseAsSaved(*s, spans, written);
  return s;
}

base::Status Store::RefreshIndex(const Session& s) const {
  std::shared_lock lock(mu_);  // excludes the writers, which hold it alone
  std::vector<std::string> args = oskel::git::NoHooksOptions();
  std::vector<std::string> rule = TRY(readRule(s.Dir));
  args.insert(args.end(), rule.begin(), rule.end());
  args.insert(args.end(), {"update-index", "-q", "--refresh"});
  GitCall call;
  call.rule = std::vector<std::string>{};  // listed above, for a command that writes
  TRY(gitCall(s.Dir, call, args));
  return base::Ok();
}

}  // namespace workspace
