// The diff tab record and its saved forms: the title, closing, the saved "diff" values and the
// positions in a review.
#include "workbench/scm/diff_tab.h"

#include <cmath>

#include "base/path.h"
#include "workbench/columns/layout_path.h"

namespace pelko {

namespace settings = oskel::settings;
namespace review = oskel::review;

std::string DiffTab::name() const {
  const ScmChoice& c = state->choice;
  if (c.commit) return "Commit " + oskel::git::ShortHash(c.commit->Hash);
  if (c.entry) return "Changes · " + base::filepath::Base(c.entry->Path);
  return "Changes";
}

// The closed flag is set before the null check, so a tab without a state still counts as closed.
// With a state, raising reviewBuild marks review results started under the earlier number as
// outdated.
void DiffTab::close() {
  closed = true;
  if (!state) return;
  state->closed = true;
  state->ctx.request_stop();
  if (state->live) state->live->stop();
  if (state->review) ++state->review->reviewBuild;
}

namespace {

// Until a layout is known the answer is false, which makes reviewRows pick the split rows.
bool unifiedShown(const SessionView& v) { return v.reviewLayoutKnown && !v.reviewRenderedSplit; }

}  // namespace

// Starts from the saved record and overwrites what the tab knows better, so a field not touched
// here keeps its saved value. The early returns matter: without a review view, or before its rows
// can be trusted for a position, the saved scroll and caret go back out unchanged.
settings::Tab DiffTab::viewState() const {
  settings::Tab t = saved;
  const int64_t gen = wrapEpoch ? wrapEpoch() : 0;
  // A wrap choice counts only within its generation: saved under 2 while the window is now at 3,
  // it is dropped.
  if (gen != savedWrapGen) t.Wrap.reset();
  t.Split = false;
  const ScmChoice& c = state->choice;
  t.Diff = "pelko:all";
  t.File.clear();
  if (c.commit) {
    t.Diff = "commit:" + c.commit->Hash;
  } else if (c.entry) {
    // The path is stored relative to the folder, and diffChoiceFromState resolves it against the
    // root again.
    t.File = layoutRelative(localPathRules(), root, c.entry->Path);
    t.Diff = c.group == kScmStaged ? "staged" : "index";
  }
  const SessionViewPtr& v = state->review;
  if (!v) return t;
  t.Wrap.reset();
  // The review's own wrap obeys the same generation rule and replaces the saved one, even when
  // that leaves none.
  if (v->reviewWrap && v->reviewWrapGen == gen) t.Wrap = v->reviewWrap;
  t.Layout = v->reviewAuto ? "" : v->reviewSplit ? "split" : "inline";
  t.Full = v->reviewFull;
  // A position never restored is kept as it was saved.
  if (!positionRestored || v->reviewLoading || state->reviewRunning || !v->reviewModel) return t;
  auto pos = v->reviewList.ViewPosition();
  if (!pos.laidOut) return t;
  // The list position is an index into the rows as drawn, so the same layout must be chosen here;
  // an index from the split rows would name a different line in the unified ones.
  const auto& rows = reviewRows(*v->reviewModel, unifiedShown(*v));
  auto in = [&](int64_t i) { return i >= 0 && i < static_cast<int64_t>(rows.size()); };
  // From here the old positions are replaced. An index outside the rows leaves none rather than
  // the stale one.
  t.DiffScroll.reset();
  if (in(pos.row)) t.DiffScroll = captureDiffPosition(*v->reviewModel, rows[pos.row], pos.offset);
  t.DiffCaret.reset();
  if (in(v->reviewCursor)) t.DiffCaret = captureDiffPosition(*v->reviewModel, rows[v->reviewCursor], 0);
  return t;
}

namespace {

bool hexHash(std::string_view s) {
  // Accepts only full object names, 40 digits for SHA-1 or 64 for SHA-256, so a short hash or a
  // ref name such as "HEAD" is refused.
  if (s.size() != 40 && s.size() != 64) return false;
  for (char ch : s) {
    bool hex = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

// The inverse of viewState for the "diff" and "file" values. An unknown value, a malformed hash or
// a path that does not resolve gives none instead of a guess.
std::optional<ScmChoice> diffChoiceFromState(const std::string& root, const settings::Tab& saved) {
  ScmChoice c;
  const std::string& d = saved.Diff;
  if (d.starts_with("commit:")) {
    std::string hash = d.substr(7);
    if (!hexHash(hash)) return std::nullopt;
    // Only the hash is filled in; the other commit fields keep their defaults.
    auto commit = std::make_shared<oskel::git::Commit>();
    commit->Hash = hash;
    c.commit = commit;
    c.group = kScmCommits;
    c.key = "commit:" + hash;
    return c;
  }
  // "head", and "index" without a file, are accepted as further spellings of all changes.
  // viewState writes "pelko:all" for them the next time.
  if (d == "pelko:all" || d == "head" || (d == "index" && saved.File.empty())) {
    c.all = true;
    c.key = "all";
    return c;
  }
  if ((d == "index" || d == "staged") && !saved.File.empty()) {
    std::string path = layoutPath(localPathRules(), root, saved.File);
    if (path.empty()) return std::nullopt;
    oskel::git::Entry e;
    e.Path = path;
    e.X = 'M';  // placeholders until the next status replaces the entry
    e.Y = 'M';
    c.group = d == "staged" ? kScmStaged : kScmChanges;
    c.entry = e;
    c.key = scmEntryKey(c.group, path);
    return c;
  }
  return std::nullopt;
}

bool validDiffPosition(const std::string& root, const std::optional<settings::DiffPosition>& pos) {
  if (!pos) return false;
  if (layoutPath(localPathRules(), root, pos->Path).empty()) return false;
  // The bound applies to the absolute value, so -1000000 is still valid; infinities and NaN fail
  // the first test.
  return std::isfinite(pos->Inset) && std::fabs(pos->Inset) <= 1000000;
}

const review::Rows& reviewRows(const review::Model& model, bool unified) {
  return unified ? model.Unified : model.Split;
}

// Records what the row is, not its index, so findDiffPosition can look for it in rows that were
// built anew or in another layout.
settings::DiffPosition captureDiffPosition(const review::Model& model, const review::Row& row, double inset) {
  settings::DiffPosition p;
  if (row.File >= 0 && row.File < static_cast<int64_t>(model.Files.size())) {
    p.Path = model.Files[row.File]->Path;
    p.Layer = model.Files[row.File]->Layer;
  }
  p.Kind = row.Kind;
  p.Old = row.Old;
  p.New = row.New;
  p.Inset = inset;
  return p;
}

// One pass over the rows: an exact match returns at once, while header rows of the same file are
// only remembered. If row 4 is the file's header and the saved line no longer exists, the result
// is {4, false}; if the file is gone too, {-1, false}.
std::pair<int, bool> findDiffPosition(const review::Model& model, const review::Rows& rows,
                                      const settings::DiffPosition& pos) {
  int candidate = -1;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const review::Row& r = rows[i];
    if (r.File < 0 || r.File >= static_cast<int64_t>(model.Files.size())) continue;
    const review::File& f = *model.Files[r.File];
    // Path and Layer must both agree, so the same path in another layer does not count as the
    // file.
    if (f.Path != pos.Path || f.Layer != pos.Layer) continue;
    if (r.Kind == "file") candidate = i;
    if (r.Kind == pos.Kind && r.Old == pos.Old && r.New == pos.New) return {i, true};
  }
  return {candidate, false};
}

}  // namespace pelko
