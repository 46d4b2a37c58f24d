// Operations under way (merge, rebase, cherry-pick, revert, sequencer, bisect), read from the
// names in the work tree's git folder, and the commands that start, continue or abort them.
#include <algorithm>
#include <future>

#include "base/path.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/git/internal.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"

namespace oskel::git {
namespace {

constexpr int64_t kTodoLimit = 16 * 1024 * 1024;

std::string inFolder(const std::string& folder, std::string_view name) {
  if (remote::Is(folder)) {
    auto s = remote::Split(folder);
    return remote::Path(s.host, base::posixpath::Join(s.path, name));
  }
  return base::filepath::Join(folder, name);
}

// The EnsureIdle word of a name in the git folder, or empty.
std::string_view idleWord(std::string_view name) {
  if (name == "rebase-merge" || name == "rebase-apply") return "rebase";
  if (name == "CHERRY_PICK_HEAD") return "cherry-pick";
  if (name == "REVERT_HEAD") return "revert";
  if (name == "MERGE_HEAD") return "merge";
  if (name == "sequencer") return "sequencer operation";
  if (name == "BISECT_START") return "bisect";
  return {};
}

base::Status canceled(std::stop_token ctx) {
  if (ctx.stop_requested()) return base::Fail(base::Error(base::kCanceled));
  return base::Ok();
}

std::vector<std::string> splitNul(std::string_view out) {
  if (out.ends_with('\0')) out.remove_suffix(1);
  if (out.empty()) return {};
  return base::Split(out, std::string_view("\0", 1));
}

}  // namespace

std::string Title(std::string_view op) {
  if (op.empty()) return "";
  if (op == "cherry-pick") return "Cherry-Pick";
  std::string t(op);
  if (t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 'a' + 'A');
  return t;
}

base::Result<Op> Repo::CurrentOperation() const {
  TRY(canceled(ctx_));
  auto entries = TRY(vfs::ReadDir(Dir));
  auto has = [&](std::string_view name) {
    return std::any_of(entries.begin(), entries.end(), [&](const vfs::Entry& e) { return e.name == name; });
  };
  if (has("rebase-merge") || has("rebase-apply")) return Op("rebase");
  if (has("CHERRY_PICK_HEAD")) return Op("cherry-pick");
  if (has("REVERT_HEAD")) return Op("revert");
  if (has("MERGE_HEAD")) return Op("merge");
  if (!has("sequencer")) return Op();
  std::string todo = TRY(vfs::ReadFileLimit(inFolder(inFolder(Dir, "sequencer"), "todo"), kTodoLimit));
  for (const auto& line : base::Split(todo, "\n")) {
    auto words = base::Fields(line);
    if (words.empty() || words[0].starts_with("#")) continue;
    if (words[0] == "pick") return Op("cherry-pick");
    if (words[0] == "revert") return Op("revert");
    return base::Fail("unknown Git sequencer operation");
  }
  return Op("cherry-pick");
}

Op Repo::InProgress() const {
  auto op = CurrentOperation();
  return op ? *op : Op();
}

base::Status EnsureIdleIn(const std::string& gitDir) {
  auto entries = vfs::ReadDir(gitDir);
  if (!entries)
    return base::Failw(entries.error(), "cannot inspect Git operation state: {}", entries.error().Message());
  for (const auto& e : *entries) {
    std::string_view word = idleWord(e.name);
    if (!word.empty()) {
      return base::Failf("{} is in progress; finish or abort it before this operation", word);
    }
  }
  return base::Ok();
}

base::Status Repo::EnsureIdle() const {
  TRY(canceled(ctx_));
  TRY(EnsureIdleIn(Dir));
  return canceled(ctx_);
}

base::Status Repo::CheckOperation(const Op& op) const {
  if (op != "merge" && op != "rebase" && op != "revert" && op != "cherry-pick") {
    return base::Fail("unsupported Git operation");
  }
  Op current = TRY(CurrentOperation());
  if (current != op) return base::Fail("Git operation changed; refresh before continuing or aborting");
  return base::Ok();
}

base::Status Repo::Continue(const Op& op) const {
  TRY(CheckOperation(op));
  return asStatus(Run(std::nullopt, {op, "--continue"}));
}

base::Status Repo::Abort(const Op& op) const {
  TRY(CheckOperation(op));
  return asStatus(Run(std::nullopt, {op, "--abort"}));
}

base::Status Repo::Merge(const std::string& revision) const {
  TRY(CheckRevision(revision));
  return asStatus(Run(std::nullopt, {"merge", "--no-edit", revision}));
}

base::Status Repo::Rebase(const std::string& upstream) const {
  TRY(CheckRevision(upstream));
  return asStatus(Run(std::nullopt, {"rebase", upstream}));
}

base::Status Repo::CherryPick(const std::string& revision, bool mainline) const {
  TRY(CheckRevision(revision));
  std::vector<std::string> args = {"cherry-pick"};
  if (mainline) args.insert(args.end(), {"-m", "1"});
  args.push_back(revision);
  return asStatus(Run(std::nullopt, args));
}

base::Status Repo::Revert(const std::string& revision, bool mainline) const {
  TRY(CheckRevision(revision));
  std::vector<std::string> args = {"revert", "--no-edit"};
  if (mainline) args.insert(args.end(), {"-m", "1"});
  args.push_back(revision);
  return asStatus(Run(std::nullopt, args));
}

base::Status Repo::Reset(const std::string& revision, const ResetMode& mode) const {
  TRY(CheckRevision(revision));
  if (mode.empty() || mode.starts_with("-")) return base::Failf("invalid reset mode {}", base::Quote(mode));
  return asStatus(Run(std::nullopt, {"reset", "--" + mode, revision}));
}

std::string Repo::MergeMessage() const {
  auto text = vfs::ReadFileLimit(inFolder(Dir, "MERGE_MSG"), 0);
  if (!text) return "";
  std::vector<std::string> kept;
  for (auto& line : base::Split(*text, "\n")) {
    if (line.starts_with("#")) continue;
    kept.push_back(std::move(line));
  }
  return std::string(base::TrimSpace(base::Join(kept, "\n")));
}

base::Result<std::vector<std::string>> Repo::OperationIndexPaths() const {
  Output o = Run(std::nullopt, {"ls-files", "--cached", "-z"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return splitNul(o.Value);
}

base::Result<std::vector<std::string>> Repo::OperationChangedPaths(const PathLister& unstaged,
                                                                   ChangedLists lists) const {
  // The paths a full status lists, without what it says of each: the staged ones (HEAD against
  // the index), the changed ones (the index against the files, refreshed in memory as the status
  // does) and the untracked ones, each file on its own. Renames are listed as their two paths, as
  // a status gives both. The three children (or two, and the caller's own changed files) run at
  // once; each does a third of the status's walk and none formats an entry, so the set comes at
  // a fraction of its time. A listing left out starts no child.
  auto list = [this](std::vector<std::string> args) { return Run(std::nullopt, args); };
  std::future<Output> staged;
  if (lists.staged) {
    staged = std::async(std::launch::async, list,
                        std::vector<std::string>{"diff", "--cached", "--name-only", "-z", "--no-renames",
                                                 "--no-relative", "--no-ext-diff"});
  }
  // The changed files: the caller's own answer when it has one, else git's listing.
  struct Changed {
    std::optional<std::vector<std::string>> found;
    Output listed;
  };
  std::future<Changed> changed;
  if (lists.changed) {
    changed = std::async(std::launch::async, [&] {
      Changed c;
      if (unstaged) c.found = unstaged();
      if (!c.found)
        c.listed = list({"diff", "--name-only", "-z", "--no-renames", "--no-relative", "--no-ext-diff"});
      return c;
    });
  }
  Output untracked = Run(std::nullopt, {"ls-files", "--others", "--exclude-standard", "-z"});
  Changed c = lists.changed ? changed.get() : Changed{};
  std::vector<std::string> paths = c.found ? std::move(*c.found) : std::vector<std::string>{};
  Output outputs[] = {lists.staged ? staged.get() : Output{}, std::move(c.listed), std::move(untracked)};
  for (Output& o : outputs) {
    if (!o.Ok()) return base::Fail(o.Err->ToError());
    for (auto& p : splitNul(o.Value)) paths.push_back(std::move(p));
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

base::Result<std::vector<std::string>> Repo::OperationTreePaths(const std::string& treeish) const {
  TRY(CheckRevision(treeish));
  Output o = Run(std::nullopt, {"ls-tree", "-rz", "--name-only", "--full-tree", treeish});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return splitNul(o.Value);
}

}  // namespace oskel::git
