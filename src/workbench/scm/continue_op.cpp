// Continue and abort of a merge, rebase, cherry-pick or revert that git paused. Both act on the
// whole repository: the Manager journals what the git command may change and runs it against that
// preview with a recovery record. A continue from the repository root runs at once after its
// preview; an abort, and any action from a folder below the root, waits for confirmation. The
// whole repository root is locked while a job runs, so every document of the repository is
// read-only in every window.
#include "base/strings.h"
#include "workbench/app/application.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;

namespace {

constexpr std::string_view kOperationRefusal =
    "Save repository buffers, stop its terminals and wait for file IO before continuing or aborting. "
    "Managed agent sessions stay protected.";

// The message a continue uses for the operation: a rebase keeps git's own messages, so a typed
// message is neither used nor compared.
std::string operationMessage(const git::Op& op, std::string_view box) {
  if (op == "rebase") return {};
  return std::string(base::TrimSpace(box));
}

}  // namespace

bool Scm::sourceOperationAllowed() {
  const std::string& root = currentFolder();
  ScmState* s = find(root);
  if (s == nullptr || s->closed || !s->status || s->status->Op.empty()) return false;
  return repositoryWriteAllowed(root);
}

void Scm::prepareSourceOperation(const std::string& root, bool abort) {
  if (root.empty()) return;
  if (!repositoryWriteAllowed(root)) {
    app_.setStatus(std::string(kOperationRefusal));
    return;
  }
  ScmState* sp = find(root);
  if (sp == nullptr || !sp->status || sp->status->Op.empty() || !sp->repo) return;
  auto manager = sourceIndexManager();
  if (!manager) return;
  ScmState& s = *sp;
  const git::Op op = s.status->Op;
  const std::string remembered = s.message;
  s.operationPreview.reset();
  s.commitPreview.reset();
  s.undoCommitPreview.reset();
  s.needsStage = false;
  s.commitPush = false;
  const std::string repoRoot = s.repo->Root;
  lockSourceIndex(repoRoot, true);
  git::Repo repo = s.repo->WithContext(s.ctx.get_token());
  const bool confirm = abort || root != repoRoot;
  const std::string message = operationMessage(op, remembered);
  app_.job("Preparing " + git::Title(op) + " action…",
           [this, root, repoRoot, repo, manager, op, abort, confirm, message,
            remembered](std::stop_token) -> base::Result<std::function<void()>> {
             auto plan = manager->PreviewOperation(&repo, op, abort, message);
             std::optional<sourcecontrol::OperationOutcome> done;
             if (plan && !confirm) done = manager->ApplyOperation(&repo, *plan);
             return [this, root, repoRoot, confirm, remembered, plan, done] {
               lockSourceIndex(repoRoot, false);
               refreshRepositoryViews(repoRoot);
               invalidateBlame(root);
               ScmState* st = find(root);
               if (st == nullptr || st->closed) return;
               if (!plan) {
                 app_.reportError("Git operation: " + plan.error().Message());
                 return;
               }
               if (confirm) {
                 if (st->message == remembered) {
                   st->operationPreview = *plan;
                   app_.setStatus("Review the repository-wide Git operation.");
                 }
                 return;
               }
               if (done->Err) {
                 app_.reportError("Git operation: " + done->Err->Message());
                 return;
               }
               sourceOperationFinished(root, remembered, done->Value, *plan);
             };
           });
}

void Scm::applySourceOperation(const std::string& root, sourcecontrol::OperationPlan plan) {
  // By value: the plan lives in the state, which drops it below.
  if (!repositoryWriteAllowed(root)) return;
  ScmState* sp = find(root);
  if (sp == nullptr || !sp->repo || plan.Repository() != sp->repo->Root) return;
  if (plan.Message() != operationMessage(plan.Operation(), sp->message)) return;
  auto manager = sourceIndexManager();
  if (!manager) return;
  ScmState& s = *sp;
  const std::string remembered = s.message;
  s.operationPreview.reset();
  const std::string repoRoot = s.repo->Root;
  lockSourceIndex(repoRoot, true);
  git::Repo repo = s.repo->WithContext(s.ctx.get_token());
  app_.job("Running " + git::Title(plan.Operation()) + " action…",
           [this, root, repoRoot, repo, manager, plan,
            remembered](std::stop_token) -> base::Result<std::function<void()>> {
             sourcecontrol::OperationOutcome done = manager->ApplyOperation(&repo, plan);
             return [this, root, repoRoot, plan, remembered, done] {
               lockSourceIndex(repoRoot, false);
               refreshRepositoryViews(repoRoot);
               invalidateBlame(root);
               ScmState* st = find(root);
               if (st == nullptr || st->closed) return;
               if (done.Err) {
                 app_.reportError("Git operation: " + done.Err->Message());
                 return;
               }
               sourceOperationFinished(root, remembered, done.Value, plan);
             };
           });
}

void Scm::sourceOperationFinished(const std::string& root, const std::string& message,
                                  const sourcecontrol::OperationResult& result,
                                  const sourcecontrol::OperationPlan& plan) {
  ScmState* s = find(root);
  if (s == nullptr || s->closed) return;
  if (plan.Operation() != "rebase" && result.Remaining.empty() && s->message == message) {
    s->message.clear();
    s->amend = false;
  }
  std::string status = git::Title(plan.Operation());
  if (result.Conflicts) {
    status += " stopped again for conflicts. Resolve and stage them, then continue.";
  } else if (!result.Remaining.empty()) {
    status += " is still paused; review Git's state before continuing.";
  } else if (plan.Aborting()) {
    status += " aborted.";
  } else {
    status += " complete.";
  }
  status += " Recovery: " + result.Recovery;
  app_.setStatus(status);
}

}  // namespace pelko
