// Operations of the second source-control issue (history graph, blame, repository-wide writes)
// that this panel calls. Each keeps its final signature; none claims a success it did not have.
#include "workbench/app/application.h"
#include "workbench/scm/scm.h"

namespace pelko {

// Marks the panel of every folder of the repository stale, in every window of the group, so their
// next frames read status and history again.
void Scm::refreshRepositoryViews(const std::string& repoRoot) {
  app_.eachWindow([&](Application& w) { w.scm().markRepositoryStale(repoRoot); });
}

void Scm::markRepositoryStale(const std::string& repoRoot) {
  for (auto& [root, s] : states_) {
    if (s->closed) continue;
    if ((s->repo && s->repo->Root == repoRoot) || sourcecontrol::WithinScope(repoRoot, root)) {
      s->stale = true;
      s->forceHistory = true;
    }
  }
}

}  // namespace pelko
