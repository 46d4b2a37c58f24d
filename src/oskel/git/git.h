// The git executable driven for one work tree. Every operation is one or a few git children whose
// text output is parsed; the object store, pack files and index format are never read directly
// (HeadOnFiles, the branch readings of HEAD and UnbornOnFiles read HEAD, a loose ref and
// packed-refs where those files plainly give git's answer).
// A folder is a local path or a remote location ("/ssh:host/path"); children are built through the
// file facade, so remote repositories run git on their host.
//
// Children run with a fixed environment (no prompts, no optional locks, C locale, a no-op editor,
// ssh in batch mode, every path literal, never a pattern) and without the caller's git location
// variables. Commands that only read also switch off everything in a repository's configuration
// that would run a program of its choosing (file-system monitor hooks, hooks, signature checks,
// external diffs, text conversions, and the filter drivers its own configuration names: the
// reading rule below), so reading a hostile repository never executes its code. Filters of the
// user's own (global or system) configuration, such as large-file storage, keep working.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/outcome.h"

namespace oskel::git {

using Time = base::Clock::WallTime;

// A failed git child. Its message is the trimmed standard error when there is one, otherwise
// "git <args>: <cause>".
struct Error {
  std::vector<std::string> Args;  // the git arguments as passed (no program, no environment)
  std::string Stderr;             // trimmed standard error; empty when none or never started
  base::Error Err{"git failed"};  // the cause: exit status, cancellation, not connected, builder

  std::string Message() const;
  // The error value callers receive: the message above with Err kept in its chain.
  base::Error ToError() const;
};

// Identity of a network command ended because it showed no progress for the stall limit.
inline constexpr base::ErrorKind kStalled{"no progress from the remote"};
// Identity of the cause "exit status 1" (git's "no" answer for several questions).
inline constexpr base::ErrorKind kExitStatus1{"exit status 1"};
// Whether the chain holds a child that ran and exited with status 1.
bool IsExitStatus1(const base::Error& err);

// Identity of the error a switch returns when the branch is checked out in another worktree.
inline constexpr base::ErrorKind kWorktreeInUse{"branch is checked out in another worktree"};
// "branch \"<branch>\" is checked out in <path>".
base::Error WorktreeInUse(std::string_view branch, std::string_view path);

// The operation under way: "merge", "rebase", "cherry-pick", "revert", or empty for none.
using Op = std::string;
// The display title: "" for none, "Cherry-Pick", otherwise the name capitalised.
std::string Title(std::string_view op);

// A git reset mode ("soft", "mixed", "hard", "keep", "merge").
using ResetMode = std::string;

// One status line.
struct Entry {
  std::string Path;  // absolute
  std::string Orig;  // absolute rename or copy source; empty otherwise
  char X = '.';      // index side; '?' for untracked
  char Y = '.';      // work-tree side; '?' for untracked
  std::string Sub;   // "S" and three state letters for a submodule; empty otherwise

  bool Submodule() const { return !Sub.empty(); }
  bool Dirty() const;
  bool Untracked() const { return X == '?'; }
  bool Conflicted() const;
  bool Staged() const;
  bool Unstaged() const;
  char Letter() const;
  bool operator==(const Entry&) const = default;
};

struct Status {
  std::string Branch;    // empty when detached
  std::string Head;      // empty on an unborn branch
  std::string Upstream;  // empty without upstream
  int64_t Ahead = 0;
  int64_t Behind = 0;
  std::vector<Entry> Entries;
  git::Op Op;

  bool operator==(const Status&) const = default;
};
// Both absent, or equal in every field.
bool Equal(const Status* a, const Status* b);

enum class RefKind : int { kLocal = 0, kRemote = 1, kTag = 2, kDetached = 3 };

struct Ref {
  std::string Name;
  RefKind Kind = RefKind::kLocal;
  bool Head = false;  // this local branch is the one HEAD points to
  bool operator==(const Ref&) const = default;
};

struct Commit {
  std::string Hash;
  std::vector<std::string> Parents;
  std::string Author;
  std::string Email;
  git::Time Time{};
  std::string Subject;
  std::string Body;
  std::vector<Ref> Refs;
  // Only Hash and Parents are read (a history listing's later pages): the other fields wait for
  // CommitDetails.
  bool Partial = false;

  std::string Short() const;
};
// The first 7 characters of a hash (the whole hash when it has fewer than 8).
std::string ShortHash(std::string_view hash);

struct CommitFile {
  std::string Path;  // absolute
  std::string Orig;  // absolute rename source
  char Status = 'M';
  bool operator==(const CommitFile&) const = default;
};

struct Branch {
  std::string Name;  // "main", or "origin/main" for a remote branch
  bool Remote = false;
  git::Time Time{};
  std::string Subject;
};

// The local and remote branches (newest commit first, a remote's HEAD left out) and the local
// branch HEAD names: empty when HEAD is detached or its branch has no commit yet.
struct BranchListing {
  std::string Current;
  std::vector<Branch> Branches;
};

struct Blame {
  std::string Commit;  // empty for a line not yet committed
  std::string Author;
  git::Time Time{};
  std::string Summary;
};

// Any function that runs git with optional standard input and returns its standard output.
using Runner = std::function<base::Result<std::string>(std::optional<std::string> input,
                                                       const std::vector<std::string>& args)>;

struct ObjectRead {
  std::string content;
  bool exists = false;  // false: absent (no error); true: found, even when an error follows
};
// The blob read (or as much as is known about it) and the failure, when there was one.
using ObjectResult = base::Outcome<ObjectRead>;

// Given the id git resolved an object's name to, before its size and bytes are asked of git:
// true when the caller read the object itself (git is then asked nothing more, and the result
// has no content), false to leave it to git.
using ObjectReader = std::function<bool(const std::string& id)>;

// Reads the blob named "<rev>:<path>" or ":0:<path>" through any runner, within a byte limit;
// `read`, when set, is offered the object first.
ObjectResult ReadObject(const Runner& run, const std::string& name, int64_t limit,
                        const ObjectReader& read = {});

// The worktree folder holding `branch` in a "worktree list --porcelain -z" listing, or empty.
std::string WorktreeInListing(const std::string& root, std::string_view listing, std::string_view branch);

// Decorations ("%D" with full ref names) as refs.
std::vector<Ref> ParseRefs(std::string_view decorations);
// One record of the commit format (eight NUL-separated fields; the body, last, keeps any NUL of
// its own); nullopt when it is not a commit.
std::optional<Commit> ParseCommit(std::string_view record);
// The records of "log -z" with the commit format, in order; pieces that are not commits are
// dropped.
std::vector<Commit> ParseCommits(std::string_view out);
// The records of "status --porcelain=v2 -z --branch" for a repository whose root is `root`.
Status ParseStatus(std::string_view out, const std::function<std::string(std::string_view)>& abs);
// ParseStatus in steps, while git still writes: each Feed parses the complete records of the
// output read so far, Finish the rest; the status is the one ParseStatus gives for the whole.
class StatusParser {
 public:
  explicit StatusParser(std::function<std::string(std::string_view)> abs) : abs_(std::move(abs)) {}
  // `out` is all of the output read so far: what an earlier call was given, and more.
  void Feed(std::string_view out);
  Status Finish(std::string_view out);

 private:
  // Parses records from done_ on; short of the end, a record is parsed only once it is complete.
  void parse(std::string_view out, bool end);

  std::function<std::string(std::string_view)> abs_;
  Status st_;
  size_t done_ = 0;  // the bytes of whole records parsed
};

// Standard output together with the failure, when there was one.
using Output = base::Outcome<std::string, Error>;

// Which of the listings Repo::OperationChangedPaths takes besides the untracked files.
struct ChangedLists {
  bool staged = true;   // HEAD against the index
  bool changed = true;  // the index against the files
};

// One git work tree. A small immutable value; copies share nothing.
class Repo {
 public:
  std::string Root;    // top folder of the work tree, cleaned (local path or remote location)
  std::string Dir;     // the work tree's own git folder, absolute
  std::string Common;  // the git folder shared by all worktrees

  // Opens the work tree that holds `folder` (any folder inside it).
  static base::Result<Repo> OpenContext(std::stop_token ctx, const std::string& folder);
  static base::Result<Repo> Open(const std::string& folder);
  // OpenContext of Root together with HeadAndBranch, in two git children side by side: what a
  // guarded write checks first (the repository is still the one opened, and where HEAD is). Read
  // from the files with no child where they vouch for both answers (the places as "rev-parse"
  // gives them, HeadOnFiles).
  struct Reopened;
  base::Result<Reopened> ReopenWithHead() const;
  // OpenContext for a handle that reads at once: the reading rule's listing runs beside the
  // opening (in `folder`, which leads git to the same repository and configuration), so the first
  // read does not wait for it. A listing that fails, or a work tree whose git folder must be named
  // (core.worktree), leaves the listing to the first read as usual.
  static base::Result<Repo> OpenForReading(std::stop_token ctx, const std::string& folder);

  std::stop_token Context() const { return ctx_; }
  Repo WithContext(std::stop_token ctx) const;

  // A network command (fetch, pull's fetch, push) that shows no progress (no output of git's
  // "--progress" report, no other output) for this long is ended and fails with kStalled; one
  // that keeps progressing has no limit.
  static constexpr std::chrono::seconds kStallLimit{60};
  // A copy whose network commands use `limit` measured on `clock` (null: the real clock).
  Repo WithStallLimit(std::chrono::nanoseconds limit, base::Clock* clock) const;
  // A copy whose commands use the temporary index file `path` (in Dir, named "index.pelko-*").
  base::Result<Repo> InIndex(const std::string& path) const;
  const std::string& IndexFile() const { return index_; }

  // Paths: git paths are relative to Root with "/" separators.
  std::string Rel(const std::string& path) const;
  std::string Abs(std::string_view gitPath) const;
  bool Contains(const std::string& path) const;
  std::vector<std::string> Rels(const std::vector<std::string>& paths) const;

  // ---- status ----
  base::Result<git::Status> StatusWithin(const std::string& folder) const;
  base::Result<git::Status> Status() const { return StatusWithin(Root); }

  // ---- history, commits, branches, blame ----
  base::Result<std::vector<git::Commit>> LogWithin(int count, bool all, const std::string& folder) const;
  base::Result<std::vector<git::Commit>> Log(int count, bool all) const {
    return LogWithin(count, all, Root);
  }
  // LogWithin read in two parts side by side: the listing of every commit with only its hash and
  // parents (Partial), and the first `detailed` commits with every field. What a long history
  // costs is git walking it; the light listing asks git to format, and this process to parse,
  // two fields a commit instead of eight, and the rows a panel shows first are complete at once.
  // A count of at most `detailed` is LogWithin itself.
  base::Result<std::vector<git::Commit>> LogPagedWithin(int count, bool all, const std::string& folder,
                                                        int detailed) const;
  // Every field of the commits named by full hashes, in the order given (one git child for all).
  base::Result<std::vector<git::Commit>> CommitDetails(const std::vector<std::string>& hashes) const;
  base::Result<git::Commit> CommitInfo(const std::string& revision) const;
  base::Result<std::vector<CommitFile>> CommitFiles(const git::Commit& commit) const;
  std::optional<std::set<std::string>> Unpushed(int count) const;
  int64_t Count(const std::string& from, const std::string& to) const;
  std::string Head() const;
  // HEAD's object id (empty when unborn) and the branch (empty when detached).
  base::Result<std::pair<std::string, std::string>> HeadAndBranch() const;
  // HEAD's object id and branch as HeadAndBranch gives them, read from the files back end with no
  // child: HEAD in the worktree's git folder (a regular file holding a full object id, or naming
  // refs/heads/<plain name>), then that branch's loose ref in the common folder (one full id line)
  // or its line in a packed-refs file with git's "sorted" header; neither: unborn. None where the
  // files cannot vouch (a remote repository, the reftable back end, a link, an unusual name or
  // byte, any read error): git is asked then, and its answer stands.
  std::optional<std::pair<std::string, std::string>> HeadOnFiles() const;
  // HeadAndBranch where HEAD is expected on `branch` (empty: detached), as right after this
  // process committed or pushed: the same answer, read from the ref files where they vouch for it.
  base::Result<std::pair<std::string, std::string>> HeadAndBranchOn(const std::string& branch) const;
  // Whether HEAD is unborn as the ref files of a local repository plainly say (HEAD naming a plain
  // branch with neither its loose ref nor a packed-refs file; detached is false); none when they
  // do not say it plainly (a linked worktree, a remote repository, a link, another back end). A
  // hint for work that git's own reading of HEAD then confirms.
  std::optional<bool> UnbornOnFiles() const;
  base::Result<std::vector<git::Branch>> BranchList() const;
  // The branches of BranchList and the branch HEAD names, from the same one child.
  base::Result<BranchListing> ListBranches() const;
  base::Result<std::vector<std::string>> Branches() const;
  base::Result<std::vector<std::string>> Tags() const;
  base::Result<std::vector<std::string>> Remotes() const;
  base::Status CheckBranchName(const std::string& name) const;
  base::Result<bool> HasUpstream() const;
  base::Result<bool> HasUpstreamFor(const std::string& branch) const;
  base::Status Switch(const std::string& name, bool create) const;
  base::Status Checkout(const std::string& revision) const;
  base::Status CreateBranch(const std::string& name, const std::string& start) const;
  base::Status CreateTag(const std::string& name, const std::string& revision,
                         const std::string& message) const;
  base::Result<git::Blame> BlameLine(const std::string& path, int line, const std::string& text) const;

  // ---- fetch, pull, push ----
  // Every child runs with prompts off and ssh in batch mode: a remote that wants a password or
  // an unknown host key fails at once with git's error.
  // "fetch --all --prune".
  base::Status Fetch() const;
  // Fetches and fast-forwards the current branch to its upstream; refuses a detached HEAD before
  // any network step and a HEAD or branch that moved during the fetch.
  base::Status Pull() const;
  // Pushes the branch (the current one): to its configured merge ref with upstream, else to
  // "origin" (or the first remote) with "-u".
  base::Status Push(const std::string& branch, bool hasUpstream) const;
  // Pushes exactly `commit` (a full object id, HEAD of the current branch) to the branch; a branch
  // without upstream gets one afterwards from the remote's fetch refspecs.
  base::Status PushCommit(const std::string& branch, const std::string& commit) const;
  // What a push of a commit reads first, apart from HEAD: read beside the commit it follows, which
  // changes none of it. Head and Branch are the caller's reading of HEAD right after the commit.
  struct PushFacts {
    std::string Head, Branch;
    base::Status Name = base::Ok();
    Output ConfigRemote, ConfigMerge;
    base::Result<std::vector<std::string>> Remotes = std::vector<std::string>{};
  };
  PushFacts ReadPushFacts(const std::string& branch) const;
  // PushCommit with those facts: no git child asks them again before the push.
  base::Status PushCommit(const std::string& branch, const std::string& commit, const PushFacts& facts) const;
  // The push behind Push and PushCommit: `commit` empty pushes the branch as it is.
  base::Status PushBranch(const std::string& branch, bool hasUpstream, const std::string& commit) const;
  // The remote-tracking ref that a fetch of `remote` fills from the branch, when it exists.
  base::Result<std::string> PushTrackingRef(const std::string& remote, const std::string& branch) const;

  // ---- index and commit writes ----
  base::Status Stage(const std::vector<std::string>& paths) const;
  // Stages every change below a folder ("add -A" of the folder alone): one pathspec, where
  // thousands of listed paths make git match every index entry against every one of them.
  base::Status StageWithin(const std::string& folder) const;
  // The index as "ls-files --stage -z" lists it: one "<mode> <id> <stage>\t<path>" record a NUL.
  base::Result<std::string> IndexListing() const;
  base::Status Unstage(const std::vector<std::string>& paths) const;
  base::Status Discard(const std::vector<std::string>& paths) const;
  base::Status StageText(const std::string& path, const std::string& text) const;
  base::Status StageSymlink(const std::string& path, const std::string& target) const;
  base::Status Commit(const std::string& message, bool amend) const;
  base::Status UndoCommit() const;
  base::Status MoveHead(const std::string& expectedHead, const std::string& newCommit,
                        const std::string& expectedBranch) const;
  base::Result<std::vector<std::string>> StagedPaths() const;
  base::Result<bool> HasUnmerged() const;
  base::Result<std::pair<std::string, std::string>> ParentAndMessageAt(const std::string& commit) const;
  base::Result<std::pair<std::string, std::string>> ParentAndMessage() const;
  base::Result<std::string> CommitMessage() const;
  std::string LastMessage() const;

  // ---- operations in progress ----
  base::Result<Op> CurrentOperation() const;
  Op InProgress() const;
  base::Status EnsureIdle() const;
  base::Status CheckOperation(const Op& op) const;
  base::Status Continue(const Op& op) const;
  base::Status Abort(const Op& op) const;
  base::Status Merge(const std::string& revision) const;
  base::Status Rebase(const std::string& upstream) const;
  base::Status CherryPick(const std::string& revision, bool mainline) const;
  base::Status Revert(const std::string& revision, bool mainline) const;
  base::Status Reset(const std::string& revision, const ResetMode& mode) const;
  std::string MergeMessage() const;
  base::Result<std::vector<std::string>> OperationIndexPaths() const;
  // The paths (git's relative names, sorted, each once) a status of the whole work tree lists:
  // staged, changed and untracked files, both paths of a rename. `unstaged`, when set, is asked
  // for the changed ones (the index against the files) on the thread that would wait for git's
  // listing of them: a caller that can tell them without a child gives them as "git diff
  // --name-only" would, or none, and git lists them then.
  // `lists` leaves out the staged or the changed ones, for a caller that knows a command writes
  // none of them (the untracked ones are always listed).
  using PathLister = std::function<std::optional<std::vector<std::string>>()>;
  base::Result<std::vector<std::string>> OperationChangedPaths(const PathLister& unstaged = {},
                                                               ChangedLists lists = {}) const;
  base::Result<std::vector<std::string>> OperationTreePaths(const std::string& treeish) const;

  // ---- objects, index file, worktrees ----
  // `read`, when set, is offered the blob's id first (ReadObject).
  ObjectResult ReadBlob(const std::string& revision, const std::string& path, int64_t limit,
                        const ObjectReader& read = {}) const;
  ObjectResult Show(const std::string& revision, const std::string& path) const;
  std::string Gitlink(const std::string& revision, const std::string& path) const;
  bool IndexGitlink(const std::string& path) const;
  ObjectResult WorkSubproject(const std::string& folder, bool dirty) const;
  base::Result<std::string> WorkingHash(const std::string& path) const;
  // WorkingHash of every path, in order, with one git child for the ordinary names.
  base::Result<std::vector<std::string>> WorkingHashes(const std::vector<std::string>& paths) const;
  base::Status CheckIndex() const;
  // Fails unless every blob the index names exists in the object store (submodule commits aside).
  base::Status CheckIndexObjects() const;
  // The mode ("100644"/"100755") and object id of a regular index entry within the limit.
  base::Result<std::pair<std::string, std::string>> RegularIndexFile(const std::string& path,
                                                                     int64_t limit) const;
  base::Status CheckRegularIndexFile(const std::string& path, int64_t limit) const;
  // The entry's content as it would be checked out, and the file mode to give it. A read follows
  // the reading rule; with userWrite (the content of a write the user confirmed) the repository's
  // own filters apply, as in git's checkout.
  base::Result<std::pair<std::string, uint32_t>> CheckoutIndexFile(const std::string& path, int64_t limit,
                                                                   bool userWrite = false) const;
  // The same for many paths with a few git children in all: per path (in order) the mode and
  // object id, or the refusal CheckRegularIndexFile would give.
  std::vector<base::Result<std::pair<std::string, std::string>>> RegularIndexFiles(
      const std::vector<std::string>& paths, int64_t limit) const;
  // One record of a path in the index: mode ("100644"), object id (hexadecimal) and stage.
  struct IndexRecord {
    std::string mode, id;
    int stage = 0;
  };
  // RegularIndexFiles for paths whose records (per path, in order, all of them) the caller read
  // from the index's own bytes: the listing child is saved, only the size check runs git.
  std::vector<base::Result<std::pair<std::string, std::string>>> RegularIndexFilesOf(
      const std::vector<std::string>& paths, const std::vector<std::vector<IndexRecord>>& records,
      int64_t limit) const;
  // CheckoutIndexFile of many paths; the first refusal (in path order) fails the whole call.
  base::Result<std::vector<std::pair<std::string, uint32_t>>> CheckoutIndexFiles(
      const std::vector<std::string>& paths, int64_t limit, bool userWrite = false) const;
  // The same for paths whose entries (mode, object id; as RegularIndexFiles gives them) are
  // already known from this very index: one git child in all.
  base::Result<std::vector<std::pair<std::string, uint32_t>>> CheckoutIndexEntries(
      const std::vector<std::string>& paths, const std::vector<std::pair<std::string, std::string>>& entries,
      int64_t limit, bool userWrite = false) const;
  base::Result<std::string> WorktreeForBranch(const std::string& branch) const;
  base::Status PruneWorktrees() const;

  // ---- runner ----
  // Runs git in Root under the handle's context, with the alternate index when one is set. A
  // command that only reads gets the reading rule's options (ReadRule) first.
  Output Run(std::optional<std::string> input, const std::vector<std::string>& args) const;
  // Run with extra "NAME=value" entries in the child's environment.
  // onOutput: base::Command's on_output, to work on the output while git writes it.
  Output RunEnv(std::vector<std::string> extra, std::optional<std::string> input,
                const std::vector<std::string>& args, size_t outputReserve = 0,
                std::function<void(std::string_view)> onOutput = {}) const;
  // Runs a command of a write the user started: never with the reading rule's options.
  Output RunWrite(std::optional<std::string> input, const std::vector<std::string>& args) const;
  // Runner form of Run for ReadObject.
  Runner AsRunner() const;
  // The reading rule's "-c" options for this repository (ReadOverrides), listed once per handle
  // (copies share the answer) at the first read; a failed listing is not kept. None, without a
  // listing, where the repository's config file plainly sets no filter driver.
  base::Result<std::vector<std::string>> ReadRule() const;

 private:
  struct RuleCache;
  struct Listed;
  // The size check of RegularIndexFiles over what the index lists of each path (keyed by its
  // relative name in `rels`): fills the answers of the regular stage-0 entries within the limit.
  void sizeChecked(const std::vector<std::string>& paths, const std::vector<std::string>& rels,
                   std::map<std::string, Listed>& listed, int64_t limit,
                   std::vector<base::Result<std::pair<std::string, std::string>>>& answers) const;
  // "--git-dir=<git folder>" when the work tree cannot lead git to the repository (core.worktree).
  std::vector<std::string> gitDirOptions() const;
  // The handle of the work tree that "rev-parse --show-cdup --absolute-git-dir --git-common-dir"
  // run in `folder` described with these (at least three) lines.
  static Repo fromRevParse(std::stop_token ctx, const std::string& folder,
                           const std::vector<std::string>& lines);
  // Runs a network command with the stall limit (network_watch.cpp).
  Output RunNetwork(const std::vector<std::string>& args) const;
  // Whether a "config --get branch.<name>.remote" answer names an upstream (status 1: none).
  static base::Result<bool> upstreamAnswer(const Output& configRemote);
  // The push of PushBranch and PushCommit once its facts are read.
  base::Status pushWith(const std::string& branch, bool hasUpstream, const std::string& commit,
                        const PushFacts& facts) const;
  // The remote-tracking refs the fetch refspecs ("config --get-all remote.<r>.fetch" output) fill
  // from the branch, in order; the first that exists, and the upstream set from it.
  static base::Result<std::vector<std::string>> trackingCandidates(const std::string& branch,
                                                                   const Output& specs);
  base::Result<std::string> existingRef(const std::vector<std::string>& candidates) const;
  base::Status setUpstream(const std::string& branch, const Output& specs) const;
  std::stop_token ctx_;
  std::chrono::nanoseconds stall_ = kStallLimit;
  base::Clock* stallClock_ = nullptr;
  std::string index_;
  std::string gitDir_;  // the git folder as git printed it (a host path), or empty
  std::shared_ptr<RuleCache> rule_;
};

struct Repo::Reopened {
  Repo Again;
  std::string Head, Branch;  // as HeadAndBranch gives them
};

// Runs git in `folder` with no extra environment and no input.
Output RunContext(std::stop_token ctx, const std::string& folder, const std::vector<std::string>& args);
// Repo::ListBranches run in `folder` (any folder of the work tree) without opening the repository
// first, so that an opening can run beside it. It runs without the reading rule's options: listing
// refs converts no file content, so no filter driver can run.
base::Result<BranchListing> ListBranches(std::stop_token ctx, const std::string& folder);
// Runs git in `folder` with extra "NAME=value" entries and optional standard input.
Output RunEnvContext(std::stop_token ctx, const std::string& folder, const std::vector<std::string>& extraEnv,
                     std::optional<std::string> input, const std::vector<std::string>& args);
// The same with "-c" options of the caller's (such as the reading rule's) placed before the
// command; they do not appear in a failure's Args.
// outputReserve: the stdout bytes expected (base::Command's output_reserve); onOutput: its
// on_output.
Output RunOptionsContext(std::stop_token ctx, const std::string& folder,
                         const std::vector<std::string>& extraEnv, const std::vector<std::string>& options,
                         std::optional<std::string> input, const std::vector<std::string>& args,
                         size_t outputReserve = 0, std::function<void(std::string_view)> onOutput = {});

// The fixed environment entries of a git child in `folder`, given the program's own environment.
std::vector<std::string> ChildEnv(const std::string& folder, const std::vector<std::string>& extraEnv,
                                  const std::vector<std::string>& programEnv);

// The "-c" options placed before a git command line so that running it executes nothing the
// repository's configuration names: always the file-system monitor and signature display off,
// and for commands that only read also no hooks.
std::vector<std::string> SafetyOptions(const std::vector<std::string>& args);

// Whether a command line only reads the repository (status, log, diff, cat-file, ...): such
// commands run no hook and follow the reading rule.
bool IsReadCommand(const std::vector<std::string>& args);

// ---- the reading rule ----
// While the program reads a repository, or creates or captures a session (its own actions), no
// program named only by the repository's own configuration (local or worktree scope, included
// files too) runs. Filter drivers have free names, so the rule lists the filter keys with their
// scope and overrides every driver the repository's configuration touches: each program key
// ("clean", "smudge", "process") the repository sets gets the value of the user's own
// configuration (system, global or command line) or, without one, the empty command, and
// "required" is false unless the user's configuration sets it. A filter the user configured keeps
// working even when the repository redefines the same name. Writes the user starts (stage,
// commit, switch) do not follow the rule.

// The listing the rule reads: "config --show-scope -z --get-regexp ^filter\.".
std::vector<std::string> FilterListingArgs();
// The "-c" options (pairs of "-c" and "filter.<name>.<key>=<value>") from that listing's output.
// A repository driver whose name holds "=" cannot be named by "-c": the answer is a refusal.
base::Result<std::vector<std::string>> FilterOverrides(std::string_view listing);

// One entry of a configuration listing: its scope ("system", "global", "local", "worktree",
// "command"), its origin as "--show-origin" prints it ("file:<path>", "command line:", ...; empty
// when not listed), its key as git spells it (section and variable in lower case) and its value
// (none for a key written without "=").
struct ListedKey {
  std::string scope, origin, key, value;
  bool valued = false;
};
// The same listing with each entry's origin, and the include keys ("include.path",
// "includeIf.<condition>.path") as well, so that a caller learns every file the filter keys could
// come from: "config --show-scope --show-origin -z --get-regexp
// ^(filter\.|include\.path$|includeif\..*\.path$)".
std::vector<std::string> FilterIncludeListingArgs();
// The entries of that listing's output; anything but whole entries is refused.
base::Result<std::vector<ListedKey>> ParseOriginListing(std::string_view listing);
// FilterOverrides of listed entries (keys other than filter keys are passed over).
base::Result<std::vector<std::string>> FilterOverrides(const std::vector<ListedKey>& keys);
// Runs the listing through `run` (a runner in the repository that adds no options of its own to a
// "config" command) and gives the options; no filter key at all gives none.
base::Result<std::vector<std::string>> ReadOverrides(const Runner& run);
// "-c core.hooksPath=<null device>": no hook runs (for a session's own worktree creation).
std::vector<std::string> NoHooksOptions();

// Repo::EnsureIdle for the git folder `gitDir` (a work tree's own, as "--absolute-git-dir" names
// it), without opening the repository through git.
base::Status EnsureIdleIn(const std::string& gitDir);

// Refuses an outside value that git would read as an option (a leading "-") or that is empty.
base::Status CheckRevision(std::string_view revision);

}  // namespace oskel::git
