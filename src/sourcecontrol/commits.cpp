// Committing the staged changes (optionally amending) and undoing the last commit, each guarded:
// the commit runs against a temporary copy of the index that is published only after git
// succeeded, with a draft record before git runs and a final record after.
#include <functional>
#include <thread>

#include "base/json.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "sourcecontrol/internal.h"
#include "sourcecontrol/records_platform.h"

namespace sourcecontrol {
namespace remote = oskel::remote;
using oskel::git::Repo;

namespace {

bool sameRepo(const Repo& a, const std::string& root, const std::string& dir) {
  return a.Root == root && a.Dir == dir;
}

struct CommitJournal {
  std::string Root, Dir, BeforeHead, AfterHead, Branch, AfterIndex, Message;
  const Image* BeforeIndex = nullptr;  // the image the record holds, outliving the journal's texts
  bool Complete = false;

  // The draft and the final record hold the same image: its text is made once.
  mutable std::string beforeText;

  // The members before the index image.
  base::Json members() const {
    base::Json j = base::Json::object();
    j["Root"] = Root;
    j["Dir"] = Dir;
    j["BeforeHead"] = BeforeHead;
    j["AfterHead"] = AfterHead;
    j["Branch"] = Branch;
    j["AfterIndex"] = AfterIndex;
    j["Message"] = Message;
    return j;
  }

  // The record's first bytes: the text of members() without its closing brace.
  std::string head() const {
    std::string out = base::DumpJsonCompact(members());
    out.pop_back();
    return out;
  }

  std::string json() const {
    if (beforeText.empty()) beforeText = imageText(*BeforeIndex, false);
    return withImageJson(members(), "BeforeIndex", beforeText,
                         Complete ? ",\"Complete\":true" : ",\"Complete\":false");
  }
};

// The size of an index image's text from which a commit's final record is written ahead of git's
// commit but for its first bytes.
constexpr size_t kFinalAheadBytes = 64 << 10;

base::Error wrapf(const base::Error& cause, std::string text) { return base::Error(std::move(text), cause); }

base::Status ensureMerged(const Repo& repo, std::string_view refusal) {
  auto o = repo.Run(std::nullopt, {"ls-files", "--unmerged", "-z"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  if (!o.Value.empty()) return base::Fail(std::string(refusal));
  return base::Ok();
}

}  // namespace

base::Result<CommitPlan> Manager::PreviewCommit(const Repo* repo, const CommitRequest& request) const {
  return previewCommit(repo, request, nullptr);
}

base::Result<CommitPlan> Manager::previewCommit(const Repo* repo, const CommitRequest& request,
                                                const CommitAhead* ahead) const {
  if (repo == nullptr) return base::Fail("no Git repository");
  std::string message(base::TrimSpace(request.Message));
  if (message.empty()) return base::Fail("write a commit message first");
  if (message.size() > kMaxMessage) return base::Fail("commit message exceeds 1 MiB");
  if (!repo->Contains(request.Scope)) return base::Fail("scope is outside repository");
  // The questions are independent reads of the repository: they run side by side, so the checks
  // take about as long as the slowest one. The repository's identity, HEAD and the branch come
  // from one reading (one child, the branch from the HEAD file); conflicts are looked for in the
  // index's own bytes, read once for the plan, and asked of git only when those cannot be read.
  // Before a first commit (the ref files say HEAD is unborn, and the reading of HEAD agrees) the
  // staged paths are the index's entries, read from the same bytes: no "diff --cached" child.
  // Failures are reported in the order the checks are listed.
  base::Result<Repo::Reopened> again = base::Fail("not read");
  base::Status merged = base::Ok();
  base::Result<std::vector<std::string>> stagedPaths = std::vector<std::string>{};
  base::Result<std::shared_ptr<const Image>> index = base::Fail("not read");
  const bool unbornHint = repo->UnbornOnFiles().value_or(false);
  {
    std::jthread staged;
    if (!unbornHint) staged = std::jthread([&] { stagedPaths = repo->StagedPaths(); });
    std::jthread unmerged([&] {
      if (auto read = readIndex(indexPath(*repo))) {
        index = std::make_shared<const Image>(std::move(*read));
      } else {
        index = base::Fail(read.error());
      }
      constexpr std::string_view refusal = "resolve conflicts and stage their files before committing";
      std::optional<bool> conflicts = index ? HasUnmergedEntries(**index) : std::nullopt;
      if (!conflicts) {
        merged = ensureMerged(*repo, refusal);
      } else if (*conflicts) {
        merged = base::Fail(std::string(refusal));
      }
    });
    again = repo->ReopenWithHead();
    if (ahead != nullptr) {
      unmerged.join();
      if (again && sameRepo(again->Again, repo->Root, repo->Dir) && index) {
        (*ahead)(again->Head, again->Branch, **index);
      }
    }
  }
  if (!again) return base::Fail(again.error());
  if (!sameRepo(again->Again, repo->Root, repo->Dir)) return base::Fail("repository identity changed");
  if (unbornHint) {
    // HEAD born after all, or an index git must read: git lists the staged paths after all.
    std::optional<std::vector<std::string>> entries;
    if (again->Head.empty() && index) entries = UnbornStagedPaths(*repo, **index);
    stagedPaths = entries ? base::Result<std::vector<std::string>>(std::move(*entries)) : repo->StagedPaths();
  }
  return planCommit(*repo, *repo, request, again->Head, again->Branch, std::move(merged),
                    std::move(stagedPaths), std::move(index));
}

base::Result<CommitPlan> Manager::planCommit(const Repo& repo, const Repo& indexRepo,
                                             const CommitRequest& request, const std::string& head,
                                             const std::string& branch, base::Status merged,
                                             base::Result<std::vector<std::string>> stagedPaths,
                                             base::Result<std::shared_ptr<const Image>> index,
                                             std::optional<std::vector<std::string>> outside) {
  std::string message(base::TrimSpace(request.Message));
  if (message.empty()) return base::Fail("write a commit message first");
  if (message.size() > kMaxMessage) return base::Fail("commit message exceeds 1 MiB");
  if (request.NeedsBranch && branch.empty()) return base::Fail(std::string(kDetachedPush));
  if (request.Amend && head.empty()) return base::Fail("there is no commit to amend");
  if (!merged) return base::Fail(merged.error());
  if (!stagedPaths) return base::Fail(stagedPaths.error());
  std::vector<std::string> staged = std::move(*stagedPaths);
  if (staged.empty() && !request.Amend) {
    oskel::git::Op op = TRY(indexRepo.CurrentOperation());
    if (op.empty()) return base::Fail(base::Error(kNoStagedChanges));
  }
  CommitPlan plan;
  if (!index) return base::Fail(index.error());
  plan.index_ = std::move(*index);
  plan.request_ = request;
  plan.request_.Message = message;
  plan.root_ = repo.Root;
  plan.dir_ = repo.Dir;
  plan.head_ = head;
  plan.branch_ = branch;
  plan.count_ = static_cast<int64_t>(staged.size());
  plan.outsidePaths_ = outside ? std::move(*outside) : OutsideScope(request.Scope, staged);
  plan.outside_ = static_cast<int64_t>(plan.outsidePaths_.size());
  return plan;
}

CommitResult Manager::CommitWithResult(const Repo* repo, const CommitPlan& plan) {
  std::lock_guard lock(mu_);
  if (repo == nullptr || !sameRepo(*repo, plan.root_, plan.dir_)) {
    CommitResult result;
    result.Err = base::Error("commit belongs to another repository");
    return result;
  }
  return commitLocked(repo, plan.request_, plan.index_->Mode, &plan).Result;
}

CommitAttempt Manager::PreviewAndCommit(const Repo* repo, const CommitRequest& request) {
  std::lock_guard lock(mu_);
  if (repo == nullptr) {
    CommitAttempt a;
    a.Result.Err = base::Error("no Git repository");
    return a;
  }
  // The temporary index takes the mode of the index (0 for none: the lock's default).
  uint32_t mode = 0;
  if (auto info = oskel::vfs::Lstat(indexPath(*repo))) mode = info->perm & 0777;
  return commitLocked(repo, request, mode, nullptr);
}

struct Manager::DraftCheckpoint {
  std::string json;                // the record's text
  std::string beforeText;          // the text of its index image, which the final record holds again
  Recorded written;                // the checkpoint file (writeCheckpoint)
  std::optional<Recorded> latest;  // the latest copy pointed at it, once it was
};

struct Manager::Withdraw {
  const Manager& m;
  Recorded& file;
  bool keep = false;
  ~Withdraw() {
    if (!keep && file.Ok()) m.withdrawCheckpoint(file.Value);
  }
};

CommitAttempt Manager::commitLocked(const Repo* repo, const CommitRequest& request, uint32_t mode,
                                    const CommitPlan* expected) {
  CommitAttempt attempt;
  auto locked = lockIndex(*repo, mode);
  if (!locked) return attemptOf(std::move(attempt), failed(locked.error()));
  IndexTransaction& tx = **locked;

  auto body = [&]() -> Recorded {
    // The draft's file is written from what the checks read while the staged paths are still
    // being listed; its latest copy is pointed only when the commit follows, and the file is
    // withdrawn otherwise. A confirmed plan that no longer matches writes nothing.
    DraftCheckpoint draft;
    bool drafted = false;
    const CommitAhead ahead = [&](const std::string& head, const std::string& branch, const Image& index) {
      if (expected != nullptr && (head != expected->head_ || branch != expected->branch_ ||
                                  imageHash(index) != imageHash(*expected->index_))) {
        return;
      }
      CommitJournal journal{
          repo->Root, repo->Dir, head, "", branch, "", std::string(base::TrimSpace(request.Message)),
          &index,     false};
      draft.json = journal.json();
      draft.beforeText = std::move(journal.beforeText);
      draft.written = writeCheckpoint("source-commits", draft.json);
      drafted = true;
    };
    auto now = previewCommit(repo, request, &ahead);
    Withdraw withdrawDraft{*this, draft.written};
    if (!now) return failed(now.error());
    if (expected != nullptr && (now->head_ != expected->head_ || now->branch_ != expected->branch_ ||
                                imageHash(*now->index_) != imageHash(*expected->index_))) {
      return failed(base::Error("HEAD, branch or index changed since commit preview"));
    }
    attempt.Plan = *now;
    // Paths outside the scope wait for the user's confirmation: nothing is written.
    if (expected == nullptr && now->outside_ > 0) return Recorded{};
    if (auto st = tx.prepare(*now->index_); !st) return failed(st.error());
    auto handle = repo->InIndex(tx.temp());
    if (!handle) return failed(handle.error());
    withdrawDraft.keep = true;
    return commitPrepared(*repo, tx, *handle, *now, attempt, nullptr, drafted ? &draft : nullptr);
  };
  return attemptOf(std::move(attempt), finishTransaction(tx, body(), "commit lock cleanup", "recovery"));
}

CommitAttempt Manager::attemptOf(CommitAttempt attempt, Recorded r) {
  CommitResult& result = attempt.Result;
  result.Value.Recovery = r.Value;
  result.Err = r.Err;
  if (result.Err) {
    result.Value.Head.clear();
    result.Value.Branch.clear();
    attempt.Committed = false;
  }
  return attempt;
}

// The commit of a plan whose index the temporary index of `tx` holds (`handle` works on it): the
// draft record, git's commit, HEAD read again, the resulting index published and the final record.
// When git's commit fails, `onFailure` (when given) runs before the failure is returned.

Recorded Manager::commitPrepared(const Repo& repo, IndexTransaction& tx, const Repo& handle,
                                 const CommitPlan& plan, CommitAttempt& attempt,
                                 const std::function<base::Status()>& onFailure, DraftCheckpoint* ahead) {
  CommitJournal journal{repo.Root,         repo.Dir, plan.head_, "", plan.branch_, "", plan.request_.Message,
                        plan.index_.get(), false};
  Recorded draft;
  std::string ownDraft;
  const std::string* draftJson = &ownDraft;  // the draft's text, which a failed publication names again
  if (ahead != nullptr) {
    if (!ahead->written.Ok()) return ahead->written;
    journal.beforeText = std::move(ahead->beforeText);
    draftJson = &ahead->json;
    draft = ahead->latest
                ? std::move(*ahead->latest)
                : pointLatest("source-commits", repo.Root, repo.Dir, ahead->written.Value, ahead->json);
  } else {
    ownDraft = journal.json();
    draft = saveRecord("source-commits", repo.Root, repo.Dir, ownDraft);
  }
  if (!draft.Ok()) return draft;
  if (repo.Context().stop_requested()) return failed(base::Error(base::kCanceled), draft.Value);
  // The final record differs from the draft only in members before its index image (HEAD and the
  // index after git's commit, "Complete"), whose sizes are known ahead: an object id as long as
  // HEAD's before (SHA-1's without one) and a digest. So when the image is large its bytes from
  // the image on, nearly all of them, are written and flushed while git commits, and after it
  // only its first bytes are written into the place left for them and flushed (TailFirstRecord):
  // megabytes of a large index leave the path after the commit. A small record is written whole
  // after the commit (one flush either way; a second file flushed while git commits would cost
  // more than it saves), as is one whose head turns out of another size or whose early write
  // failed. A file written ahead and not used is withdrawn on every way out.
  struct FinalAhead {
    const Manager& m;
    detail::TailFirstRecord file;
    std::string path, text;  // the file and the record's text with the placeholder head
    size_t headSize = 0;
    bool ready = false, used = false;
    ~FinalAhead() {
      file.Close();
      if (!used && !path.empty()) m.withdrawCheckpoint(path);
    }
  } finalAhead{*this};
  // Joined before finalAhead goes, on every way out.
  std::jthread writeAhead;
  if (journal.beforeText.size() >= kFinalAheadBytes)
    writeAhead = std::jthread([&] {
      CommitJournal placeholder = journal;  // the main thread leaves the journal alone until the join
      placeholder.AfterHead.assign(plan.head_.empty() ? 40 : plan.head_.size(), '0');
      placeholder.AfterIndex.assign(64, '0');
      placeholder.Complete = true;
      std::string text = placeholder.json();
      const size_t headSize = placeholder.head().size();
      auto path = newCheckpointPath("source-commits");
      if (!path) return;
      auto created = finalAhead.file.Create(*path, headSize, std::string_view(text).substr(headSize), 0600);
      if (created.Value) finalAhead.path = std::move(*path);
      if (!created.Ok()) return;
      finalAhead.text = std::move(text);
      finalAhead.headSize = headSize;
      finalAhead.ready = true;
    });
  if (auto st = handle.Commit(plan.request_.Message, plan.request_.Amend); !st) {
    base::Error err = wrapf(st.error(), fmt::format("Git commit failed; recovery draft {}: {}", draft.Value,
                                                    st.error().Message()));
    if (onFailure) {
      if (auto kept = onFailure(); !kept) {
        err = base::Error(fmt::format("{}; {}", err.Message(), kept.error().Message()), err);
      }
    }
    return failed(std::move(err), draft.Value);
  }
  // HEAD is expected on the plan's branch: read from the ref files when they say so plainly.
  auto hb = repo.HeadAndBranchOn(plan.branch_);
  if (!hb) {
    return failed(wrapf(hb.error(), fmt::format("commit may have completed; inspect HEAD; "
                                                "recovery {}: {}",
                                                draft.Value, hb.error().Message())),
                  draft.Value);
  }
  if (hb->second != plan.branch_ || hb->first.empty()) {
    return failed(base::Error(fmt::format("Git changed HEAD unexpectedly; inspect repository; recovery {}",
                                          draft.Value)),
                  draft.Value);
  }
  auto next = readIndex(tx.temp());
  if (!next) {
    return failed(wrapf(next.error(), fmt::format("HEAD committed but resulting index could not "
                                                  "be read; recovery {}: {}",
                                                  draft.Value, next.error().Message())),
                  draft.Value);
  }
  // The final record is written and named while the index is published; a failed publication
  // withdraws its file and names the draft again.
  if (writeAhead.joinable()) writeAhead.join();  // done long since: it wrote while git committed
  journal.AfterHead = hb->first;
  journal.Complete = true;
  std::string finalJson;
  Recorded finalFile;
  std::optional<Recorded> final;  // the latest copy pointed at the final record, once it was
  base::Status published = base::Ok();
  {
    // The final record says what the commit did, which the draft flushed before git ran already
    // stands for: its digest of the index and its text are made beside the publication, and the
    // latest copy is pointed at it there as soon as its file is flushed.
    std::jthread write([&] {
      journal.AfterIndex = imageHash(*next);
      if (finalAhead.ready) {
        const std::string head = journal.head();
        if (head.size() == finalAhead.headSize && finalAhead.file.Finish(head)) {
          finalAhead.used = true;
          finalAhead.text.replace(0, head.size(), head);
          finalJson = std::move(finalAhead.text);
          finalFile.Value = finalAhead.path;
        }
      }
      if (!finalAhead.used) {
        finalJson = journal.json();
        finalFile = writeCheckpoint("source-commits", finalJson);
      }
      if (finalFile.Ok())
        final = pointLatest("source-commits", repo.Root, repo.Dir, finalFile.Value, finalJson);
    });
    published = tx.publish(*next);
  }
  if (!published) {
    // The final record is withdrawn: the latest copy names the draft again.
    if (finalFile.Ok()) withdrawCheckpoint(finalFile.Value);
    if (final) (void)pointLatest("source-commits", repo.Root, repo.Dir, draft.Value, *draftJson);
    return failed(wrapf(published.error(), fmt::format("HEAD committed but index publication failed; "
                                                       "recovery {}: {}",
                                                       draft.Value, published.error().Message())),
                  draft.Value);
  }
  if (!final) final = finalFile;
  if (!final->Ok()) {
    return failed(wrapf(*final->Err, fmt::format("commit completed but final recovery record "
                                                 "failed; draft {}: {}",
                                                 draft.Value, final->Err->Message())),
                  draft.Value);
  }
  attempt.Result.Value.Head = hb->first;
  attempt.Result.Value.Branch = hb->second;
  attempt.Committed = true;
  return std::move(*final);
}

CommitAttempt Manager::StageAllAndCommit(const Repo* repo, const CommitRequest& request) {
  std::lock_guard lock(mu_);
  if (repo == nullptr) return attemptOf(CommitAttempt{}, failed(base::Error("no Git repository")));
  // The temporary index takes the mode of the index (0 for none: the lock's default).
  uint32_t mode = 0;
  if (auto info = oskel::vfs::Lstat(indexPath(*repo))) mode = info->perm & 0777;
  CommitAttempt attempt;
  auto locked = lockIndex(*repo, mode);
  if (!locked) return attemptOf(std::move(attempt), failed(locked.error()));
  IndexTransaction& tx = **locked;

  auto body = [&]() -> Recorded {
    StagedScope staged;
    if (auto st = stageScopeInto(*repo, request.Scope, tx, staged, false); !st) return failed(st.error());
    auto handle = repo->InIndex(tx.temp());
    if (!handle) return failed(handle.error());
    // The entries staging changed are listed and examined beside the records, which are written
    // for the change the index's bytes show: staging changed something when they differ. The
    // listing decides: when it finds no entry changed (git only refreshed the temporary copy's
    // file data), the stage's record is withdrawn and the draft is written again for the index as
    // it was, which the commit then starts from.
    const bool rewritten = !(staged.Next == staged.Before);

    // While the changed paths are examined and the commit's checks read the staged index, the
    // stage's record and the commit's draft are written as files that no latest copy names yet:
    // each is named (or withdrawn) once it is known that the stage, and then the commit, follow.
    const std::string message(base::TrimSpace(request.Message));
    auto writeDraft = [&](const Image& index) {
      CommitJournal journal{repo->Root, repo->Dir, staged.Head, "",   staged.Branch,
                            "",         message,   &index,      false};
      DraftCheckpoint d;
      d.json = journal.json();
      d.beforeText = std::move(journal.beforeText);
      d.written = writeCheckpoint("source-commits", d.json);
      return d;
    };
    std::string stageJson;
    Recorded stageFile;
    DraftCheckpoint draft;
    base::Status examined = base::Ok();
    base::Status merged = base::Ok();
    base::Result<std::vector<std::string>> stagedPaths = std::vector<std::string>{};
    std::vector<std::string> outside;
    {
      std::jthread examine([&] {
        examined = listScopeChanges(*repo, tx, staged);
        if (examined) examined = examineStaged(*repo, request.Scope, staged);
      });
      std::jthread record([&] {
        if (!rewritten) return;
        stageJson =
            indexJournalText(*repo, staged.Head, staged.Branch, imageHash(staged.Next), staged.BeforeText);
        stageFile = writeCheckpoint("source-index", stageJson);
      });
      std::jthread ahead([&] { draft = writeDraft(rewritten ? staged.Next : staged.Before); });
      std::jthread paths([&] {
        // Before a first commit, the staged index's entries (its bytes are at hand); else git.
        std::optional<std::vector<std::string>> entries;
        if (staged.Head.empty())
          entries = UnbornStagedPaths(*handle, rewritten ? staged.Next : staged.Before);
        stagedPaths =
            entries ? base::Result<std::vector<std::string>>(std::move(*entries)) : handle->StagedPaths();
        if (stagedPaths) outside = OutsideScope(request.Scope, *stagedPaths);
      });
      constexpr std::string_view refusal = "resolve conflicts and stage their files before committing";
      // Both images have the same entries when the listing finds no change.
      std::optional<bool> conflicts = HasUnmergedEntries(rewritten ? staged.Next : staged.Before);
      if (!conflicts) {
        merged = ensureMerged(*handle, refusal);
      } else if (*conflicts) {
        merged = base::Fail(std::string(refusal));
      }
    }
    Withdraw withdrawStage{*this, stageFile}, withdrawDraft{*this, draft.written};
    if (!examined) return failed(examined.error());
    const bool pending = !staged.Changes.empty();
    if (rewritten && !pending) {
      if (stageFile.Ok()) withdrawCheckpoint(stageFile.Value);
      stageFile = Recorded{};
      if (draft.written.Ok()) withdrawCheckpoint(draft.written.Value);
      draft = writeDraft(staged.Before);
    }
    if (pending && !stageFile.Ok()) return failed(*stageFile.Err);
    // The index the commit starts from: the staged one, or the real one when staging changed no
    // entry. The plan shares it; `next` is what publishing the stage writes.
    const auto index = std::make_shared<const Image>(std::move(pending ? staged.Next : staged.Before));
    const Image& next = *index;
    Recorded stageRecord;
    auto pointStage = [&] {
      withdrawStage.keep = true;
      stageRecord = pointLatest("source-index", repo->Root, repo->Dir, stageFile.Value, stageJson);
    };
    // Publishes the staged index under its record: what staging alone leaves when the commit does
    // not follow.
    auto keepStaged = [&]() -> Recorded {
      if (!pending) return Recorded{};
      pointStage();
      if (!stageRecord.Ok()) return failed(*stageRecord.Err);
      return publishRecorded(*repo, tx, next, stageRecord);
    };
    std::optional<std::vector<std::string>> outsideFound;
    if (stagedPaths) outsideFound = std::move(outside);
    auto plan = planCommit(*repo, *handle, request, staged.Head, staged.Branch, std::move(merged),
                           std::move(stagedPaths), index, std::move(outsideFound));
    if (!plan) {
      Recorded kept = keepStaged();
      if (!kept.Ok()) return kept;
      return failed(plan.error(), kept.Value);
    }
    attempt.Plan = *plan;
    // Paths outside the scope wait for the user's confirmation: the stage alone is written.
    if (plan->outside_ > 0) return keepStaged();
    // The commit follows: both latest copies are pointed side by side.
    withdrawDraft.keep = true;
    {
      std::jthread stage([&] {
        if (pending) pointStage();
      });
      if (draft.written.Ok()) {
        draft.latest = pointLatest("source-commits", repo->Root, repo->Dir, draft.written.Value, draft.json);
      }
    }
    if (pending && !stageRecord.Ok()) return failed(*stageRecord.Err);
    if (pending && repo->Context().stop_requested()) {
      return failed(base::Error(base::kCanceled), stageRecord.Value);
    }
    return commitPrepared(
        *repo, tx, *handle, *plan, attempt,
        [&]() -> base::Status {
          if (!pending) return base::Ok();
          if (auto st = tx.publish(next); !st) {
            return base::Failf("staged index not published; recovery {}: {}", stageRecord.Value,
                               st.error().Message());
          }
          return base::Ok();
        },
        &draft);
  };
  return attemptOf(std::move(attempt), finishTransaction(tx, body(), "commit lock cleanup", "recovery"));
}

Recorded Manager::Commit(const Repo* repo, const CommitPlan& plan) {
  CommitResult r = CommitWithResult(repo, plan);
  Recorded out;
  out.Value = r.Value.Recovery;
  out.Err = r.Err;
  return out;
}

base::Result<UndoCommitPlan> Manager::PreviewUndoCommit(const Repo* repo) const {
  if (repo == nullptr) return base::Fail("no Git repository");
  TRY(repo->EnsureIdle());
  auto [head, branch] = TRY(repo->HeadAndBranch());
  if (head.empty()) return base::Fail("there is no commit to undo");
  TRY(ensureMerged(*repo, "resolve the unmerged index before undoing a commit"));
  auto [parent, message] = TRY(repo->ParentAndMessageAt(head));
  UndoCommitPlan plan;
  plan.index_ = TRY(readIndex(indexPath(*repo)));
  plan.root_ = repo->Root;
  plan.dir_ = repo->Dir;
  plan.head_ = head;
  plan.branch_ = branch;
  plan.parent_ = parent;
  plan.message_ = message;
  return plan;
}

Recorded Manager::UndoCommit(const Repo* repo, const UndoCommitPlan& plan) {
  std::lock_guard lock(mu_);
  if (repo == nullptr || !sameRepo(*repo, plan.root_, plan.dir_)) {
    return failed(base::Error("undo belongs to another repository"));
  }
  auto locked = lockIndex(*repo, plan.index_.Mode);
  if (!locked) return failed(locked.error());
  IndexTransaction& tx = **locked;
  auto body = [&]() -> Recorded {
    auto now = PreviewUndoCommit(repo);
    if (!now) return failed(now.error());
    if (now->head_ != plan.head_ || now->branch_ != plan.branch_ ||
        imageHash(now->index_) != imageHash(plan.index_)) {
      return failed(base::Error("HEAD, branch or index changed since undo preview"));
    }
    CommitJournal journal{repo->Root,    repo->Dir,    plan.head_,
                          plan.parent_,  plan.branch_, imageHash(now->index_),
                          now->message_, &now->index_, false};
    Recorded draft = saveRecord("source-commits", repo->Root, repo->Dir, journal.json());
    if (!draft.Ok()) return draft;
    if (auto st = repo->MoveHead(plan.head_, plan.parent_, plan.branch_); !st) {
      return failed(wrapf(st.error(), fmt::format("ref update failed; inspect HEAD; recovery {}: {}",
                                                  draft.Value, st.error().Message())),
                    draft.Value);
    }
    journal.Complete = true;
    Recorded final = saveRecord("source-commits", repo->Root, repo->Dir, journal.json());
    if (!final.Ok()) {
      return failed(wrapf(*final.Err, fmt::format("commit undo completed but final recovery record "
                                                  "failed; draft {}: {}",
                                                  draft.Value, final.Err->Message())),
                    draft.Value);
    }
    return final;
  };
  return finishTransaction(tx, body(), "undo lock cleanup", "recovery");
}

}  // namespace sourcecontrol
