// Commands that change the index, make or undo a commit and move a branch, and the reads the
// guarded commit operations need first. Every pathspec is read literally.
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/git/internal.h"

namespace oskel::git {
namespace {

// Whatever follows "--" is a path to git, so a file name that starts with a dash is not read as an
// option.
std::vector<std::string> withPaths(std::vector<std::string> args, const std::vector<std::string>& gitPaths) {
  args.push_back("--");
  args.insert(args.end(), gitPaths.begin(), gitPaths.end());
  return args;
}

}  // namespace

// "add -A" records removals too, so a path deleted from the worktree can be staged like a changed
// one.
base::Status Repo::Stage(const std::vector<std::string>& paths) const {
  // Without paths "add -A" would stage the whole tree, untracked secrets included.
  if (paths.empty()) return base::Fail("no paths to stage");
  return asStatus(Run(std::nullopt, withPaths({"--literal-pathspecs", "add", "-A"}, Rels(paths))));
}

// The containment check comes first because Rel(folder) becomes the sole limit on what "add -A"
// takes in.
base::Status Repo::StageWithin(const std::string& folder) const {
  if (!Contains(folder)) return base::Fail("folder is outside repository");
  return asStatus(Run(std::nullopt, {"--literal-pathspecs", "add", "-A", "--", Rel(folder)}));
}

base::Result<std::string> Repo::IndexListing() const {
  Output o = Run(std::nullopt, {"ls-files", "--stage", "-z"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return std::move(o.Value);
}

// With a commit at HEAD, the index entries are put back to what HEAD holds. Before the first
// commit there is nothing to restore from, so the entries are dropped from the index instead; both
// ways leave the worktree files alone.
base::Status Repo::Unstage(const std::vector<std::string>& paths) const {
  Output head = Run(std::nullopt, {"rev-parse", "--verify", "-q", "HEAD"});
  if (head.Ok()) {
    return asStatus(
        Run(std::nullopt, withPaths({"--literal-pathspecs", "restore", "--staged"}, Rels(paths))));
  }
  // Exit status 1 is the quiet "HEAD does not resolve" answer. Other failures must stop here, or a
  // failed git run would pass for an unborn branch and remove entries from the index.
  if (!IsExitStatus1(head.Err->Err)) return base::Fail(head.Err->ToError());
  return asStatus(
      Run(std::nullopt, withPaths({"--literal-pathspecs", "rm", "--cached", "-f", "-r", "-q"}, Rels(paths))));
}

// The content comes from the index, not from HEAD, so changes already staged survive.
base::Status Repo::Discard(const std::vector<std::string>& paths) const {
  return asStatus(
      Run(std::nullopt, withPaths({"--literal-pathspecs", "restore", "--worktree"}, Rels(paths))));
}

// Stages the text without touching the worktree file: the text is stored as a blob, then the index
// entry is pointed at it.
base::Status Repo::StageText(const std::string& path, const std::string& text) const {
  std::string rel = Rel(path);
  Output ls = Run(std::nullopt, {"--literal-pathspecs", "ls-files", "-s", "-z", "--", rel});
  if (!ls.Ok()) return base::Fail(ls.Err->ToError());
  // Only the entry of this very path keeps its mode (a folder's name lists the entries inside).
  std::string mode = "100644";
  for (const auto& rec : base::Split(ls.Value, kNul)) {
    size_t tab = rec.find('\t');
    if (tab == std::string::npos || rec.substr(tab + 1) != rel) continue;
    auto words = base::Fields(std::string_view(rec).substr(0, tab));
    // The first matching record wins, so for a path in conflict its lowest listed stage gives the
    // mode.
    if (words.size() == 3) {
      mode = words[0];
      break;
    }
  }
  // "--path" applies the filters set for that path, such as line ending conversion, as "git add"
  // would. "-w" stores the blob; without it the index would name an object that does not exist.
  Output hash = Run(text, {"hash-object", "-w", "--stdin", "--path", rel});
  if (!hash.Ok()) return base::Fail(hash.Err->ToError());
  std::string id(base::TrimSpace(hash.Value));
  // "--add" lets in a path the index does not have yet. The argument looks like
  // "100644,<id>,src/a.txt".
  return asStatus(Run(std::nullopt, {"update-index", "--add", "--cacheinfo", mode + "," + id + "," + rel}));
}

base::Status Repo::StageSymlink(const std::string& path, const std::string& target) const {
  if (!Contains(path) || target.find('\0') != std::string::npos) {
    return base::Fail("invalid symlink entry");
  }
  // A symlink's blob is its target string byte for byte, so no "--path" is given and no filters
  // run.
  Output hash = Run(target, {"hash-object", "-w", "--stdin"});
  if (!hash.Ok()) return base::Fail(hash.Err->ToError());
  std::string id(base::TrimSpace(hash.Value));
  return asStatus(
      Run(std::nullopt, {"update-index", "--add", "--cacheinfo", "120000," + id + "," + Rel(path)}));
}

base::Status Repo::Commit(const std::string& message, bool amend) const {
  // Quiet: the summary git prints after a commit diffs every committed file, and nobody reads it.
  std::vector<std::string> args = {"commit", "-q", "-F", "-"};
  if (amend) args.push_back("--amend");
  return asStatus(Run(message, args));
}

// Moves the branch back to the first parent and keeps index and worktree, so the undone changes
// stay staged.
base::Status Repo::UndoCommit() const {
  Output parents = Run(std::nullopt, {"log", "-1", "--format=%P", "HEAD", "--"});
  if (!parents.Ok()) return base::Fail(parents.Err->ToError());
  if (!base::TrimSpace(parents.Value).empty()) {
    return asStatus(Run(std::nullopt, {"reset", "--soft", "HEAD^"}));
  }
  // A commit at the edge of a shallow clone also shows no parents, so an empty list proves a root
  // commit only when the clone is not shallow. For a real root, deleting the branch ref leaves the
  // branch unborn.
  Output shallow = Run(std::nullopt, {"rev-parse", "--is-shallow-repository"});
  if (!shallow.Ok()) return base::Fail(shallow.Err->ToError());
  if (base::TrimSpace(shallow.Value) == "false") {
    return asStatus(Run(std::nullopt, {"update-ref", "-d", "HEAD"}));
  }
  return base::Fail("the last commit's parent is not in this shallow clone, so it cannot be undone");
}

// An empty newCommit asks for the branch to become unborn; an empty branch means HEAD is detached.
base::Status Repo::MoveHead(const std::string& expectedHead, const std::string& newCommit,
                            const std::string& expectedBranch) const {
  auto [head, branch] = TRY(HeadAndBranch());
  if (head != expectedHead || branch != expectedBranch) {
    return base::Fail("HEAD or branch changed; refresh");
  }
  if (!newCommit.empty()) TRY(CheckRevision(newCommit));
  std::vector<std::string> args = {"update-ref"};
  std::string ref;
  if (branch.empty()) {
    args.push_back("--no-deref");
    ref = "HEAD";
  } else {
    ref = "refs/heads/" + branch;
  }
  if (!newCommit.empty()) {
    // Passing expectedHead as the old value makes git refuse the update if the ref moved after the
    // comparison above.
    args.insert(args.end(), {ref, newCommit, expectedHead});
    return asStatus(Run(std::nullopt, args));
  }
  if (branch.empty()) return base::Fail("cannot make a detached HEAD unborn");
  return asStatus(Run(std::nullopt, {"update-ref", "-d", ref, expectedHead}));
}

// With renames off, a moved file yields both its old and its new path; otherwise the old one would
// be absent.
base::Result<std::vector<std::string>> Repo::StagedPaths() const {
  Output o = Run(std::nullopt, {"diff", "--cached", "--no-renames", "--no-ext-diff", "--no-textconv",
                                "--name-only", "-z", "--"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  std::vector<std::string> out;
  for (const auto& rec : base::Split(o.Value, kNul)) {
    if (!rec.empty()) out.push_back(Abs(rec));
  }
  return out;
}

base::Result<bool> Repo::HasUnmerged() const {
  Output o = Run(std::nullopt, {"ls-files", "--unmerged", "-z"});
  bool unmerged = !o.Value.empty();
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return unmerged;
}

// The NUL splits parents from message: "p1 p2\0Fix\n" gives {p1, "Fix"}, so a merge reports its
// first parent. A root commit gives an empty parent.
base::Result<std::pair<std::string, std::string>> Repo::ParentAndMessageAt(const std::string& commit) const {
  if (commit.empty()) return base::Fail("there is no commit");
  TRY(CheckRevision(commit));
  Output o = Run(std::nullopt, {"log", "-1", "--format=%P%x00%B", commit, "--"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  size_t nul = o.Value.find('\0');
  if (nul == std::string::npos) return base::Fail("invalid commit metadata");
  auto parents = base::Fields(std::string_view(o.Value).substr(0, nul));
  std::string message(base::TrimSpace(std::string_view(o.Value).substr(nul + 1)));
  if (!parents.empty()) return std::pair{parents[0], message};
  Output shallow = Run(std::nullopt, {"rev-parse", "--is-shallow-repository"});
  if (!shallow.Ok()) return base::Fail(shallow.Err->ToError());
  if (base::TrimSpace(shallow.Value) == "false") return std::pair{std::string(), message};
  return base::Fail("the last commit's parent is absent from this shallow clone");
}

base::Result<std::pair<std::string, std::string>> Repo::ParentAndMessage() const {
  auto [head, branch] = TRY(HeadAndBranch());
  return ParentAndMessageAt(head);
}

base::Result<std::string> Repo::CommitMessage() const {
  Output o = Run(std::nullopt, {"log", "-1", "--format=%B", "HEAD", "--"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  return std::string(base::TrimSpace(o.Value));
}

// Unlike CommitMessage, a failure yields an empty string, which callers cannot tell from an empty
// message.
std::string Repo::LastMessage() const {
  Output o = Run(std::nullopt, {"log", "-1", "--format=%B"});
  if (!o.Ok()) return "";
  return std::string(base::TrimSpace(o.Value));
}

}  // namespace oskel::git
