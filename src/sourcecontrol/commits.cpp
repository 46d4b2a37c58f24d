// Committing the staged changes (optionally amending) and undoing the last commit, each guarded:
// the commit runs against a temporary copy of the index that is published only after git
// succeeded, with a draft record before git runs and a final record after.
#include <thread>

#include "base/json.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "sourcecontrol/internal.h"

namespace sourcecontrol {
namespace remote = oskel::remote;
using oskel::git::Repo;

namespace {

bool sameRepo(const Repo& a, const std::string& root, const std::string& dir) {
  return a.Root == root && a.Dir == dir;
}

struct CommitJournal {
  std::string Root, Dir, BeforeHead, AfterHead, Branch, AfterIndex, Message;
  Image BeforeIndex;
  bool Complete = false;

  std::string json() const {
    base::Json j = base::Json::object();
    j["Root"] = Root;
    j["Dir"] = Dir;
    j["BeforeHead"] = BeforeHead;
    j["AfterHead"] = AfterHead;
    j["Branch"] = Branch;
    j["AfterIndex"] = AfterIndex;
    j["Message"] = Message;
    return withImageText(j, "BeforeIndex", BeforeIndex,
                         Complete ? ",\"Complete\":true" : ",\"Complete\":false");
  }
};

base::Error wrapf(const base::Error& cause, std::string text) { return base::Error(std::move(text), cause); }

base::Status ensureMerged(const Repo& repo, std::string_view refusal) {
  auto o = repo.Run(std::nullopt, {"ls-files", "--unmerged", "-z"});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  if (!o.Value.empty()) return base::Fail(std::string(refusal));
  return base::Ok();
}

}  // namespace

base::Result<CommitPlan> Manager::PreviewCommit(const Repo* repo, const CommitRequest& request) const {
  if (repo == nullptr) return base::Fail("no Git repository");
  std::string message(base::TrimSpace(request.Message));
  if (message.empty()) return base::Fail("write a commit message first");
  if (message.size() > kMaxMessage) return base::Fail("commit message exceeds 1 MiB");
  if (!repo->Contains(request.Scope)) return base::Fail("scope is outside repository");
  // The four questions are independent reads of the repository: they run side by side, each in
  // its own git child, so the checks take about as long as the slowest one. Their failures are
  // reported in the order the checks are listed.
  base::Result<Repo> again = base::Fail("not read");
  base::Result<std::pair<std::string, std::string>> headBranch = base::Fail("not read");
  base::Status merged = base::Ok();
  base::Result<std::vector<std::string>> stagedPaths = std::vector<std::string>{};
  {
    std::jthread identity([&] { again = Repo::OpenContext(repo->Context(), repo->Root); });
    std::jthread unmerged(
        [&] { merged = ensureMerged(*repo, "resolve conflicts and stage their files before committing"); });
    std::jthread index([&] { stagedPaths = repo->StagedPaths(); });
    headBranch = repo->HeadAndBranch();
  }
  if (!again) return base::Fail(again.error());
  if (!sameRepo(*again, repo->Root, repo->Dir)) return base::Fail("repository identity changed");
  if (!headBranch) return base::Fail(headBranch.error());
  auto [head, branch] = *headBranch;
  if (request.NeedsBranch && branch.empty()) return base::Fail(std::string(kDetachedPush));
  if (request.Amend && head.empty()) return base::Fail("there is no commit to amend");
  if (!merged) return base::Fail(merged.error());
  if (!stagedPaths) return base::Fail(stagedPaths.error());
  std::vector<std::string> staged = std::move(*stagedPaths);
  if (staged.empty() && !request.Amend) {
    oskel::git::Op op = TRY(repo->CurrentOperation());
    if (op.empty()) return base::Fail(base::Error(kNoStagedChanges));
  }
  CommitPlan plan;
  plan.index_ = TRY(readIndex(indexPath(*repo)));
  plan.request_ = request;
  plan.request_.Message = message;
  plan.root_ = repo->Root;
  plan.dir_ = repo->Dir;
  plan.head_ = head;
  plan.branch_ = branch;
  plan.count_ = static_cast<int64_t>(staged.size());
  for (const auto& p : staged) {
    if (!SameScope(request.Scope, p)) plan.outsidePaths_.push_back(p);
  }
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
  return commitLocked(repo, plan.request_, plan.index_.Mode, &plan).Result;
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

CommitAttempt Manager::commitLocked(const Repo* repo, const CommitRequest& request, uint32_t mode,
                                    const CommitPlan* expected) {
  CommitAttempt attempt;
  CommitResult& result = attempt.Result;
  auto fail = [&](Recorded r) {
    result.Value.Recovery = r.Value;
    result.Err = r.Err;
    return attempt;
  };
  auto locked = lockIndex(*repo, mode);
  if (!locked) return fail(failed(locked.error()));
  IndexTransaction& tx = **locked;

  auto body = [&]() -> Recorded {
    auto now = PreviewCommit(repo, request);
    if (!now) return failed(now.error());
    if (expected != nullptr && (now->head_ != expected->head_ || now->branch_ != expected->branch_ ||
                                imageHash(now->index_) != imageHash(expected->index_))) {
      return failed(base::Error("HEAD, branch or index changed since commit preview"));
    }
    attempt.Plan = *now;
    // Paths outside the scope wait for the user's confirmation: nothing is written.
    if (expected == nullptr && now->outside_ > 0) return Recorded{};
    const CommitPlan& plan = *now;
    if (auto st = tx.prepare(now->index_); !st) return failed(st.error());
    auto handle = repo->InIndex(tx.temp());
    if (!handle) return failed(handle.error());
    CommitJournal journal{repo->Root,  repo->Dir, plan.head_, "", plan.branch_, "", plan.request_.Message,
                          now->index_, false};
    Recorded draft = saveRecord("source-commits", repo->Root, repo->Dir, journal.json());
    if (!draft.Ok()) return draft;
    if (repo->Context().stop_requested()) return failed(base::Error(base::kCanceled), draft.Value);
    if (auto st = handle->Commit(plan.request_.Message, plan.request_.Amend); !st) {
      return failed(wrapf(st.error(), fmt::format("Git commit failed; recovery draft {}: {}", draft.Value,
                                                  st.error().Message())),
                    draft.Value);
    }
    auto hb = repo->HeadAndBranch();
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
    if (auto st = tx.publish(*next); !st) {
      return failed(wrapf(st.error(), fmt::format("HEAD committed but index publication failed; "
                                                  "recovery {}: {}",
                                                  draft.Value, st.error().Message())),
                    draft.Value);
    }
    journal.AfterHead = hb->first;
    journal.AfterIndex = imageHash(*next);
    journal.Complete = true;
    Recorded final = saveRecord("source-commits", repo->Root, repo->Dir, journal.json());
    if (!final.Ok()) {
      return failed(wrapf(*final.Err, fmt::format("commit completed but final recovery record "
                                                  "failed; draft {}: {}",
                                                  draft.Value, final.Err->Message())),
                    draft.Value);
    }
    result.Value.Head = hb->first;
    result.Value.Branch = hb->second;
    attempt.Committed = true;
    return final;
  };
  Recorded r = finishTransaction(tx, body(), "commit lock cleanup", "recovery");
  result.Value.Recovery = r.Value;
  result.Err = r.Err;
  if (result.Err) {
    result.Value.Head.clear();
    result.Value.Branch.clear();
    attempt.Committed = false;
  }
  return attempt;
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
                          now->message_, now->index_,  false};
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
