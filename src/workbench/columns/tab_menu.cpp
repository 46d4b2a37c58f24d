// The tab and column context menus, the posted step every tab action runs through, the batched
// closes "Close Others" and "Close All", and revealing a tab's file in the folder's explorer.
#include <algorithm>

#include "base/path.h"
#include "base/strings.h"
#include "navo/modules/modules.h"
#include "oskel/remote/location.h"
#include "sourcecontrol/sourcecontrol.h"
#include "workbench/app/application.h"
#include "workbench/columns/columns.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// The extension is compared with its dot and without regard to ASCII case, so README.MD counts and
// a file named md does not.
bool previewablePath(const std::string& path) {
  std::string ext = base::filepath::Ext(path);
  for (const char* known : {".md", ".markdown", ".svg"}) {
    if (base::EqualFoldASCII(ext, known)) return true;
  }
  return false;
}

}  // namespace

// A remote path is copied without its host part, as it reads on the remote machine; a local one is
// copied unchanged.
std::string Columns::copyPathText(const std::string& path) {
  auto loc = oskel::remote::Split(path);
  return loc.remote ? loc.path : path;
}

// Each item holds a label, whether it is enabled, whether its tab must be activated first, and its
// action. The action is handed the column that holds the tab when it runs, which may no longer be
// the one the menu was opened on.
std::vector<Columns::TabMenuItem> Columns::tabMenuItems(FolderWorkspace& ws, const ColumnPtr& col,
                                                        const ColumnTab& tab) {
  std::vector<TabMenuItem> items;
  FolderColumns& fc = ws.cols;
  bool busy = app_.busy();
  size_t count = col->orderedTabs().size();
  int64_t index = fc.indexOf(col.get());
  bool last = index == static_cast<int64_t>(fc.columns.size()) - 1;
  std::string path = tab.path();
  if (col->transient == tab && !tab.empty())
    items.push_back(
        {"Keep Open", true, false, [this, &ws, tab](const ColumnPtr& c) { keepPreviewTab(ws, c, tab); }});
  items.push_back(
      {"Close", true, false, [this, &ws, tab](const ColumnPtr& c) { closeMixedTab(ws, c, tab); }});
  // The enabled state is that of the moment the menu is built; closeOtherTabs and startTabClose
  // test busy and pendingClose again when they run.
  items.push_back({"Close Others", count >= 2 && !busy && !ws.pendingClose, false,
                   [this, &ws, tab](const ColumnPtr& c) { closeOtherTabs(ws, c, tab); }});
  items.push_back({"Close All", !busy && !ws.pendingClose, false,
                   [this, &ws](const ColumnPtr& c) { startTabClose(ws, c); }});
  // An item without a label stands for a separator.
  items.push_back({});
  // Locks the column the menu was opened on, not the one the tab is in by then, so it must test
  // that the folder still has that column.
  items.push_back(
      {col->locked ? "Unlock Column" : "Lock Column", true, false, [this, &ws, col](const ColumnPtr&) {
         if (ws.cols.contains(col.get())) toggleColumnLock(ws, col);
       }});
  // Split and move take no tab and work on the current one, so these items need the activation
  // that postTabAction does first. Seven columns may still be split, which makes eight.
  items.push_back(
      {"Split Right", !busy && fc.columns.size() <= 7, true, [this](const ColumnPtr&) { splitFileRight(); }});
  // In the last column a document has no next column to go to, while another kind of tab may still
  // move unless eight columns are open: the last of three allows it, the last of eight does not.
  items.push_back({"Move to Next Column", !busy && !(last && (tab.doc || fc.columns.size() > 7)), true,
                   [this](const ColumnPtr&) { moveFileTab(1); }});
  items.push_back(
      {"Move to Previous Column", !busy && index > 0, true, [this](const ColumnPtr&) { moveFileTab(-1); }});
  if (tab.term) {
    items.push_back({"Move to Locked Right Column", !busy, true, [this, &ws, tab](const ColumnPtr&) {
                       if (SessionViewPtr view = tab.term->view.lock()) {
                         // The activated tab is the current terminal the move takes.
                         app_.remote().setKeyTerm(view);
                         app_.remote().moveTerminalToLockedRight();
                         return;
                       }
                       // Without a live view the tab is moved here: into the last column if that
                       // is locked, else into a new locked column at the right end. When the
                       // column limit is reached nothing moves.
                       FolderColumns& f = ws.cols;
                       ColumnPtr right = f.columns.empty() ? nullptr : f.columns.back();
                       if (!right || !right->locked) {
                         if (f.columns.size() >= kMaxColumns) return;
                         right = newColumn(ws, 1);
                         right->locked = true;
                         f.columns.push_back(right);
                       }
                       dropMixedTab(ws, right, tab, static_cast<int64_t>(right->orderedTabs().size()));
                     }});
    items.push_back({"Move to Panel", !busy, false, [this, &ws, tab](const ColumnPtr& c) {
                       if (SessionViewPtr view = tab.term->view.lock()) {
                         app_.remote().terminalToPanel(ws, view);
                         return;
                       }
                       // least form of the terminal topic's move: the terminal leaves the column for
                       // the bottom panel.
                       std::erase(c->terminals, tab.term);
                       // The tab must leave the terminal group, the stored order and the front
                       // terminal together, or the column would go on naming a terminal that the
                       // panel now holds.
                       std::erase(c->order, tab);
                       if (c->terminal == tab.term) {
                         c->terminal = nullptr;
                         c->terminalActive = false;
                       }
                       panel_.push_back(tab.term);
                       // A column this empties goes too, unless it is locked or the only one left.
                       if (c->empty() && !c->locked && ws.cols.columns.size() > 1)
                         std::erase(ws.cols.columns, c);
                       scheduleFileLayout(ws);
                     }});
    return items;
  }
  items.push_back({});
  if (tab.doc && previewablePath(path))
    items.push_back({"Show Preview", true, true,
                     [this](const ColumnPtr&) { (void)app_.commands().runCommand("view.togglePreview"); }});
  // least form: moving between a file and its changes belongs to the source-control topic, so the
  // items stay unavailable until it lands.
  if (tab.doc || tab.image) items.push_back({"Open Changes", false, true, nullptr});
  // The null action is never called, since mixedTabMenu runs an item only when it is enabled and
  // has an action.
  if (tab.diff) items.push_back({"Open File", false, true, nullptr});
  items.push_back({"Reveal in Explorer", !path.empty(), false,
                   [this, &ws, path](const ColumnPtr&) { revealTabFile(ws, path); }});
  // Remote files are excluded because the local file manager is given a plain path.
  items.push_back({"Reveal in file manager", !path.empty() && !oskel::remote::Is(path), false,
                   [path](const ColumnPtr&) { navo::Shell.ShowItemInFolder(path); }});
  items.push_back({"Copy Path", !path.empty(), false, [this, path](const ColumnPtr&) {
                     if (auto st = app_.services().WriteClipboard(copyPathText(path)); !st)
                       app_.reportError("Copy Path: " + st.error().Message());
                   }});
  return items;
}

// The items are built anew on each call, so the chosen action can be moved out of its item. It is
// posted rather than run here, so that closing or moving a tab does not change the strip while its
// menu is being drawn.
void Columns::mixedTabMenu(ui::Menu& menu, FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab) {
  for (auto& item : tabMenuItems(ws, col, tab)) {
    if (item.label.empty()) {
      menu.Separator();
      continue;
    }
    auto entry = menu.Item(app_.tr(item.label));
    entry.Disabled(!item.enabled);
    if (entry.Chosen() && item.enabled && item.action)
      postTabAction(ws, tab, item.activates, std::move(item.action));
  }
}

// Does not go through postTabAction because there is no tab to find the column by. The column
// itself is kept, and the posted step makes sure that the same folder is still current and still
// lists it.
void Columns::tabColumnMenu(ui::Menu& menu, FolderWorkspace& ws, const ColumnPtr& col) {
  auto entry = menu.Item(app_.tr(col->locked ? "Unlock Column" : "Lock Column"));
  if (!entry.Chosen()) return;
  std::string root = ws.root;
  app_.post([this, root, col] {
    FolderWorkspace* w = fileSpace();
    if (!w || w->closed || w->root != root || !w->cols.contains(col.get())) return;
    toggleColumnLock(*w, col);
  });
}

// Captures the folder's root and the tab, and looks both up again when the step runs. If another
// folder is current by then, or no column holds the tab any more, the action is dropped without a
// message.
void Columns::postTabAction(FolderWorkspace& ws, const ColumnTab& tab, bool activate,
                            std::function<void(const ColumnPtr&)> action) {
  std::string root = ws.root;
  app_.post([this, root, tab, activate, action = std::move(action)] {
    FolderWorkspace* w = fileSpace();
    if (!w || w->closed || w->root != root) return;
    auto [col, at] = w->cols.locateMixedTab(tab);
    if (!col) return;
    // Activation comes first because some actions take no tab and work on whichever is current.
    if (activate) activateMixedTab(*w, col, tab);
    action(col);
  });
}

// ---- batched close ----

void Columns::closeOtherTabs(FolderWorkspace& ws, const ColumnPtr& col, const ColumnTab& tab) {
  if (ws.closed || fileSpace() != &ws || app_.busy() || ws.pendingClose || !col || col->indexOf(tab) < 0)
    return;
  // A list of its own, since every close changes the column's order.
  std::vector<ColumnTab> rest;
  for (const ColumnTab& t : col->tabList()) {
    if (!(t == tab)) rest.push_back(t);
  }
  // The kept tab comes to the front before the others close. An unsaved document among the others
  // stays open without a prompt, which the others flag tells advanceTabClose.
  activateMixedTab(ws, col, tab);
  ws.tabClose = TabCloseBatch{.col = col, .tabs = std::move(rest), .others = true};
  advanceTabClose(ws);
}

// Unlike closeOtherTabs, this leaves the others flag unset, so an unsaved document that cannot be
// auto saved is brought to the front and goes through the normal close, which may wait for an
// answer.
void Columns::startTabClose(FolderWorkspace& ws, const ColumnPtr& col) {
  if (ws.closed || fileSpace() != &ws || app_.busy() || ws.pendingClose || !col ||
      !ws.cols.contains(col.get()))
    return;
  ws.tabClose = TabCloseBatch{.col = col, .tabs = col->tabList()};
  advanceTabClose(ws);
}

// Closes tabs until the list is empty or a close has to wait for the user. The progress is kept in
// ws.tabClose, so a later call goes on where this one stopped; with no batch it does nothing.
void Columns::advanceTabClose(FolderWorkspace& ws) {
  if (!ws.tabClose || ws.closed || fileSpace() != &ws) return;
  // The reference points into ws.tabClose and ends with it, so every reset below is followed by a
  // return.
  TabCloseBatch& b = *ws.tabClose;
  if (b.waiting) {
    // A document still in the column is one of three cases: the pending close is gone, so the
    // batch ends; it is still unsaved, so the wait goes on; or it is saved by now, and the loop
    // below closes it. One that has left the column was closed by the answer.
    bool inColumn = b.col->indexOf(ColumnTab::of(b.waiting)) >= 0;
    if (inColumn) {
      if (ws.pendingClose != b.waiting) {  // the prompt was dismissed
        ws.tabClose.reset();
        return;
      }
      if (b.waiting->Dirty()) return;  // the user's answer is still awaited
      ws.pendingClose = nullptr;
    } else if (ws.pendingClose == b.waiting) {
      ws.pendingClose = nullptr;
    }
    b.waiting = nullptr;
  }
  // Works from the back, so A, B and C close as C, B, A. A tab is taken off the list only once it
  // is closed or skipped, so the one that had to wait is tried again on the next call.
  while (!b.tabs.empty()) {
    ColumnTab tab = b.tabs.back();
    // Closed or moved to another column since the batch was made.
    if (b.col->indexOf(tab) < 0) {
      b.tabs.pop_back();
      continue;
    }
    // A document with a second view stays open there, so closing this view loses nothing and needs
    // neither a save nor a prompt.
    if (tab.doc && tab.doc->Dirty() && ws.cols.viewCount(*tab.doc) <= 1) {
      const auto& st = tab.doc->state();
      if (!tab.doc->Untitled() && app_.prefs().current().AutoSave && !st.Conflict && !st.Missing) {
        // Taken before the save, so that a rise in the count, or a document that is still dirty,
        // ends the batch even when saveFile returned no error.
        uint64_t failures = app_.failures();
        if (auto saved = saveFile(ws, tab.doc); !saved) app_.reportError("Error: " + saved.error().Message());
        if (app_.failures() != failures || tab.doc->Dirty()) {  // the save failed: the batch ends
          ws.tabClose.reset();
          return;
        }
      } else if (b.others) {
        b.tabs.pop_back();  // left open, unsaved, without a prompt
        continue;
      } else {
        activateMixedTab(ws, b.col, tab);
      }
    }
    closeMixedTab(ws, b.col, tab);
    // The close needs an answer first. The document is remembered and its tab stays on the list
    // until the next call.
    if (ws.pendingClose) {
      b.waiting = ws.pendingClose;
      return;
    }
    if (b.col->indexOf(tab) >= 0) {  // the close was refused
      ws.tabClose.reset();
      return;
    }
    b.tabs.pop_back();
  }
  ws.tabClose.reset();
}

// Carries out a close that waited for a save. It returns early while the document is still saving
// or dirty, so it can be called again until the save is done.
void Columns::finishPendingTabClose(FolderWorkspace& ws) {
  DocumentPtr doc = ws.pendingClose;
  if (!doc || ws.closed || fileSpace() != &ws || doc->state().Saving || doc->Dirty()) return;
  auto [col, at] = ws.cols.locateMixedTab(ColumnTab::of(doc));
  if (col && (!ws.tabClose || ws.tabClose->waiting != doc || ws.tabClose->col == col)) {
    // Cleared before the close, so that closeMixedTab starts with nothing pending.
    ws.pendingClose = nullptr;
    closeMixedTab(ws, col, ColumnTab::of(doc));
    return;
  }
  ws.pendingClose = nullptr;
}

// ---- reveal ----

void Columns::revealTabFile(FolderWorkspace& ws, const std::string& path) {
  // Within the folder by the source-control scope rule, which handles remote folders and POSIX
  // paths alike (a test for the root followed by a backslash would miss both).
  if (ws.closed || fileSpace() != &ws || !sourcecontrol::WithinScope(ws.root, path)) return;
  ws.revealPath = path;
  bool remote = oskel::remote::Is(ws.root);
  // For a remote folder only the path part goes up one level, by POSIX rules, and the host is put
  // back; a local path follows the platform's rules.
  auto parent = [&](const std::string& p) {
    if (!remote) return base::filepath::Dir(p);
    auto loc = oskel::remote::Split(p);
    return oskel::remote::Path(loc.host, base::posixpath::Dir(loc.path));
  };
  // Climbs from the file's own folder toward the root: with root /p, the file /p/a/b/c.txt adds
  // /p/a/b and then /p/a. A folder enters the expanded list only once, but is noted as revealed
  // even if it was open already.
  for (std::string dir = parent(path); sourcecontrol::SameScope(ws.root, dir); dir = parent(dir)) {
    if (std::find(ws.expanded.begin(), ws.expanded.end(), dir) == ws.expanded.end())
      ws.expanded.push_back(dir);
    ws.revealed.push_back(dir);
  }
  scheduleFileLayout(ws);
}

}  // namespace pelko
