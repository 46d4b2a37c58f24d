// Diff tabs on the window: making, opening, showing and restoring them, the panel's "Keep diff in
// editor" and all-changes entry points, and the per-frame view of a tab (it follows the folder's
// panel state, feeds its own loader, restores and tracks its saved position).
#include <algorithm>

#include "navo/ui/widgets/widgets.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {

namespace ui = navo::ui;
namespace settings = oskel::settings;
namespace review = oskel::review;

// Diff tabs each own a private ScmState with its own loader, while repository, status and error
// are copied every frame from the folder's panel state. openDiffTab reuses a tab with the same key
// or builds one with makeDiffTab, which only constructs: the caller puts the tab into a column
// before showDiffTab will accept it. From then on diffColumnView drives the tab in a fixed order:
// follow the panel, restore the saved position, report the visible files to the loader, draw, then
// track the position. Tracking waits until restoring is finished, so a half-loaded view cannot
// overwrite the saved place.
std::shared_ptr<DiffTab> Scm::makeDiffTab(const std::string& root, const ScmChoice& choice,
                                          const settings::Tab& saved) {
  app_.prefs().ensureSettings();
  settings::Settings* set = app_.prefs().settings();
  auto tab = std::make_shared<DiffTab>();
  // Ids count up per folder, so the first tab of a folder gets 1; followDiffTab builds the
  // review's ID from the folder and this number.
  tab->id = ++nextDiff_[root];
  tab->root = root;
  tab->state = std::make_shared<ScmState>();
  tab->state->root = root;
  tab->state->choice = choice;
  tab->saved = saved;
  // Remembers the wrap generation at creation. followDiffTab applies the saved wrap choice only
  // while this number still matches, so a later change of the setting wins over the saved one.
  tab->savedWrapGen = set != nullptr ? set->WrapGen : 0;
  // Reads the settings at each call instead of keeping the pointer from above. It captures this
  // Scm, so it may only be called while the Scm lives.
  tab->wrapEpoch = [this] {
    settings::Settings* s = app_.prefs().settings();
    return s != nullptr ? s->WrapGen : int64_t{0};
  };
  return tab;
}

std::shared_ptr<DiffTab> Scm::restoreDiffTab(const std::string& root, const settings::Tab& saved) {
  // Saved data that no longer yields a choice gives null here, and no tab id is used up.
  auto choice = diffChoiceFromState(root, saved);
  if (!choice) return nullptr;
  return makeDiffTab(root, *choice, saved);
}

// The copy gets its own id and its own loader state. The current view state is passed as the saved
// one, so the copy goes through the same restore steps as a tab from a stored layout.
std::shared_ptr<DiffTab> Scm::copyDiffTab(const DiffTab& tab) {
  return makeDiffTab(tab.root, tab.state->choice, tab.viewState());
}

void Scm::showDiffTab(FileWorkspace& ws, const std::shared_ptr<FileColumn>& col,
                      const std::shared_ptr<DiffTab>& tab) {
  // The tab must already belong to this column; a closed tab or one that sits in another column is
  // ignored.
  if (!tab || tab->closed || !col || std::find(col->diffs.begin(), col->diffs.end(), tab) == col->diffs.end())
    return;
  col->selectTab(ColumnTab::of(tab));
  // A terminal or image in front would hide the tab, and activeDiffTab returns null while the
  // workspace has an active image, so both are cleared before the column is activated.
  col->terminalActive = false;
  col->image = nullptr;
  ws.activeImage = nullptr;
  app_.showFileView();
  visible_ = false;
  app_.columns().activateColumn(ws, col, true);
}

// Returns the open tab for this choice, or null when the folder is not open. Matching is by
// choice.key, so asking twice for "all" shows the same tab again instead of adding a second one.
std::shared_ptr<DiffTab> Scm::openDiffTab(const std::string& root, const ScmChoice& choice) {
  FolderWorkspace* ws = app_.columns().findFolder(root);
  if (ws == nullptr || ws->closed) return nullptr;
  if (ScmState* panel = find(root)) {
    // The panel's own diff stops loading.
    stopLive(*panel);
    if (panel->review) {
      // Advancing the build number marks a review build still in flight as outdated, and the
      // loading flag is cleared here because that build will no longer do it.
      ++panel->review->reviewBuild;
      panel->review->reviewLoading = false;
    }
  }
  app_.columns().cancelLayoutRestore(*ws);
  for (const ColumnPtr& col : ws->cols.columns) {
    // Tabs in locked columns are not reused, so a diff that is open only in a locked column is
    // opened a second time elsewhere.
    if (col->locked) continue;
    for (const DiffPtr& d : col->diffs) {
      if (d->closed || d->key() != choice.key) continue;
      // Asking for a diff that is open as a preview tab makes it permanent, so the next preview
      // does not replace it.
      if (col->transient == ColumnTab::of(d)) app_.columns().keepPreviewTab(*ws, col, ColumnTab::of(d));
      showDiffTab(*ws, col, d);
      return d;
    }
  }
  ColumnPtr col = app_.columns().imageOpenColumn(*ws);
  auto tab = makeDiffTab(root, choice, {});
  app_.columns().addDiffTab(*ws, tab, col);
  showDiffTab(*ws, col, tab);
  return tab;
}

// Tells whether the panel shows its own review in place of the editor area. A visible panel
// without state for the current folder counts as true; one whose editor flag is set leaves the
// area to the columns.
bool Scm::scmReviewVisible() {
  if (!visible_) return false;
  const std::string& root = currentFolder();
  ScmState* s = root.empty() ? nullptr : find(root);
  return s == nullptr || !s->editor;
}

bool Scm::hasDiffTabs(const std::string& root) {
  FolderWorkspace* ws = app_.columns().findFolder(root);
  if (ws == nullptr || ws->closed) return false;
  for (const ColumnPtr& col : ws->cols.columns) {
    for (const DiffPtr& d : col->diffs) {
      if (d && !d->closed) return true;
    }
  }
  return false;
}

// Fills the caller's vector and returns its address, so the result lives only as long as that
// vector. Null means there is no review model yet, which differs from an empty list of keys.
const std::vector<std::string>* Scm::reviewViewport(const ScmState& s, std::vector<std::string>& keys) {
  keys.clear();
  if (!s.review || !s.review->reviewModel) return nullptr;
  SessionView& v = *s.review;
  auto [first, last] = v.reviewList.Visible();
  // Until the layout has been drawn once, split rows are assumed. reviewRows is called with the
  // opposite flag elsewhere, so both agree on which rows the list indices refer to.
  keys = liveViewportKeys(*v.reviewModel, !(v.reviewLayoutKnown && !v.reviewRenderedSplit), first, last,
                          !s.choice.all && s.choice.group == kScmStaged);
  return &keys;
}

// Gives the tab that commands should act on, or null when the panel's review, a terminal,
// settings, key bindings or an image is in front of it.
std::shared_ptr<DiffTab> Scm::activeDiffTab() {
  if (scmReviewVisible() || !app_.showFiles() || app_.tabTerminal() || app_.settingsOpen() ||
      app_.keybindingsOpen())
    return nullptr;
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr || ws->activeImage) return nullptr;
  ColumnPtr col = ws->cols.currentColumn();
  if (!col || !col->diffActive || !col->diff) return nullptr;
  return col->diff;
}

// Opens the all-changes tab with the panel beside it, and scrolls to the given row's file if there
// is one. A merge row opens the file itself instead and returns null.
std::shared_ptr<DiffTab> Scm::showSCMChanges(const std::string& root, const ScmRow* row) {
  FolderWorkspace* ws = app_.columns().findFolder(root);
  if (ws == nullptr || ws->closed) return nullptr;
  ScmState& panel = sourceControl(root);
  if (row != nullptr && row->group == kScmMerge) {
    panel.choice = ScmChoice{false, row->entry(), nullptr, kScmMerge, row->key};
    app_.beginFileBatch(root, std::string(row->path()), 0, 0);
    return nullptr;
  }
  ScmChoice all;
  all.all = true;
  all.key = "all";
  auto tab = openDiffTab(root, all);
  if (!tab) return nullptr;
  // The panel's own review request is made outdated, since the tab now does the loading for this
  // folder.
  ++panel.reviewGeneration;
  panel.reviewRunning = false;
  if (row != nullptr) {
    panel.choice = ScmChoice{false, row->entry(), nullptr, row->group, row->key};
  } else {
    panel.choice = all;
  }
  panel.editor = true;
  panel.focusList = false;
  // Has to come after openDiffTab, because showDiffTab hides the panel. With the editor flag set
  // above, the panel returns without covering the tab.
  visible_ = true;
  if (row != nullptr) {
    std::string rel = layoutRelative(localPathRules(), root, std::string(row->path()));
    if (!rel.empty()) {
      tab->state->revealPath = rel;
      tab->state->revealLayer = row->group == kScmStaged ? "Staged" : "Unstaged";
      // The requested file takes the place of the saved position; without this,
      // restoreDiffPosition would scroll away from it.
      tab->positionRestored = true;
    }
  } else {
    // The tab may be a reused one with an earlier jump still waiting. Without a row, that jump is
    // dropped both in the loader state and in the review.
    tab->state->revealPath.clear();
    tab->state->revealLayer.clear();
    if (tab->state->review) {
      tab->state->review->reviewRevealPath.clear();
      tab->state->review->reviewRevealLayer.clear();
    }
  }
  return tab;
}

// With the panel's own diff in front, its choice is opened as a tab. With the editor in front, the
// active tab is made permanent if it is a preview, and the panel is hidden.
void Scm::keepSCMDiffTab() {
  std::string root = currentFolder();
  FolderWorkspace* ws = root.empty() ? nullptr : app_.columns().findFolder(root);
  ScmState* panel = root.empty() ? nullptr : find(root);
  if (ws == nullptr || ws->closed || panel == nullptr || panel->choice.key.empty()) return;
  if (!panel->editor) {
    openDiffTab(root, panel->choice);
    return;
  }
  if (auto tab = activeDiffTab()) {
    ColumnPtr col = ws->cols.currentColumn();
    if (col && col->transient == ColumnTab::of(tab))
      app_.columns().keepPreviewTab(*ws, col, ColumnTab::of(tab));
  }
  visible_ = false;
}

// Runs every frame until it finishes. The first pass asks the loader to reveal the saved file,
// later passes wait for that, and the last one sets the exact row and caret.
void Scm::restoreDiffPosition(DiffTab& tab) {
  ScmState& s = *tab.state;
  if (tab.positionRestored || !s.review) return;
  const bool scrollOK = validDiffPosition(tab.root, tab.saved.DiffScroll);
  const bool caretOK = validDiffPosition(tab.root, tab.saved.DiffCaret);
  if (!scrollOK && !caretOK) {
    tab.positionRestored = true;
    return;
  }
  SessionView& v = *s.review;
  if (!tab.positionRequested) {
    // Only one file can be revealed, and the scroll position is preferred over the caret. A caret
    // in another file is still looked up below.
    const settings::DiffPosition& p = scrollOK ? *tab.saved.DiffScroll : *tab.saved.DiffCaret;
    s.revealPath = p.Path;
    s.revealLayer = p.Layer;
    tab.positionRequested = true;
  }
  // Rows can be looked up only after loading has ended and both reveal requests have been used up;
  // an open request would move the list again after the position was set.
  if (s.reviewRunning || v.reviewLoading || !v.reviewModel || !s.revealPath.empty() ||
      !v.reviewRevealPath.empty())
    return;
  const auto& rows = reviewRows(*v.reviewModel, v.reviewLayoutKnown && !v.reviewRenderedSplit);
  if (scrollOK) {
    auto [row, exact] = findDiffPosition(*v.reviewModel, rows, *tab.saved.DiffScroll);
    // The saved inset belongs to one particular row. When only a nearby row was found, the list
    // starts at that row's top with inset 0.
    if (row >= 0) v.reviewList.RestorePosition(row, exact ? tab.saved.DiffScroll->Inset : 0);
  }
  if (caretOK) {
    auto [row, exact] = findDiffPosition(*v.reviewModel, rows, *tab.saved.DiffCaret);
    if (row >= 0) v.reviewCursor = row;
  }
  // Set even when no row was found, so the search is not repeated and tracking can begin.
  tab.positionRestored = true;
}

// Saves the layout only when scroll or caret really moved, since this runs every frame.
void Scm::trackDiffPosition(FileWorkspace& ws, DiffTab& tab) {
  ScmState& s = *tab.state;
  if (!tab.positionRestored || !s.review || !s.review->reviewModel || s.review->reviewLoading ||
      s.reviewRunning)
    return;
  SessionView& v = *s.review;
  auto pos = v.reviewList.ViewPosition();
  if (!pos.laidOut) return;
  const auto& rows = reviewRows(*v.reviewModel, v.reviewLayoutKnown && !v.reviewRenderedSplit);
  // The list position and cursor may still refer to a longer model from before a rebuild, so both
  // are checked before they index the rows.
  auto in = [&](int64_t i) { return i >= 0 && i < static_cast<int64_t>(rows.size()); };
  if (!in(pos.row) || !in(v.reviewCursor)) return;
  settings::DiffPosition scroll = captureDiffPosition(*v.reviewModel, rows[pos.row], pos.offset);
  settings::DiffPosition caret = captureDiffPosition(*v.reviewModel, rows[v.reviewCursor], 0);
  // The first valid capture has nothing to be compared with, so it always schedules a save.
  if (tab.positionTracked && scroll == tab.lastScroll && caret == tab.lastCaret) return;
  tab.lastScroll = scroll;
  tab.lastCaret = caret;
  tab.positionTracked = true;
  app_.columns().scheduleFileLayout(ws);
}

namespace {

// The keys of the plain pane's files around its visible lines.
std::vector<std::string> plainViewportKeys(const ScmState& s, std::pair<int, int> visible) {
  std::vector<std::string> keys;
  if (!s.plainModel || s.plainFiles.empty()) return keys;
  // Two lines of margin are added on each side and cut to the list. With 12 lines and 0 to 10
  // visible, lo is max(0, -2) = 0 and hi is min(11, 12) = 11.
  int lo = std::max(0, visible.first - 2);
  int hi = std::min(static_cast<int>(s.plainFiles.size()) - 1, visible.second + 2);
  for (int i = lo; i <= hi; ++i) {
    int64_t f = s.plainFiles[i];
    // A line that maps to no file in the current model is skipped.
    if (f < 0 || f >= static_cast<int64_t>(s.plainModel->Files.size())) continue;
    const review::File& file = *s.plainModel->Files[f];
    std::string key =
        scmLiveKey(file.Layer == "Staged" || (!s.choice.all && s.choice.group == kScmStaged), file.Path);
    // Consecutive lines mostly belong to one file, so a key is added once and the order of first
    // appearance is kept.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace

// Copies the panel's repository facts into the tab and lets the tab's own loader act on them. The
// tab never reads the repository status itself.
void Scm::followDiffTab(DiffTab& tab) {
  ScmState& panel = sourceControl(tab.root);
  followSCM(tab.root);
  ScmState& ts = *tab.state;
  ts.running = panel.running;
  ts.stale = panel.stale;
  ts.err = panel.err;
  if (!panel.err.empty() && !panel.running) {
    // After a failed read the awaited file may never arrive, so the jump is given up instead of
    // staying pending.
    ts.revealPath.clear();
    ts.revealLayer.clear();
    if (ts.review) ts.review->reviewRevealPath.clear();
  }
  if (!panel.repo || !panel.status) return;
  // A different git directory means a different repository: loading stops and the review is
  // dropped. The review created below then counts as fresh and gets the saved layout again.
  if (ts.repo && ts.repo->Dir != panel.repo->Dir) {
    stopLive(ts);
    if (ts.review) ++ts.review->reviewBuild;
    ts.review.reset();
  }
  // A file tab's entry follows the new status (codes follow the working tree).
  if (ts.status != panel.status && ts.choice.entry) {
    for (const oskel::git::Entry& e : panel.status->Entries) {
      if (e.Path == ts.choice.entry->Path) {
        ts.choice.entry = e;
        break;
      }
    }
  }
  ts.repo = panel.repo;
  ts.status = panel.status;
  ts.statusRead = panel.statusRead;
  // Read before the request, because the request may create the review. Saved view options are
  // applied only at that moment, so later choices of the user are not overwritten.
  const bool fresh = !ts.review;
  requestLiveSCMState(tab.root, tab.state);
  if (fresh && ts.review) {
    SessionView& v = *ts.review;
    v.data->ID = "diff:" + tab.root + ":" + std::to_string(tab.id);
    std::string layout = tab.saved.Layout;
    // The Split flag counts only when no layout name was saved. With neither, the review keeps its
    // own default.
    if (layout.empty() && tab.saved.Split) layout = "split";
    if (!layout.empty()) {
      v.reviewAuto = false;
      v.reviewSplit = layout == "split";
    }
    v.reviewFull = tab.saved.Full;
    int64_t gen = tab.wrapEpoch ? tab.wrapEpoch() : 0;
    // A tab made at generation 4 whose review first appears at generation 5 ignores its saved
    // wrap.
    if (tab.saved.Wrap && tab.savedWrapGen == gen) {
      v.reviewWrap = tab.saved.Wrap;
      v.reviewWrapGen = gen;
    }
  }
}

// An empty name turns automatic layout on, "split" fixes side by side, and other names such as
// "inline" fix the unified form.
void Scm::setDiffTabLayout(FileWorkspace& ws, DiffTab& tab, const std::string& layout) {
  if (!tab.state->review) return;
  SessionView& v = *tab.state->review;
  v.reviewAuto = layout.empty();
  v.reviewSplit = layout == "split";
  app_.columns().scheduleFileLayout(ws);
}

void Scm::diffColumnView(ui::Context& c, FileWorkspace& ws, const std::shared_ptr<DiffTab>& tab) {
  const SharedColors& col = app_.chrome().colors();
  const oskel::theme::Palette& pal = app_.chrome().palette();
  if (!tab || tab->closed) return;
  followDiffTab(*tab);
  ScmState& panel = sourceControl(tab->root);
  ScmState& ts = *tab->state;
  // Until repository, status and review are all present, only the error or a loading text is
  // drawn, and the loader is not ticked.
  if (!panel.repo || !panel.status || !ts.review) {
    ui::Text(c, panel.err.empty() ? app_.tr("Loading repository…") : panel.err).TextColor(col.muted);
    return;
  }
  restoreDiffPosition(*tab);
  std::vector<std::string> viewport;
  const std::vector<std::string>* vp = nullptr;
  if (ts.review->reviewModel) {
    vp = reviewViewport(ts, viewport);
  } else if (ts.plainModel && !ts.diff.lines.empty()) {
    viewport = plainViewportKeys(ts, tab->plainList.Visible());
    vp = &viewport;
  }
  // The keys of the visible files go to the loader; a null pointer tells it that no viewport is
  // known yet.
  tickLiveSCMState(tab->root, tab->state, vp);
  const bool inPanel = visible_ && panel.editor;
  ui::Row(c).Wrap().Gap(6).AlignItems(ui::AlignCenter).Children([&] {
    // The order must match layouts below, since one index reads both arrays.
    const std::pair<const char*, const char*> buttons[] = {{"Inline diff", "SCM inline diff"},
                                                           {"Side-by-side diff", "SCM side by side"},
                                                           {"Auto diff layout", "SCM auto layout"}};
    const char* layouts[] = {"inline", "split", ""};
    for (int i = 0; i < 3; ++i) {
      std::string layout = layouts[i];
      textButton(c, pal, app_.tr(inPanel ? buttons[i].second : buttons[i].first), {}, [this, tab, layout] {
        // The folder is looked up when the button is pressed, because it may have been closed
        // since this frame was drawn. The captured pointer keeps the tab alive.
        if (FolderWorkspace* w = app_.columns().findFolder(tab->root)) setDiffTabLayout(*w, *tab, layout);
      });
    }
    if (ts.reviewRunning) ui::Text(c, app_.tr("Reading versions…")).FontSize(11).TextColor(col.muted);
  });
  if (!app_.splitDiffView(c, ts.review)) {
    // The plain unified diff of the loader's inputs while the review list is not drawn.
    int n = static_cast<int>(ts.diff.lines.size());
    ui::List(c, &tab->plainList, n,
             [&](int i) {
               const std::string& line = ts.diff.lines[i];
               ui::Color color = col.text;
               if (line.starts_with('+')) color = pal.Added;
               if (line.starts_with('-')) color = pal.Removed;
               ui::Text(c, line).SingleLine().FontSize(12).TextColor(color);
             })
        .Grow(1)
        .MinHeight(0);
  }
  // Comes after drawing, so the list position it reads is the one from this frame.
  trackDiffPosition(ws, *tab);
}

}  // namespace pelko
