// Guarded changes of a repository's index and commits. Every change is two calls: a preview that
// reads the repository and returns a plan carrying a digest of what it read, and an apply that
// reads again, refuses on any difference, writes a durable recovery record before it touches
// anything, and works on a temporary index under git's own "index.lock", publishing the new index
// only while that lock is provably still its own. Applies of one process are serialised by the
// Manager's lock; previews take no lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "oskel/git/git.h"
#include "oskel/linediff/linediff.h"

namespace sourcecontrol {

// Errors compared by identity.
inline constexpr base::ErrorKind kNoMatchingChanges{"no matching changes"};
inline constexpr base::ErrorKind kNoStagedChanges{
    "no staged changes; stage the intended files first"};

// The bytes, existence and permission bits of a git index file.
struct Image {
  std::string Data;
  bool Exists = false;
  uint32_t Mode = 0;  // the low nine permission bits
  bool operator==(const Image&) const = default;
};

// The outcome of a guarded step: the recovery record written (empty when none was) and the
// failure, when there was one. A failure after the first record names that record.
struct Recorded {
  std::string Path;
  std::optional<base::Error> Err;
  bool ok() const { return !Err.has_value(); }
};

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
};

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
  Image index_;
  int64_t count_ = 0;
  int64_t outside_ = 0;
  std::vector<std::string> outsidePaths_;
};

struct CommitOutcome {
  std::string Recovery;
  std::string Head;
  std::string Branch;
};

struct CommitResult {
  CommitOutcome Outcome;
  std::optional<base::Error> Err;
  bool ok() const { return !Err.has_value(); }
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

// The one service object of the process. Dir is the absolute folder holding the record folders.
class Manager {
 public:
  std::string Dir;

  // Index staging.
  base::Result<Plan> Preview(const oskel::git::Repo* repo, const Request& request) const;
  Recorded Apply(const oskel::git::Repo* repo, const Plan& plan);
  bool HasUndo(const oskel::git::Repo* repo) const;
  Recorded Undo(const oskel::git::Repo* repo);

  // Staging of one editor hunk (HEAD-versus-buffer coordinates) onto the index text.
  base::Result<Plan> PreviewEditorHunk(const oskel::git::Repo* repo, const std::string& scope,
                                       const std::string& path, const std::string& editorText,
                                       bool crlf, const std::vector<std::string>& headLines,
                                       const oskel::linediff::Hunk& hunk) const;

  // Commits.
  base::Result<CommitPlan> PreviewCommit(const oskel::git::Repo* repo,
                                         const CommitRequest& request) const;
  CommitResult CommitWithResult(const oskel::git::Repo* repo, const CommitPlan& plan);
  Recorded Commit(const oskel::git::Repo* repo, const CommitPlan& plan);
  base::Result<UndoCommitPlan> PreviewUndoCommit(const oskel::git::Repo* repo) const;
  Recorded UndoCommit(const oskel::git::Repo* repo, const UndoCommitPlan& plan);

  // The latest index record of a repository.
  std::string journalPath(const oskel::git::Repo& repo) const;
  // Writes one record into the folder `kind`; returns the checkpoint path (possibly with an error).
  Recorded saveRecord(const std::string& kind, const std::string& root, const std::string& gitDir,
                      const std::string& json) const;

 private:
  base::Result<Plan> inspect(const oskel::git::Repo* repo, const std::string& scope,
                             const std::vector<std::string>& paths, bool all, bool unstage) const;

  std::mutex mu_;
};

// Whether path lies strictly inside the scope folder (not the folder itself).
bool SameScope(const std::string& scope, const std::string& path);
// Whether path is the scope folder or lies inside it.
bool WithinScope(const std::string& scope, const std::string& path);

}  // namespace sourcecontrol
