// The logical window: one window of the workbench and the composition root of its topics. It
// owns one object per topic (the chrome and the preferences for now) and the services every
// topic shares: the status line and failure counter, `post` (the way back to the UI thread),
// `job` (blocking work off the UI thread while the window shows itself busy), the frame counter
// and the UI language.
//
// Threads: every field is the UI thread's, except the post queue, guarded by postMu_ (never held
// while a posted function or the window's wake-up runs, so a posted function may post again).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "instance/instance.h"
#include "navo/modules.h"
#include "navo/ui/element/element.h"
#include "navo/ui/input/input_event.h"
#include "oskel/keymap/keymap.h"
#include "workbench/app/language.h"
#include "workbench/app/rain.h"
#include "workbench/chrome/chrome.h"
#include "workbench/columns/columns.h"
#include "workbench/commands/commands.h"
#include "workbench/files/search.h"
#include "workbench/files/files.h"
#include "workbench/frames/frames.h"
#include "workbench/frames/menu_bar.h"
#include "workbench/frames/window_group.h"
#include "workbench/keys/keys.h"
#include "workbench/prefs/prefs.h"
#include "workbench/remote/remote.h"
#include "workbench/scm/scm.h"
#include "workbench/selftest/native_checks.h"
#include "workbench/sessions/session_view.h"
#include "workbench/sessions/sessions.h"

namespace oskel::editor {
class Document;
}

namespace pelko {

class FilePreviews;
class SelfTest;
class SymbolPicker;

// The framework window that drains a logical window's post queue: update queues, on the UI
// thread's main queue, a call of fn followed by a request for a new frame; updateIf asks for the
// frame only when fn answers true (by default it always does).
class PostWindow {
 public:
  virtual ~PostWindow() = default;
  virtual void update(std::function<void()> fn) = 0;
  virtual void updateIf(std::function<bool()> fn) {
    update([fn = std::move(fn)] { (void)fn(); });
  }
};

class Application;

// A place a launch asks to open: an absolute path, with a line and a column from 1 (0: none).
struct LaunchTarget {
  std::string path;
  int line = 0;
  int column = 0;
  bool operator==(const LaunchTarget&) const = default;
};

// ---- least forms for the files, columns and sessions topics ----
// A document open in one of the window's file workspaces, as launch routing sees it.
struct OpenDocument {
  std::string root;  // the workspace's folder; empty for the loose files
  std::string path;
  int line = 0, column = 0;
  bool unsaved = false;
  bool operator==(const OpenDocument&) const = default;
};

inline constexpr std::string_view kStartupStatus = "Ready · changes stay isolated in session worktrees";

class Application {
 public:
  // Made on the UI thread, which it remembers as its own.
  explicit Application(std::string status = std::string(kStartupStatus), std::string name = "New task");
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // ---- topics ----
  Chrome& chrome() { return chrome_; }
  Prefs& prefs() { return prefs_; }
  Commands& commands() { return commands_; }
  Keys& keys() { return keys_; }
  Columns& columns() { return columns_; }
  // ---- least forms for previews ----
  // The Markdown and SVG previews and the Go to Symbol picker, owned here until the files topic
  // holds them.
  FilePreviews& previews() { return *previews_; }
  SymbolPicker& symbolPicker() { return *symbols_; }
  Files& files() { return files_; }
  Remote& remote() { return remote_; }
  Sessions& sessions() { return sessionsTopic_; }
  Scm& scm() { return scm_; }
  Frames& frames() { return frames_; }
  // The menu bar of the frame showing this window.
  MenuBar& menuBar() { return menuBar_; }
  // The self test run on this window.
  SelfTest& selfTest() { return *selfTest_; }

  // ---- status and failures ----
  const std::string& status() const { return status_; }
  void setStatus(std::string status) { status_ = std::move(status); }
  uint64_t failures() const { return failures_; }
  // Counts one failure and makes the message the status line.
  void reportError(std::string message);
  bool busy() const { return busy_; }
  // How long a new job holds the redraws its window's posts ask for (100 ms; tests set theirs).
  void setHeldRedraw(std::chrono::nanoseconds d) { heldRedraw_ = d; }
  // A reading whose result the window shows as soon as it lands (source control's first reading
  // of the folder shown) holds those redraws as a young job does, and a job's end asks for no
  // frame meanwhile: a reading that ends within the hold paints once, with its result, rather
  // than its loading look and then its result, and its result is not queued behind that frame.
  // endReadHold releases the hold; the post that releases it asks for the frame.
  void beginReadHold();
  void endReadHold();
  // Whether a hold keeps this window's redraws back now; its release or its end asks for a frame.
  bool redrawHeld() const;
  // Sets or clears busy on every live window of the group (this window alone for now).
  void setBusy(bool busy);
  const std::string& name() const { return name_; }
  uint64_t frame() const { return frame_; }
  // The toolkit's services of the window showing this one, refreshed every frame.
  const navo::ui::Services& services() const { return services_; }

  // ---- the UI thread's queue ----
  // Runs fn on the UI thread in this window's context; any thread. Before the window is first
  // placed in a frame a call on the UI thread runs fn at once; a call from another thread is
  // queued (never run on the caller: it would touch UI state from that thread) and the UI thread
  // is woken through the main-thread queue to drain it.
  void post(std::function<void()> fn);
  // Like post, but fn never runs inside the call, not even before the window is first placed in a
  // frame: for work a frame must not do itself (drops and drags), which checks its state again
  // when it runs.
  void postLater(std::function<void()> fn);
  // The process's main-thread queue: appends a function for the UI thread; false when the queue
  // is closed. navo's by default; tests hand in their own.
  using MainQueue = std::function<bool(std::function<void()>)>;
  void setMainQueue(MainQueue queue) { mainQueue_ = std::move(queue); }
  // A copy of it, for a thread that may outlive this window.
  MainQueue mainQueue() const { return mainQueue_; }
  // Sets or clears the framework window whose updates drain the queue; marks the queue ready.
  void setPostWindow(std::shared_ptr<PostWindow> window);
  // Runs the queued functions, including those they post, until the queue is empty. UI thread.
  void drainPosts();
  // Whether the caller runs on this window's UI thread.
  bool onUIThread() const { return std::this_thread::get_id() == uiThread_; }

  // ---- background jobs ----
  // The work's answer: a function to run on the UI thread afterwards (may be empty), or an error.
  using JobWork = std::function<base::Result<std::function<void()>>(std::stop_token)>;
  // Runs work off the UI thread while the window is busy, with status as the status line; its
  // answer comes back through the main-thread queue (not the window's post queue, which holds its
  // functions while the window is out of a frame: busy would then never clear). Dropped without a
  // message while busy. An error becomes the status "Error: " and its text, with one failure
  // counted; the result function then does not run.
  void job(std::string status, JobWork work);

  // ---- projects ----
  // The project roots in tab order, and the active one (empty for the loose files).
  const std::vector<std::string>& projects() const { return projects_; }
  const std::string& project() const { return project_; }
  // Makes root the active project, appending it when it is new.
  void addProject(const std::string& root);
  // Whether the window's folder was chosen explicitly (on the command line, for one).
  bool explicitFolder() const { return explicitFolder_; }
  void setExplicitFolder(bool on) { explicitFolder_ = on; }
  // The command "file.openFolder": asks for a folder off the UI thread (as a job) and switches the
  // window to it; a cancelled dialog leaves the status "Ready".
  void openProject();
  // The open dialog the window asks; the framework's by default, a scripted one in tests.
  using OpenDialog = std::function<base::Result<std::vector<std::string>>(const navo::OpenDialogOptions&)>;
  void setOpenDialog(OpenDialog dialog) { openDialog_ = std::move(dialog); }
  const OpenDialog& openDialog() const { return openDialog_; }
  // Whether the project, or the stored layout of the folder, is marked closed in the settings.
  bool workspaceClosed(const std::string& root, const std::string& folder);
  // The window group this window belongs to; null before it is attached.
  WindowGroup* group() const { return group_.get(); }
  // Calls fn for every window of the group in order; without a group for this window alone.
  void eachWindow(const std::function<void(Application&)>& fn);
  // Whether the window is closed, being dropped from its frame, or its frame is closing.
  bool windowUnavailable() const;
  bool nativeClosed() const { return nativeClosed_; }

  // ---- launch routing ----
  // Routes each path of a launch to the window that owns it and queues it there; opens nothing.
  // The position applies to the path equal to its own only. No paths raises the front window.
  void acceptLaunchRequest(const std::vector<std::string>& paths,
                           const std::optional<instance::Position>& position);
  // Opens or forwards the first queued target once the window is idle; at every build.
  void advanceLaunchRequests();
  // Whether the queue waits: the window is busy, closing a scope, running a file or hunk
  // operation, or one of its file workspaces opens files, runs a file batch or restores its tabs.
  bool launchMustWait();
  // Opens one target now, in this window, as a job (or at once when the file is open already).
  void openLaunchTarget(const std::string& path, int line, int column);
  const std::deque<LaunchTarget>& launchFolders() const { return launchFolders_; }
  uint64_t launchReceived() const { return launchReceived_; }

  // ---- language ----
  // The UI language tag in force: "en" for an empty preference, the framework's locale for
  // "system" once the framework is ready ("en" before), else the preference.
  std::string menuLocale();
  // An English UI text in the UI language.
  std::string tr(std::string_view english);
  // The same for a fixed text of a view built every frame, without allocating once the text was
  // asked for in the language (KeptTranslations): use the answer before the language changes.
  std::string_view trKept(std::string_view english);
  // The status line in the UI language.
  std::string localizedStatus();
  // The same as a view of the status line or of its kept translation: use it before the status or
  // the language changes.
  std::string_view localizedStatusView();
  // Hands the language preference to the framework, which translates its menus and its own texts;
  // nothing before the framework is ready or when the preference was handed already.
  void applyMenuLanguage();

  // ---- the root view ----
  // What the main area shows: the first case that holds, in this order.
  enum class MainArea { Settings, Keybindings, SourceControl, Session, Files, Welcome };
  MainArea mainArea();
  // The quit prompt: shown while unsaved files hold a close or quit back.
  bool quitPrompt() const { return quitPrompt_; }
  void setQuitPrompt(bool on) { quitPrompt_ = on; }
  // The prompt's text and its second button: the whole application quitting (or a window without
  // a group) asks before quitting, one window of a group before closing.
  std::string_view quitPromptText() const;
  std::string_view quitPromptConfirm() const;
  // Builds the whole window for one build pass.
  void view(navo::ui::Context& c);
  // The main area when nothing else is open.
  void welcomePage(navo::ui::Context& c);
  // Paints the falling-glyph backdrop into r; paused keeps the last picture and asks for no
  // repaint.
  void drawRain(navo::ui::Painter& p, bool paused, navo::ui::Rect r);
  const RainState& rain() const { return rain_; }
  // The four overlay strokes on the root (Quick Open, search in files, the command palette, the
  // settings panel), each unless the user's keybindings took the stroke or removed the command's
  // default.
  void overlayShortcuts(navo::ui::Context& c);
  // The quit prompt's row under the header.
  void quitPromptRow(navo::ui::Context& c);

  // ---- native presence ----
  // Whether the window has its framework window (set when it is placed in a frame).
  bool hasNativeWindow() const { return nativeWindow_; }
  void setNativeWindow(bool on) { nativeWindow_ = on; }
  // How the window's frame is raised and focused; set with the framework window.
  void setRaise(std::function<void()> raise) { raise_ = std::move(raise); }
  void raiseWindow() {
    if (raise_) raise_();
  }
  // Queues fn on the process's main-thread queue (any thread); false when it is closed.
  bool postMain(std::function<void()> fn) { return mainQueue_ && mainQueue_(std::move(fn)); }
  // Replaces the project list and the active project (the saved frames' restore and split).
  void setProjects(std::vector<std::string> projects, std::string active) {
    projects_ = std::move(projects);
    project_ = std::move(active);
  }

  // A handle that tasks hold: it expires (checked on the UI thread) when the window is gone.
  std::weak_ptr<Application*> weakSelf() const { return self_; }

  // ---- the command-line launcher ----
  // Puts the running executable's folder on the user's PATH ("file.installCLI"), as a job.
  void installCLI();
  // Takes a folder put there by installCLI off the PATH again ("file.uninstallCLI"), as a job.
  void uninstallCLI();

  // ---- least forms for the frames topic ----
  // Joins the window group without its checks (head-less windows that have no session store); the
  // program's windows join through WindowGroup::attach.
  void attach(std::shared_ptr<WindowGroup> group);
  // The group's side of joining and leaving: sets or clears the window's group only.
  void setGroup(std::shared_ptr<WindowGroup> group) { group_ = std::move(group); }
  // Marks the window's frame closed. least form
  void setNativeClosed(bool closed) { nativeClosed_ = closed; }
  // Raises and focuses the window's frame. least form: the framework window's own raise.
  void showLaunchWindow();
  // Switches the window to a folder (frames().switchFolder); the one-argument form keeps the
  // folder's known repository flag (missing counts as true).
  void switchFolder(const std::string& root);
  void switchFolder(const std::string& root, bool repository);
  // The physical folder of a path ("choose a folder" when it is not one, "Git metadata is
  // protected" inside ".git") and whether git resolves its HEAD; without the lookup's mapping onto
  // known roots (frames().folderLookup()).
  struct ResolvedFolder {
    std::string root;
    bool git = false;
  };
  static base::Result<ResolvedFolder> resolveFolder(const std::string& folder);
  // Closes the quit prompt and keeps the window; closes it discarding unsaved files. least forms
  base::Status cancelNativeClose();
  base::Status confirmNativeClose();
  // Whether a source-control operation of any window covers the path.
  bool sourcePathLocked(const std::string& path) { return scm_.sourcePathLocked(path); }

  // ---- least forms for frames ----
  // What opening a folder asks of the files, sessions and remote topics.
  // files: shows the folder's workspace in the window (made on first use) with the files view,
  // no session selected, the search view, terminal tab and settings page closed. least form: the
  // editor columns' folder.
  void showFolderFiles(const std::string& root);
  // sessions: puts back an active project and a selected session noted before a project was added.
  void restoreActiveProject(const std::string& project, int selected);
  // remote: the ssh connect dialog with its text, and connecting to the host it names.
  void showSSHDialog(std::string url);
  const std::string& sshURL();
  bool sshDialog() const;
  void connectProject();
  // A launch path that the folder lookup rebased onto a known path: put first in the queue of the
  // window that owns it (this one without an owner), which is raised and woken.
  void requeueResolvedLaunch(const std::string& path, int line, int column);
  // sessions and files: takes a project out of the window's projects.
  void removeProject(const std::string& root);
  // Forgets the shown scope after it was closed: no project, no session selected, no files shown.
  void clearShownScope();

  // ---- copies of the ssh topic ----
  // The explorer's copy into a folder (uploads, downloads, copies on one host or locally): the
  // sources copied into the destination folder by the files topic's job, with progress and
  // cancellation. The job checks a download target first (validateDownloadDirectory): a refused
  // target is reported as "Explorer copy: " and the check's own message, with nothing written.
  void copyPathsInto(FileWorkspace& ws, std::vector<std::string> sources, std::string destination,
                     bool download);

  // ---- least forms for the files, columns and sessions topics ----
  // The documents open in the window's file workspaces, in opening order. least form
  const std::vector<OpenDocument>& openDocuments() const { return documents_; }
  // Opens path in the workspace of root (empty: the loose files) at line and column, or shows it
  // when it is open there; the workspace becomes the one shown. least form: a record.
  void beginFileBatch(const std::string& root, const std::string& path, int line, int column);
  // Marks an open document edited or saved. least form: stands for typing and saving.
  void setDocumentUnsaved(const std::string& path, bool unsaved);
  // Drops the records of documents no longer open in this window (their tab, folder or workspace
  // closed), so that a closed file neither holds the loose files nor routes a launch here.
  void forgetClosedDocuments();
  // The workspace shown (empty for the loose files) and whether the files are shown.
  const std::string& fileRoot() const { return fileRoot_; }
  // Switches the window to its loose files. least form
  void openLooseFiles();
  // Whether the loose files hold a document; whether a document is being saved. least forms
  bool hasLooseFiles() const;
  // Whether the loose files' bottom panel holds a shell: the window is in use, so a folder opened
  // from it gets a window of its own rather than hiding that shell.
  bool hasLooseShells();
  bool anySaving();
  // The panels: settings, keyboard shortcuts and source control, as their topics hold them.
  bool settingsOpen() const { return prefs_.settingsOpen(); }
  bool keybindingsOpen() const { return keys_.panelOpen(); }
  bool scmVisible() const { return scm_.visible(); }
  // The window's session views in the order they were added, and the selected one (-1: none).
  const std::vector<SessionViewPtr>& sessionViews() const { return sessions_; }
  // Adds a view of the session and selects it (the sessions topic's addSession).
  SessionViewPtr addSession(workspace::Session session);
  // Selects the view at the index (out of range: none) through the sessions topic.
  void selectSession(int index);
  int selected() const { return selected_; }

  // ---- for the files topic ----
  // Clears the active project (the window shows its loose files then).
  void clearProject() { project_.clear(); }
  // Shows the file view of the current root (the files topic's `showFiles`).
  void showFileView() { showFiles_ = true; }
  // ---- for the review notes (sessions topic) ----
  // Hides the file view so the selected session's review shows.
  void hideFileView() { showFiles_ = false; }

  // ---- least forms for files ----
  // Go to Symbol inside the Quick Open overlay ("@"): the symbol picker takes the query over and
  // the root view draws it.
  void symbolView(navo::ui::Context&);

  // ---- least forms for the keys, commands and scm topics ----
  // The parsed Git status of the current folder; null when it is not read.
  const oskel::git::Status* folderGitStatus();
  // Opens the command palette.
  base::Status openCommands();

  // ---- least forms of operations other topics provide ----
  // Opens a preference file as a document in the window's file column.
  base::Status openPreferenceDocument(const std::string& path);
  // Opens a new untitled file.
  base::Status newUntitledFile();
  // Lets the user pick local files to open.
  base::Status chooseLocalFiles();
  // Creates the two-agent demo sessions (the selftest topic's demo builder, as a job).
  base::Status demo();
  // Opens Quick Open for the current folder.
  base::Status openQuick();
  // Opens the settings panel.
  base::Status openSettings();
  // Whether the sessions navigation is shown: expanded explicitly, or, until the user chose, while
  // a session is selected and files are not shown.
  bool sessionsVisible() const;
  // Shows or hides the sessions navigation (the header's "Sessions" button).
  void toggleSessions();
  // The sessions sidebar (the sessions topic's).
  void sidebar(navo::ui::Context& c);
  // Whether a session is selected; whether the file view is shown. least forms
  bool sessionSelected() const { return selected_ >= 0; }
  bool showFiles() const { return showFiles_; }
  // Jumps to the next session or terminal asking for attention.
  base::Status navigateAttention();
  // Whether a command can run now.
  bool commandAvailable(std::string_view id);
  // The attention counters of the group's sessions and terminals, summed.
  uint64_t pendingAttention();
  // Whether a command macro runs, a key chord waits for its next key, a terminal transfer is in
  // progress. least forms
  bool commandMacroRunning();
  bool chordPending();
  bool terminalTransfersPending();

  // ---- least forms for keys ----
  // What key dispatch, bindings and macros read of topics that have not landed. Each gives the
  // empty answer: no folder, document, terminal, explorer, picker or dialog exists yet.
  // The ids a keybinding may name a command by: the id and the VS Code ids that translate to it.
  std::vector<std::string> commandNames(std::string_view id);
  // A VS Code command id translated to the own id; an own id unchanged.
  std::string translateCommand(std::string_view name);
  // The folder workspace's root; empty without a workspace.
  std::string workspaceRoot();
  bool hasWorkspace();
  // The workspace's current editor column, -1 without one.
  int64_t currentColumnIndex();
  // Quick Open, the command palette or the symbol picker is showing.
  bool pickerShowing();
  // A dialog or prompt waits for the user (file prompt, close prompt, settings panel, ...).
  bool dialogOpen();
  // File opens, saves, layout restores or previews are in flight.
  bool workspaceIOBusy();
  // The source-control state is running an operation or loading; its error text.
  bool gitSettling();
  std::string gitStateError();
  // The active text document: identity (0: none), selection, read-only.
  uint64_t activeDocumentKey();
  bool activeDocumentHasSelection();
  bool activeDocumentReadOnly();
  // Vim in the focused editor owns control keys (on and not in insert mode).
  bool vimOwnsControlKeys();
  void focusActiveDocument();
  // Whether typed text may go into the active document (no panel or terminal tab in front).
  bool documentTextTargetShown();
  bool insertIntoActiveDocument(std::string_view text);
  // The active text document (null: none); the document whose changes Alt+F5 steps through.
  oskel::editor::Document* activeDocument();
  // The same rule for a given folder workspace (null: none), found without copying the file root.
  oskel::editor::Document* activeDocumentOf(FileWorkspace* ws);
  oskel::editor::Document* editorChangeTarget() { return scm_.editorChangeTarget(); }
  // The editor columns of the workspace; focusing the one left (-1) or right (+1) of the current.
  int64_t columnCount();
  // The active image or SVG viewer's identity (0: none).
  uint64_t activeViewerKey();
  // The current terminal: identity and generation ({0, 0}: none); whether any terminal exists,
  // whether a terminal has the focus, whether the current one runs.
  std::pair<uint64_t, uint64_t> currentTerminal();
  bool anyTerminal();
  bool terminalFocused() const { return remote_.terminalFocusedLastFrame(); }
  bool terminalRunning();
  bool sendToCurrentTerminal(std::string_view text);
  // Whether a focused terminal gives a command's default stroke up to the window.
  bool terminalGivesUp(std::string_view id, const oskel::keymap::Stroke& s) const {
    return terminalCommandKey(id, s.Mods, s.Key);
  }
  // The command a terminal's shell-skip rule names for a stroke; empty for none.
  std::string shellSkip(const oskel::keymap::Stroke& s) { return remote_.shellSkip(s.Mods, s.Key); }
  // Whether the terminal may be addressed by keys (known, of the shown folder, selected).
  bool terminalAddressable(uint64_t terminal, uint64_t generation);
  void setKeyTerminal(uint64_t terminal);
  // The explorer's copy and paste keys; its selected entry; whether a path is a folder; the
  // file prompt.
  bool explorerInput(navo::ui::InputEvent& ev);
  std::string explorerSelection();
  bool workspaceIsDir(std::string_view path);
  bool askFileAction(std::string_view action, std::string_view path, std::string_view value);
  void openFileInWorkspace(const std::string& path);
  // Opens the command palette in command mode with a query.
  base::Status openCommandPalette(std::string_view query);
  void closeSettingsPanel() { prefs_.closeSettings(); }
  // The native window is open and, in a native frame, the frame's active window; the frame.
  bool activeInFrame() const;
  bool hasNativeFrame() const { return frames_.nativeFrame() != nullptr; }
  // Shows the frame's project tab at the index (-1: the last).
  void activateProjectTab(int index);
  // Brings the current column's tab at the index (-1: the last) to the front; false when the
  // column has no tab there.
  bool activateColumnTab(int index);

  // ---- least forms for commands ----
  // Operations of topics that have not landed, named as the commands call them. Each answers
  // "not available yet"; the rows that run them are unavailable until the topic replaces them.
  base::Status askDocumentSaveAs();  // columns: the "Save as" prompt of the active document
  base::Status saveActiveFile();     // files: saves the active text document
  // columns: saves every unsaved document of the window's folder workspaces
  base::Status saveAllDocuments();
  // files and columns: closes the active tab in the "file.close" order
  base::Status closeActiveTab();
  base::Status reopenClosed();          // columns: reopens the last closed tab
  base::Status openFind(bool replace);  // files: the find bar of the active document
  base::Status stepFind(int step);      // files: the next or previous match of the active document
  base::Status openSearch();            // files: the search panel
  base::Status openReplaceInFiles();    // files: the search panel in replace mode
  base::Status showExplorer();          // files: the file view with the tree focused
  base::Status toggleFileSidebar();     // files: the file sidebar
  base::Status togglePreview();         // files: the Markdown or SVG preview of the active document
  base::Status toggleTabWrap();         // files: word wrap of the active tab only
  // files: an editor command on the active document
  base::Status runDocumentCommand(std::string_view id);
  // files: zooms an active SVG preview (image tabs: least form); error when none shows.
  base::Status zoomPicture(int step);
  base::Status cycleFileTabs(int step);  // columns: activates the tab cycleFile chose
  // frames: a folder dialog whose folder opens in a new window
  base::Status chooseFolderWindow();
  base::Status requestScopeClose();      // frames: closes the current folder scope
  base::Status closeProjectCommand();    // frames: closes the current project
  base::Status cycleProjects(int step);  // frames: activates the project cycleProject chose
  // frames: opens a folder (local or remote) in the window
  base::Status openFolderPath(const std::string& folder);
  base::Status openSCM();             // scm: the source-control view
  base::Status openChanges();         // scm: the changes of the active file. least form
  base::Status openAllSCMChanges();   // scm: every change of the project
  base::Status stepChange(int step);  // scm: the next or previous change. least form
  // scm: "Show", "Revert" or "Stage" of the change at the caret. least form
  base::Status caretChangeCommand(std::string_view action);
  base::Status refreshSCM();                         // scm: refreshes source control
  base::Status openBranchPicker();                   // scm: the branch picker. least form
  base::Status gitNetwork(std::string_view action);  // scm: "Fetch", "Pull" or "Push". least form
  // scm: continues or aborts a merge, rebase, cherry-pick or revert
  base::Status prepareSourceOperation(bool continuing);
  base::Status toggleBlame();  // scm: inline blame. least form
  // scm: "commit", "commitPush", "amend" or "undo"
  base::Status sourceCommitCommandMode(std::string_view mode);
  base::Status indexFileCommand(bool stage);  // scm: stages or unstages the active file
  base::Status indexAllCommand(bool stage);   // scm: stages or unstages every change
  base::Status addReviewComment();  // sessions: a review comment at the caret or selected rows. least form
  base::Status stepReviewComment(int step);  // sessions: the next or previous review comment
  base::Status copyReviewMessage();          // sessions: the review message to the clipboard. least form
  // sessions: the review message pasted into the agent's terminal. least form
  base::Status sendReviewMessage();
  base::Status openReviewComments();   // sessions: the review comments. least form
  base::Status copyReviewExcerpt();    // sessions: the selected rows of a review view. least form
  base::Status clearReviewComments();  // sessions: clears the file root's review comments. least form
  // sessions: the rollback preview, or undoing the last rollback
  base::Status prepareSessionRollback(bool undo);
  base::Status showSourceFiles();  // header: the project's source files
  base::Status newShellTab();      // remote: a shell as a tab of the editor area
  base::Status createShell();      // remote: a shell in the terminal panel
  // remote: moves the terminal between the editor area and the panel
  base::Status moveTerminalEditor();
  // remote: moves the terminal to the locked right column
  base::Status moveTerminalToLockedRight();
  base::Status toggleTerminalPanel();  // remote: the terminal panel
  // remote: the current terminal's attention back to 0, "Handled"
  base::Status markTerminalHandled();
  base::Status openRemoteFolder();         // remote: a folder on a host. least form
  base::Status openRemotePicker();         // remote: the host picker. least form
  base::Status openSSH();                  // remote: an ssh URL. least form
  base::Status askForwardPort();           // remote: a port forward. least form
  base::Status reconnectSSH();             // remote: reconnects the current project's host. least form
  base::Status disconnectSSH();            // remote: disconnects the current project's host. least form
  base::Status splitFileRight();           // columns: splits the active tab to the right
  base::Status toggleActiveColumnLock();   // columns: locks or unlocks the active column
  base::Status focusFileColumn(int step);  // columns: focuses the next or previous column
  // columns: moves the active tab to the next or previous column
  base::Status moveFileTab(int step);
  base::Status openKeybindings();      // keys: the keyboard shortcuts panel
  base::Status openKeybindingsJSON();  // keys: keybindings.json as a document
  // The active tab's path (image, else document); the folder workspace's root; the folders open
  // in any live window of the group; the current project. least forms
  std::string activeTabPath();
  std::string fileRootPath();
  std::vector<std::string> groupOpenFolders();
  std::string currentProject() { return project_; }
  // The shortcut text of a command: the user's last unconditional binding, else its default
  // accelerator.
  std::string shortcutLabel(std::string_view id);

  // ---- least forms for search ----
  // The find bar, search and replace in files. The files topic's Files object takes this over.
  FileSearch& fileSearch() { return fileSearch_; }
  // The folder roots of a running file operation (an explorer action or a replace in files) and
  // of a running source-control hunk operation (empty: none): one lock for every topic, held by
  // the files topic. The columns keep the documents of those folders read-only meanwhile.
  const std::string& fileBusyRoot() const { return files_.fileBusyRoot(); }
  const std::string& hunkBusyRoot() const { return files_.hunkBusyRoot(); }
  void setBusyRootsForSearch(std::string fileRoot, std::string hunkRoot) {
    files_.setFileBusyRoot(std::move(fileRoot));
    files_.setHunkBusyRoot(std::move(hunkRoot));
  }
  // Whether a folder is reachable: local, or its ssh host connected. least form: no host is
  // connected until the remote topic lands, so a remote folder is not.
  bool sshOnline(const std::string& root) const;
  // Whether a live terminal of the window runs in a folder inside root or containing it. least
  // form: the terminals the editor columns and the bottom panel hold.
  bool runningTerminalIn(const std::string& root);
  // The main area's files: the search panel (while shown) beside the editor columns.
  void filesArea(navo::ui::Context& c);
  // ---- least forms for sessions ----
  // Raises a view's attention with a message: the terminal hooks' bell, notification and exit.
  // The only way attention goes up (the sessions topic's alert).
  void alert(const SessionViewPtr& view, const std::string& text) { sessionsTopic_.alert(view, text); }
  // What the sessions topic needs of the window and of topics that have not landed.
  // The window's session list and selection, kept here for launch routing and written by the
  // sessions topic only.
  std::vector<SessionViewPtr>& sessionViewList() { return sessions_; }
  void setSelectedIndex(int index) { selected_ = index; }
  // The task-name field of the sidebar.
  std::string* taskName() { return &name_; }
  // remote: starts the command in the view's terminal (an empty command: a shell).
  base::Status launchCommand(const SessionViewPtr& view, const std::string& command);
  // remote: the standalone shells of each open folder, by folder root.
  std::map<std::string, std::vector<SessionViewPtr>> folderShells();
  // remote: whether the view is one of the window's sessions or a shell of an open folder.
  bool knownTerminal(const SessionViewPtr& view);
  // frames: switches the window to the project (frames().showProject).
  void showProject(const std::string& folder) { frames_.showProject(folder); }
  // files: whether an unsaved editor buffer, or a save under way, lies inside the root.
  bool dirtyRoot(const std::string& root) { return files_.dirtyRoot(root); }
  // files: runs the search of the folder's workspace again.
  void scheduleSearch(const std::string& root);
  // selftest: the demo agent's command line for the view (its worktree and variant).
  base::Result<std::vector<std::string>> demoCommand(const SessionViewPtr& view);
  // selftest: whether the window can run demo agents.
  bool demoReady();
  // remote: whether the session terminal fills the main area; moving it between the bottom
  // panel and the main area.
  bool tabTerminal() const { return remote_.tabTerminal(); }
  base::Status toggleSessionFullscreen(const SessionViewPtr& view);
  // review (the sessions topic): builds the view's review model; draws the review list (true).
  void buildReview(const SessionViewPtr& view);
  bool splitDiffView(navo::ui::Context& c, const SessionViewPtr& view);
  // review: switches the view to a layer ("Session", "Unstaged", "Staged") and builds it.
  void setReviewMode(const SessionViewPtr& view, const std::string& mode);
  // review: whether hunk actions are allowed for the view; starts or applies one.
  bool hunkAllowed(const SessionViewPtr& view);
  base::Status startHunk(const SessionViewPtr& view, const workspace::HunkRequest& request);
  base::Status applyHunk();
  // ---- least forms for the menu bar ----
  // review: the number of notes of the live review state of the root; none without one. least
  // form: no live review state exists until the review comments land.
  std::optional<int64_t> liveReviewNotes(const std::string&) const { return std::nullopt; }
  // review: the review layout menu button of the diff toolbar.
  void reviewLayoutMenu(navo::ui::Context& c, const SessionViewPtr& view);
  // review: moves the review's cursor to the next (+1) or previous (-1) change block.
  void stepReview(const SessionViewPtr& view, int step);

 private:
  // Runs an operation and reports its failure on the status line.
  void attempt(std::string_view context, const base::Status& st);
  // The end of a job on the UI thread: clears busy, reports the error or runs the result, and
  // asks for a frame.
  void endJob(base::Result<std::function<void()>> answer);

  std::thread::id uiThread_;
  std::string status_;
  LocalizedViewText statusTranslation_;
  KeptTranslations keptTexts_;
  uint64_t failures_ = 0;
  bool busy_ = false;
  bool nativeWindow_ = false;
  std::string name_;
  uint64_t frame_ = 0;
  bool projectNavExpanded_ = false;  // the sessions navigation was expanded by the user
  bool sessionNavSet_ = false;       // the user has chosen to show or hide it
  std::chrono::system_clock::time_point frameAt_{};
  navo::ui::Services services_;
  std::function<void()> raise_;

  std::vector<std::string> projects_;
  std::string project_;
  bool explicitFolder_ = false;
  std::shared_ptr<WindowGroup> group_;
  bool nativeClosed_ = false;
  bool quitPrompt_ = false;
  RainState rain_;
  std::deque<LaunchTarget> launchFolders_;
  uint64_t launchReceived_ = 0;
  std::vector<OpenDocument> documents_;   // least form
  std::string fileRoot_;                  // least form
  bool showFiles_ = false;                // least form
  std::vector<SessionViewPtr> sessions_;  // least form
  int selected_ = -1;                     // least form

  Prefs prefs_{*this};
  Chrome chrome_{*this};
  Commands commands_{*this};
  Keys keys_{*this};
  // Before the columns: the columns reach the folder workspaces the files topic owns.
  Files files_{*this};
  Columns columns_{*this};
  Remote remote_{*this};
  Sessions sessionsTopic_{*this};
  Scm scm_{*this};

  // Queued main-thread functions hold a weak reference to this; the window is destroyed on the UI
  // thread, where they run, so a function that finds it alive may use the window.
  std::shared_ptr<Application*> self_ = std::make_shared<Application*>(this);
  MainQueue mainQueue_;
  OpenDialog openDialog_;

  // Appends fn to the post queue and wakes the UI thread to drain it.
  void enqueuePost(std::function<void()> fn);
  // A queued function and whether it came from another thread (a delivery of a background task).
  struct QueuedPost {
    std::function<void()> fn;
    bool delivery = false;
  };
  std::mutex postMu_;  // guards the three fields below only
  std::shared_ptr<PostWindow> postTarget_;
  bool postReady_ = false;
  std::vector<QueuedPost> posts_;

  // ---- least forms for search ----
  // After the post queue: its background tasks post into it until they are joined.
  FileSearch fileSearch_{*this};
  // After the post queue: its probes' tasks post while they end, so they stop first.
  Frames frames_{*this};
  MenuBar menuBar_{*this};
  // A young job holds the frames its window's posts would ask for (the held redraw): a job that
  // ends within heldRedraw_ paints once, its end, rather than its busy look and then its end; one
  // that runs on shows its busy look then. A reading held by beginReadHold does the same.
  std::chrono::nanoseconds heldRedraw_ = std::chrono::milliseconds(100);
  // One hold: until when it lasts, in steady-clock nanoseconds since the clock's epoch (0: none;
  // any thread reads it), and the thread that asks for the frame when it ends before its release.
  struct RedrawHold {
    std::atomic<int64_t> until{0};
    std::jthread end;
    bool active() const;
  };
  void beginHold(RedrawHold& hold);
  void releaseHold(RedrawHold& hold);
  // Last, so it is joined first: a running job's thread may still post while it ends. The holds'
  // ends, which ask for the frame when the work runs on, are joined before it.
  std::jthread jobThread_;
  RedrawHold jobHold_;
  RedrawHold readHold_;
  // ---- least forms for previews ----
  // After the job thread: their workers are stopped and joined before anything else goes.
  std::unique_ptr<FilePreviews> previews_;
  std::unique_ptr<SymbolPicker> symbols_;
  // Last of all, so destroyed first: its ticker posts into this window until it is joined.
  std::unique_ptr<SelfTest> selfTest_;
};

}  // namespace pelko
