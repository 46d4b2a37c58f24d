// The per-frame git metadata poll of the window's current folder and what its results do: views
// of a repository whose HEAD or refs moved catch up, and panels whose repository changed or
// vanished are reset.
#include <fmt/format.h>

#include "base/path.h"
#include "oskel/editor/document.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;
using sourcecontrol::WithinScope;

namespace {

constexpr auto kPollLimit = std::chrono::seconds(10);
constexpr auto kRetry = std::chrono::seconds(5);

// What one poll found, handed to the UI thread.
struct PollResult {
  std::shared_ptr<const git::Repo> repo;
  GitMetadata stamp;
  std::shared_ptr<const git::Status> status;
  bool statusRead = false;
  std::optional<base::Error> err;
  bool openFailed = false;  // the repository could not be opened
  bool ended = false;       // the poll's context ended (time-out or cancel)
};

}  // namespace

std::chrono::milliseconds Scm::metadataInterval(const std::string& folder) {
  return oskel::remote::Is(folder) ? std::chrono::milliseconds(3000) : std::chrono::milliseconds(1500);
}

void Scm::stopActions() {
  for (auto& [root, m] : metadata_) m->worker.request_stop();
  metadata_.clear();  // joins
  pickerRead_ = std::jthread();
  for (auto& [root, b] : blame_) {
    b->cancel.request_stop();
    b->timer.request_stop();
    b->query.request_stop();
  }
  blame_.clear();  // joins
}

GitMetadataState* Scm::gitMetadata(const std::string& root) {
  auto it = metadata_.find(root);
  return it == metadata_.end() ? nullptr : it->second.get();
}

void Scm::followGitMetadata() {
  const std::string& root = currentFolder();
  if (root.empty() || !app_.sshOnline(root)) return;
  ScmState& s = sourceControl(root);
  if (s.closed) return;
  // The watched folder: the active document's folder while the file view is in front (it may
  // belong to a nested repository), else the folder root (no copy of it, every frame).
  std::string docFolder;
  if (!visible_ && app_.showFiles()) {
    if (oskel::editor::Document* doc = app_.activeDocument(); doc != nullptr && !doc->Path().empty()) {
      docFolder = base::filepath::Dir(doc->Path());
    }
  }
  const std::string& watched = docFolder.empty() ? root : docFolder;
  auto& slot = metadata_[root];
  if (slot && slot->root != watched) slot.reset();  // cancels and joins the old poll
  if (!slot) {
    static uint64_t serials = 0;
    slot = std::make_unique<GitMetadataState>();
    slot->root = watched;
    slot->serial = ++serials;
  }
  GitMetadataState& m = *slot;
  if (m.running) return;
  // A write of this window holds the folder's index (a commit, a stage, a discard): a poll now
  // would read a state the write is changing, and the write marks the folder stale when it ends.
  // The poll waits, and then shares the panel's reading that follows (below).
  if (!sourceBusyScope_.empty() && sourceBusyScope_ == root) {
    m.waitedForPanel = true;
    return;
  }
  if (m.next && now() < *m.next) return;
  // A poll of a folder whose panel is reading it (the folder has just opened, a write has just
  // ended, the panel's own re-poll) waits for that reading instead of opening the repository and
  // reading its status beside it; the panel that shows the folder starts a reading it owes first,
  // as its view would this frame.
  if (watched == root && visible_ && s.stale && !s.running) followSCM(root);
  if (watched == root && s.running) {
    m.waitedForPanel = true;
    return;
  }
  m.running = true;
  const auto interval = metadataInterval(watched);
  base::Clock& clock = clock_ != nullptr ? *clock_ : base::RealClock();
  std::shared_ptr<const git::Repo> known = m.repo;
  GitMetadata last = m.stamp;
  bool loaded = m.loaded;
  std::shared_ptr<const git::Status> lastStatus = m.status;
  std::stop_token panel = s.ctx.get_token();
  const uint64_t key = m.serial;
  std::shared_ptr<RefsFolderCache> refsCache = m.refsCache;
  // The panel's last reading of the same folder, when it has one: its repository handle saves
  // opening the repository again, and its status stands for the poll's own when it was read under
  // the stamp the poll finds (the first poll takes it only after waiting for it).
  std::shared_ptr<const git::Repo> panelRepo;
  std::shared_ptr<const git::Status> panelStatus;
  std::optional<GitMetadata> panelStamp;
  if (watched == root && s.repo && s.err.empty() && !s.running) {
    panelRepo = s.repo;
    if (s.status && s.readStamp && (loaded || m.waitedForPanel)) {
      panelStatus = s.status;
      panelStamp = s.readStamp;
    }
  }
  m.waitedForPanel = false;
  m.worker = std::jthread([this, root, watched, key, known, last, loaded, lastStatus, panel, interval,
                           refsCache, panelRepo, panelStatus, panelStamp, &clock](std::stop_token own) {
    TimedContext tc(own, clock, kPollLimit);
    std::stop_callback link(panel, [&tc] { tc.cancel(); });
    std::stop_token ctx = tc.token();
    auto r = std::make_shared<PollResult>();
    std::shared_ptr<const git::Repo> repo = known;
    auto open = [&]() -> bool {
      auto opened = git::Repo::OpenForReading(ctx, watched);
      if (!opened) {
        r->err = opened.error();
        r->openFailed = true;
        return false;
      }
      repo = std::make_shared<const git::Repo>(*opened);
      return true;
    };
    [&] {
      if (!repo) repo = panelRepo;
      if (!repo && !open()) return;
      auto meta = readGitMetadata(ctx, *repo, watched, refsCache.get());
      if (meta && known && meta->marker != last.marker) {
        // A ".git" appeared or vanished between the folder and the repository root: the
        // repository is opened again and read without the old one's listings.
        if (!open()) return;
        *refsCache = RefsFolderCache();
        meta = readGitMetadata(ctx, *repo, watched, refsCache.get());
      }
      if (!meta) {
        r->err = meta.error();
        return;
      }
      r->stamp = *meta;
      r->repo = repo;
      bool changed = !loaded || !(r->stamp == last) || !known || known->Dir != repo->Dir;
      if ((!lastStatus || changed) && panelStatus && panelStamp && *panelStamp == r->stamp && panelRepo &&
          panelRepo->Dir == repo->Dir) {
        r->status = panelStatus;
      } else if (!lastStatus || changed) {
        auto st = repo->WithContext(ctx).StatusWithin(watched);
        r->statusRead = true;
        if (st) r->status = std::make_shared<const git::Status>(std::move(*st));
      } else {
        r->status = lastStatus;
      }
    }();
    r->ended = ctx.stop_requested();
    if (own.stop_requested()) return;  // the state is going: nobody takes the result
    app_.post([this, root, key, known, r, interval] {
      GitMetadataState* m = gitMetadata(root);
      if (m == nullptr || m->serial != key) return;  // the state was replaced
      ScmState* st = find(root);
      m->running = false;
      if (st == nullptr || st->closed) return;
      ++m->polls;
      if (r->statusRead) ++m->statusReads;
      m->next = now() + interval;
      if (r->err) {
        m->next = now() + kRetry;
        if (r->openFailed && known && !r->ended) {
          // The repository vanished (its ".git" was deleted): every view of it resets.
          tookGitMetadata(*known, true, true);
          resetGitScopes(root, known.get(), nullptr);
          m->repo.reset();
          m->loaded = false;
          m->stamp = {};
          m->status.reset();
        }
        return;
      }
      bool head = !m->loaded || r->stamp.head != m->stamp.head || !known || known->Dir != r->repo->Dir;
      bool refs = !m->loaded || r->stamp.refs != m->stamp.refs;
      bool hadReading = m->loaded;
      if (known && known->Dir != r->repo->Dir) tookGitMetadata(*known, true, true);
      resetGitScopes(root, known.get(), r->repo.get());
      m->repo = r->repo;
      m->stamp = r->stamp;
      m->loaded = true;
      m->status = r->status;
      if (head || refs) tookGitMetadata(*r->repo, head, refs, &r->stamp, m->root);
      (void)hadReading;  // the editor hunk-staging owner refresh belongs to the editor staging
    });
  });
}

void Scm::tookGitMetadata(const git::Repo& repo, bool head, bool refs, const GitMetadata* stamp,
                          const std::string& watched) {
  for (auto& [root, s] : states_) {
    if (s->closed) continue;
    bool shows = s->repo ? s->repo->Dir == repo.Dir : WithinScope(repo.Root, root);
    if (head) invalidateBlame(root);
    if (!shows) continue;
    if (stamp != nullptr && root == watched) {
      if (s->running) {
        // Judged when the reading lands (applyRead); a second result meanwhile is not.
        if (!s->pendingPoll) {
          s->pendingPoll = *stamp;
          s->pendingDir = repo.Dir;
          s->pendingRefs = refs;
          continue;
        }
      } else if (s->repo && s->repo->Dir == repo.Dir && s->readStamp && *s->readStamp == *stamp &&
                 (!refs || (s->historyStamp && s->historyStamp->refs == stamp->refs))) {
        continue;  // the panel read this very state of the repository
      }
    }
    s->stale = true;
    if (refs) s->forceHistory = true;
  }
}

void Scm::resetGitScopes(const std::string& folder, const git::Repo* old, const git::Repo* now) {
  for (auto& [root, sp] : states_) {
    ScmState& s = *sp;
    if (s.closed) continue;
    if (now != nullptr && WithinScope(now->Root, root)) {
      bool considered =
          root == folder ||
          (old != nullptr && ((s.repo && s.repo->Dir == old->Dir) || s.expectedGitDir == old->Dir));
      if (!considered) continue;
      s.expectedGitDir = now->Dir;
      if (!s.repo || s.repo->Dir == now->Dir) continue;
      resetSourceControl(s);
    } else if (now == nullptr && old != nullptr && s.repo && s.repo->Dir == old->Dir) {
      s.expectedGitDir.clear();
      resetSourceControl(s);
    }
  }
}

void Scm::resetSourceControl(ScmState& s) {
  ++s.repoGeneration;
  s.repo.reset();
  s.status.reset();
  s.history.reset();
  s.graph.reset();
  s.graphWidth = 1;
  s.rows.reset();
  s.historyHead.clear();
  s.historyN = 0;
  s.err.clear();
  s.stale = true;
  s.forceHistory = true;
  ++s.reviewGeneration;
  s.choice = ScmChoice{};
  s.diff = ScmDiffPane{};
  ++s.discardGeneration;
  s.discardPreview.reset();
  s.discardBatchPreview.reset();
  s.discardPrompt.clear();
  s.commitPreview.reset();
  s.undoCommitPreview.reset();
  s.operationPreview.reset();
  s.hasIndexUndo = false;
  s.hasDiscardUndo = false;
  s.readStamp.reset();
  s.historyStamp.reset();
  s.pendingPoll.reset();
  s.pendingRefs = false;
  s.amend = false;
  s.needsStage = false;
  s.commitPush = false;
  s.selection.clear();
  if (picker_ && picker_->root == s.root) picker_->open = false;
}

}  // namespace pelko
