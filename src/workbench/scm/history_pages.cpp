// The history's later pages: a long history is read as a listing of hashes and parents with only
// its first page complete (LogPagedWithin), so that the lane graph is laid out at once; the other
// fields of a later page are read when the list builds one of its rows, one page at a time, in a
// task that makes the history and the rows again off the UI thread.
#include "workbench/app/application.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace git = oskel::git;

struct Scm::PageResult {
  uint64_t generation = 0;
  int page = 0;
  // What the read started from, and what replaces it (both null when the read failed).
  std::shared_ptr<const std::vector<git::Commit>> oldHistory, history;
  ScmRows oldRows, rows;
};

void Scm::askHistoryPage(ScmState& s, const ScmRow& row) {
  const int commit = row.graph();
  if (!row.commit() || !row.commit()->Partial || !s.history || commit < 0 ||
      commit >= static_cast<int>(s.history->size()) || !s.rows || !s.repo || s.closed)
    return;
  // One page is read at a time: a row asking meanwhile asks again when the list is built after
  // that read is applied (its post draws a frame).
  if (s.pageRunning) return;
  // New rows (a status read, a page applied) may show a page again: what was asked of the old rows
  // is forgotten with them.
  if (s.pagesRows.lock() != s.rows) {
    s.pagesRows = s.rows;
    s.pagesAsked.clear();
  }
  const int page = commit / kScmHistoryPage;
  if (!s.pagesAsked.insert(page).second) return;
  readHistoryPage(s.root, s, page);
}

void Scm::readHistoryPage(const std::string& root, ScmState& s, int page) {
  s.pageRunning = true;
  auto r = std::make_shared<PageResult>();
  r->generation = s.repoGeneration;
  r->page = page;
  r->oldHistory = s.history;
  r->oldRows = s.rows;
  git::Repo repo = s.repo->WithContext(s.ctx.get_token());
  s.pageWorker = std::jthread([this, root, r, repo](std::stop_token) {
    const std::vector<git::Commit>& old = *r->oldHistory;
    const int from = r->page * kScmHistoryPage;
    const int to = std::min(static_cast<int>(old.size()), from + kScmHistoryPage);
    // Only the page's commits still without details are asked of git: a page the history already
    // holds (filled before a status read made its rows again) only makes its rows.
    std::vector<std::string> hashes;
    for (int i = from; i < to; ++i) {
      if (old[static_cast<size_t>(i)].Partial) hashes.push_back(old[static_cast<size_t>(i)].Hash);
    }
    auto details = repo.CommitDetails(hashes);
    if (details) {
      auto history = std::make_shared<std::vector<git::Commit>>(old);
      size_t k = 0;
      for (int i = from; i < to && k < details->size(); ++i) {
        git::Commit& c = (*history)[static_cast<size_t>(i)];
        if (c.Partial && (*details)[k].Hash == c.Hash) c = std::move((*details)[k++]);
      }
      r->rows =
          std::make_shared<const std::vector<ScmRow>>(scmRowsWithCommits(*r->oldRows, *history, from, to));
      r->history = std::move(history);
    }
    app_.post([this, root, r] { applyHistoryPage(root, r); });
  });
}

void Scm::applyHistoryPage(const std::string& root, const std::shared_ptr<PageResult>& r) {
  ScmState* sp = find(root);
  if (sp == nullptr) return;
  ScmState& s = *sp;
  s.pageRunning = false;
  if (s.closed || r->generation != s.repoGeneration) return;
  // The same listing still shown: its filled history replaces it; the rows only when no read
  // made them again meanwhile (then their own row asks again, and only makes rows).
  if (r->history && s.history == r->oldHistory) {
    s.history = r->history;
    if (s.rows == r->oldRows) s.rows = r->rows;
  }
}

}  // namespace pelko
