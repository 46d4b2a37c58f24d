// The branch picker's reading task, choice and switch job.
#include <fmt/format.h>

#include "base/strings.h"

#include "workbench/app/application.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;

namespace {

constexpr std::string_view kSwitchRefusal =
    "Save repository buffers and stop its agent before switching; managed sessions stay detached.";

}  // namespace

void Scm::openBranchPicker() {
  std::string root = currentFolder();
  if (root.empty() || app_.busy()) return;
  ScmState& s = sourceControl(root);
  if (s.closed) return;
  auto picker = std::make_shared<BranchPicker>();
  picker->root = root;
  picker->open = true;
  picker->loading = true;
  picker_ = picker;
  std::weak_ptr<BranchPicker> weak = picker;
  std::stop_token ctx = s.ctx.get_token();
  // A plain background task: the window does not become busy. A replaced picker's read is
  // stopped first (its late result finds another picker and is dropped anyway).
  pickerRead_ = std::jthread([this, root, weak, ctx](std::stop_token) {
    app_.post([this, weak, read = readPickerBranches(ctx, root)]() mutable {
      std::shared_ptr<BranchPicker> p = weak.lock();
      if (!p || p != picker_ || !p->open) return;
      ScmState* st = find(p->root);
      if (st == nullptr || st->closed) return;
      p->loading = false;
      if (read.err) {
        p->err = read.err->Message();
        return;
      }
      p->repo = std::move(read.repo);
      p->current = std::move(read.current);
      p->setBranches(shapeBranches(std::move(read.list), p->current));
    });
  });
}

void Scm::closeBranchPicker() {
  if (picker_) picker_->open = false;
}

void Scm::chooseBranchRow(int i) {
  if (!picker_ || !picker_->open) return;
  const std::vector<BranchRow>& rows = picker_->rows();
  if (i < 0 || i >= static_cast<int>(rows.size())) return;
  const BranchRow row = rows[i];  // a copy: choosing may recompute the rows
  if (row.branch < 0) {
    chooseBranch(std::string(base::TrimSpace(picker_->query)), true);
  } else {
    chooseBranch(branchSwitchName(picker_->branches[row.branch]), false);
  }
}

// Whether the picker may write: its repository is known and repositoryWriteAllowed holds for its
// folder showing that repository.
static bool pickerWriteAllowed(Scm& scm, const BranchPicker& p) {
  if (!p.repo) return false;
  ScmState* s = scm.find(p.root);
  if (s == nullptr || s->closed) return false;
  if (!s->repo) s->repo = p.repo;  // the picker read the repository first
  return scm.repositoryWriteAllowed(p.root);
}

void Scm::chooseBranch(const std::string& name, bool create) {
  std::shared_ptr<BranchPicker> p = picker_;
  if (!p || !p->open || !pickerWriteAllowed(*this, *p)) {
    app_.setStatus(std::string(kSwitchRefusal));
    return;
  }
  auto manager = sourceIndexManager();
  if (!manager) {
    app_.setStatus(std::string(kSwitchRefusal));
    return;
  }
  p->open = false;
  std::shared_ptr<const git::Repo> repo = p->repo;
  const std::string repoRoot = repo->Root;
  lockSourceIndex(repoRoot, true);
  app_.job(
      "Switching branch…",
      [this, manager, repo, repoRoot, name, create](std::stop_token) -> base::Result<std::function<void()>> {
        std::optional<base::Error> err;
        // A branch another worktree holds is refused before any record is written: git would refuse
        // the switch anyway, and the message then names the other worktree alone.
        if (!create) {
          auto other = repo->WorktreeForBranch(name);
          if (other && !other->empty() && *other != repo->Root) err = git::WorktreeInUse(name, *other);
        }
        if (!err) {
          auto plan = manager->PreviewBranch(repo.get(), name, create);
          if (!plan) {
            err = plan.error();
          } else {
            err = manager->SwitchBranch(repo.get(), *plan).Err;
          }
        }
        return [this, repoRoot, name, err] {
          lockSourceIndex(repoRoot, false);
          refreshRepositoryViews(repoRoot);
          if (err) {
            app_.reportError("Switch branch: " + err->Message());
            return;
          }
          app_.setStatus("Switched to " + name);
        };
      });
}

}  // namespace pelko
