// The bottom terminal panel's state: its per-folder settings (height and hidden, kept in the
// state file), which terminal it shows, showing, hiding, maximizing and resizing.
#include <algorithm>
#include <cmath>

#include "workbench/app/application.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace settings = oskel::settings;

// Decides how high the terminal panel is, whether it is hidden and which terminal it holds, with
// the settings cached per folder in RootShells. terminalPanel loads and corrects them on first use
// and hands out a reference; callers change it in place and then call keepTerminalPanel to write
// it out. The toggling methods treat a terminal held by a column as a case of its own and bring it
// back to the panel first. tabTerminal_ is separate from the saved settings and is not written
// with them.
settings::TerminalPanel normalizePanel(settings::TerminalPanel panel) {
  // NaN passes both range comparisons, hence the separate test. A height that is too small goes to
  // the default, while one that is too large is only cut to the maximum.
  if (!std::isfinite(panel.Height) || panel.Height < kPanelMinHeight) panel.Height = kPanelDefaultHeight;
  if (panel.Height > kPanelMaxHeight) panel.Height = kPanelMaxHeight;
  return panel;
}

// Leaves 420 of the window's height to everything else: 1000 allows 580. In a low window the
// minimum wins, even if less than 420 then remains.
float panelLimit(float window) { return std::max(window - 420, kPanelMinHeight); }

// Limits only what is shown, so the saved height returns when the window grows again.
float shownPanelHeight(float saved, float window) { return std::min(saved, panelLimit(window)); }

// The returned reference points into the cached entry of the folder, so an edit through it lasts
// for later calls but reaches the state file only through keepTerminalPanel.
settings::TerminalPanel& Remote::terminalPanel(const std::string& root) {
  app_.prefs().ensureSettings();
  RootShells& shells = rootShells(root);
  if (!shells.panel) {
    settings::TerminalPanel panel{kPanelDefaultHeight, false};
    if (settings::Settings* s = app_.prefs().settings()) {
      auto it = s->Sessions.find(root);
      if (it != s->Sessions.end() && it->second.TerminalPanel) panel = *it->second.TerminalPanel;
    }
    shells.panel = normalizePanel(panel);
  }
  return *shells.panel;
}

void Remote::keepTerminalPanel(const std::string& root) {
  settings::TerminalPanel panel = terminalPanel(root);
  settings::Settings* s = app_.prefs().settings();
  if (s == nullptr) return;
  std::map<std::string, settings::Session> previous = s->Sessions;
  std::map<std::string, settings::Session> next = previous;
  next[root].TerminalPanel = panel;
  s->Sessions = std::move(next);
  if (auto st = s->PersistState(); !st) {
    // The saved map stays as it was; the panel keeps its new settings for the next save.
    s->Sessions = std::move(previous);
    app_.reportError("Terminal layout: " + st.error().Message());
  }
}

// Candidates are tried in order: the terminal already in the panel, the given session, then the
// folder's shells. Unknown terminals and those held by a column are passed over; null means the
// panel has nothing to show.
SessionViewPtr Remote::panelSession(FolderWorkspace& ws, const SessionViewPtr& session) {
  RootShells& shells = rootShells(ws.root);
  std::vector<SessionViewPtr> candidates{shells.panelTerminal, session};
  candidates.insert(candidates.end(), shells.terminals.begin(), shells.terminals.end());
  for (const SessionViewPtr& v : candidates) {
    if (!knownTerminal(v) || terminalColumn(ws, v)) continue;
    // A session whose agent never started does not push a shell out of the panel.
    if (v == session && v != shells.panelTerminal && !v->term && !v->running) continue;
    return v;
  }
  return nullptr;
}

bool Remote::shows(const FolderWorkspace& ws) {
  FolderWorkspace* shown = app_.columns().fileSpace();
  return shown != nullptr && shown->root == ws.root;
}

void Remote::closePreferences() {
  if (app_.prefs().settingsOpen()) app_.prefs().closeSettings();
  if (app_.keys().panelOpen()) app_.keys().closeKeybindings();
}

void Remote::choosePanelTerminal(FolderWorkspace& ws) {
  SessionViewPtr selected;
  // The selection can be negative or past the end of the list; selected then stays null.
  if (int i = app_.selected(); i >= 0 && i < static_cast<int>(app_.sessionViews().size()))
    selected = app_.sessionViews()[i];
  RootShells& shells = rootShells(ws.root);
  shells.panelTerminal = panelSession(ws, selected);
  terminalPanel(ws.root).Hidden = !shells.panelTerminal;
  keepTerminalPanel(ws.root);
}

void Remote::toggleTerminalPanel() {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr) return;
  SessionViewPtr t = currentTerminal();
  // With no terminal to show, the toggle starts a shell instead.
  if (!t) {
    newShell();
    return;
  }
  if (terminalColumn(*ws, t)) {
    terminalToPanel(*ws, t);
    return;
  }
  settings::TerminalPanel& panel = terminalPanel(ws->root);
  panel.Hidden = !panel.Hidden;
  if (!panel.Hidden) {
    closePreferences();
    RootShells& shells = rootShells(ws->root);
    shells.focusTerminal = true;
    shells.focusTerminalTarget = t;
  } else {
    // Hiding also ends the maximized state, so the panel does not come back maximized.
    tabTerminal_ = false;
  }
  keepTerminalPanel(ws->root);
}

// Switches the maximized state. A hidden panel is shown first, and only that change is saved.
void Remote::moveTerminalPanel() {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr) return;
  SessionViewPtr t = currentTerminal();
  if (!t) {
    newShell();
    return;
  }
  if (terminalColumn(*ws, t)) {
    terminalToPanel(*ws, t);
    return;
  }
  settings::TerminalPanel& panel = terminalPanel(ws->root);
  if (panel.Hidden) {
    panel.Hidden = false;
    keepTerminalPanel(ws->root);
  }
  closePreferences();
  tabTerminal_ = !tabTerminal_;
  RootShells& shells = rootShells(ws->root);
  shells.focusTerminal = true;
  shells.focusTerminalTarget = t;
}

void Remote::toggleSessionFullscreen(const SessionViewPtr& view) {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr || !view || !view->data || view->data->Dir != ws->root) return;
  RootShells& shells = rootShells(ws->root);
  if (terminalColumn(*ws, view)) {
    terminalToPanel(*ws, view);
    // Has to follow terminalToPanel, which resets tabTerminal_ to false.
    tabTerminal_ = true;
  } else {
    shells.panelTerminal = view;
    tabTerminal_ = !tabTerminal_;
  }
  terminalPanel(ws->root).Hidden = false;
  shells.focusTerminal = true;
  shells.focusTerminalTarget = view;
  keyTerm_ = view;
  keepTerminalPanel(ws->root);
}

// Starts from the height on screen, not the saved one: with 700 saved but 500 shown, dragging down
// by 20 gives 480 at once instead of 680. The result is cached but not written, so a drag does not
// save on every movement.
float Remote::dragPanel(const std::string& root, float window, float dy) {
  settings::TerminalPanel& panel = terminalPanel(root);
  const float a = shownPanelHeight(panel.Height, window);
  // Dragging upwards (dy < 0) makes the panel taller.
  panel.Height = std::min(std::max(a - dy, kPanelMinHeight), panelLimit(window));
  return panel.Height;
}

// Moves by 10 from the shown height; a step of zero or less shrinks the panel. Unlike dragPanel it
// saves each time.
float Remote::stepPanel(const std::string& root, float window, int step) {
  settings::TerminalPanel& panel = terminalPanel(root);
  const float a = shownPanelHeight(panel.Height, window);
  panel.Height = step > 0 ? std::min(a + 10, panelLimit(window)) : std::max(a - 10, kPanelMinHeight);
  keepTerminalPanel(root);
  return panel.Height;
}

// A given session is enough to want the panel; without one the folder needs at least one shell.
bool Remote::panelWanted(const SessionViewPtr& session) {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr) return false;
  if (session) return true;
  RootShells* shells = findRootShells(ws->root);
  return shells != nullptr && !shells->terminals.empty();
}

}  // namespace pelko
