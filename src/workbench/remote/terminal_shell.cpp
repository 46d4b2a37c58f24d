// The life of a folder's shells: their records (at most sixteen per folder, numbers never given
// out twice), starting, closing, opening as a tab, splitting to the right and the command lines
// they run.
#include <algorithm>

#include "base/file.h"
#include "base/path.h"
#include "navo/plugins/terminal/terminal.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/remote/remote.h"
#include "workbench/sessions/session_terminal.h"

namespace pelko {

// ---- command lines ----

std::vector<std::string> powerShellCommand() { return {"powershell.exe", "-NoLogo", "-NoProfile"}; }

// An empty command gives the plain interactive shell. Otherwise the whole command travels as one
// argument: "dir" gives powershell.exe -NoLogo -NoProfile -Command dir.
std::vector<std::string> powerShellCommand(const std::string& command) {
  std::vector<std::string> line = powerShellCommand();
  if (!command.empty()) {
    line.push_back("-Command");
    line.push_back(command);
  }
  return line;
}

// For local folders only; launchCommand asks the connection for the command line when the
// directory is remote.
std::vector<std::string> localShellCommand(const std::string& command) {
#ifdef _WIN32
  return powerShellCommand(command);
#else
  return navo::plugins::terminal::posixShellLine(base::GetEnv("SHELL").value_or(""), command);
#endif
}

// ---- records ----

SessionViewPtr Remote::shellPlaceholder(FolderWorkspace& ws) {
  RootShells& shells = rootShells(ws.root);
  if (ws.closed || shells.terminals.size() >= kMaxShells) return nullptr;
  std::string dir = ws.root;
  if (ws.loose) {
    // The loose files have no folder: their shells start in the user's home.
    auto home = base::HomeDir();
    if (!home || !base::filepath::IsAbs(*home)) {
      app_.reportError("Cannot find a home directory for the terminal");
      return nullptr;
    }
    dir = *home;
  }
  // Counted after the refusals, so a failed attempt uses no number. The counter never goes back:
  // with shells 1 to 3, closing Shell 2 makes the next one Shell 4.
  const int64_t n = ++shells.nextTerminal;
  auto view = std::make_shared<SessionView>();
  view->standalone = true;
  view->data = std::make_shared<workspace::Session>();
  view->data->ID = "shell-" + std::to_string(n);
  view->data->Name = "Shell " + std::to_string(n);
  // Dir stays the folder's root even when the shell starts in the home directory, because
  // knownTerminal and closeShell find the folder through it. The starting directory is kept apart
  // in shellDirectory.
  view->data->Dir = ws.root;
  view->data->Project = ws.root;
  view->shellDirectory = dir;
  view->message = "Stopped";
  const auto& projects = app_.projects();
  const bool isProject = std::find(projects.begin(), projects.end(), ws.root) != projects.end();
  SessionViewPtr selected = selectedView(app_);
  for (const SessionViewPtr& s : app_.sessionViews()) {
    if (!s->data || s->data->Dir != ws.root) continue;
    // In a project's own root only the selected session may own the shell; elsewhere the first
    // session working in this folder does. With no match the owner stays empty and Project remains
    // the root.
    if (isProject && s != selected) continue;
    view->owner = s;
    view->data->Project = s->data->Project;
    break;
  }
  shells.terminals.push_back(view);
  return view;
}

// Creates a shell and makes it the panel's terminal, the keyboard's target and the pending focus,
// showing the panel if it was hidden. The view is returned even if its process then fails to
// start.
SessionViewPtr Remote::createShell() {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr || ws->closed || app_.busy() || !sshOnline(ws->root)) return nullptr;
  SessionViewPtr view = shellPlaceholder(*ws);
  RootShells& shells = rootShells(ws->root);
  if (!view) {
    // Tells a full list from the other refusals; a missing home directory was already reported by
    // shellPlaceholder.
    if (shells.terminals.size() >= kMaxShells)
      app_.reportError("At most sixteen shell terminals per workspace");
    return nullptr;
  }
  shells.panelTerminal = view;
  keyTerm_ = view;
  terminalPanel(ws->root).Hidden = false;
  shells.focusTerminal = true;
  shells.focusTerminalTarget = view;
  startShell(view);
  return view;
}

// Each refusal here calls done(false) before returning, so a caller such as splitTerminalRight can
// undo its work at once. Past the checks, done is handed over to launchWithResult. An empty done
// is allowed.
void Remote::startShellWithResult(const SessionViewPtr& view, std::function<void(bool)> done) {
  auto refuse = [&] {
    if (done) done(false);
  };
  if (!view || !view->standalone || !knownTerminal(view) || !sshOnline(view->data->Dir) || app_.busy() ||
      view->running) {
    refuse();
    return;
  }
  std::vector<std::string> command = shell();
  // For a remote folder the connection's command replaces the local shell; an empty one means it
  // could not be prepared.
  if (auto located = oskel::remote::Lookup(view->data->Dir)) {
    command = located->conn->TerminalCommand(located->path);
    if (command.empty()) {
      app_.reportError("Terminal error: cannot prepare SSH shell");
      refuse();
      return;
    }
  }
  launchWithResult(app_, view, std::move(command), std::move(done));
}

// Runs a command in the view's terminal, locally or over SSH. It takes no callback, so the caller
// does not learn whether the start succeeded.
void Remote::launchCommand(const SessionViewPtr& view, const std::string& command) {
  if (!view || !view->data) return;
  // Uses the shell's own starting directory where it has one, so a shell of loose files runs in
  // the home directory.
  const std::string dir = terminalDirectory(*view);
  if (auto located = oskel::remote::Lookup(dir)) {
    if (!located->conn->Connected()) {
      app_.setStatus("Reconnect SSH before starting an agent.");
      return;
    }
    launchWithResult(app_, view, located->conn->TerminalRun(located->path, command));
    return;
  }
  launchWithResult(app_, view, localShellCommand(command));
}

// ---- closing ----

void Remote::closeShell(const SessionViewPtr& view) {
  if (!view || !view->standalone || !knownTerminal(view)) return;
  FolderWorkspace* ws = app_.columns().findFolder(view->data->Dir);
  if (ws == nullptr) return;
  RootShells& shells = rootShells(ws->root);
  ColumnPtr col = terminalColumn(*ws, view);
  ColumnPtr current = ws->cols.currentColumn();
  // Both flags are taken before anything is detached, since the steps below clear the column,
  // panel and keyboard state they read.
  const bool wasFront = col && col == current && col->terminalActive && viewOf(col->terminal) == view;
  const bool inPanel = !col && (shells.panelTerminal == view || keyTerm() == view);
  cancelTerminalTransfers(view);
  ++view->generation;
  view->running = false;
  if (view->term) {
    // Registered before closing, so that runningTerminalInWindow still counts the process until it
    // reports Done, even though the view lets go of it here.
    trackTerminal(*view, view->term);
    (void)view->term->Close();
    view->term.reset();
  }
  if (col) detachColumnTerminal(*ws, col, view);
  std::erase(shells.terminals, view);
  tabs_.erase(view.get());
  // Chosen after the erase, when the folder's list no longer holds the closed shell.
  if (shells.panelTerminal == view) shells.panelTerminal = panelSession(*ws, selectedView(app_));
  if (keyTerm() == view) keyTerm_.reset();
  if (shells.focusTerminalTarget == view) {
    shells.focusTerminal = false;
    shells.focusTerminalTarget = nullptr;
  }
  // Focus moves only if this folder is the one on display; closing a shell in another folder must
  // not take the keyboard away.
  if (shows(*ws)) {
    if (wasFront && ws->cols.contains(col.get())) {
      app_.columns().activateColumn(*ws, col, true);
    } else if (inPanel) {
      // With no terminal left for the panel, the maximized state is dropped too.
      if (!shells.panelTerminal) {
        tabTerminal_ = false;
      } else {
        keyTerm_ = shells.panelTerminal;
        shells.focusTerminal = true;
        shells.focusTerminalTarget = shells.panelTerminal;
      }
    } else if (ColumnPtr cur = ws->cols.currentColumn()) {
      app_.columns().activateColumn(*ws, cur, true);
    }
  }
  app_.columns().scheduleFileLayout(*ws);
}

// Ends all shells of a folder in one go, without choosing a new focus or touching columns. The
// list is cleared after the loop rather than erased from during it, and a folder that never had
// shells gets no entry.
void Remote::closeFolderTerminals(const std::string& root) {
  RootShells* shells = findRootShells(root);
  if (shells == nullptr) return;
  for (const SessionViewPtr& v : shells->terminals) {
    cancelTerminalTransfers(v);
    ++v->generation;
    v->running = false;
    if (v->term) {
      trackTerminal(*v, v->term);
      (void)v->term->Close();
      v->term.reset();
    }
    tabs_.erase(v.get());
    if (keyTerm() == v) keyTerm_.reset();
  }
  shells->terminals.clear();
  shells->panelTerminal = nullptr;
  shells->focusTerminal = false;
  shells->focusTerminalTarget = nullptr;
}

void Remote::markTerminalHandled() {
  SessionViewPtr t = currentTerminal();
  if (!t || !knownTerminal(t)) return;
  // A shell clears just its own count, while a session also clears the shells it owns: a session
  // at 2 with a shell at 3 leaves both at 0.
  if (t->standalone) {
    t->attention = 0;
  } else {
    clearSessionAttention(t);
  }
  t->message = "Handled";
}

// Closing a tab means different things: a session's terminal only moves back to the panel, while a
// shell really ends.
void Remote::closeShellTab(FolderWorkspace& ws, const SessionViewPtr& view) {
  if (!view) return;
  ColumnPtr col = terminalColumn(ws, view);
  if (!col) return;
  if (!view->standalone) {
    terminalToPanel(ws, view);
    return;
  }
  // Recorded first, because closeShell drops the view's entry from tabs_.
  app_.columns().rememberClosedFile(ws, ColumnTab::of(tabOf(view)));
  closeShell(view);
  if (ws.cols.contains(col.get())) app_.columns().activateColumn(ws, col, true);
}

// ---- tabs and splits ----

ColumnPtr Remote::terminalTargetColumn(FolderWorkspace& ws) {
  if (ColumnPtr cur = ws.cols.currentColumn()) return cur;
  auto col = std::make_shared<FileColumn>();
  col->id = ++ws.cols.nextColumn;
  col->tabs = ws.docs;
  col->active = ws.active;
  col->weight = 1;
  ws.cols.columns.push_back(col);
  // Points at the column just added: the first one gets index 0.
  ws.cols.column = static_cast<int64_t>(ws.cols.columns.size()) - 1;
  for (const DocumentPtr& doc : ws.docs) app_.columns().bindLayoutView(ws, doc);
  return col;
}

void Remote::newShellTab() {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr || ws->closed || app_.busy()) return;
  ColumnPtr col = terminalTargetColumn(*ws);
  if (SessionViewPtr view = createShell()) terminalToColumn(*ws, view, col);
}

// Acts as a toggle: a terminal in a column goes to the panel and one in the panel goes to a
// column. With no terminal at all, a new shell tab is opened.
void Remote::moveTerminalEditor() {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr || ws->closed || app_.busy()) return;
  SessionViewPtr t = currentTerminal();
  if (!t) {
    newShellTab();
  } else if (terminalColumn(*ws, t)) {
    terminalToPanel(*ws, t);
  } else {
    terminalToColumn(*ws, t, terminalTargetColumn(*ws));
  }
}

// Opens a new shell in a column to the right of the given terminal, which must be the front tab of
// the current column. The layout changes before the shell starts, and the callback reverses it on
// failure.
void Remote::splitTerminalRight(FolderWorkspace& ws, const SessionViewPtr& view) {
  if (ws.closed || app_.busy() || !knownTerminal(view) || view->data->Dir != ws.root || !sshOnline(ws.root))
    return;
  ColumnPtr q = ws.cols.currentColumn();
  if (!q || !q->terminalActive || viewOf(q->terminal) != view || q->image || q->diffActive) return;
  if (ws.cols.columns.size() >= kMaxColumns) {
    app_.reportError("At most eight columns can be open");
    return;
  }
  SessionViewPtr shell = shellPlaceholder(ws);
  if (!shell) {
    if (rootShells(ws.root).terminals.size() >= kMaxShells)
      app_.reportError("At most sixteen shell terminals per workspace");
    return;
  }
  // The two columns share the old width: a weight of 1 becomes 0.5 and 0.5, and a failed start
  // adds 0.5 back.
  q->weight /= 2;
  auto col = std::make_shared<FileColumn>();
  col->id = ++ws.cols.nextColumn;
  col->weight = q->weight;
  // With column 1 current out of three, the new one goes in at index 2; the clamp keeps the insert
  // position within the vector.
  const int64_t at = std::clamp<int64_t>(ws.cols.column + 1, 0, static_cast<int64_t>(ws.cols.columns.size()));
  ws.cols.columns.insert(ws.cols.columns.begin() + at, col);
  terminalToColumn(ws, shell, col);
  const std::string root = ws.root;
  std::weak_ptr<FileColumn> weakCol = col, weakQ = q;
  startShellWithResult(shell, [this, root, shell, weakCol, weakQ](bool ok) {
    FolderWorkspace* w = app_.columns().findFolder(root);
    if (ok || w == nullptr || w->closed) return;
    // The shell did not start: the split undoes itself and gives its width back.
    ColumnPtr c = weakCol.lock(), from = weakQ.lock();
    // Read before closeShell, which may itself activate another column.
    const bool wasCurrent = shows(*w) && c && w->cols.currentColumn() == c;
    const float weight = c ? c->weight : 0;
    closeShell(shell);
    // The column is removed only if nothing else has settled in it meanwhile, it is not locked and
    // it is not the last one.
    if (c && c->empty() && !c->locked && w->cols.columns.size() > 1) std::erase(w->cols.columns, c);
    const bool gone = !c || !w->cols.contains(c.get());
    // Width returns only when the new column is really gone; one that stays keeps its share.
    if (gone && from && w->cols.contains(from.get())) from->weight += weight;
    if (wasCurrent) {
      if (from && w->cols.contains(from.get())) {
        app_.columns().activateColumn(*w, from, true);
      } else if (!w->cols.columns.empty()) {
        // Removing a column can leave the index past the end: index 2 with two columns left
        // becomes 1.
        w->cols.column = std::min<int64_t>(w->cols.column, static_cast<int64_t>(w->cols.columns.size()) - 1);
        app_.columns().activateColumn(*w, w->cols.columns[w->cols.column], true);
      }
    }
    app_.columns().scheduleFileLayout(*w);
  });
}

}  // namespace pelko
