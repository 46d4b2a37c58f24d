// The topic's states and the status worker: a background read of repository, status and history
// whenever a folder's state is stale, applied on the UI thread only while the folder is open and
// its repository generation and git folder still match; a 5 s re-poll on the window's clock keeps
// the panel following the working tree. Also pointing a state's diff pane at a choice.
#include <fmt/format.h>

#include "base/path.h"
#include "workbench/app/application.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "workbench/scm/diff_tab.h"
#include "workbench/scm/scm.h"
#include "workspace/session_paths.h"

namespace pelko {

namespace git = oskel::git;

struct Scm::ReadResult {
  uint64_t generation = 0;
  std::shared_ptr<const git::Repo> repo;
  std::optional<base::Error> err;
  std::shared_ptr<const git::Status> status;
  const git::Status* startStatus = nullptr;  // the status object the read started from
  bool historyRead = false;
  std::shared_ptr<const std::vector<git::Commit>> history;
  int graphWidth = 1;
  std::shared_ptr<const std::vector<GraphRow>> graph;
  int limit = 0;
  bool all = false;
  ScmRows rows;
  bool rowsKept = false;             // rows are the ones the read started from
  std::optional<GitMetadata> stamp;  // taken before the status
  bool equal = false;
  bool hasUndo = false, hasDiscardUndo = false;
  bool held = false;  // the read holds the window's redraws until it is applied
};

Scm::~Scm() { stopReaders(); }

void Scm::stopReaders() {
  {
    // The change marks of documents that outlive this point post nothing into the window.
    std::lock_guard lock(postGate_->mu);
    postGate_->app = nullptr;
  }
  for (auto& [root, s] : states_) {
    s->ctx.request_stop();
    s->worker.request_stop();
  }
  for (auto& [root, s] : states_) {
    if (s->worker.joinable()) s->worker.join();
    if (s->pageWorker.joinable()) s->pageWorker.join();
    if (s->live) s->live->join();
  }
  stopActions();
  // The loaders of diff tabs and the stopped ones still ending.
  app_.columns().eachFolder([](FolderWorkspace& ws) {
    for (const ColumnPtr& col : ws.cols.columns) {
      for (const DiffPtr& d : col->diffs) {
        if (d->state && d->state->live) d->state->live->join();
      }
    }
  });
  for (auto& l : retiredLive_) l->join();
  retiredLive_.clear();
}

std::chrono::steady_clock::time_point Scm::now() {
  return clock_ != nullptr ? clock_->Monotonic() : std::chrono::steady_clock::now();
}

ScmState& Scm::sourceControl(const std::string& root) {
  auto& slot = states_[root];
  if (!slot) slot = std::make_shared<ScmState>();
  slot->root = root;
  return *slot;
}

ScmState* Scm::find(const std::string& root) {
  auto it = states_.find(root);
  return it == states_.end() ? nullptr : it->second.get();
}

void Scm::closeFolder(const std::string& root) {
  auto it = states_.find(root);
  if (it == states_.end()) return;
  it->second->closed = true;
  it->second->timerDue.reset();
  it->second->ctx.request_stop();
  stopLive(*it->second);
  // The state goes; its readers end through the cancelled context and their results find no
  // state to apply to.
  std::shared_ptr<ScmState> gone = std::move(it->second);
  states_.erase(it);
}

const std::string& Scm::currentFolder() const {
  if (!app_.fileRoot().empty()) return app_.fileRoot();
  return app_.project();
}

base::Status Scm::openSCM() {
  std::string root = currentFolder();
  if (root.empty()) return base::Ok();
  visible_ = true;
  app_.prefs().closeSettings();
  app_.keys().closeKeybindings();
  sourceControl(root).stale = true;
  return base::Ok();
}

base::Status Scm::openAllSCMChanges() {
  std::string root = currentFolder();
  if (root.empty()) return base::Ok();
  openSCM();
  ScmState& s = sourceControl(root);
  s.stale = true;
  ScmChoice all;
  all.all = true;
  all.key = "all";
  requestSCMReview(root, all);
  return base::Ok();
}

base::Status Scm::refreshSCM() {
  std::string root = currentFolder();
  if (root.empty()) return base::Ok();
  invalidateBlame(root);
  if (visible_) {
    ScmState& s = sourceControl(root);
    s.forceHistory = true;
    s.stale = true;
  }
  return base::Ok();
}

void Scm::followSCM(const std::string& root) {
  ScmState& s = sourceControl(root);
  if (s.closed) return;
  if (s.timerDue && now() >= *s.timerDue) {
    s.timerDue.reset();
    s.stale = true;
  }
  if (s.running || !s.stale) return;
  // A write of this window holds the folder's index (a commit, a stage, a discard): a reading now
  // would be out of date when it ends, and the write marks the folder stale then. The reading
  // waits for it, so one reading follows the write.
  if (!sourceBusyScope_.empty() && sourceBusyScope_ == root) return;
  s.running = true;
  s.stale = false;
  s.timerDue.reset();
  const bool force = s.forceHistory;
  s.forceHistory = false;
  auto manager = sourceIndexManager();
  std::weak_ptr<ScmState> weak = states_[root];
  std::stop_token ctx = s.ctx.get_token();
  auto r = std::make_shared<ReadResult>();
  // The first reading of the folder the panel shows: until it lands the panel has only its
  // loading look, so the window paints once, with the result, and the result's post is not
  // queued behind a frame of that look (a frame takes a core for several milliseconds, which the
  // reading's git children would otherwise share).
  if (visible_ && !s.status && currentFolder() == root) {
    r->held = true;
    app_.beginReadHold();
  }
  r->generation = s.repoGeneration;
  r->repo = s.repo;
  r->startStatus = s.status.get();
  r->history = s.history;
  r->limit = s.limit;
  r->all = s.all;
  r->graphWidth = s.graphWidth;
  std::string historyHead = s.historyHead;
  int historyN = s.historyN;
  bool historyAll = s.historyAll;
  std::shared_ptr<const git::Status> oldStatus = s.status;
  ScmRows oldRows = s.rows;
  std::shared_ptr<RefsFolderCache> refsCache = s.refsCache;
  s.worker = std::jthread([this, root, r, ctx, force, historyHead, historyN, historyAll, oldStatus, oldRows,
                           manager, refsCache](std::stop_token) {
    auto finish = [&] { app_.post([this, root, r] { applyRead(root, r); }); };
    if (!r->repo) {
      auto opened = git::Repo::OpenForReading(ctx, root);
      if (!opened) {
        r->err = opened.error();
        finish();
        return;
      }
      r->repo = std::make_shared<const git::Repo>(*opened);
    }
    git::Repo repo = r->repo->WithContext(ctx);
    // The metadata stamp first (file stamps only, no git; over ssh it would cost a round trip and
    // is left out): the status read after it is at least as new as the stamp says.
    if (!oskel::remote::Is(root)) {
      if (auto meta = readGitMetadata(ctx, repo, root, refsCache.get())) r->stamp = std::move(*meta);
    }
    auto status = repo.StatusWithin(root);
    if (!status) {
      r->err = status.error();
      finish();
      return;
    }
    r->status = std::make_shared<const git::Status>(std::move(*status));
    if (r->status->Head.empty()) {
      // An unborn HEAD (the status just said so) has no history: no log to run.
      r->history = std::make_shared<const std::vector<git::Commit>>();
      r->historyRead = true;
      r->graph = std::make_shared<const std::vector<GraphRow>>(layoutGraph(*r->history));
      r->graphWidth = graphWidth(*r->graph);
    } else if (force || r->status->Head != historyHead || r->limit != historyN || r->all != historyAll) {
      // A history longer than a page is listed light past its first page (the rows shown first
      // are complete); the list asks for the other pages' details as it shows their rows.
      auto log = repo.LogPagedWithin(r->limit, r->all, root, kScmHistoryPage);
      if (!log) {
        r->err = log.error();
        finish();
        return;
      }
      r->history = std::make_shared<const std::vector<git::Commit>>(std::move(*log));
      r->historyRead = true;
      // The lane graph is laid out here, off the UI thread, once per log reading.
      r->graph = std::make_shared<const std::vector<GraphRow>>(layoutGraph(*r->history));
      r->graphWidth = graphWidth(*r->graph);
    }
    static const std::vector<git::Commit> noHistory;
    ProjectedRows p =
        projectSCMStatus(root, oldStatus.get(), *r->status, r->history ? *r->history : noHistory, r->limit,
                         r->historyRead, oldRows);
    r->rows = p.rows;
    r->rowsKept = p.rows == oldRows;
    r->equal = p.equal;
    if (manager) {
      r->hasUndo = manager->HasUndo(r->repo.get());
      r->hasDiscardUndo = manager->HasDiscardUndo(r->repo.get());
    }
    finish();
  });
}

void Scm::applyRead(const std::string& root, const std::shared_ptr<ReadResult>& r) {
  // The post that runs this asks for the frame the hold kept back.
  if (r->held) app_.endReadHold();
  ScmState* sp = find(root);
  if (sp == nullptr) return;
  ScmState& s = *sp;
  s.running = false;
  if (s.closed) return;
  // A metadata poll that ended during the read: covered when the read started from the same stamp
  // (and, with the refs moved, read the history too); otherwise the panel reads again.
  if (s.pendingPoll) {
    const bool covered = !r->err && r->repo && r->repo->Dir == s.pendingDir && r->stamp &&
                         *r->stamp == *s.pendingPoll && (!s.pendingRefs || r->historyRead);
    if (!covered) {
      s.stale = true;
      if (s.pendingRefs) s.forceHistory = true;
    }
    s.pendingPoll.reset();
    s.pendingRefs = false;
  }
  if (r->generation != s.repoGeneration ||
      (!s.expectedGitDir.empty() && r->repo && r->repo->Dir != s.expectedGitDir)) {
    s.stale = true;
    return;
  }
  if (r->err) {
    s.err = r->err->Message();
    if (r->repo && !s.repo) s.repo = r->repo;
    s.readStamp.reset();
  } else {
    s.readStamp = r->stamp;
    if (r->historyRead) s.historyStamp = r->stamp;
    s.err.clear();
    if (!s.status || s.status->Head != r->status->Head) invalidateBlame(root);
    // The status object keeps its identity while nothing changed, so that consumers compare it
    // by reference.
    if (s.status.get() == r->startStatus) {
      if (!(s.status && r->equal)) s.status = r->status;
    } else if (!(s.status && *s.status == *r->status)) {
      s.status = r->status;
    }
    s.repo = r->repo;
    ++s.statusRead;
    if (r->historyRead) {
      s.history = r->history;
      s.historyHead = r->status->Head;
      s.historyN = r->limit;
      s.historyAll = r->all;
      s.graphWidth = r->graphWidth;
      s.graph = r->graph;
    }
    // Rows the read kept as they were stay as the state has them now: a history page filled
    // during the read made them again.
    if (!r->rowsKept || !s.rows) s.rows = r->rows;
    s.hasIndexUndo = r->hasUndo;
    s.hasDiscardUndo = r->hasDiscardUndo;
    if (s.all != r->all || s.limit != r->limit) s.stale = true;
    if (!s.choice.key.empty()) {
      ScmChoice next = refreshedSCMChoice(s.choice, *s.rows);
      if (hasDiffTabs(root) && (!scmReviewVisible() || currentFolder() != root)) {
        // The pane is not what the folder shows: the choice is kept for later, its loader ends.
        s.choice = next;
        stopLive(s);
      } else {
        requestSCMReview(root, next);
      }
    }
  }
  s.timerDue = now() + std::chrono::seconds(5);
}

void Scm::requestSCMReview(const std::string& root, const ScmChoice& choice) {
  std::shared_ptr<ScmState> s = stateRef(root);
  s->editor = false;
  s->focusList = false;
  requestSCMReviewState(root, s, choice);
}

void Scm::requestSCMReviewState(const std::string& root, const std::shared_ptr<ScmState>& sp,
                                const ScmChoice& choice) {
  ScmState& s = *sp;
  if (!choice.all) {
    s.revealPath.clear();
    s.revealLayer.clear();
  }
  const bool changed = choice.key != s.choice.key;
  if (changed) {
    // The old choice's loader ends; a discard preview of it goes, and one still being prepared
    // is ignored on return.
    stopLive(s);
    ++s.discardGeneration;
    s.discardPreview.reset();
    s.discardBatchPreview.reset();
  } else if (s.live && s.reviewRunning) {
    return;  // the same choice, still loading
  }
  s.choice = choice;
  ++s.reviewGeneration;
  if (choice.key.empty()) {
    // Nothing chosen: the review view goes; a build in flight for it is discarded.
    if (s.review) ++s.review->reviewBuild;
    s.review.reset();
    s.reviewRunning = false;
    s.plainModel.reset();
    s.plainFiles.clear();
    s.diff.lines.clear();
    s.diff.key.clear();
    return;
  }
  if (changed && s.review) {
    SessionView& v = *s.review;
    v.reviewRevealPath.clear();
    v.reviewRevealLayer.clear();
    v.reviewList.ScrollTo(0, navo::ui::AlignStart);
    ++v.reviewBuild;
    v.reviewModel.reset();
    v.reviewLoading = false;
  }
  // Asked again after the next status read.
  if (!s.repo || !s.status) return;
  if (!s.review) {
    // The review-only view of the pane, in the layout the "diffLayout" preference names.
    auto view = std::make_shared<SessionView>();
    auto data = std::make_shared<workspace::Session>();
    data->ID = "scm:" + root;
    data->Dir = root;
    view->data = data;
    view->reviewOnly = true;
    app_.prefs().ensureSettings();
    const std::string layout = app_.prefs().current().DiffLayout;
    view->reviewAuto = layout.empty();
    view->reviewSplit = layout == "split";
    s.review = view;
  }
  requestLiveSCMState(root, sp);
}

void Scm::chooseSCMRow(const std::string& root, const ScmRow& row) {
  ScmState* s = find(root);
  if (s == nullptr || s->closed || row.header) return;
  if (row.folder) {
    app_.post([this, root, row] {
      if (ScmState* st = find(root)) st->toggleDir(row);
    });
    return;
  }
  if (row.more) {
    s->limit += 50;
    s->stale = true;
    return;
  }
  ScmChoice c;
  c.group = row.group;
  c.key = row.key;
  if (row.commit()) {
    c.commit = row.commit();
  } else if (row.file()) {
    c.entry = row.entry();
  } else {
    return;
  }
  requestSCMReview(root, c);
}

void Scm::toggleSelectedSCMStage(const std::string& root) {
  ScmState* s = find(root);
  if (s == nullptr || s->closed) return;
  const std::vector<ScmRow>& vis = s->visibleRows();
  if (s->selected < 0 || s->selected >= static_cast<int>(vis.size()) || !vis[s->selected].file()) return;
  ScmRow row = vis[s->selected];
  s->choice = ScmChoice{false, row.entry(), nullptr, row.group, row.key};
  runSourceIndex(root, row.group == kScmStaged, false, false);
}

void Scm::openSCMEntryPath(const std::string& root, const git::Entry& entry) {
  ScmState* s = find(root);
  if (s == nullptr || s->closed || app_.busy() || currentFolder() != root || !s->repo) return;
  git::Repo repo = s->repo->WithContext(s->ctx.get_token());
  app_.job("Opening SCM path…",
           [this, root, entry, repo](std::stop_token) -> base::Result<std::function<void()>> {
             std::string path = TRY(workspace::ResolvePath(root, scmRelative(root, entry.Path)));
             auto info = TRY(oskel::vfs::Lstat(path));
             bool folder = entry.Submodule() || info.IsDir();
             if (folder) TRY(readSCMWorkSubproject(root, repo, path, false));
             return [this, root, path, folder] {
               ScmState* st = find(root);
               if (st == nullptr || st->closed || currentFolder() != root) return;
               if (folder) {
                 app_.switchFolder(path);
               } else {
                 hide();
                 app_.beginFileBatch(root, path, 0, 0);
               }
             };
           });
}

}  // namespace pelko
