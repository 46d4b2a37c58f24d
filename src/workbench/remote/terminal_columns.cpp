// Terminals in editor columns: moving a terminal view into a column, into the locked right column
// and back to the bottom panel, and drawing a terminal wherever it is shown. Moves never restart
// or close a terminal: the element is rebuilt in its new place and keeps its screen and process.
#include <algorithm>

#include "navo/plugins/terminal/terminal.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace ui = navo::ui;

// Keeps three things in step when a terminal changes place: the tab group of a column, the
// terminal shown in the panel and the pending focus request. A move first detaches the terminal
// from its old column, then adds it to the new place, activates that place and schedules the file
// layout. Drawing later picks up the focus request. Each view has one tab object, kept in tabs_
// under the view's address and reused, so the group searches can compare tab pointers; a null view
// has no tab.
TerminalPtr Remote::tabOf(const SessionViewPtr& view) {
  if (!view) return nullptr;
  TerminalPtr& tab = tabs_[view.get()];
  if (!tab) tab = std::make_shared<TerminalTab>();
  // The tab mirrors the view; refreshed on every use so strip labels follow the view. What the
  // strips show of it is marked when it changes.
  auto set = [&tab](auto& field, const auto& value) {
    if (field == value) return;
    field = value;
    tab->shown.Mark();
  };
  if (view->data) {
    set(tab->id, view->data->ID);
    set(tab->name, view->data->Name);
    // Assigned directly, so a change of the workspace alone does not mark the tab as changed.
    tab->workspace = view->data->Dir;
  }
  set(tab->folder, terminalDirectory(*view));
  set(tab->standalone, view->standalone);
  set(tab->attention, static_cast<int>(view->attention));
  tab->hasInstance = static_cast<bool>(view->term);
  tab->view = view;
  return tab;
}

namespace {

// The front terminal is tested on its own because it may be missing from the group list.
bool holds(const FileColumn& col, const SessionViewPtr& view) {
  if (Remote::viewOf(col.terminal) == view) return true;
  return std::any_of(col.terminals.begin(), col.terminals.end(),
                     [&](const TerminalPtr& t) { return Remote::viewOf(t) == view; });
}

// The column's terminal group with its front terminal added at the end when it is missing.
std::vector<TerminalPtr> columnTerminals(const FileColumn& col) {
  std::vector<TerminalPtr> out = col.terminals;
  if (col.terminal && std::find(out.begin(), out.end(), col.terminal) == out.end())
    out.push_back(col.terminal);
  return out;
}

}  // namespace

// A null view is turned away before the search, because it could otherwise match a column that has
// no terminal.
ColumnPtr Remote::terminalColumn(FolderWorkspace& ws, const SessionViewPtr& view) {
  if (!view) return nullptr;
  for (const ColumnPtr& col : ws.cols.columns) {
    if (holds(*col, view)) return col;
  }
  return nullptr;
}

// Takes the terminal out of the column's group and, if it was in front, chooses what the column
// shows next. Nothing happens when the column does not hold it; the terminal itself is not
// stopped.
void Remote::detachColumnTerminal(FolderWorkspace&, const ColumnPtr& col, const SessionViewPtr& view) {
  TerminalPtr tab;
  for (const TerminalPtr& t : columnTerminals(*col)) {
    if (viewOf(t) == view) tab = t;
  }
  if (!tab) return;
  // Position and front state are read before the lists change, as neither can be recovered
  // afterwards.
  const int64_t i = col->indexOf(ColumnTab::of(tab));
  const bool front = !col->image && !col->diffActive && col->terminalActive && col->terminal == tab;
  std::vector<TerminalPtr> rest = columnTerminals(*col);
  std::erase(rest, tab);
  col->terminals = rest;
  if (col->terminal == tab) {
    col->terminalView.CancelFocus();
    // The last terminal left in the group becomes the front one. With none left, the column falls
    // back to its diff if no file is active.
    col->terminal = rest.empty() ? nullptr : rest.back();
    if (!col->terminal) {
      col->terminalActive = false;
      if (!col->active && col->diff) col->diffActive = true;
    }
  }
  const auto& strip = col->orderedTabs();
  if (front && !strip.empty()) {
    // Selects the tab that moved into the gap. With tabs A, T, B and T at 1 removed, index 1 is
    // now B; if T was last in A, B, T, index 2 is cut to 1, again B. A tab that was not found
    // gives index 0.
    const int64_t at = i < 0 ? 0 : std::min<int64_t>(i, static_cast<int64_t>(strip.size()) - 1);
    col->selectTab(strip[at]);
  }
}

// Does nothing unless the terminal belongs to this folder and the column is still part of it.
void Remote::terminalToColumn(FolderWorkspace& ws, const SessionViewPtr& view, const ColumnPtr& col) {
  if (ws.closed || !knownTerminal(view) || view->data->Dir != ws.root || !col || !ws.cols.contains(col.get()))
    return;
  // Leaving the old column first keeps a terminal from being held by two columns. A move within
  // the same column skips this and only brings the terminal to the front.
  if (ColumnPtr from = terminalColumn(ws, view); from && from != col) detachColumnTerminal(ws, from, view);
  TerminalPtr tab = tabOf(view);
  std::vector<TerminalPtr> group = columnTerminals(*col);
  if (std::find(group.begin(), group.end(), tab) == group.end()) {
    // Must run before the active fields below are changed, so the new tab lands next to the one
    // that was active until now.
    col->insertAfterActive(ColumnTab::of(tab));
    group.push_back(tab);
  }
  col->terminals = group;
  col->terminal = tab;
  col->terminalActive = true;
  col->diffActive = false;
  col->image = nullptr;
  keyTerm_ = view;
  ws.activeImage = nullptr;
  tabTerminal_ = false;
  closePreferences();
  app_.columns().activateColumn(ws, col, true);
  // Comes after the move because panelSession passes over terminals held by a column; the panel
  // thus gets another terminal or is hidden.
  choosePanelTerminal(ws);
  app_.columns().scheduleFileLayout(ws);
}

void Remote::moveTerminalToLockedRight() {
  // The workspace of the window's file root, made when the folder's editor area was never shown:
  // a session's terminal moves into its own folder's columns even before a file of it opened.
  FolderWorkspace* ws = app_.files().fileSpace();
  SessionViewPtr t = currentTerminal();
  if (ws == nullptr || ws->closed || !t || !t->data || t->data->Dir != ws->root || app_.busy()) return;
  FolderColumns& fc = ws->cols;
  if (fc.columns.empty()) {
    (void)terminalTargetColumn(*ws);
    fc.column = 0;
  }
  ColumnPtr p = terminalColumn(*ws, t);
  ColumnPtr last = fc.columns.back();
  TerminalPtr tab = tabOf(t);
  ColumnPtr target;
  // The last column is reused when it holds no files or diffs and is either locked without a
  // terminal or already has this terminal in front. Otherwise a new column is needed.
  const bool lastFree = last->tabs.empty() && last->diffs.empty() && !last->diff &&
                        ((last->locked && !last->terminal) || last->terminal == tab);
  if (lastFree) {
    target = last;
  } else {
    if (fc.columns.size() >= kMaxColumns) {
      app_.reportError("At most eight columns can be open");
      return;
    }
    // The new column takes half of the last one's weight: 1 becomes 0.5 and 0.5, so the sum and
    // the shares of the other columns stay the same.
    last->weight /= 2;
    target = std::make_shared<FileColumn>();
    target->id = ++fc.nextColumn;
    target->weight = last->weight;
    target->locked = true;
    fc.columns.push_back(target);
  }
  // Happens after the column limit check, so a refused move leaves the terminal where it was.
  if (p && p != target) detachColumnTerminal(*ws, p, t);
  std::vector<TerminalPtr> group = columnTerminals(*target);
  if (std::find(group.begin(), group.end(), tab) == group.end()) group.push_back(tab);
  target->terminals = group;
  target->terminal = tab;
  target->terminalActive = true;
  target->locked = true;
  target->diffActive = false;
  target->image = nullptr;
  (void)app_.columns().fileOpenColumn(*ws);
  app_.showFileView();
  tabTerminal_ = false;
  ws->activeImage = nullptr;
  closePreferences();
  app_.columns().activateColumn(*ws, target, true);
  choosePanelTerminal(*ws);
  app_.columns().scheduleFileLayout(*ws);
}

// Works only for the folder now on screen. A terminal held by no column skips the column part and
// is simply made the panel's terminal.
void Remote::terminalToPanel(FolderWorkspace& ws, const SessionViewPtr& view) {
  if (ws.closed || !view || !view->data || view->data->Dir != ws.root || !shows(ws)) return;
  if (ColumnPtr col = terminalColumn(ws, view)) {
    // Read before the column can be erased, since the current index may point to another column
    // afterwards.
    const bool current = ws.cols.currentColumn() == col;
    col->terminalView.CancelFocus();
    col->body.CancelFocus();
    detachColumnTerminal(ws, col, view);
    // An emptied column is dropped, except a locked one or the only one left.
    if (col->empty() && !col->locked && ws.cols.columns.size() > 1) {
      const int64_t at = ws.cols.indexOf(col.get());
      std::erase(ws.cols.columns, col);
      // Keeps the index on the same column, or in range. With three columns and index 2, erasing
      // column 0 gives 1; erasing column 2 itself also gives 1, the new last one.
      if (ws.cols.column > at || ws.cols.column >= static_cast<int64_t>(ws.cols.columns.size()))
        ws.cols.column = std::max<int64_t>(ws.cols.column - 1, 0);
    }
    if (current) {
      if (ColumnPtr open = app_.columns().fileOpenColumn(ws))
        app_.columns().activateColumn(ws, open, !view->term);
    }
  }
  RootShells& shells = rootShells(ws.root);
  terminalPanel(ws.root).Hidden = false;
  tabTerminal_ = false;
  shells.panelTerminal = view;
  keyTerm_ = view;
  // Only a request: sessionTerminalView gives the focus when it next draws this terminal, and
  // clears the request.
  shells.focusTerminal = true;
  shells.focusTerminalTarget = view;
  keepTerminalPanel(ws.root);
  app_.columns().scheduleFileLayout(ws);
}

void Remote::sessionTerminalView(ui::Context& c, FolderWorkspace& ws, const SessionViewPtr& view,
                                 ui::Handle* column) {
  const SharedColors& colors = app_.chrome().colors();
  const std::string root = ws.root;
  if (view->term) {
    ui::Element el = navo::plugins::terminal::View(c, *view->term).Grow(1).MinWidth(0).MinHeight(0);
    el.Bind(&view->terminalHandle);
    // The second handle lets the column cancel the focus of its terminal when that terminal
    // leaves.
    if (column != nullptr) el.Bind(column);
    RootShells& shells = rootShells(ws.root);
    // A request without a target goes to the first terminal drawn. It is cleared once served, or
    // each later drawing would pull the focus back.
    if (shells.focusTerminal && (!shells.focusTerminalTarget || shells.focusTerminalTarget == view)) {
      el.Focus();
      shells.focusTerminal = false;
      shells.focusTerminalTarget = nullptr;
    }
    if (el.Focused()) keyTerm_ = view;
    return;
  }
  // A terminal asked for the focus is still starting: what the user types meanwhile waits for it
  // instead of reaching the element focused before.
  if (RootShells& shells = rootShells(ws.root);
      view->running && shells.focusTerminal &&
      (!shells.focusTerminalTarget || shells.focusTerminalTarget == view))
    c.KeepInputHeld();
  // The callback holds the view weakly, so a button that is still around does not keep a closed
  // terminal alive.
  std::weak_ptr<SessionView> weak = view;
  ui::Column(c)
      .Grow(1)
      .MinWidth(0)
      .MinHeight(0)
      .AlignItems(ui::AlignCenter)
      .Justify(ui::AlignCenter)
      .Children([&] {
        if (!view->standalone) {
          ui::Text(c, app_.tr("Launch the session agent to use this terminal.")).TextColor(colors.muted);
          return;
        }
        ui::Button(c, app_.tr("Start shell")).Disabled(app_.busy() || !sshOnline(root)).OnClick([this, weak] {
          if (auto v = weak.lock()) startShell(v);
        });
      });
}

void Remote::terminalColumnView(ui::Context& c, FolderWorkspace& ws, const ColumnPtr& col) {
  SessionViewPtr t = viewOf(col->terminal);
  if (!t) return;
  (void)tabOf(t);
  std::weak_ptr<SessionView> weak = t;
  // The callbacks keep the folder's path and look the workspace up again on the click, so no
  // reference to ws outlives this call.
  const std::string root = ws.root;
  ui::Row(c).Gap(4).Wrap().AlignItems(ui::AlignCenter).Children([&] {
    ui::Button(c, app_.tr("Move terminal to panel")).OnClick([this, weak, root] {
      FolderWorkspace* w = app_.columns().findFolder(root);
      if (auto v = weak.lock(); v && w) terminalToPanel(*w, v);
    });
    if (t->standalone) {
      ui::Button(c, app_.tr("Close shell")).OnClick([this, weak, root] {
        FolderWorkspace* w = app_.columns().findFolder(root);
        if (auto v = weak.lock(); v && w) closeShellTab(*w, v);
      });
    }
  });
  sessionTerminalView(c, ws, t, &col->terminalView);
}

}  // namespace pelko
