// The network actions Fetch, Pull and Push of a folder's repository, each one window job; a Pull
// holds the repository root busy for index operations until its result step runs. Each network
// child is ended after a minute without progress.
#include <fmt/format.h>

#include "workbench/app/application.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;

namespace {

constexpr std::string_view kPullRefusal =
    "Save repository buffers and stop its agent before Pull; managed sessions stay detached.";

}  // namespace

void Scm::gitNetwork(std::string_view action) {
  std::string root = currentFolder();
  if (root.empty() || app_.busy() || !app_.sshOnline(root)) return;
  ScmState& s = sourceControl(root);
  if (s.closed) return;
  const std::string act(action);
  const bool pull = act == "Pull";
  std::shared_ptr<const git::Repo> repo = s.repo;
  if (pull && !repositoryWriteAllowed(root)) {
    app_.setStatus(std::string(kPullRefusal));
    return;
  }
  auto manager = pull ? sourceIndexManager() : nullptr;
  if (pull && !manager) return;
  std::string busyRoot = pull ? repo->Root : std::string();
  if (pull) lockSourceIndex(busyRoot, true);
  std::stop_token ctx = s.ctx.get_token();
  // A remote that stops answering ends the action after the stall limit (on the window's clock)
  // instead of holding the job, and a Pull's lock, forever.
  base::Clock* clock = clock_;
  app_.job(act + "…",
           [this, root, act, repo, manager, busyRoot, ctx,
            clock](std::stop_token) -> base::Result<std::function<void()>> {
             std::shared_ptr<const git::Repo> opened = repo;
             base::Status result = base::Ok();
             if (!opened) {
               auto r = git::Repo::OpenContext(ctx, root);
               if (r) {
                 opened = std::make_shared<const git::Repo>(*r);
               } else {
                 result = base::Fail(r.error());
               }
             }
             if (opened) {
               opened =
                   std::make_shared<const git::Repo>(opened->WithStallLimit(git::Repo::kStallLimit, clock));
             }
             if (opened && act == "Fetch") {
               result = opened->Fetch();
             } else if (opened && act == "Pull") {
               auto op = opened->CurrentOperation();
               if (!op) {
                 result = base::Fail(op.error());
               } else if (!op->empty()) {
                 result = base::Fail("finish or abort the current Git operation before Pull");
               } else {
                 sourcecontrol::Recorded rec = manager->Pull(opened.get());
                 if (rec.Err) result = base::Fail(*rec.Err);
               }
             } else if (opened && act == "Push") {
               result = [&]() -> base::Status {
                 auto [head, branch] = TRY(opened->HeadAndBranch());
                 if (branch.empty())
                   return base::Fail("a detached session cannot push a branch; open the source folder");
                 bool upstream = TRY(opened->HasUpstream());
                 return opened->Push(branch, upstream);
               }();
             }
             return [this, act, opened, busyRoot, result] {
               if (!busyRoot.empty()) lockSourceIndex(busyRoot, false);
               if (opened) refreshRepositoryViews(opened->Root);
               if (!result) {
                 app_.reportError(act + ": " + result.error().Message());
                 return;
               }
               app_.setStatus(act + " complete");
             };
           });
}

// Whether the program may change the repository now: a known repository that is no agent
// session's folder, and the index guard of its whole root allows it.
bool Scm::repositoryWriteAllowed(const std::string& root) {
  if (root.empty()) return false;
  ScmState* s = find(root);
  if (s == nullptr || s->closed || !s->repo) return false;
  const std::string& repoRoot = s->repo->Root;
  for (const SessionViewPtr& v : app_.sessionViews()) {
    if (!v || v->standalone || !v->data || v->data->Dir.empty()) continue;
    if (sourcecontrol::WithinScope(v->data->Dir, repoRoot) ||
        sourcecontrol::WithinScope(repoRoot, v->data->Dir))
      return false;
  }
  return sourceIndexAllowed(repoRoot);
}

}  // namespace pelko
