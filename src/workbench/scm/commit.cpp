// The commit flows of the panel: commit (with an optional stage-all first and a push after),
// the confirmation of a commit that reaches outside the opened folder, undo of the latest commit,
// the amend message, and the commands. Every write is a preview and a recorded apply through the
// Manager, run as a window job with the folder locked; plans are dropped as soon as the box no
// longer shows the text they were made for.
#include <optional>
#include <thread>

#include "base/strings.h"
#include "workbench/app/application.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;

namespace {

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

// What a push reads first, read beside the commit it follows (which changes none of it) for the
// branch the panel showed; empty without one.
struct PushPrefetch {
  std::string branch;
  std::optional<git::Repo::PushFacts> facts;
  std::jthread reader;
  PushPrefetch(const git::Repo& repo, std::string b) : branch(std::move(b)) {
    if (!branch.empty()) reader = std::jthread([this, repo] { facts = repo.ReadPushFacts(branch); });
  }
  // The push of the commit just made, in the commit's job: HEAD as the commit read it right after
  // git committed, the other facts from beside the commit when they are of its branch.
  base::Status push(const git::Repo& repo, const sourcecontrol::CommitOutcome& outcome) {
    if (reader.joinable()) reader.join();
    if (!facts || branch != outcome.Branch) return repo.PushCommit(outcome.Branch, outcome.Head);
    facts->Head = outcome.Head;
    facts->Branch = outcome.Branch;
    return repo.PushCommit(outcome.Branch, outcome.Head, *facts);
  }
};

}  // namespace

void Scm::prepareSourceCommitMode(const std::string& root, bool stageFirst, bool push) {
  ScmState* sp = find(root);
  if (sp == nullptr || !sp->repo || !sourceIndexAllowed(root)) return;
  auto manager = sourceIndexManager();
  if (!manager) return;
  ScmState& s = *sp;
  // A commit to be pushed needs a branch. Without staging first the commit's own reading of HEAD
  // refuses a detached one before anything is written; staging first asks before staging.
  sourcecontrol::CommitRequest req{root, s.message, s.amend, push};
  s.commitPreview.reset();
  s.undoCommitPreview.reset();
  s.needsStage = false;
  s.commitPush = push;
  lockSourceIndex(root, true);
  git::Repo repo = s.repo->WithContext(s.ctx.get_token());
  // A Commit & Push is one job: the push follows the commit at once, its first reads made beside
  // the commit.
  const std::string branchHint = push && s.status ? s.status->Branch : std::string();
  app_.job(push ? "Committing · then pushing…" : "Preparing Git commit…",
           [this, root, req, push, stageFirst, repo, manager,
            branchHint](std::stop_token) -> base::Result<std::function<void()>> {
             std::optional<base::Error> err;
             bool nothingStaged = false, outside = false;
             std::optional<sourcecontrol::CommitPlan> plan;
             sourcecontrol::CommitOutcome outcome;
             base::Status pushed = base::Ok();
             if (push && stageFirst) {
               auto hb = repo.HeadAndBranch();
               if (!hb) {
                 err = hb.error();
               } else if (hb->second.empty()) {
                 err = base::Error(std::string(sourcecontrol::kDetachedPush));
               }
             }
             if (!err) {
               PushPrefetch prefetch(repo, branchHint);
               // One pass: the preview made under the index lock is the plan committed; staging
               // first stages every change of the folder in the same pass, its record written and
               // its index published only when no commit follows.
               sourcecontrol::CommitAttempt done = stageFirst ? manager->StageAllAndCommit(&repo, req)
                                                              : manager->PreviewAndCommit(&repo, req);
               plan = done.Plan;
               if (done.Result.Err) {
                 if (base::Is(*done.Result.Err, sourcecontrol::kNoStagedChanges)) {
                   nothingStaged = true;
                 } else {
                   err = done.Result.Err;
                 }
               } else if (!done.Committed) {
                 outside = true;
               } else {
                 outcome = done.Result.Value;
                 if (push) pushed = prefetch.push(repo, outcome);
               }
             }
             return [this, root, req, push, repo, err, nothingStaged, outside, plan, pushed] {
               lockSourceIndex(root, false);
               ScmState* st = find(root);
               if (st == nullptr || st->closed) return;
               st->stale = true;
               st->forceHistory = true;
               st->needsStage = nothingStaged;
               if (nothingStaged) {
                 app_.setStatus("No staged changes. Review the stage-all choice.");
                 return;
               }
               if (err) {
                 st->commitPush = false;
                 app_.reportError("Commit: " + err->Message());
                 return;
               }
               if (outside) {
                 if (st->message == req.Message && st->amend == req.Amend) {
                   st->commitPreview = plan;
                   app_.setStatus("Review staged changes outside the opened folder before committing.");
                 }
                 return;
               }
               sourceCommitFinished(root, req.Message, req.Amend);
               if (push) finishSourcePush(repo.Root, pushed);
             };
           });
}

void Scm::applySourceCommit(const std::string& root, sourcecontrol::CommitPlan plan) {
  // By value: the plan usually lives in the state, which drops it below.

  ScmState* sp = find(root);
  if (sp == nullptr || !sp->repo || !sourceIndexAllowed(root)) return;
  auto manager = sourceIndexManager();
  if (!manager) return;
  ScmState& s = *sp;
  if (trimmed(s.message) != plan.Message() || s.amend != plan.Amend()) return;
  const bool push = s.commitPush;
  s.commitPreview.reset();
  lockSourceIndex(root, true);
  git::Repo repo = s.repo->WithContext(s.ctx.get_token());
  const std::string branchHint = push ? plan.Branch() : std::string();
  app_.job(push ? "Committing · then pushing…" : "Committing staged repository changes…",
           [this, root, plan, push, repo, manager,
            branchHint](std::stop_token) -> base::Result<std::function<void()>> {
             base::Status pushed = base::Ok();
             sourcecontrol::CommitResult done;
             {
               PushPrefetch prefetch(repo, branchHint);
               done = manager->CommitWithResult(&repo, plan);
               if (push && !done.Err) pushed = prefetch.push(repo, done.Value);
             }
             return [this, root, plan, push, repo, done, pushed] {
               lockSourceIndex(root, false);
               ScmState* st = find(root);
               if (st == nullptr || st->closed) return;
               st->stale = true;
               st->forceHistory = true;
               if (done.Err) {
                 st->commitPush = false;
                 app_.reportError("Commit: " + done.Err->Message());
                 return;
               }
               sourceCommitFinished(root, plan.Message(), plan.Amend());
               if (push) finishSourcePush(repo.Root, pushed);
             };
           });
}

void Scm::sourceCommitFinished(const std::string& root, const std::string& message, bool amend) {
  ScmState* s = find(root);
  if (s == nullptr) return;
  if (trimmed(s->message) == trimmed(message) && s->amend == amend) {
    s->message.clear();
    s->amend = false;
  }
  s->commitPreview.reset();
  s->undoCommitPreview.reset();
  s->needsStage = false;
  s->commitPush = false;
  s->stale = true;
  s->forceHistory = true;
  app_.setStatus("Git commit complete. Recovery record saved.");
  // least form: the folder's agent sessions are refreshed by the sessions topic.
}

void Scm::finishSourcePush(const std::string& repoRoot, const base::Status& pushed) {
  refreshRepositoryViews(repoRoot);
  if (!pushed) {
    app_.reportError("Commit saved locally. Push: " + pushed.error().Message());
    return;
  }
  app_.setStatus("Commit & Push complete. Recovery record saved.");
}

void Scm::prepareSourceUndoCommit(const std::string& root) {
  ScmState* sp = find(root);
  if (sp == nullptr || !sp->repo || !sourceIndexAllowed(root)) return;
  auto manager = sourceIndexManager();
  if (!manager) return;
  ScmState& s = *sp;
  std::string draft = s.message;
  s.commitPreview.reset();
  s.needsStage = false;
  git::Repo repo = s.repo->WithContext(s.ctx.get_token());
  app_.job("Reading latest commit…",
           [this, root, draft, repo, manager](std::stop_token) -> base::Result<std::function<void()>> {
             auto plan = manager->PreviewUndoCommit(&repo);
             return [this, root, draft, plan] {
               ScmState* st = find(root);
               if (st == nullptr || st->closed) return;
               if (!plan) {
                 app_.reportError("Undo commit: " + plan.error().Message());
                 return;
               }
               if (st->message != draft) return;
               st->undoCommitDraft = draft;
               st->undoCommitPreview = *plan;
             };
           });
}

void Scm::applySourceUndoCommit(const std::string& root, sourcecontrol::UndoCommitPlan plan) {
  // By value: the plan usually lives in the state, which drops it below.

  ScmState* sp = find(root);
  if (sp == nullptr || !sp->repo || !sourceIndexAllowed(root)) return;
  auto manager = sourceIndexManager();
  if (!manager) return;
  ScmState& s = *sp;
  s.undoCommitPreview.reset();
  lockSourceIndex(root, true);
  git::Repo repo = s.repo->WithContext(s.ctx.get_token());
  app_.job("Saving recovery and undoing latest commit…",
           [this, root, plan, repo, manager](std::stop_token) -> base::Result<std::function<void()>> {
             sourcecontrol::Recorded rec = manager->UndoCommit(&repo, plan);
             return [this, root, plan, rec] {
               lockSourceIndex(root, false);
               ScmState* st = find(root);
               if (st == nullptr || st->closed) return;
               st->stale = true;
               st->forceHistory = true;
               if (rec.Err) {
                 app_.reportError("Undo commit: " + rec.Err->Message());
                 return;
               }
               if (trimmed(st->message).empty()) st->message = plan.Message();
               st->amend = false;
               st->commitPreview.reset();
               st->needsStage = false;
               app_.setStatus("Latest commit undone; index and working files preserved.");
             };
           });
}

void Scm::loadAmendMessage(const std::string& root) {
  ScmState* sp = find(root);
  if (sp == nullptr || !sp->amend || !sp->message.empty() || !sp->repo || app_.busy()) return;
  git::Repo repo = sp->repo->WithContext(sp->ctx.get_token());
  app_.job("Reading commit message…",
           [this, root, repo](std::stop_token) -> base::Result<std::function<void()>> {
             auto msg = repo.CommitMessage();
             return [this, root, msg] {
               ScmState* st = find(root);
               if (st == nullptr || st->closed) return;
               if (!msg) {
                 app_.reportError("Amend: " + msg.error().Message());
                 return;
               }
               if (st->amend && st->message.empty()) st->message = *msg;
             };
           });
}

base::Status Scm::sourceCommitCommandMode(std::string_view mode) {
  std::string root = currentFolder();
  if (root.empty()) return base::Ok();
  openSCM();
  ScmState& s = sourceControl(root);
  if (!s.repo) {
    app_.reportError("Wait for source control to load, then prepare the commit.");
    return base::Ok();
  }
  if (mode == "undo") {
    prepareSourceUndoCommit(root);
  } else if (mode == "amend") {
    s.amend = true;
    loadAmendMessage(root);
  } else if (!trimmed(s.message).empty()) {
    prepareSourceCommitMode(root, false, mode == "commitPush");
  } else {
    app_.reportError("Write a commit message in Source Control.");
  }
  return base::Ok();
}

}  // namespace pelko
