// Switching to a branch, creating one at HEAD, and the fast-forward pull of the current branch.
// Each writes one recovery record of HEAD, branch and index before git changes anything; there is
// no undo, the record tells the user where the repository stood.
#include "base/json.h"
#include "sourcecontrol/internal.h"

namespace sourcecontrol {
using oskel::git::Repo;

// Takes a snapshot of HEAD, branch and index without switching anything. SwitchBranch and Pull
// call it with mu_ already held, so it does not lock mu_ itself.
base::Result<BranchPlan> Manager::PreviewBranch(const Repo* repo, const std::string& name,
                                                bool create) const {
  if (repo == nullptr) return base::Fail("no Git repository");
  TRY(repo->CheckBranchName(name));
  TRY(repo->EnsureIdle());
  // Opening the root afresh catches a path that now leads to another repository or Git directory
  // than the one `repo` was opened on.
  Repo again = TRY(Repo::OpenContext(repo->Context(), repo->Root));
  if (!sameLocation(again.Root, repo->Root) || !sameLocation(again.Dir, repo->Dir)) {
    return base::Fail("repository identity changed");
  }
  BranchPlan plan;
  auto [head, branch] = TRY(repo->HeadAndBranch());
  plan.root_ = repo->Root;
  plan.dir_ = repo->Dir;
  plan.head_ = head;
  plan.branch_ = branch;
  plan.name_ = name;
  plan.create_ = create;
  plan.index_ = TRY(readIndex(indexPath(*repo)));
  return plan;
}

// Carries out a confirmed plan: the repository must still be as the plan saw it, and the record
// must be saved before git runs.
Recorded Manager::SwitchBranch(const Repo* repo, const BranchPlan& plan) {
  std::lock_guard lock(mu_);
  if (repo == nullptr || !sameLocation(repo->Root, plan.root_) || !sameLocation(repo->Dir, plan.dir_)) {
    return failed(base::Error("branch preview belongs to another repository"));
  }
  // The whole preview runs again under the lock, so the name and idle checks hold for the present
  // state too, not just for the time of the first preview.
  auto now = PreviewBranch(repo, plan.name_, plan.create_);
  if (!now) return failed(now.error());
  // Staging a file after the preview changes the index digest, so the switch is refused even
  // though HEAD and branch are the same.
  if (now->head_ != plan.head_ || now->branch_ != plan.branch_ ||
      imageHash(now->index_) != imageHash(plan.index_)) {
    return failed(base::Error("HEAD, branch or index changed since branch preview"));
  }
  base::Json j = base::Json::object();
  j["Root"] = repo->Root;
  j["Dir"] = repo->Dir;
  j["Head"] = plan.head_;
  j["Branch"] = plan.branch_;
  j["Target"] = plan.name_;
  j["Create"] = plan.create_;
  j["Index"] = imageJson(plan.index_);
  Recorded saved = saveRecord("source-branches", repo->Root, repo->Dir, base::DumpJsonCompact(j));
  // Without a saved record git is not started, and the repository stays as it was.
  if (!saved.Ok()) return saved;
  // A failed switch still returns the record's value beside the error, so the caller can point the
  // user to it.
  if (auto st = repo->Switch(plan.name_, plan.create_); !st) {
    return failed(
        base::Error(fmt::format("switch failed; recovery record {}: {}", saved.Value, st.error().Message()),
                    st.error()),
        saved.Value);
  }
  return saved;
}

Recorded Manager::Pull(const Repo* repo) {
  // The lock is held across the network step; cancelling the repository's context ends git.
  std::lock_guard lock(mu_);
  if (repo == nullptr) return failed(base::Error("no Git repository"));
  auto hb = repo->HeadAndBranch();
  if (!hb) return failed(hb.error());
  // The branch is empty when HEAD is detached, which leaves no current branch to pull into.
  if (hb->second.empty()) return failed(base::Error("Pull requires a named source branch"));
  // The plan is made and used under one lock, so there is no earlier preview to compare it with.
  // It reads HEAD again, and the record takes head and branch from that reading.
  auto plan = PreviewBranch(repo, hb->second, false);
  if (!plan) return failed(plan.error());
  base::Json j = base::Json::object();
  j["Root"] = repo->Root;
  j["Dir"] = repo->Dir;
  j["Head"] = plan->head_;
  j["Branch"] = plan->branch_;
  j["Action"] = "pull";
  j["Index"] = imageJson(plan->index_);
  Recorded saved = saveRecord("source-branches", repo->Root, repo->Dir, base::DumpJsonCompact(j));
  if (!saved.Ok()) return saved;
  if (auto st = repo->Pull(); !st) {
    return failed(base::Error(fmt::format("pull failed; inspect repository and recovery record {}: {}",
                                          saved.Value, st.error().Message()),
                              st.error()),
                  saved.Value);
  }
  // The record describes the state before the pull: its "Head" is the old commit, not the one
  // pulled.
  return saved;
}

}  // namespace sourcecontrol
