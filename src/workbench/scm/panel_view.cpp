// The source-control panel: header row, action row, folder line, then the list column (commit
// box, "Refreshing…", the rows) beside the diff pane. Rebuilt every frame from the folder's
// ScmState; actions that change the list run posted, after the frame.
#include <fmt/format.h>

#include "base/strings.h"
#include "navo/ui/widgets/widgets.h"
#include "navo/ui/widgets/menu.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/scm/scm.h"

namespace pelko {

namespace ui = navo::ui;
namespace git = oskel::git;

namespace {

// Appends a folder or repository root as shown: a remote location as host, ":" and path. A
// local root is appended as it is, without taking it apart.
void appendDisplayRoot(std::string& out, const std::string& root) {
  if (!oskel::remote::Is(root)) {
    out += root;
    return;
  }
  auto loc = oskel::remote::Split(root);
  out += loc.host;
  out += ':';
  out += loc.path;
}

int modBits(ui::Modifiers m) {
  int bits = 0;
  if ((static_cast<int>(m) & static_cast<int>(ui::Modifiers::kShift)) != 0) bits |= 1;
  if ((static_cast<int>(m) & static_cast<int>(ui::Modifiers::kCtrl)) != 0) bits |= 2;
  return bits;
}

}  // namespace

void Scm::scmView(ui::Context& c) {
  const std::string& root = currentFolder();
  if (root.empty()) return;
  // The element key is made again only when the folder changes.
  if (panelKeyRoot_ != root) {
    panelKeyRoot_ = root;
    panelKey_ = "scm-workspace:" + root;
  }
  ui::Column(c).Key(panelKey_).Grow(1).MinHeight(0).Gap(6).Padding(8).Children([&] { scmBody(c, root); });
}

void Scm::scmBody(ui::Context& c, const std::string& root) {
  ScmState& s = sourceControl(root);
  // The panel's buttons find the folder again through the root it was last built for: their
  // callbacks capture no string, so building them each frame allocates nothing for them.
  if (listRoot_ != root) listRoot_ = root;
  app_.prefs().ensureSettings();
  s.setTree(app_.prefs().current().ScmTree);
  followSCM(root);
  // The live loader's frame step: it reads what the pane's review shows first.
  {
    std::vector<std::string> keys;
    const std::vector<std::string>* viewport = reviewViewport(s, keys);
    tickLiveSCMState(root, stateRef(root), viewport);
  }
  if (s.timerDue) {
    auto left = *s.timerDue - now();
    c.After(left.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
                             : std::chrono::nanoseconds(0));
  }
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  const bool allowed = sourceIndexAllowed(root);

  // Header row.
  ui::Row(c).Wrap().Gap(8).AlignItems(ui::AlignCenter).Children([&] {
    // Made in a buffer the window keeps: no allocation once it has grown.
    std::string& title = panelTitle_;
    scmTitle(title, s.status.get(), app_.trKept("SOURCE CONTROL"), app_.trKept("detached "),
             app_.trKept(" · no commits yet"));
    ui::Text(c, title).Bold().SingleLine().Grow(1).MinWidth(180).Label(title);
    textButton(c, pal, app_.trKept("Refresh source control"), {}, [this] { refreshSCM(); });
    // Branches, fetch, pull and push come with the second source-control issue: unavailable.
    textButton(c, pal, app_.trKept("Branches"), {.disabled = true}, [] {});
    textButton(c, pal, app_.trKept("Review comments"), {}, [this] {
      if (auto st = app_.openReviewComments(); !st)
        app_.reportError(app_.tr("Review comments") + ": " + st.error().Message());
    });
    textButton(c, pal, app_.trKept("Fetch"), {.disabled = true}, [] {});
    textButton(c, pal, app_.trKept("Pull"), {.disabled = !repositoryWriteAllowed(root)}, [] {});
    textButton(c, pal, app_.trKept("Push"), {.disabled = true}, [] {});
    textButton(c, pal, app_.trKept("Back to files"), {}, [this] { hide(); });
    if (app_.sessionSelected()) textButton(c, pal, app_.trKept("Back to session"), {}, [this] { hide(); });
  });
  // Action row.
  ui::Row(c).Wrap().Gap(8).AlignItems(ui::AlignCenter).Children([&] {
    textButton(c, pal, app_.trKept("Review all changes"), {.disabled = !s.repo}, [this] {
      ScmChoice all;
      all.all = true;
      all.key = "all";
      requestSCMReview(listRoot_, all);
    });
    textButton(c, pal, app_.trKept("Stage all SCM"), {.disabled = !allowed || !s.batchAvailable(false)},
               [this] { runSourceIndex(listRoot_, false, true, false); });
    textButton(c, pal, app_.trKept("Unstage all SCM"), {.disabled = !allowed || !s.batchAvailable(true)},
               [this] { runSourceIndex(listRoot_, true, true, false); });
    textButton(c, pal, app_.trKept("Undo SCM index"), {.disabled = !allowed || !s.hasIndexUndo},
               [this] { runSourceIndex(listRoot_, false, false, true); });
    textButton(c, pal, app_.trKept("Undo SCM file revert"), {.disabled = !allowed || !s.hasDiscardUndo},
               [this] { applySourceDiscard(listRoot_, std::nullopt, true); });
    ui::Checkbox(c, &s.all, app_.trKept("All branches")).OnChange([this] {
      if (ScmState* st = find(listRoot_)) st->stale = true;
    });
    textButton(c, pal, app_.trKept("View as tree"), {.primary = s.tree}, [this] {
      app_.commands().changePreference([](oskel::settings::Prefs& p) { p.ScmTree = !p.ScmTree; });
    });
  });
  // Folder line.
  std::string& folderLine = panelFolderLine_;
  folderLine.assign(app_.trKept("Folder · "));
  appendDisplayRoot(folderLine, root);
  if (s.repo && s.repo->Root != root) {
    folderLine += app_.trKept(" · Repository · ");
    appendDisplayRoot(folderLine, s.repo->Root);
  }
  ui::Text(c, folderLine).SingleLine().FontSize(11).TextColor(col.muted).Label(folderLine);
  if (!s.err.empty()) ui::Text(c, app_.tr("Source control: ") + s.err).TextColor(col.modified);

  if (!s.repo && !s.running) {
    ui::Text(c, app_.trKept("No Git repository found. Files, search and previews remain available."))
        .TextColor(col.muted);
    return;
  }
  ui::Row(c).Grow(1).MinHeight(0).Gap(6).AlignItems(ui::AlignStretch).Children([&] {
    ui::Column(c).Width(260).Shrink(0).MinHeight(0).Background(col.chrome).Children([&] {
      scmCommitView(c, root);
      if (s.running) ui::Text(c, app_.trKept("Refreshing…")).FontSize(11).TextColor(col.muted).Padding(6);
      listRows(c, root, s);
    });
    ui::Column(c)
        .Grow(1)
        .MinWidth(0)
        .MinHeight(0)
        .Gap(6)
        .Label(app_.trKept("Drop SCM file to open in editor"))
        .Children([&] { diffPane(c, root, s); });
  });
}

void Scm::listRows(ui::Context& c, const std::string& root, ScmState& s) {
  const int n = static_cast<int>(s.visibleRows().size());
  using M = ui::Modifiers;
  // The list's actions run after the build pass: they find the folder's state again through the
  // root the list was last built for, and hold nothing of this function.
  listRoot_ = root;
  if (listOwner_.get() != &s) listOwner_ = stateRef(root);
  s.listAllowed = sourceIndexAllowed(root);
  if (recordBoxes_) {
    probeRows_.clear();
    probeRoot_ = root;
  }
  // The cursor moved (keys, a click, a group toggled): its row is brought into view, built there
  // by this pass.
  if (s.selected != s.listCursor) {
    if (s.selected >= 0 && s.selected < n) s.list.ScrollIntoView(s.selected);
    s.listCursor = s.selected;
  }
  // This build's graph cells start again.
  graphCells_.clear();
  c.Key(std::string_view("scm-entries"));
  // Only the rows in and near the view are built, some of them late by the layout: the row
  // function holds the window and the folder's state, which own the list.
  ui::Element list =
      ui::List(c, &s.list, n, [this, sp = &s](int i) { listRow(*sp, i); }).Grow(1).MinHeight(0).FillWidth();
  list.Focusable().Label(app_.trKept("SCM entries"));
  if (s.focusList) {
    list.AutoFocus();
    s.focusList = false;
  }
  // The list's keys: the cursor, range selection, select all, open and stage.
  list.OnShortcut(M{}, ui::Key::kUp, [this] { moveListCursor(-1); });
  list.OnShortcut(M{}, ui::Key::kDown, [this] { moveListCursor(1); });
  for (auto [key, step] :
       {std::pair{ui::Key::kUp, -1}, {ui::Key::kDown, 1}, {ui::Key::kHome, -2}, {ui::Key::kEnd, 2}}) {
    list.OnShortcut(M::kShift, key, [this, step] {
      if (ScmState* st = find(listRoot_)) st->shiftMove(step);
    });
  }
  list.OnShortcut(ui::kPrimaryModifier, ui::Key::kA, [this] {
    if (ScmState* st = find(listRoot_)) st->selectAllRows();
  });
  list.OnShortcut(M{}, ui::Key::kEnter, [this] {
    ScmState* st = find(listRoot_);
    if (st == nullptr) return;
    const auto& rows = st->visibleRows();
    if (st->selected >= 0 && st->selected < static_cast<int>(rows.size()))
      chooseSCMRow(listRoot_, rows[st->selected]);
  });
  list.OnShortcut(M{}, ui::Key::kSpace, [this] { toggleSelectedSCMStage(listRoot_); });
  app_.keys().takeKeys(list, KeyPlace::kScmList);
}

void Scm::moveListCursor(int step) {
  ScmState* st = find(listRoot_);
  if (st == nullptr) return;
  int n = static_cast<int>(st->visibleRows().size());
  if (n == 0) return;
  int next = st->selected < 0 ? (step > 0 ? 0 : n - 1) : std::clamp(st->selected + step, 0, n - 1);
  st->cursorMoved(next);
}

void Scm::clickListRow(int i, int mods) {
  const std::string root = listRoot_;
  ScmState* st = find(root);
  if (st == nullptr) return;
  const std::vector<ScmRow>& rows = st->visibleRows();
  if (i < 0 || i >= static_cast<int>(rows.size())) return;
  const ScmRow row = rows[static_cast<size_t>(i)];
  st->selected = i;
  if (!row.file()) {
    st->selection.clear();
    st->anchor.clear();
    chooseSCMRow(root, row);
    return;
  }
  st->selectSCMRow(i, mods);
  if (mods != 0) {
    st->focusList = true;
  } else {
    chooseSCMRow(root, row);
  }
}

void Scm::listRow(ScmState& s, int i) {
  const std::vector<ScmRow>& vis = s.visibleRows();
  if (i < 0 || i >= static_cast<int>(vis.size()) || s.list.frame.c == nullptr) return;
  // The list's own context: a row built late by the layout has no view function's context.
  ui::Context& c = *s.list.frame.c;
  const ScmRow& row = vis[static_cast<size_t>(i)];
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  const bool allowed = s.listAllowed;
  if (row.header) {
    // The header's text and accessible label, made in buffers kept by the window: the row's label
    // holds the group's English name and its count; the name is shown translated.
    const std::string_view group =
        app_.trKept(row.group == kScmCommits ? "Commits" : scmGroupLabel(row.group));
    std::string& text = rowText_;
    text.assign(s.collapsed[row.group] ? "▸ " : "▾ ");
    if (row.group == kScmCommits) {
      text += row.label;
    } else {
      text += group;
      const size_t count = row.label.find(" · ");
      if (count != std::string::npos) text.append(row.label, count);
    }
    std::string& label = rowLabel_;
    label.assign(app_.trKept("Toggle SCM "));
    label += group;
    ui::ButtonBase(c)
        .FillWidth()
        .Height(28)
        .Padding(4, 7)
        .Background(col.chrome)
        .Label(label)
        .OnClick([this, g = row.group] {
          app_.post([this, root = listRoot_, g] {
            if (ScmState* st = find(root)) st->toggleGroup(g);
          });
        })
        .Children([&] { ui::Text(c, text).FontSize(11).Bold().TextColor(col.muted); });
    return;
  }
  bool highlighted = s.selection.contains(row.key) || (s.selection.empty() && row.key == s.choice.key);
  // The row's accessible label, made in a buffer kept by the window: no allocation once it has
  // grown.
  std::string& access = rowLabel_;
  access.clear();
  if (row.commit()) {
    access += app_.trKept("Commit ");
    access += git::ShortHash(row.commit()->Hash);
    access += ": ";
    access += row.label;
  } else if (row.more) {
    access += app_.trKept(row.label);
  } else if (row.folder) {
    access += app_.trKept("Toggle SCM folder ");
    access += app_.trKept(scmGroupLabel(row.group));
    access += ": ";
    access += row.dir();
  } else {
    access += app_.trKept(scmGroupLabel(row.group));
    access += ": ";
    access += row.label;
  }
  ui::Element el =
      ui::ButtonBase(c).FillWidth().Height(34).PaddingY(4).PaddingX(7 + 14 * row.depth).Gap(6).Label(access);
  if (highlighted) el.Background(pal.Active);
  if (recordBoxes_ && probeRoot_ == s.root)
    probeRows_.push_back({row.key, row.label, row.group, highlighted, el.Bounds()});
  bool hovered = el.Hovered();
  // The click finds its row again by index when it runs, after this pass.
  el.OnClick([this, i, mods = modBits(el.ClickModifiers())] { clickListRow(i, mods); });
  if (row.file()) {
    el.ContextMenu([this, i](ui::Menu& m) {
      ScmState* st = find(listRoot_);
      if (st == nullptr) return;
      const std::vector<ScmRow>& rows = st->visibleRows();
      if (i < 0 || i >= static_cast<int>(rows.size())) return;
      const ScmRow& row = rows[static_cast<size_t>(i)];
      const std::string& root = listRoot_;
      const bool allowed = st->listAllowed;
      auto open = m.Item(app_.tr("Open Changes"));
      if (open.Chosen()) app_.post([this, root, row] { chooseSCMRow(root, row); });
      bool staged = row.group == kScmStaged;
      auto file = m.Item(app_.tr(row.submodule() ? "Open Folder" : "Open File"));
      file.Disabled(app_.busy() || (!staged && row.letter() == 'D'));
      if (file.Chosen()) app_.post([this, root, e = row.entry()] { openSCMEntryPath(root, e); });
      auto idx = m.Item(app_.tr(staged ? "Unstage Changes" : "Stage Changes"));
      idx.Disabled(!allowed);
      if (idx.Chosen()) app_.post([this, root, row] { runSCMRowIndex(root, row); });
      if ((row.group == kScmChanges || row.group == kScmUntracked) && !row.submodule()) {
        auto discard = m.Item(app_.tr("Discard Changes…"));
        discard.Disabled(!allowed);
        if (discard.Chosen()) app_.post([this, root, row] { prepareSCMDiscardRows(root, row); });
      }
    });
  }
  if (row.commit() && row.commit()->Partial) askHistoryPage(s, row);
  el.Children([&] {
    if (row.commit()) {
      graphCell(c, s, row);
      ui::Text(c, git::ShortHash(row.commit()->Hash)).FontSize(10).TextColor(col.accent);
    } else if (row.folder) {
      ui::Text(c, s.closedDirs.contains(row.key) ? "▸" : "▾").TextColor(col.muted).Width(15);
    } else if (row.file()) {
      char letter = row.group == kScmStaged ? row.x : row.letter();
      ui::Text(c, std::string(1, letter)).Width(15).TextColor(i == s.selected ? col.text : col.accent);
    }
    std::string_view label = base::TrimSpace(row.label);
    if (s.tree && row.file()) {
      size_t cut = label.find_last_of('/');
      if (cut != std::string_view::npos) label = label.substr(cut + 1);
    }
    ui::Text(c, row.more ? app_.trKept(label) : label).SingleLine().FontSize(12).Grow(1).MinWidth(0);
    if (hovered && row.file()) {
      // The hovered row's buttons hold the row they were built for: a status read applied before
      // the click cannot point them at another file.
      bool staged = row.group == kScmStaged;
      const std::string& root = s.root;
      c.Key(std::string_view("row-stage"));
      textButton(
          c, pal, staged ? "−" : "+", {.height = 24, .paddingX = 6, .disabled = !allowed},
          [this, root, row] { app_.post([this, root, row] { runSCMRowIndex(root, row); }); },
          app_.trKept(staged ? "Unstage Changes" : "Stage Changes"));
      if ((row.group == kScmChanges || row.group == kScmUntracked) && !row.submodule()) {
        c.Key(std::string_view("row-discard"));
        textButton(
            c, pal, "↶", {.height = 24, .paddingX = 6, .disabled = !allowed},
            [this, root, row] { app_.post([this, root, row] { prepareSCMDiscardRows(root, row); }); },
            app_.trKept("Discard Changes…"));
      }
    }
    if (!row.refs().empty())
      ui::Text(c, row.refs()).SingleLine().FontSize(10).TextColor(col.modified).MaxWidth(100);
  });
}

void Scm::diffPane(ui::Context& c, const std::string& root, ScmState& s) {
  const oskel::theme::Palette& pal = app_.chrome().palette();
  const SharedColors& col = app_.chrome().colors();
  scmDiscardPreviewView(c, root);
  // The chosen file's stage and revert buttons.
  auto fileButtons = [&] {
    if (!s.choice.entry || s.choice.commit) return;
    const bool allowed = sourceIndexAllowed(root);
    const bool staged = s.choice.group == kScmStaged;
    textButton(c, pal, app_.tr(staged ? "Unstage SCM file" : "Stage SCM file"), {.disabled = !allowed},
               [this, root, staged] { runSourceIndex(root, staged, false, false); });
    if (!staged && !s.choice.entry->Untracked() && !s.choice.entry->Submodule()) {
      textButton(c, pal, app_.trKept("Revert SCM file"), {.disabled = !allowed},
                 [this, root] { prepareSourceDiscard(root); });
    }
  };
  if (s.editor) {
    // The folder's editor columns (a diff tab kept there) in place of the pane.
    FolderWorkspace* ws = app_.columns().findFolder(root);
    ui::Row(c).Wrap().Gap(6).AlignItems(ui::AlignCenter).Children([&] {
      if (s.choice.entry && !s.choice.commit) {
        std::string rel = scmRelative(root, s.choice.entry->Path);
        ui::Text(c, rel).SingleLine().FontSize(11).TextColor(col.muted).MaxWidth(240).Label(
            s.choice.entry->Path);
      }
      fileButtons();
      textButton(c, pal, app_.trKept("Keep diff in editor"), {.disabled = activeDiffTab() == nullptr},
                 [this] { keepSCMDiffTab(); });
    });
    if (ws != nullptr && !ws->closed) app_.columns().fileColumnsView(c, *ws);
    return;
  }
  if (!s.review) {
    ui::Text(c, app_.trKept("Choose a file or commit to review changes.")).TextColor(col.muted);
    return;
  }
  if (s.reviewRunning && !s.review->reviewModel) {
    ui::Text(c, app_.trKept("Reading selected versions…")).TextColor(col.muted);
    return;
  }
  // Toolbar: the chosen file's buttons, keeping the diff as a tab, the layouts, the loading note.
  ui::Row(c).Wrap().Gap(6).AlignItems(ui::AlignCenter).Children([&] {
    fileButtons();
    textButton(c, pal, app_.trKept("Keep diff in editor"), {}, [this] { keepSCMDiffTab(); });
    struct Layout {
      const char* label;
      bool automatic, split;
    };
    const Layout layouts[] = {{"SCM inline diff", false, false},
                              {"SCM side by side", false, true},
                              {"SCM auto layout", true, false}};
    for (const Layout& l : layouts) {
      textButton(c, pal, app_.tr(l.label), {}, [this, root, l] {
        ScmState* st = find(root);
        if (st == nullptr || !st->review) return;
        st->review->reviewAuto = l.automatic;
        st->review->reviewSplit = l.split;
      });
    }
    if (s.reviewRunning) ui::Text(c, app_.trKept("Reading versions…")).FontSize(11).TextColor(col.muted);
  });
  app_.splitDiffView(c, s.review);
}

}  // namespace pelko
