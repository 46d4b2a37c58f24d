// The window's command table with what each row runs, runCommand, and the shared operations:
// preference edits, zoom, language, cycling through tabs and projects, copying paths.
#include "workbench/commands/commands.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "base/path.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/frames/window_group.h"
#include "workbench/files/symbols.h"

namespace pelko {

namespace settings = oskel::settings;

namespace {

using Run = std::function<void(Application&, Commands&)>;
using PrefField = bool settings::Prefs::*;

// Reports a failed operation of a command on the status line.
void report(Application& app, std::string_view label, const base::Status& st) {
  // A Status tests true on success, so success writes nothing. A failure under the label "Error"
  // shows as "Error: " followed by its message.
  if (!st) app.reportError(std::string(label) + ": " + st.error().Message());
}

// Binds only the member pointer, not an Application: the window arrives as an argument when the
// command runs. That is what lets one static map of these functions serve whichever Application
// calls it. The Status ends here, as status line text, and does not travel back to the caller of
// the command.
Run call(base::Status (Application::*op)()) {
  return [op](Application& app, Commands&) { report(app, "Error", (app.*op)()); };
}
// The same for an operation with one argument, which is fixed when the map is built:
// openFind(false) for find, openFind(true) for replace. The argument is held by value. The
// std::string_view arguments in runs() view string literals, so what they point to outlives the
// map; a view of a temporary string would dangle.
template <typename A>
Run call(base::Status (Application::*op)(A), A arg) {
  return [op, arg](Application& app, Commands&) { report(app, "Error", (app.*op)(arg)); };
}
// Flips the field inside the edit passed to changePreference, so the old value is read from the
// current preferences at the moment the command runs, not when the table is built.
Run toggle(PrefField field) {
  return [field](Application&, Commands& cmds) {
    cmds.changePreference([field](settings::Prefs& p) { p.*field = !(p.*field); });
  };
}
Run setString(std::string settings::Prefs::*field, std::string value) {
  return [field, value](Application&, Commands& cmds) {
    cmds.changePreference([field, value](settings::Prefs& p) { p.*field = value; });
  };
}

// Copies the active tab's path: the path on the host for a remote location; relative to the
// folder root with "/" separators when asked. A path outside the root is copied whole.
void copyPath(Application& app, bool relative) {
  // With no path there is nothing to copy, and the clipboard keeps what it had.
  std::string path = app.activeTabPath();
  if (path.empty()) return;
  std::string text = path;
  if (relative) {
    std::string root = app.fileRootPath();
    // For the root "C:\work" and the path "C:\work\src\a.cpp", Rel gives "src\a.cpp" and the loop
    // below makes it "src/a.cpp". A result that climbs out with "..", or a failed Rel, leaves the
    // whole path in text.
    auto rel = base::filepath::Rel(root, path);
    if (rel && !rel->starts_with("..")) text = *rel;
    // Runs for the whole path as well, so a path outside the root also comes out with "/"
    // separators.
    for (char& ch : text) {
      if (ch == '\\') ch = '/';
    }
  } else if (auto loc = oskel::remote::Split(path); loc.remote) {
    text = loc.path;
  }
  if (auto st = app.services().WriteClipboard(text); !st) {
    app.reportError("Clipboard: " + st.error().Message());
  }
}

// What each window row runs (rows 1 to 108); the editor, theme, appearance and language rows are
// made by the builder.
const std::unordered_map<std::string_view, Run>& runs() {
  using A = Application;
  // Built on the first call and deliberately not deleted, so code that runs during program exit
  // can still use it. The keys are views of string literals and need no storage of their own. An
  // id must match its command row exactly: a row not found here, and not an editor row, is handed
  // to choiceRun by commands().
  static const auto* map = new std::unordered_map<std::string_view, Run>{
      {"file.reveal", [](A&, Commands& c) { c.revealActiveFile(); }},
      {"file.open", call(&A::chooseLocalFiles)},
      {"file.new", call(&A::newUntitledFile)},
      {"file.saveAs", call(&A::askDocumentSaveAs)},
      {"file.openFolder", [](A& a, Commands&) { a.openProject(); }},
      {"file.openFolderWindow", call(&A::chooseFolderWindow)},
      {"file.closeFolder", call(&A::requestScopeClose)},
      {"file.closeProject", call(&A::closeProjectCommand)},
      {"file.openRecent", [](A&, Commands& c) { c.openRecentPicker(); }},
      {"file.clearRecent", [](A&, Commands& c) { c.clearRecent(); }},
      {"file.installCLI", [](A& a, Commands&) { a.installCLI(); }},
      {"file.uninstallCLI", [](A& a, Commands&) { a.uninstallCLI(); }},
      {"file.save", call(&A::saveActiveFile)},
      {"file.saveAll", call(&A::saveAllDocuments)},
      {"file.autoSave", toggle(&settings::Prefs::AutoSave)},
      {"file.settings", call(&A::openSettings)},
      {"file.settingsJson", [](A& a, Commands&) { a.prefs().openSettingsJSON(); }},
      {"file.keybindings", call(&A::openKeybindings)},
      {"file.keybindingsJson", call(&A::openKeybindingsJSON)},
      {"file.close", call(&A::closeActiveTab)},
      {"file.reopenClosed", call(&A::reopenClosed)},
      {"file.copyPath", [](A& a, Commands&) { copyPath(a, false); }},
      {"file.copyRelativePath", [](A& a, Commands&) { copyPath(a, true); }},
      {"edit.find", call(&A::openFind, false)},
      {"edit.replace", call(&A::openFind, true)},
      {"edit.findNext", call(&A::stepFind, 1)},
      {"edit.findPrev", call(&A::stepFind, -1)},
      {"edit.findInFiles", call(&A::openSearch)},
      {"edit.replaceInFiles", call(&A::openReplaceInFiles)},
      {"go.quickOpen", call(&A::openQuick)},
      {"go.commands", [](A&, Commands& c) { c.openCommands(); }},
      {"go.line",
       [](A& a, Commands& c) {
         // Quick Open has to be open before the query is set. If opening fails, the error is
         // reported and the query stays untouched.
         if (auto st = a.openQuick(); !st) return report(a, "Error", st);
         c.setQuickQuery(":");
       }},
      // The symbol picker opens by itself until Quick Open draws it for a query starting with "@".
      {"go.symbol", [](A& a, Commands&) { a.symbolPicker().open(); }},
      {"go.nextTab", [](A&, Commands& c) { c.cycleFile(1); }},
      {"go.prevTab", [](A&, Commands& c) { c.cycleFile(-1); }},
      {"go.nextProject", [](A&, Commands& c) { c.cycleProject(1); }},
      {"go.prevProject", [](A&, Commands& c) { c.cycleProject(-1); }},
      {"view.explorer", call(&A::showExplorer)},
      {"view.projectTabs", toggle(&settings::Prefs::ProjectTabs)},
      {"view.projectIcons", toggle(&settings::Prefs::ProjectIcons)},
      {"view.sidebar", call(&A::toggleFileSidebar)},
      {"view.sidebarRight", toggle(&settings::Prefs::SidebarRight)},
      {"view.search", call(&A::openSearch)},
      {"view.scm", call(&A::openSCM)},
      {"git.openChanges", call(&A::openChanges)},
      {"git.openAllChanges", call(&A::openAllSCMChanges)},
      {"git.nextChange", call(&A::stepChange, 1)},
      {"git.prevChange", call(&A::stepChange, -1)},
      {"git.showChange", call(&A::caretChangeCommand, std::string_view("Show"))},
      {"git.revertChange", call(&A::caretChangeCommand, std::string_view("Revert"))},
      {"git.stageChange", call(&A::caretChangeCommand, std::string_view("Stage"))},
      {"git.refresh", call(&A::refreshSCM)},
      {"review.comment", call(&A::addReviewComment)},
      {"review.next", call(&A::stepReviewComment, 1)},
      {"review.previous", call(&A::stepReviewComment, -1)},
      {"review.copy", call(&A::copyReviewMessage)},
      {"review.send", call(&A::sendReviewMessage)},
      {"review.open", call(&A::openReviewComments)},
      {"review.copyExcerpt", call(&A::copyReviewExcerpt)},
      {"review.clear", call(&A::clearReviewComments)},
      {"git.switchBranch", call(&A::openBranchPicker)},
      {"git.createBranch", call(&A::openBranchPicker)},
      {"git.fetch", call(&A::gitNetwork, std::string_view("Fetch"))},
      {"git.pull", call(&A::gitNetwork, std::string_view("Pull"))},
      {"git.push", call(&A::gitNetwork, std::string_view("Push"))},
      {"git.continue", call(&A::prepareSourceOperation, true)},
      {"git.abort", call(&A::prepareSourceOperation, false)},
      {"git.blame", call(&A::toggleBlame)},
      {"git.commit", call(&A::sourceCommitCommandMode, std::string_view("commit"))},
      {"git.commitPush", call(&A::sourceCommitCommandMode, std::string_view("commitPush"))},
      {"git.amend", call(&A::sourceCommitCommandMode, std::string_view("amend"))},
      {"git.undoCommit", call(&A::sourceCommitCommandMode, std::string_view("undo"))},
      {"git.stageFile", call(&A::indexFileCommand, true)},
      {"git.unstageFile", call(&A::indexFileCommand, false)},
      {"git.stageAll", call(&A::indexAllCommand, true)},
      {"git.unstageAll", call(&A::indexAllCommand, false)},
      {"view.terminalTab", call(&A::newShellTab)},
      {"view.newTerminal", call(&A::createShell)},
      {"view.terminalMove", call(&A::moveTerminalEditor)},
      {"view.terminalLockRight", call(&A::moveTerminalToLockedRight)},
      {"view.terminal", call(&A::toggleTerminalPanel)},
      {"view.splitRight", call(&A::splitFileRight)},
      {"view.lockColumn", call(&A::toggleActiveColumnLock)},
      {"view.nextColumn", call(&A::focusFileColumn, 1)},
      {"view.prevColumn", call(&A::focusFileColumn, -1)},
      {"view.moveTabNext", call(&A::moveFileTab, 1)},
      {"view.moveTabPrev", call(&A::moveFileTab, -1)},
      {"view.wordWrap", toggle(&settings::Prefs::WordWrap)},
      {"view.wordWrapTab", call(&A::toggleTabWrap)},
      {"view.vim", toggle(&settings::Prefs::Vim)},
      {"view.togglePreview", call(&A::togglePreview)},
      {"view.zoomIn", [](A&, Commands& c) { c.zoomFont(1); }},
      {"view.zoomOut", [](A&, Commands& c) { c.zoomFont(-1); }},
      {"view.zoomReset", [](A&, Commands& c) { c.zoomFont(0); }},
      {"remote.openFolder", call(&A::openRemoteFolder)},
      {"remote.connect", call(&A::openRemotePicker)},
      {"remote.connectURL", call(&A::openSSH)},
      {"remote.forwardPort", call(&A::askForwardPort)},
      {"remote.reconnect", call(&A::reconnectSSH)},
      {"remote.disconnect", call(&A::disconnectSSH)},
      {"session.nextAttention", call(&A::navigateAttention)},
      {"session.markTerminalHandled", call(&A::markTerminalHandled)},
      {"view.sessions", [](A& a, Commands&) { a.toggleSessions(); }},
      {"session.source", call(&A::showSourceFiles)},
      {"session.loose", [](A& a, Commands&) { a.openLooseFiles(); }},
      {"session.demo", call(&A::demo)},
      {"session.revert", call(&A::prepareSessionRollback, false)},
      {"session.undo", call(&A::prepareSessionRollback, true)},
  };
  return *map;
}

// The run of a theme, appearance or language row.
Run choiceRun(std::string_view id) {
  // The number given to substr is the length of the prefix tested above it: 11 for "view.theme.",
  // 16 for "view.appearance.". Changing a prefix means changing its number too.
  if (id.starts_with("view.theme.")) {
    std::string v(id.substr(11));
    return setString(&settings::Prefs::Theme, v == "oskel" ? "" : v);
  }
  if (id.starts_with("view.appearance.")) {
    std::string v(id.substr(16));
    return setString(&settings::Prefs::Appearance, v == "system" ? "" : v);
  }
  // No prefix is tested here: whatever reaches this line is taken for a language row, so
  // "view.language.en" would give "en". A window row added to commandRows() without an entry in
  // runs() would land here as well; an id shorter than 14 characters makes substr throw
  // std::out_of_range, and a longer one would have its tail used as a language tag.
  std::string tag(id.substr(14));  // "view.language."
  return [tag](Application&, Commands& c) { c.setMenuLanguage(tag); };
}

}  // namespace

// ---- the table ----

const std::vector<Command>& Commands::commands() {
  // The table is built once and then returned by reference. Pointers from find() point into it, so
  // they hold only as long as commandCache_ keeps this vector.
  if (commandCache_) return *commandCache_;
  std::vector<Command> table;
  table.reserve(commandRows().size());
  for (const CommandRow& row : commandRows()) {
    Command cmd{std::string(row.id), std::string(row.label), std::string(row.accel), nullptr, nullptr};
    Run run;
    // Editor rows are recognised before runs() is searched, and choiceRun takes what neither of
    // the two claims. The order matters because choiceRun accepts its id without checking it.
    if (isEditorCommand(row.id)) {
      std::string id(row.id);
      run = [id](Application& a, Commands&) {
        // A busy window drops an editor command silently: nothing runs and nothing is reported.
        if (a.busy()) return;
        report(a, "Error", a.runDocumentCommand(id));
      };
    } else if (auto it = runs().find(row.id); it != runs().end()) {
      run = it->second;
    } else {
      run = choiceRun(row.id);
    }
    // Joins the window-independent run to this window. The closure keeps the address of this
    // Commands object, so the table must not be used after the object is gone or has moved.
    cmd.run = [this, run] { run(app_, *this); };
    // A view of the static row, not of cmd.id: cmd is moved into the table below, while the row's
    // text stays where it is for the closure that captures it.
    std::string_view id = row.id;
    // Three outcomes: a row whose operation is not ready gets a test that is constantly false, an
    // always available row keeps the empty function that enabled() reads as true, and the others
    // ask commandCondition. That last test gathers a new WindowState at each call, so it answers
    // for the moment of asking, at the cost of a full collection per row.
    if (!commandOperationReady(id)) {
      cmd.available = [] { return false; };
    } else if (!commandAlwaysAvailable(id)) {
      cmd.available = [this, id] { return commandCondition(id, windowState()); };
    }
    table.push_back(std::move(cmd));
  }
  commandCache_ = std::move(table);
  return *commandCache_;
}

// Scans the table in order and compares whole ids. Aliases are not resolved here, so a caller
// holding one must turn it into a command id first. The result is null for an unknown id and
// otherwise points into the cached table.
const Command* Commands::find(std::string_view id) {
  for (const Command& cmd : commands()) {
    if (cmd.id == id) return &cmd;
  }
  return nullptr;
}

// Ok means that the command was found, enabled and started, not that its operation succeeded:
// failures inside the run go to the status line through report(). An unknown id and a disabled
// command come back as errors, and nothing runs.
base::Status Commands::runCommand(std::string_view id) {
  // Comes before the lookup because an availability test may read the preferences: windowStateInto
  // copies the current theme.
  app_.prefs().ensureSettings();
  const Command* cmd = find(id);
  if (cmd == nullptr) return base::Fail("unknown command: " + std::string(id));
  if (!cmd->enabled()) return base::Fail("command unavailable: " + std::string(id));
  cmd->run();
  return base::Ok();
}

// An unknown id counts as unavailable, not as an error.
bool Commands::commandAvailable(std::string_view id) {
  const Command* cmd = find(id);
  return cmd != nullptr && cmd->enabled();
}

// Takes a state gathered earlier, so a caller checking many rows can collect it once, where the
// overload above collects it again for each row that has a condition. The answer is only as fresh
// as that state.
bool Commands::commandAvailable(std::string_view id, const WindowState& s) {
  // The same answer as the row's own test in commands(): a row whose operation is not built is
  // never available, and commandCondition is true for the rows that have no test.
  return find(id) != nullptr && commandOperationReady(id) && commandCondition(id, s);
}

WindowState Commands::windowState() {
  WindowState s;
  windowStateInto(s);
  return s;
}

// The reference is to a single kept record that the next call overwrites. A caller that wants to
// compare two moments must copy the first, or use windowState().
const WindowState& Commands::keptWindowState() {
  windowStateInto(kept_);
  return kept_;
}

void Commands::windowStateInto(WindowState& s) {
  // The strings keep their storage: moved out, the record reset, moved back and written over.
  std::string project = std::move(s.project), fileRoot = std::move(s.fileRoot);
  std::string tabPath = std::move(s.activeTabPath), documentPath = std::move(s.documentPath);
  std::string theme = std::move(s.theme);
  // Resets the flags and counts too, which the conditional blocks below rely on: they only set
  // values when something is present. Without the reset, currentTerminal would stay true after the
  // last terminal had gone.
  s = WindowState{};
  s.project = std::move(project);
  s.fileRoot = std::move(fileRoot);
  s.activeTabPath = std::move(tabPath);
  s.documentPath = std::move(documentPath);
  // The strings moved back still carry their old text. The other four are assigned or cleared
  // further down, but this one is not, so it has to be emptied here.
  s.documentPath.clear();
  s.theme = std::move(theme);
  s.busy = app_.busy();
  s.project.assign(app_.project());
  // What fileRootPath and activeTabPath answer, read in place.
  FolderWorkspace* space = app_.columns().fileSpace();
  if (space != nullptr) {
    s.fileRoot.assign(space->root);
  } else {
    s.fileRoot.clear();
  }
  // Reads s.project, so it must follow the assignment above.
  s.projectRemote = oskel::remote::Is(s.project);
  if (const oskel::editor::Document* doc = app_.activeDocument()) {
    s.activeTabPath.assign(doc->PathRef());
  } else {
    s.activeTabPath.clear();
  }
  s.sessionSelected = app_.sessionSelected();
  s.showFiles = app_.showFiles();
  s.theme.assign(app_.prefs().current().Theme);
  s.fileWorkspace = app_.hasWorkspace();
  s.document = app_.activeDocument() != nullptr;
  s.documentReadOnly = app_.activeDocumentReadOnly();
  s.columns = static_cast<int>(app_.columnCount());
  // A negative index becomes 0, which makes it look the same as the first column; columns tells
  // whether there is one.
  s.activeColumn = static_cast<int>(std::max<int64_t>(app_.currentColumnIndex(), 0));
  s.settingsOpen = app_.settingsOpen();
  s.keybindingsOpen = app_.keybindingsOpen();
  // Terminals (remote topic).
  if (SessionViewPtr t = app_.remote().currentTerminal()) {
    // These three are written only when there is a current terminal; otherwise they keep the
    // values from the reset.
    s.currentTerminal = true;
    s.terminalKnown = app_.remote().knownTerminal(t);
    s.terminalAttention = t->attention;
  }
  s.fullTerminal = app_.remote().tabTerminal();
  s.activeTerminalTab = app_.remote().activeTerminalTab() != nullptr;
  s.sessionStore = app_.sessions().store() != nullptr;
  if (SessionViewPtr v = app_.sessions().selected()) {
    s.sessionRunning = v->running;
    s.sessionBackup = v->hasBackup;
  }
  // Source control: the git-write guard of the current folder and the file commands' rule.
  s.sourceIndexAllowed = app_.scm().sourceIndexAllowed(app_.scm().currentFolder());
  s.indexFileCommandAllowed = app_.scm().indexFileCommandAllowed();
  s.repositoryWriteAllowed = app_.scm().repositoryWriteAllowed(app_.scm().currentFolder());
  s.sourceOperationAllowed = app_.scm().sourceOperationAllowed();
  // Source control: Open Changes, change navigation and the caret change commands.
  s.openChangesAllowed = app_.scm().openChangesAllowed();
  s.changeNavigationAllowed = app_.scm().changeNavigationAllowed();
  s.caretChangeAllowed = app_.scm().caretChangeAllowed();
  s.caretRevertAllowed = app_.scm().caretRevertAllowed();
  s.caretStageAllowed = app_.scm().caretStageAllowed();
  s.activeDiffTab = app_.scm().activeDiffTab() != nullptr;
  s.scopeClose = app_.frames().scopeClose() != nullptr;
  // The folder's tabs: what the current column shows in front, and the closed-tab stack.
  if (FolderWorkspace* ws = space) {
    s.closedTabs = !ws->closedTabs.empty();
    ColumnTab front;
    if (ColumnPtr col = ws->cols.currentColumn()) front = col->activeTab();
    // An image counts whether the current column shows it or the folder itself holds it. With no
    // current column, front is a default ColumnTab and only the folder's image matters.
    s.activeImage = front.image != nullptr || ws->activeImage != nullptr;
    // With a folder open, the tab in front decides, replacing the answer taken from scm() above.
    // Without a folder this block is skipped and the earlier answer stands.
    s.activeDiffTab = front.diff != nullptr;
  }
  s.hasProjects = !app_.projects().empty();
  s.scmReviewVisible = app_.scmVisible() && !s.project.empty();
  // The window's project tab.
  s.nativeFrame = app_.frames().nativeFrame() != nullptr;
  s.nativeClosed = app_.nativeClosed();
  s.nativeClosing = app_.frames().nativeClosing();
  // Uses nativeFrame, set just above, to guard the dereference: without a frame the expression
  // stops before reaching closing.
  s.frameClosing = s.nativeFrame && app_.frames().nativeFrame()->closing;
  // Review comments (sessions topic): the comment root's notes and the review view in front.
  {
    Sessions& ses = app_.sessions();
    const std::string& root = ses.commentRootIn(s.fileRoot);
    // Without a comment root no review space is looked up, and the count stays at its reset value.
    if (!root.empty()) s.reviewComments = static_cast<int>(ses.reviewSpace(root).notes.size());
    if (SessionViewPtr v = ses.commentReviewView(); v && v->reviewModel) {
      s.commentReviewView = true;
      s.selectedReviewRange = Sessions::selectedReviewRange(*v).valid;
    }
  }
  // The rest belongs to topics that have not landed (files, columns, source control, sessions,
  // terminals, frames, keys): their zero values say "nothing open".
}

// ---- shared operations ----

void Commands::changePreference(const std::function<void(settings::Prefs&)>& edit) {
  // The path shared by toggles, text choices, zoom and language. The edit works on a copy, which
  // is persisted first and applied only if that succeeds. When persisting fails, the error is
  // reported and applyPreferences() is not called. The edit is called before this method returns,
  // so it may refer to the caller's locals.
  Prefs& prefs = app_.prefs();
  prefs.ensureSettings();
  // PersistPrefs receives a whole record, so the copy starts from the current preferences; the
  // edit then changes its own field and the others pass through as they were.
  settings::Prefs copy = prefs.current();
  edit(copy);
  if (auto st = prefs.settings()->PersistPrefs(copy); !st) {
    app_.reportError("Settings: " + st.error().Message());
    return;
  }
  prefs.applyPreferences();
}

void Commands::zoomFont(float step) {
  // An SVG preview or image tab in front takes the zoom instead of the font.
  int whole = static_cast<int>(std::trunc(step));
  // The picture gets the step cut toward zero, so 1.5 becomes 1 and -1.5 becomes -1, while the
  // font below uses the step as given. A true result means the picture took the zoom, and the
  // preferences stay untouched.
  if (app_.zoomPicture(whole)) return;
  changePreference([step](settings::Prefs& p) {
    // A step of 0 stands for reset, not for "no change": the size returns to 13. Other steps add
    // to the size, so 13 with a step of 1 becomes 14.
    if (step == 0) {
      p.FontSize = 13;
    } else {
      p.FontSize += step;
    }
  });
}

void Commands::setMenuLanguage(std::string tag) {
  changePreference([tag = std::move(tag)](settings::Prefs& p) { p.Language = tag; });
}

// Moves step places around a ring of n positions, or gives -1 when the ring is empty. Callers must
// check for -1 before using the result as an index.
int cycleIndex(int pos, int step, int n) {
  if (n <= 0) return -1;
  // In C++ the remainder of a negative number is not positive, hence the added n and the second
  // remainder. From 0 with step -1 and n = 5: -1 % 5 is -1, plus 5 is 4. From 4 with step 1: 5 % 5
  // is 0, plus 5 is 5, and the last remainder brings it back to 0.
  return ((pos + step) % n + n) % n;
}

// With no current tab, counting starts as if the first were current: for n = 3, step 1 leads to
// position 1 and step -1 to position 2.
int cycleTabPosition(int current, int step, int n) {
  if (n <= 0) return -1;
  return cycleIndex(current < 0 ? 0 : current, step, n);
}

// A single tab has nowhere to go, so fewer than two give -1, unlike cycleTabPosition, which
// returns 0 for n = 1.
int cycleFrameTab(int active, int step, int n) {
  if (n < 2) return -1;
  return cycleIndex(active, step, n);
}

void Commands::cycleFile(int step) { report(app_, "Error", app_.cycleFileTabs(step)); }

void Commands::cycleProject(int step) { report(app_, "Error", app_.cycleProjects(step)); }

// Picks what a close command acts on from plain facts, without touching the window. The order of
// the tests is the priority when several facts hold at once.
CloseTarget fileCloseTarget(const CloseFacts& f) {
  // Once there are columns, only the column facts count. With columns = 2, diffTab set and no
  // column fact set, the answer is kNone; the tests further down are not reached.
  if (f.columns > 0) {
    if (f.columnImage) return CloseTarget::kColumnImage;
    if (f.columnDiffActive) return CloseTarget::kColumnDiff;
    if (f.columnTerminalActive) return CloseTarget::kColumnTerminal;
    if (f.columnDocument) return CloseTarget::kColumnDocument;
    return CloseTarget::kNone;
  }
  if (f.diffTab) return CloseTarget::kDiffTab;
  if (f.terminalTab) return CloseTarget::kTerminalTab;
  if (f.imageTab) return CloseTarget::kImageTab;
  if (f.document) return CloseTarget::kDocument;
  return CloseTarget::kNone;
}

// Compares for difference, not for "newer", so a version below the saved one also needs saving.
// Line endings count on their own: with version and savedVersion both 7, crlf true and diskCRLF
// false, the result is true although the version has not moved.
bool needsSave(uint64_t version, uint64_t savedVersion, bool crlf, bool diskCRLF) {
  return version != savedVersion || crlf != diskCRLF;
}

}  // namespace pelko
