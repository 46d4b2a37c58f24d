// The window's terminals: the registry of its terminal views (session terminals and the shells
// of its folders), the shells' lives, the bottom terminal panel, terminals in editor columns and
// the keys a focused terminal gives up. Everything here runs on the UI thread; terminal hooks
// reach it only through the window's post queue.
//
// Files: terminal_scope.cpp (registry, running terminals, attention, current terminal),
// terminal_shell.cpp (shell records, start, close, tabs, splits, command lines),
// terminal_panel.cpp (panel settings and operations), terminal_panel_view.cpp (the panel's
// view), terminal_columns.cpp (moves between columns and panel, terminal views),
// terminal_keys.cpp (keys a focused terminal gives up).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "navo/ui/element/element.h"
#include "base/clock.h"
#include "navo/transfer/transfer.h"
#include "navo/ui/input/keys.h"
#include "navo/ui/widgets/menu.h"
#include "oskel/settings/records.h"
#include "workbench/columns/tabs.h"
#include "workbench/remote/ssh.h"
#include "workbench/sessions/session_view.h"

namespace navo::plugins::terminal {
class Terminal;
}

namespace pelko {

class Application;
struct FileWorkspace;
using FolderWorkspace = FileWorkspace;

inline constexpr size_t kMaxShells = 16;
inline constexpr float kPanelDefaultHeight = 230;
inline constexpr float kPanelMinHeight = 100;
inline constexpr float kPanelMaxHeight = 2000;

// What one folder root keeps of its terminals: its shells, the panel's choice and settings and a
// focus request. Held by the window per root until the folder workspace holds it.
struct RootShells {
  std::vector<SessionViewPtr> terminals;                // the folder's shells, in creation order
  SessionViewPtr panelTerminal;                         // the terminal the panel shows, as last chosen
  int64_t nextTerminal = 0;                             // raised before each new shell takes its number
  bool focusTerminal = false;                           // a focus request for a terminal is outstanding
  SessionViewPtr focusTerminalTarget;                   // the terminal that takes it; none: the first drawn
  std::optional<oskel::settings::TerminalPanel> panel;  // read from the state file on first use
  bool panelDragging = false;                           // the resize handle was dragged last frame
};

// ---- pure rules ----
// The terminal folder of a view: a standalone view's shellDirectory when it is not empty, else
// its session's Dir.
const std::string& terminalDirectory(const SessionView& view);
// Command lines for Windows: an interactive PowerShell, and one running a command.
std::vector<std::string> powerShellCommand();
std::vector<std::string> powerShellCommand(const std::string& command);
// The local command line of this platform for a shell (command empty) or an agent command: on
// POSIX the user's shell (navo::plugins::terminal::posixShellLine).
std::vector<std::string> localShellCommand(const std::string& command = {});
// A saved panel record repaired: a height that is not finite or below 100 becomes 230, one
// above 2000 becomes 2000.
oskel::settings::TerminalPanel normalizePanel(oskel::settings::TerminalPanel panel);
// The height shown in a window whose content is `window` pixels high: the saved height limited
// to window - 420, but never below 100.
float panelLimit(float window);
float shownPanelHeight(float saved, float window);
// Whether a focused terminal gives up a command's default chord, for a system name ("windows"):
// the ten navigation commands, every Ctrl+Shift chord but C and V, every chord on F1..F12.
bool terminalCommandKeyForOS(std::string_view os, std::string_view command, navo::ui::Modifiers mods,
                             navo::ui::Key key);
bool terminalCommandKey(std::string_view command, navo::ui::Modifiers mods, navo::ui::Key key);
// Host paths as one text to paste into a terminal: each path bare when it is made only of
// letters, digits and "_@%+=:,./-", else between single quotes with every quote written '\''
// and every backslash written '\\' (outside the quotes, where POSIX shells and fish both read
// it as one backslash: fish would otherwise take \' inside quotes as an escaped quote); joined
// with blanks and ended with one blank.
std::string quoteTerminalPaths(const std::vector<std::string>& paths);

// The way terminal tasks reach the window's post queue; closed with the window, after which a
// post does nothing. Any thread.
class PostGate {
 public:
  explicit PostGate(Application* app) : app_(app) {}
  void post(std::function<void()> fn);
  // Waits for a post under way, then drops every later one.
  void close();
  bool closed();

 private:
  std::mutex mu_;  // a leaf: held only around the window's post, which never calls back here
  Application* app_;
};

// Whether a folder can be reached: a local path always, a remote location while its host's
// connection is up.
bool sshOnline(const std::string& path);
// The window's selected session view, or none.
SessionViewPtr selectedView(Application& app);

class Remote {
 public:
  explicit Remote(Application& app);
  // Closes every terminal the window still holds.
  ~Remote();
  Remote(const Remote&) = delete;
  Remote& operator=(const Remote&) = delete;

  // ---- registry (terminal_scope.cpp) ----
  // The shells of a root, made on first use; null from find when none were made.
  RootShells& rootShells(const std::string& root);
  RootShells* findRootShells(const std::string& root);
  // Every root's shells, by root.
  const std::map<std::string, RootShells>& roots() const { return roots_; }
  // Whether the view is one of the window's sessions or a shell listed by an open folder.
  bool knownTerminal(const SessionViewPtr& view);
  // Every terminal view: the sessions in order, then the shells of each open folder.
  void eachTerminal(const std::function<void(const SessionViewPtr&)>& fn);
  // Records a started terminal with the directory it works in, until its process ends.
  void trackTerminal(const SessionView& view, const std::shared_ptr<navo::plugins::terminal::Terminal>& term);
  void trackTerminal(const std::string& dir, const std::shared_ptr<navo::plugins::terminal::Terminal>& term);
  // Drops the records whose process has ended; never waits.
  void pruneTerminals();
  size_t terminalLifetimes() const { return lifetimes_.size(); }
  // Whether a live terminal of any window of the group works in the scope, inside it or above it.
  bool runningTerminalIn(const std::string& scope);
  // The same test for this window alone.
  bool runningTerminalInWindow(const std::string& scope);
  // A session's attention with that of the shells it owns; clearing sets them all to 0.
  int64_t sessionAttention(const SessionViewPtr& view);
  void clearSessionAttention(const SessionViewPtr& view);
  // The terminal keyboard commands go to; none when there is none.
  SessionViewPtr currentTerminal();
  // The terminal tab in front of the current column while the editor area is what is shown.
  SessionViewPtr activeTerminalTab();
  // The view a terminal identity names (its address; see terminalId), when it is live.
  SessionViewPtr terminalById(uint64_t id);
  static uint64_t terminalId(const SessionView* view) { return reinterpret_cast<uintptr_t>(view); }
  // The gate the terminal hooks post through.
  const std::shared_ptr<PostGate>& gate() const { return gate_; }

  // The terminal that last took keys or was made current; whether the panel is maximized.
  SessionViewPtr keyTerm() const { return keyTerm_.lock(); }
  void setKeyTerm(const SessionViewPtr& view) { keyTerm_ = view; }
  bool tabTerminal() const { return tabTerminal_; }
  void setTabTerminal(bool on) { tabTerminal_ = on; }

  // ---- shells (terminal_shell.cpp) ----
  // Makes and registers a shell record of the folder that is not started; none at sixteen shells
  // or for loose files without a home directory ("Cannot find a home directory for the terminal").
  SessionViewPtr shellPlaceholder(FolderWorkspace& ws);
  // A new started shell of the current folder, shown in the panel.
  SessionViewPtr createShell();
  void newShell() { (void)createShell(); }
  // Starts a live standalone view; done (optional) gets whether a terminal was made.
  void startShellWithResult(const SessionViewPtr& view, std::function<void(bool)> done);
  void startShell(const SessionViewPtr& view) { startShellWithResult(view, nullptr); }
  // The local shell's command line.
  std::vector<std::string> shell() const { return localShellCommand(); }
  // Launches an agent profile's command in a view's folder (the agent bar).
  void launchCommand(const SessionViewPtr& view, const std::string& command);
  void closeShell(const SessionViewPtr& view);
  // The close of a folder: every shell of the root ends (its terminal still counts as running in
  // its folder until the process has ended).
  void closeFolderTerminals(const std::string& root);
  // "Mark Terminal Handled": the current terminal's attention (with its shells' for a session)
  // back to 0 and its message "Handled".
  void markTerminalHandled();
  void closeShellTab(FolderWorkspace& ws, const SessionViewPtr& view);
  ColumnPtr terminalTargetColumn(FolderWorkspace& ws);
  void newShellTab();
  void moveTerminalEditor();
  void splitTerminalRight(FolderWorkspace& ws, const SessionViewPtr& view);

  // ---- panel (terminal_panel.cpp, terminal_panel_view.cpp) ----
  oskel::settings::TerminalPanel& terminalPanel(const std::string& root);
  void keepTerminalPanel(const std::string& root);
  SessionViewPtr panelSession(FolderWorkspace& ws, const SessionViewPtr& session);
  void toggleTerminalPanel();
  void moveTerminalPanel();
  void toggleSessionFullscreen(const SessionViewPtr& view);
  // The panel's resize: a drag by dy from the shown height, Up or Down (+10 / -10); the new
  // saved height. The window height is the frame's content height.
  float dragPanel(const std::string& root, float window, float dy);
  float stepPanel(const std::string& root, float window, int step);
  // Draws the panel for the selected session (or none).
  void terminalPanelView(navo::ui::Context& c, const SessionViewPtr& session);
  // Whether the root view draws the panel: a session is given or the folder has shells.
  bool panelWanted(const SessionViewPtr& session);

  // ---- columns (terminal_columns.cpp) ----
  // The column tab record of a view, made on first use; the view a tab stands for.
  TerminalPtr tabOf(const SessionViewPtr& view);
  static SessionViewPtr viewOf(const TerminalPtr& tab) { return tab ? tab->view.lock() : nullptr; }
  ColumnPtr terminalColumn(FolderWorkspace& ws, const SessionViewPtr& view);
  void terminalToColumn(FolderWorkspace& ws, const SessionViewPtr& view, const ColumnPtr& col);
  void moveTerminalToLockedRight();
  void terminalToPanel(FolderWorkspace& ws, const SessionViewPtr& view);
  void sessionTerminalView(navo::ui::Context& c, FolderWorkspace& ws, const SessionViewPtr& view,
                           navo::ui::Handle* column);
  void terminalColumnView(navo::ui::Context& c, FolderWorkspace& ws, const ColumnPtr& col);

  // ---- keys (terminal_keys.cpp) ----
  // The command a focused terminal gives a chord up to; empty for none.
  std::string shellSkip(navo::ui::Modifiers mods, navo::ui::Key key);
  // Whether a terminal of the root the window shows has the keyboard focus.
  bool terminalFocused(navo::ui::Context& c);
  bool terminalFocusedLastFrame() const { return focused_; }

  // ---- ssh connections (ssh.cpp, ssh_view.cpp) ----
  // The window's watch of a host, made on first use; null from find when there is none.
  SshView& watchSSH(const std::string& host);
  SshView* findSSH(const std::string& host);
  const std::map<std::string, SshView>& sshHosts() const { return sshHosts_; }
  // Brings the host's watch up to its connection and acts on a change. UI thread.
  void sshChanged(const std::string& host);
  // The "REMOTE SSH" dialog: opened (with "ssh://" in an empty field and the aliases read in a
  // job), opened on a URL, its connect action and its fields.
  void openSSH();
  void showSSHDialog(std::string url);
  void connectProject();
  void cancelSSHDialog();
  bool sshDialog() const { return sshDialog_; }
  std::string& sshURL() { return sshURL_; }
  const std::vector<std::string>& sshAliases() const { return sshAliases_; }
  // Reconnects the host in a job; stops the host's terminals and takes it offline.
  void reconnectSSH(const std::string& host);
  void disconnectSSH(const std::string& host);
  // The chip row of a remote project and the dialog; drawn at the top of the main column.
  void sshStatus(navo::ui::Context& c);
  void sshDialogView(navo::ui::Context& c);
  // Ends every watch (the window closes): subscriptions at once, user counts in the background.
  void closeSSHWatches();
  // For tests: the time a connect may take (kSshConnectLimit by default).
  void setConnectLimit(std::chrono::milliseconds limit) { connectLimit_ = limit; }
  // For tests: replaces the probe's kernel name the dialog's connect checks.
  void setOSProbe(std::function<std::string(oskel::remote::Conn&)> probe) { osProbe_ = std::move(probe); }

  // ---- ports (ports.cpp) ----
  // Forwards a port of a connected host; the status line names the local address.
  base::Result<std::shared_ptr<oskel::remote::Forward>> forwardPort(const std::string& host, int port);
  // The link on the host's loopback moved to its forward's local port; none when the text is not
  // such a link, or when forwarding failed (reported).
  std::optional<std::string> localLink(const std::string& host, const std::string& text);
  // The link hook of terminals: true when the link was taken care of here.
  bool remoteTerminalLink(const std::string& folder, const std::string& text);
  void askForwardPort();
  void showPortPrompt(const std::string& host);
  const std::optional<PortPrompt>& portPrompt() const { return portPrompt_; }
  void setPortValue(std::string value) {
    if (portPrompt_) portPrompt_->value = std::move(value);
  }
  void submitPortPrompt();
  void cancelPortPrompt();
  // The ports menu of a host: a submenu per forward (open, copy, stop) and "Forward a Port…".
  void portsMenu(navo::ui::Menu& m, const std::string& host);
  void portPromptView(navo::ui::Context& c);
  // How URLs are opened and text copied; the window's services unless a test sets them.
  void setURLOpener(std::function<void(std::string)> open) { openURL_ = std::move(open); }
  void openURL(std::string url);
  base::Status writeClipboard(const std::string& text);

  // ---- upload and download dialogs (remote_transfer_dialog.cpp) ----
  void askRemoteTransfer(FolderWorkspace* ws, const std::string& path, bool download);

  // ---- clipboard uploads into terminals (terminal_clipboard.cpp) ----
  // Whether a paste into the view was taken care of here (true: the terminal pastes nothing).
  bool terminalPaste(const SessionViewPtr& view, int64_t generation, const navo::transfer::Data& content,
                     bool fromDrop = false);
  void cancelTerminalTransfers(const SessionViewPtr& view);
  const std::vector<TerminalTransfer>& terminalTransfers() const { return transfers_; }
  void terminalTransferView(navo::ui::Context& c);

  // ---- the remote folder picker (remote_picker.cpp, remote_picker_view.cpp) ----
  void openRemotePicker();
  void openRemoteFolder();
  void closeRemotePicker();
  const RemotePickerPtr& remotePick() const { return pick_; }
  void chooseHost(const std::string& host);
  void cancelConnect();
  void pickConnChanged();
  // Recomputes the host rows when the query changed; the rows' count of this stage.
  void pickHostRows();
  int pickRowCount();
  bool typedRow();
  void chooseRow(int index);
  // Sets the input's text as an edit does.
  void editPick(std::string query);
  void listPick();
  std::vector<std::string> pickRows();
  void pickFolderRow(int index);
  void pickTab();
  void pickMove(int step);
  std::string homeShort(const std::string& host, const std::string& path);
  void remotePickerView(navo::ui::Context& c);
  // The clock the picker's waiting time reads; the real one unless a test sets one.
  void setClock(base::Clock& clock) { clock_ = &clock; }

 private:
  friend class RemoteTestPeer;
  void detachColumnTerminal(FolderWorkspace& ws, const ColumnPtr& col, const SessionViewPtr& view);
  void choosePanelTerminal(FolderWorkspace& ws);
  bool shows(const FolderWorkspace& ws);
  // Closes the settings and keyboard-shortcuts panels so the terminal shows.
  void closePreferences();
  void panelHeader(navo::ui::Context& c, FolderWorkspace& ws, const SessionViewPtr& s,
                   const SessionViewPtr& p);
  void panelBody(navo::ui::Context& c, FolderWorkspace& ws, const SessionViewPtr& p);
  // Makes an element a drop target for the folder's dragged terminal tabs; the tray drawn in
  // the panel's place while a terminal tab is dragged.
  void takeTerminalDrop(navo::ui::Element el, FolderWorkspace& ws);
  void terminalDropTray(navo::ui::Context& c, FolderWorkspace& ws);

  // ssh
  void releasePick();
  void openRemote(const std::string& location);
  bool ownsRemotePick(const RemotePickerPtr& p);
  void scheduleRemotePickTick();
  void stopRemotePickTick(RemotePicker* p);

  Application& app_;
  std::shared_ptr<PostGate> gate_;
  std::map<std::string, SshView> sshHosts_;
  bool sshDialog_ = false;
  std::string sshURL_;
  std::vector<std::string> sshAliases_;
  std::shared_ptr<std::stop_source> sshCancel_;
  std::chrono::milliseconds connectLimit_ = kSshConnectLimit;
  std::function<std::string(oskel::remote::Conn&)> osProbe_;
  std::optional<PortPrompt> portPrompt_;
  std::function<void(std::string)> openURL_;
  std::vector<TerminalTransfer> transfers_;
  RemotePickerPtr pick_;
  std::shared_ptr<std::stop_source> tickStop_;  // ends the pending tick's wait
  base::Clock* clock_ = &base::RealClock();
  std::map<std::string, RootShells> roots_;
  // Started terminals with the directory they work in, until their process ends.
  std::vector<std::pair<std::shared_ptr<navo::plugins::terminal::Terminal>, std::string>> lifetimes_;
  std::map<const SessionView*, TerminalPtr> tabs_;
  std::weak_ptr<SessionView> keyTerm_;
  bool tabTerminal_ = false;
  bool focused_ = false;  // a terminal of the shown root had the focus in the last frame
  // Last: releases, listings and uploads post through the gate until they are joined.
  TaskSet tasks_;
};

}  // namespace pelko
