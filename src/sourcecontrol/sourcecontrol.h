// Guarded changes of a repository's index and commits. Every change is two calls: a preview that
// reads the repository and returns a plan carrying a digest of what it read, and an apply that
// reads again, refuses on any difference, writes a durable recovery record before it touches
// anything, and works on a temporary index under git's own "index.lock", publishing the new index
// only while that lock is provably still its own. Applies of one process are serialised by the
// Manager's lock; previews take no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/outcome.h"
#include "oskel/git/git.h"
#include "oskel/linediff/linediff.h"

namespace sourcecontrol {

// Errors compared by identity.
inline constexpr base::ErrorKind kNoMatchingChanges{"no matching changes"};
inline constexpr base::ErrorKind kNoStagedChanges{"no staged changes; stage the intended files first"};

// The bytes, existence and permission bits of a git index file.
struct Image {
  std::string Data;
  bool Exists = false;
  uint32_t Mode = 0;  // the low nine permission bits
  bool operator==(const Image&) const = default;
};

// The outcome of a guarded step: the path of the recovery record written (empty when none was)
// and the failure, when there was one. A failure after the first record names that record.
using Recorded = base::Outcome<std::string>;

// ---- index staging ----

struct Request {
  std::string Scope;               // the opened folder (local path or remote location)
  std::vector<std::string> Paths;  // selected paths, each inside the scope
  bool All = false;                // every matching change in the scope instead of Paths
  bool Unstage = false;            // take changes out of the index instead of adding them
};

class Manager;

// A previewed staging change with the signature of everything its inspection read.
class Plan {
 public:
  int64_t Count() const { return static_cast<int64_t>(paths_.size()); }
  const std::vector<std::string>& Paths() const { return paths_; }
  const std::string& Signature() const { return signature_; }
  const std::string& Head() const { return head_; }
  const std::string& Branch() const { return branch_; }
  const Image& Index() const { return index_; }
  const std::map<std::string, std::string>& Symlinks() const { return symlinks_; }

  // Editor hunk plans.
  bool EditorStageExpanded() const { return editorExpanded_; }
  Plan ConfirmEditorStage() const;
  // (index text before, staged text after) of a plan with a staged text; two empty strings else.
  std::pair<std::string, std::string> EditorStageContents() const;
  const std::optional<std::string>& StagedText() const { return text_; }

 private:
  friend class Manager;
  friend struct PlanAccess;

  Request request_;
  std::string root_;
  std::string dir_;
  std::string head_;
  std::string branch_;
  std::string signature_;
  std::vector<std::string> paths_;
  Image index_;
  std::map<std::string, std::string> symlinks_;
  std::optional<std::string> text_;
  bool editorExpanded_ = false;
  bool editorConfirmed_ = false;
  std::string editorBefore_;
};

// ---- commits ----

struct CommitRequest {
  std::string Scope;
  std::string Message;
  bool Amend = false;
  // The commit is to be pushed: a detached HEAD is refused (with kDetachedPush's message) before
  // anything is written.
  bool NeedsBranch = false;
};
// The refusal of a commit to be pushed from a detached HEAD.
inline constexpr std::string_view kDetachedPush =
    "a detached session cannot push a branch; open the source folder";

class CommitPlan {
 public:
  int64_t Count() const { return count_; }
  int64_t Outside() const { return outside_; }
  const std::string& Message() const { return request_.Message; }
  bool Amend() const { return request_.Amend; }
  const std::string& Repository() const { return root_; }
  // The first min(n, Outside()) staged paths outside the scope; none for n <= 0.
  std::vector<std::string> OutsidePreview(int n) const;
  const std::string& Head() const { return head_; }
  const std::string& Branch() const { return branch_; }

 private:
  friend class Manager;
  CommitRequest request_;
  std::string root_;
  std::string dir_;
  std::string head_;
  std::string branch_;
  // The index committed from, shared by the plan's copies (an index is megabytes, and the plan is
  // copied to the caller and its confirmation); never null in a plan the Manager made.
  std::shared_ptr<const Image> index_;
  int64_t count_ = 0;
  int64_t outside_ = 0;
  std::vector<std::string> outsidePaths_;
};

struct CommitOutcome {
  std::string Recovery;
  std::string Head;
  std::string Branch;
};

using CommitResult = base::Outcome<CommitOutcome>;

// A commit of a request in one pass: the plan made under the index lock, and whether it was
// committed (it is not when staged paths lie outside the scope: the user confirms those first).
struct CommitAttempt {
  std::optional<CommitPlan> Plan;
  bool Committed = false;
  CommitResult Result;
};

class UndoCommitPlan {
 public:
  const std::string& Message() const { return message_; }
  const std::string& Head() const { return head_; }
  const std::string& Parent() const { return parent_; }

 private:
  friend class Manager;
  std::string root_;
  std::string dir_;
  std::string head_;
  std::string branch_;
  std::string parent_;
  std::string message_;
  Image index_;
};

// ---- discards ----

// Moves one local file to the system Trash (the desktop shell's operation in the workbench).
using TrashFunc = std::function<base::Status(const std::string& path)>;

// One file of a group revert: the working content before and after, with their fingerprints.
struct DiscardFile {
  std::string Path;
  std::string BeforeHash;
  std::string AfterHash;
  Image Before;
  Image After;
};

// What one look (lstat) at a local working file saw, and when (stampWorking): a later look that
// sees the same shows the file unchanged since (base::FileLook's rule).
using WorkingStamp = base::FileLook;
// A tracked file that a search for changed files hashed and found to hold its index entry's
// content (`Id`, the entry's raw object name), with the look taken before the reading.
struct CleanLook {
  std::string Path;  // as git names it
  WorkingStamp Look;
  std::string Id;
};
using CleanLooks = std::vector<CleanLook>;  // sorted by path

// A previewed revert of one tracked file to its index content.
class DiscardPlan {
 public:
  // The single path, or empty when the plan does not hold exactly one.
  std::string Path() const { return plan_.Paths().size() == 1 ? plan_.Paths()[0] : std::string(); }

 private:
  friend class Manager;
  Plan plan_;
  Image before_;
};

// A previewed revert of a selection: tracked files to their index content, untracked ones removed.
class DiscardBatchPlan {
 public:
  int64_t Count() const { return static_cast<int64_t>(files_.size()); }
  int64_t UntrackedCount() const { return static_cast<int64_t>(untracked_.size()); }
  std::vector<std::string> Paths() const { return plan_.Paths(); }

 private:
  friend class Manager;
  Plan plan_;
  std::vector<DiscardFile> files_;
  std::set<std::string> untracked_;
  std::vector<std::optional<WorkingStamp>> stamps_;  // the look before each file's reading
  // The index entry (mode, object id) of each tracked file, in order.
  std::vector<std::pair<std::string, std::string>> entries_;
};

// ---- continue and abort ----

// The record of a continue or abort (also what its signature covers).
struct OperationJournal {
  std::string Root, Dir, Head, Branch, Message;
  oskel::git::Op Operation;
  bool Abort = false;
  Image Index;
  std::map<std::string, Image> Metadata;  // below the git folder, "/"-separated; folders end in "/"
  std::map<std::string, Image> Files;     // below the root, "/"-separated
  bool Ran = false, Complete = false, Stopped = false;
  std::string AfterHead, AfterBranch, Error;
};

class OperationPlan {
 public:
  const oskel::git::Op& Operation() const { return before_.Operation; }
  bool Aborting() const { return before_.Abort; }
  const std::string& Repository() const { return before_.Root; }
  int64_t Count() const { return static_cast<int64_t>(before_.Files.size()); }
  const std::string& Message() const { return before_.Message; }

 private:
  friend class Manager;
  OperationJournal before_;
  std::string signature_;
  std::string filesDigest_;                    // the digest of the files' part of the signature
  std::map<std::string, WorkingStamp> looks_;  // the look before each file's reading, by path
  // The look at the index before its reading, the digest of its bytes and their count.
  std::optional<WorkingStamp> indexLook_;
  std::string indexDigest_;
  int64_t indexSize_ = 0;
  // The tracked files the search for changed files hashed and found clean, whose later looks
  // stand for hashing them again (a rebase's abort walks the work tree once more before its draft).
  CleanLooks clean_;
  // Whether the images hold the digests of their bytes rather than the bytes (a re-check's plan,
  // which is only compared by signature).
  bool summed_ = false;
  // A re-check's plan that took every file on the earlier plan's looks: it holds neither files
  // nor looks (the earlier plan's stand for them) and is never an earlier plan itself.
  bool vouched_ = false;
};

struct OperationResult {
  std::string Recovery;
  oskel::git::Op Remaining;
  bool Conflicts = false;
};

using OperationOutcome = base::Outcome<OperationResult>;

// ---- branches ----

class BranchPlan {
 public:
  const std::string& Name() const { return name_; }
  bool Create() const { return create_; }
  const std::string& Head() const { return head_; }
  const std::string& Branch() const { return branch_; }

 private:
  friend class Manager;
  std::string root_, dir_, head_, branch_, name_;
  bool create_ = false;
  Image index_;
};

struct DiscardJournal;   // the record of a revert (private)
class IndexTransaction;  // git's index lock held by a guarded change (private)

// The one service object of the process. Dir is the absolute folder holding the record folders.
class Manager {
 public:
  std::string Dir;

  // Index staging.
  base::Result<Plan> Preview(const oskel::git::Repo* repo, const Request& request) const;
  Recorded Apply(const oskel::git::Repo* repo, const Plan& plan);
  // Preview and Apply in one pass, for a caller that applies a request without showing its
  // preview first: the inspection made under the index lock is the plan applied, so the
  // repository is read once rather than before the lock and again inside it (the check after
  // git ran stays). A request with nothing to stage fails with kNoMatchingChanges.
  Recorded PreviewAndApply(const oskel::git::Repo* repo, const Request& request);
  bool HasUndo(const oskel::git::Repo* repo) const;
  Recorded Undo(const oskel::git::Repo* repo);

  // Staging of one editor hunk (HEAD-versus-buffer coordinates) onto the index text.
  base::Result<Plan> PreviewEditorHunk(const oskel::git::Repo* repo, const std::string& scope,
                                       const std::string& path, const std::string& editorText, bool crlf,
                                       const std::vector<std::string>& headLines,
                                       const oskel::linediff::Hunk& hunk) const;

  // Commits.
  base::Result<CommitPlan> PreviewCommit(const oskel::git::Repo* repo, const CommitRequest& request) const;
  CommitResult CommitWithResult(const oskel::git::Repo* repo, const CommitPlan& plan);
  // Previews and commits the request in one pass under the index lock: the preview made there is
  // the plan the guarded write commits, so its checks (identity, HEAD and branch, conflicts, the
  // staged paths, the index) run once rather than before the lock and again inside it. A plan
  // with staged paths outside the scope is returned uncommitted; a failed preview is the error.
  CommitAttempt PreviewAndCommit(const oskel::git::Repo* repo, const CommitRequest& request);
  // "Stage all & commit" in one pass under the index lock: every change of the scope staged as
  // PreviewAndApply of the scope stages it (examined, recorded), then committed as PreviewAndCommit
  // commits, without publishing the staged index in between. Whenever the commit does not follow
  // (nothing staged, paths outside the scope, a failed check, git's commit failing) the staged
  // index is published under its record, as the stage alone would have left it.
  CommitAttempt StageAllAndCommit(const oskel::git::Repo* repo, const CommitRequest& request);
  Recorded Commit(const oskel::git::Repo* repo, const CommitPlan& plan);
  base::Result<UndoCommitPlan> PreviewUndoCommit(const oskel::git::Repo* repo) const;
  Recorded UndoCommit(const oskel::git::Repo* repo, const UndoCommitPlan& plan);

  // Revert of one file to its index content, and the undo of the latest revert (one file or a
  // group; a group undo uses the Trash function for files it removes locally).
  base::Result<DiscardPlan> PreviewDiscard(const oskel::git::Repo* repo, const std::string& scope,
                                           const std::string& path) const;
  Recorded Discard(const oskel::git::Repo* repo, const DiscardPlan& plan);
  bool HasDiscardUndo(const oskel::git::Repo* repo) const;
  Recorded UndoDiscard(const oskel::git::Repo* repo, const std::string& scope,
                       const TrashFunc& trash = nullptr);

  // Group revert.
  base::Result<DiscardBatchPlan> PreviewDiscardBatch(const oskel::git::Repo* repo, const std::string& scope,
                                                     const std::vector<std::string>& paths) const;
  Recorded DiscardBatch(const oskel::git::Repo* repo, const DiscardBatchPlan& plan, const TrashFunc& trash);

  // Continue or abort of a merge, rebase, cherry-pick or revert.
  base::Result<OperationPlan> PreviewOperation(const oskel::git::Repo* repo, const oskel::git::Op& op,
                                               bool abort, const std::string& message) const;
  OperationOutcome ApplyOperation(const oskel::git::Repo* repo, const OperationPlan& plan);

  // Branch switch and creation, and the pull of the current branch.
  base::Result<BranchPlan> PreviewBranch(const oskel::git::Repo* repo, const std::string& name,
                                         bool create) const;
  Recorded SwitchBranch(const oskel::git::Repo* repo, const BranchPlan& plan);
  Recorded Pull(const oskel::git::Repo* repo);

  // The latest record of a kind ("source-discard", ...) for a repository.
  std::string latestPath(const std::string& kind, const oskel::git::Repo& repo) const;
  // The latest index record of a repository.
  std::string journalPath(const oskel::git::Repo& repo) const;
  // Writes one record into the folder `kind`; returns the checkpoint path (possibly with an error).
  Recorded saveRecord(const std::string& kind, const std::string& root, const std::string& gitDir,
                      const std::string& json) const;

 private:
  base::Result<Plan> inspect(const oskel::git::Repo* repo, const std::string& scope,
                             const std::vector<std::string>& paths, bool all, bool unstage) const;
  // Apply's locked body; `expected` is the earlier preview to compare with, none in one pass.
  Recorded applyLocked(const oskel::git::Repo* repo, const Request& req, uint32_t mode, const Plan* expected);
  // PreviewAndApply of every change in a scope (staging.cpp explains the pass).
  Recorded stageScopeLocked(const oskel::git::Repo* repo, const std::string& scope, uint32_t mode);
  // What an inspection reads beyond the selection's places (staging.cpp explains each).
  struct InspectOptions {
    bool status = true;       // run git's status (false: HEAD and branch alone; not with `all`)
    bool hashWorking = true;  // name each selected regular file by its working object id
    oskel::git::Status* statusOut = nullptr;  // receives the status read, when one was
    // Without status: the branch HEAD is expected on (a record's; empty for a detached HEAD).
    // HEAD and the branch then come from the repository's files where they are git's own answer
    // (HeadAndBranchOn), with no git child.
    std::optional<std::string> expectBranch;
  };
  base::Result<Plan> inspectWith(const oskel::git::Repo* repo, const std::string& scope,
                                 const std::vector<std::string>& paths, bool all, bool unstage,
                                 const InspectOptions& options) const;
  // The preview again, for an apply that compares with `earlier`: its images hold digests (it is
  // only compared by signature), and a file whose look shows it unchanged since the earlier one's
  // (WorkingStamp) keeps the digest of the bytes read then. With `sameSet`
  // the touched paths are the earlier plan's rather than found anew (no status, index or tree
  // listing); the repository's state and every touched file are still read or looked at.
  base::Result<OperationPlan> previewOperation(const oskel::git::Repo* repo, const oskel::git::Op& op,
                                               bool abort, const std::string& message,
                                               const OperationPlan* earlier, bool sameSet) const;
  // `verified`: the caller compared the repository and every file with the plan just before.
  // `looks`, when given, holds a look at each file taken with that comparison (see WorkingStamp).
  Recorded applyDiscardBatch(const oskel::git::Repo& repo, DiscardJournal& record, const TrashFunc& trash,
                             bool verified = false,
                             const std::vector<std::optional<WorkingStamp>>* looks = nullptr);
  Recorded undoDiscardBatch(const oskel::git::Repo& repo, DiscardJournal& record, const std::string& scope,
                            const TrashFunc& trash);
  // With readFiles false only the repository's state is compared (HEAD, branch, index, identity).
  // `looks` receives the look taken before each file's reading.
  base::Status checkDiscardBatch(const oskel::git::Repo& repo, const DiscardJournal& record, bool after,
                                 bool readFiles = true,
                                 std::vector<std::optional<WorkingStamp>>* looks = nullptr) const;

  // The commit under the index lock (mu_ held): the preview made there, compared with `expected`
  // when there is one (a plan the user confirmed), else committed when it has nothing outside.
  CommitAttempt commitLocked(const oskel::git::Repo* repo, const CommitRequest& request, uint32_t mode,
                             const CommitPlan* expected);
  // The plan of a commit from what its checks read; `indexRepo` works on the index committed.
  // `outside`, when given, holds the staged paths outside the request's scope (OutsideScope of
  // the staged paths), found beside the other checks.
  static base::Result<CommitPlan> planCommit(const oskel::git::Repo& repo, const oskel::git::Repo& indexRepo,
                                             const CommitRequest& request, const std::string& head,
                                             const std::string& branch, base::Status merged,
                                             base::Result<std::vector<std::string>> stagedPaths,
                                             base::Result<std::shared_ptr<const Image>> index,
                                             std::optional<std::vector<std::string>> outside = std::nullopt);
  // PreviewCommit; with `ahead`, that is called with the HEAD, branch and index the checks read
  // as soon as those are known (the repository's identity checked), while the staged paths are
  // still being listed.
  using CommitAhead =
      std::function<void(const std::string& head, const std::string& branch, const Image& index)>;
  base::Result<CommitPlan> previewCommit(const oskel::git::Repo* repo, const CommitRequest& request,
                                         const CommitAhead* ahead) const;
  // A commit's draft record written ahead, its latest copy not yet pointed at it.
  struct DraftCheckpoint;
  // A checkpoint file no latest copy names yet, withdrawn when it goes out of scope unless kept.
  struct Withdraw;
  Recorded commitPrepared(const oskel::git::Repo& repo, IndexTransaction& tx, const oskel::git::Repo& handle,
                          const CommitPlan& plan, CommitAttempt& attempt,
                          const std::function<base::Status()>& onFailure, DraftCheckpoint* draft);
  static CommitAttempt attemptOf(CommitAttempt attempt, Recorded r);
  // saveRecord in two halves: the checkpoint file written and flushed, then the latest copy
  // pointed at it. A checkpoint no latest copy names yet is withdrawn by removing its file.
  Recorded writeCheckpoint(const std::string& kind, const std::string& json) const;
  // A new checkpoint file's path in the folder of `kind`, the folder made when missing.
  base::Result<std::string> newCheckpointPath(const std::string& kind) const;
  Recorded pointLatest(const std::string& kind, const std::string& root, const std::string& gitDir,
                       std::string checkpoint, const std::string& json) const;
  void withdrawCheckpoint(const std::string& checkpoint) const;

  std::mutex mu_;
};

// Whether path lies strictly inside the scope folder (not the folder itself).
bool SameScope(const std::string& scope, const std::string& path);
// Whether path is the scope folder or lies inside it.
bool WithinScope(const std::string& scope, const std::string& path);

}  // namespace sourcecontrol
