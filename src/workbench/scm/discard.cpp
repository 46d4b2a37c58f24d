// Throwing away working-tree changes from the panel: the one-file revert to the index version, the
// group discard of "Changes" and "Untracked" rows (untracked files go to the Trash, or are deleted
// on an ssh host), and the undo of the latest revert. Each is a preview job and a confirmed apply
// job through the one Manager, with the folder locked; previews are tickets of discardGeneration
// and applies of repoGeneration, so a result that arrives after a newer request or a repository
// reset is dropped after unlocking.
#include <algorithm>

#include "base/path.h"
#include "navo/modules/modules.h"
#include "workbench/app/application.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;

// Discards run in two steps, and each step checks its conditions, locks the folder and starts a
// job that calls the Manager. The job returns a closure that unlocks first, looks the folder state
// up again by root and drops the result if its counter has moved on. A preview only stores a plan
// in the state; the files change when that plan is passed to one of the apply methods. Undo uses
// the same apply path without a plan.
sourcecontrol::TrashFunc Scm::scmTrash() const {
  if (sourceTrash_) return sourceTrash_;
  return [](const std::string& path) { return navo::Shell.TrashItem(path); };
}

// Works on the panel's chosen entry. Commits and untracked files are refused here, as there is no
// index version to return to; untracked files go through prepareSCMDiscardRows.
void Scm::prepareSourceDiscard(const std::string& root) {
  ScmState* sp = find(root);
  if (sp == nullptr || sp->closed || !sourceIndexAllowed(root) || !sp->repo) return;
  ScmState& s = *sp;
  if (!s.choice.entry || s.choice.commit || s.choice.entry->Untracked()) return;
  auto manager = sourceIndexManager();
  if (!manager) return;
  // The chosen row inside a multi-selection: the selection is discarded as a group.
  ScmRow row = scmFileRow(s.choice.group, *s.choice.entry, "");
  if (s.scmActionEntries(row).size() > 1) {
    prepareSCMDiscardRows(root, row);
    return;
  }
  // The job keeps this number. If a second request raises it from 5 to 6 before the first answers,
  // the first result finds 6 instead of 5 and is dropped.
  const uint64_t generation = ++s.discardGeneration;
  s.discardBatchPreview.reset();
  const std::string path = s.choice.entry->Path;
  lockSourceIndex(root, true);
  // The job gets its own copy of the repository, tied to the folder's stop token, so closing the
  // folder can cancel the git work.
  git::Repo repo = s.repo->WithContext(s.ctx.get_token());
  app_.job(
      "Previewing source file revert…",
      [this, root, path, repo, manager, generation](std::stop_token) -> base::Result<std::function<void()>> {
        auto plan = manager->PreviewDiscard(&repo, root, path);
        return [this, root, path, generation, plan] {
          // Unlocks before any early return; otherwise a dropped or failed preview would leave the
          // folder locked.
          lockSourceIndex(root, false);
          ScmState* st = find(root);
          if (st == nullptr || st->closed || st->discardGeneration != generation) return;
          if (!plan) {
            app_.reportError("Revert SCM file: " + plan.error().Message());
            return;
          }
          // The choice may have moved to another file during the job, and the box must not offer a
          // revert for a file that is no longer chosen.
          if (st->choice.entry && st->choice.entry->Path == path) st->discardPreview = *plan;
          app_.setStatus("Review the file revert before confirming.");
        };
      });
}

// Builds one plan for several files. Staged, merge and submodule rows are refused as a starting
// point, and the same kinds are left out of the selection.
void Scm::prepareSCMDiscardRows(const std::string& root, const ScmRow& row) {
  ScmState* sp = find(root);
  if (sp == nullptr || sp->closed || !sourceIndexAllowed(root) || !sp->repo) return;
  if (!row.file() || row.group == kScmMerge || row.group == kScmStaged || row.submodule()) return;
  auto manager = sourceIndexManager();
  if (!manager) return;
  ScmState& s = *sp;
  // The selection when the row is part of it (visible file rows of Changes and Untracked, list
  // order), else the row alone.
  std::vector<std::string> paths;
  if (s.selection.count(row.key) != 0) {
    // Going through the visible rows gives list order and leaves out selected rows that are
    // currently hidden. With a.txt in Changes, b.txt in Untracked and c.txt in Staged selected,
    // the paths are a.txt and b.txt.
    for (const ScmRow& r : s.visibleRows()) {
      if (!r.file() || r.submodule() || s.selection.count(r.key) == 0) continue;
      if (r.group != kScmChanges && r.group != kScmUntracked) continue;
      // A path goes into the plan once, even if more than one row stands for it.
      if (std::find(paths.begin(), paths.end(), r.path()) == paths.end()) paths.emplace_back(r.path());
    }
  } else {
    paths.emplace_back(row.path());
  }
  // Returns before the counter moves, so an existing preview stays as it is.
  if (paths.empty()) return;
  const uint64_t generation = ++s.discardGeneration;
  s.discardPreview.reset();
  s.discardBatchPreview.reset();
  lockSourceIndex(root, true);
  git::Repo repo = s.repo->WithContext(s.ctx.get_token());
  app_.job(
      "Previewing reversible group discard…",
      [this, root, paths, repo, manager, generation](std::stop_token) -> base::Result<std::function<void()>> {
        auto plan = manager->PreviewDiscardBatch(&repo, root, paths);
        return [this, root, generation, plan] {
          lockSourceIndex(root, false);
          ScmState* st = find(root);
          if (st == nullptr || st->closed || st->discardGeneration != generation) return;
          if (!plan) {
            app_.reportError("SCM group discard: " + plan.error().Message());
            return;
          }
          // The shared pointer also serves as the plan's identity: applySCMDiscardBatch accepts
          // only the very object stored here, not an equal copy.
          st->discardBatchPreview = std::make_shared<const sourcecontrol::DiscardBatchPlan>(*plan);
          app_.setStatus("Review every selected file before discarding.");
        };
      });
}

// With undo set, the latest discard is reversed and plan is ignored; otherwise plan is required.
// The check below ensures it has a value before the job reads it.
void Scm::applySourceDiscard(const std::string& root, std::optional<sourcecontrol::DiscardPlan> plan,
                             bool undo) {
  ScmState* sp = find(root);
  if (sp == nullptr || sp->closed || !sourceIndexAllowed(root) || !sp->repo) return;
  if (!plan && !undo) return;
  auto manager = sourceIndexManager();
  if (!manager) return;
  ScmState& s = *sp;
  const uint64_t repoGeneration = s.repoGeneration;
  // Copied now because the closure needs it even if the folder state has gone by then.
  const std::string repoRoot = s.repo->Root;
  lockSourceIndex(root, true);
  git::Repo repo = s.repo->WithContext(s.ctx.get_token());
  // The trash function is fetched before the job starts, so the job does not read the member from
  // its own thread.
  sourcecontrol::TrashFunc trash = scmTrash();
  app_.job("Applying protected source file revert…",
           [this, root, plan, undo, repo, repoRoot, manager, trash,
            repoGeneration](std::stop_token) -> base::Result<std::function<void()>> {
             sourcecontrol::Recorded rec =
                 undo ? manager->UndoDiscard(&repo, root, trash) : manager->Discard(&repo, *plan);
             // Asked after the operation, so the answer includes the record just written or used
             // up.
             bool hasUndo = manager->HasDiscardUndo(&repo);
             return [this, root, repoRoot, rec, hasUndo, repoGeneration] {
               lockSourceIndex(root, false);
               // Views and blame are refreshed before the generation check, since the files may
               // have changed on disk even when this panel state has been reset.
               refreshRepositoryViews(repoRoot);
               invalidateBlame(root);
               ScmState* st = find(root);
               if (st == nullptr || st->closed || st->repoGeneration != repoGeneration) return;
               // The preview is cleared on failure too: the file may differ from what was
               // previewed, so another try needs a new plan.
               st->discardPreview.reset();
               st->hasDiscardUndo = hasUndo;
               if (rec.Err) {
                 app_.reportError("SCM file revert: " + rec.Err->Message());
                 return;
               }
               app_.setStatus("SCM file operation complete. Recovery: " + base::filepath::Base(rec.Value));
             };
           });
}

// Applies the group plan shown in the preview box, following the same steps as applySourceDiscard
// but guarded by the identity of the plan.
void Scm::applySCMDiscardBatch(const std::string& root,
                               std::shared_ptr<const sourcecontrol::DiscardBatchPlan> plan) {
  ScmState* sp = find(root);
  if (sp == nullptr || sp->closed || !sourceIndexAllowed(root) || !plan || !sp->repo) return;
  ScmState& s = *sp;
  if (s.discardBatchPreview != plan) return;  // a stale or cancelled plan
  auto manager = sourceIndexManager();
  if (!manager) return;
  const uint64_t repoGeneration = s.repoGeneration;
  const std::string repoRoot = s.repo->Root;
  lockSourceIndex(root, true);
  git::Repo repo = s.repo->WithContext(s.ctx.get_token());
  sourcecontrol::TrashFunc trash = scmTrash();
  app_.job("Applying reversible group discard…",
           [this, root, plan, repo, repoRoot, manager, trash,
            repoGeneration](std::stop_token) -> base::Result<std::function<void()>> {
             sourcecontrol::Recorded rec = manager->DiscardBatch(&repo, *plan, trash);
             bool hasUndo = manager->HasDiscardUndo(&repo);
             return [this, root, plan, repoRoot, rec, hasUndo, repoGeneration] {
               lockSourceIndex(root, false);
               refreshRepositoryViews(repoRoot);
               invalidateBlame(root);
               ScmState* st = find(root);
               if (st == nullptr || st->closed || st->repoGeneration != repoGeneration) return;
               // Clears only the plan that was applied; a newer preview stored in the meantime is
               // left alone.
               if (st->discardBatchPreview == plan) st->discardBatchPreview.reset();
               // Set before the error check, because a failed batch can still have changed whether
               // an undo exists.
               st->hasDiscardUndo = hasUndo;
               if (rec.Err) {
                 app_.reportError("SCM group discard: " + rec.Err->Message());
                 return;
               }
               app_.setStatus("Group discard complete. Recovery: " + base::filepath::Base(rec.Value));
             };
           });
}

}  // namespace pelko
