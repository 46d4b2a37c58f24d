// When each command is available: the shared predicates and one test per row, as pure functions
// of a WindowState, and the rows whose operations are built.
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "oskel/remote/location.h"
#include "workbench/commands/commands.h"

namespace pelko {

namespace {

using Test = std::function<bool(const WindowState&)>;

// A running job blocks a command only where its test calls this. Rows such as "file.save" and
// "edit.find" leave it out and stay available while busy, so a new test has to ask for it
// explicitly.
bool idle(const WindowState& s) { return !s.busy; }
bool projectOpen(const WindowState& s) { return !s.project.empty(); }
// Separate from projectOpen: the two read different fields, and the rows choose between them. The
// explorer and search rows ask for a project, while the sidebar, the terminal toggle and
// "review.open" ask only for a file root.
bool fileRootSet(const WindowState& s) { return !s.fileRoot.empty(); }
// The settings and keybindings panels count the same here. Tests negate this to keep document and
// column commands from acting while either panel is showing.
bool panelOpen(const WindowState& s) { return s.settingsOpen || s.keybindingsOpen; }
// Shared by the rows that step through, copy, send or clear comments, which need at least one
// comment to act on. "review.open" uses fileRootSet instead, so it stays available with a count of
// zero and while a job runs.
bool reviewHasComments(const WindowState& s) { return idle(s) && fileRootSet(s) && s.reviewComments > 0; }
// Decides by the end of the path alone, without regard to ASCII case and without reading the file.
// "docs/README.MD" becomes "docs/readme.md" and matches ".md"; "notes.md.txt" does not match, and
// neither does an empty path.
bool markdownOrSvg(std::string_view path) {
  auto lower = [](std::string_view p) {
    std::string out(p);
    // The cast to unsigned char comes first because std::tolower is undefined for negative values
    // other than EOF, and bytes of a UTF-8 path can be negative where char is signed.
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  };
  // The lower-cased copy has to stay in a named string, since the loop compares against it once
  // per extension.
  std::string p = lower(path);
  // Extensions are written in lower case to match the lowered path, and each spelling needs its
  // own entry: ".md" is not a suffix of "a.mdown". The leading dot keeps a name such as "cmd" from
  // matching.
  for (std::string_view ext : {".md", ".markdown", ".mdown", ".mkd", ".svg"}) {
    if (p.ends_with(ext)) return true;
  }
  return false;
}

// The rows with a test; every other row of the table is always available.
const std::unordered_map<std::string_view, Test>& tests() {
  // Built on the first call and never deleted, so no destructor runs at exit and pointers to the
  // stored tests, which commandCheck hands out, remain valid. The keys are views of string
  // literals, which also last for the whole run. Should an id be listed twice, the map keeps one
  // entry without complaint, so each id belongs here once.
  static const auto* map = new std::unordered_map<std::string_view, Test>{
      // file
      {"file.reveal",
       [](const WindowState& s) {
         // Only a local path can be revealed. The emptiness test covers the case of no active file
         // before the path is classified as remote or not.
         return idle(s) && !s.activeTabPath.empty() && !oskel::remote::Is(s.activeTabPath);
       }},
      {"file.open", idle},
      {"file.new", idle},
      {"file.saveAs", documentCommandAllowed},
      {"file.openFolder", idle},
      {"file.openFolderWindow", idle},
      {"file.closeFolder", [](const WindowState& s) { return projectOpen(s) && idle(s) && !s.scopeClose; }},
      {"file.closeProject",
       [](const WindowState& s) {
         // Wider than "file.closeFolder": a native frame is enough even with no project in it. The
         // closed and closing flags then refuse a second request once a close is under way or
         // done, and scopeClose and a running job block it as they do for the folder row.
         return (projectOpen(s) || s.nativeFrame) && !s.nativeClosed && !s.nativeClosing && !s.frameClosing &&
                idle(s) && !s.scopeClose;
       }},
      {"file.openRecent", idle},
      {"file.installCLI", idle},
      {"file.uninstallCLI", idle},
      {"file.save", documentCommandAllowed},
      {"file.close", tabCommandAllowed},
      {"file.reopenClosed",
       [](const WindowState& s) {
         // Needs a tab to bring back and no reopening already in progress, so repeated presses
         // cannot start a second one over the first.
         return s.fileWorkspace && s.closedTabs && !s.reopening && idle(s) && !panelOpen(s);
       }},
      {"file.copyPath", [](const WindowState& s) { return !s.activeTabPath.empty(); }},
      {"file.copyRelativePath", [](const WindowState& s) { return !s.activeTabPath.empty(); }},
      // edit and go
      {"edit.find", documentCommandAllowed},
      {"edit.replace", documentCommandAllowed},
      {"edit.findNext", documentCommandAllowed},
      {"edit.findPrev", documentCommandAllowed},
      {"edit.findInFiles", projectOpen},
      {"edit.replaceInFiles", projectOpen},
      {"go.line", documentCommandAllowed},
      {"go.symbol", documentCommandAllowed},
      {"go.nextTab", tabCommandAllowed},
      {"go.prevTab", tabCommandAllowed},
      // view, changes and review
      {"view.explorer", projectOpen},
      {"view.sidebar", [](const WindowState& s) { return fileRootSet(s) && !panelOpen(s); }},
      {"view.search", projectOpen},
      {"view.scm", projectOpen},
      {"git.openChanges", [](const WindowState& s) { return s.openChangesAllowed; }},
      {"git.openAllChanges", projectOpen},
      {"git.nextChange", [](const WindowState& s) { return s.changeNavigationAllowed; }},
      {"git.prevChange", [](const WindowState& s) { return s.changeNavigationAllowed; }},
      {"git.showChange", [](const WindowState& s) { return s.caretChangeAllowed; }},
      {"git.revertChange", [](const WindowState& s) { return s.caretRevertAllowed; }},
      {"git.stageChange", [](const WindowState& s) { return s.caretStageAllowed; }},
      {"git.refresh", projectOpen},
      {"review.comment",
       [](const WindowState& s) { return idle(s) && (documentCommandAllowed(s) || s.commentReviewView); }},
      {"review.next", reviewHasComments},
      {"review.previous", reviewHasComments},
      {"review.copy", reviewHasComments},
      {"review.send", reviewHasComments},
      {"review.open", fileRootSet},
      {"review.copyExcerpt",
       [](const WindowState& s) { return s.commentReviewView && s.selectedReviewRange; }},
      {"review.clear", reviewHasComments},
      // git
      {"git.switchBranch", [](const WindowState& s) { return projectOpen(s) && idle(s); }},
      {"git.createBranch", [](const WindowState& s) { return projectOpen(s) && idle(s); }},
      {"git.fetch", [](const WindowState& s) { return projectOpen(s) && idle(s); }},
      {"git.pull", [](const WindowState& s) { return s.fileWorkspace && s.repositoryWriteAllowed; }},
      {"git.push", [](const WindowState& s) { return projectOpen(s) && idle(s); }},
      {"git.continue", [](const WindowState& s) { return s.sourceOperationAllowed; }},
      {"git.abort", [](const WindowState& s) { return s.sourceOperationAllowed; }},
      {"git.commit", [](const WindowState& s) { return s.sourceIndexAllowed; }},
      {"git.commitPush", [](const WindowState& s) { return s.sourceIndexAllowed; }},
      {"git.amend", [](const WindowState& s) { return s.sourceIndexAllowed; }},
      {"git.undoCommit", [](const WindowState& s) { return s.sourceIndexAllowed; }},
      {"git.stageFile", [](const WindowState& s) { return s.indexFileCommandAllowed; }},
      {"git.unstageFile", [](const WindowState& s) { return s.indexFileCommandAllowed; }},
      {"git.stageAll", [](const WindowState& s) { return s.sourceIndexAllowed; }},
      {"git.unstageAll", [](const WindowState& s) { return s.sourceIndexAllowed; }},
      // terminals, columns, wrapping, preview
      {"view.terminalTab", [](const WindowState& s) { return fileRootSet(s) && idle(s); }},
      {"view.newTerminal", idle},
      {"view.terminalMove", [](const WindowState& s) { return s.currentTerminal && idle(s); }},
      {"view.terminalLockRight", [](const WindowState& s) { return s.currentTerminal && idle(s); }},
      {"view.terminal", fileRootSet},
      {"view.splitRight",
       [](const WindowState& s) {
         // The parentheses matter: && binds tighter than ||, so without them the idle test would
         // apply to the terminal tab alone. The four alternatives are the ones tabCommandAllowed
         // accepts, so a new kind of tab has to be considered in both places.
         return (documentCommandAllowed(s) || s.activeImage || s.activeDiffTab || s.activeTerminalTab) &&
                idle(s);
       }},
      {"view.lockColumn",
       [](const WindowState& s) {
         // One existing column is enough to lock. With no columns yet, a document that commands
         // may act on is accepted in its place, which is why the count is tested against 1 and not
         // 2 as for moving focus.
         return s.fileWorkspace && idle(s) && !s.scmReviewVisible && !s.fullTerminal &&
                (s.columns >= 1 || documentCommandAllowed(s));
       }},
      {"view.nextColumn", columnCommandAllowed},
      {"view.prevColumn", columnCommandAllowed},
      {"view.moveTabNext",
       [](const WindowState& s) {
         // Column numbers start at zero, so this asks whether a column lies to the right. With
         // three columns, column 1 gives 2 < 3 and has one; column 2 gives 3 < 3 and is the last.
         bool follows = s.activeColumn + 1 < s.columns;
         // Images, terminals and diffs are grouped because they follow a different rule from
         // documents in the return below.
         bool otherTab = s.activeImage || s.activeTerminalTab || s.activeDiffTab;
         // A document moves only into a column that already exists, while the other tabs may also
         // move from the last column as long as there are fewer than eight. With three columns and
         // the last one active, a document is refused and a terminal tab is allowed; with eight
         // columns and the last one active, both are refused.
         return s.fileWorkspace &&
                ((documentCommandAllowed(s) && follows) || (otherTab && (follows || s.columns < 8)));
       }},
      {"view.moveTabPrev",
       [](const WindowState& s) { return s.fileWorkspace && tabCommandAllowed(s) && s.activeColumn > 0; }},
      {"view.wordWrapTab",
       [](const WindowState& s) { return documentCommandAllowed(s) || s.wrapReviewTarget; }},
      {"view.togglePreview",
       [](const WindowState& s) { return documentCommandAllowed(s) && markdownOrSvg(s.documentPath); }},
      // remote hosts and sessions
      {"remote.openFolder", idle},
      {"remote.connect", idle},
      {"remote.connectURL", idle},
      {"remote.forwardPort", [](const WindowState& s) { return oskel::remote::Is(s.fileRoot); }},
      {"remote.reconnect", [](const WindowState& s) { return s.projectRemote && idle(s); }},
      {"remote.disconnect", [](const WindowState& s) { return s.projectRemote && idle(s); }},
      {"session.markTerminalHandled",
       [](const WindowState& s) { return s.terminalKnown && s.terminalAttention > 0; }},
      {"session.source", [](const WindowState& s) { return projectOpen(s) || s.hasProjects; }},
      {"session.demo", [](const WindowState& s) { return s.sessionStore && idle(s); }},
      {"session.revert",
       [](const WindowState& s) { return s.sessionSelected && !s.sessionRunning && idle(s); }},
      {"session.undo",
       [](const WindowState& s) {
         // The same conditions as "session.revert" plus a backup, since undoing needs a saved
         // state to return to.
         return s.sessionSelected && s.sessionBackup && !s.sessionRunning && idle(s);
       }},
      // appearances
      {"view.appearance.system", [](const WindowState& s) { return s.theme != "matrix"; }},
      {"view.appearance.light", [](const WindowState& s) { return s.theme != "matrix"; }},
      {"view.appearance.dark", [](const WindowState& s) { return s.theme != "matrix"; }},
  };
  return *map;
}

// The rows whose operations exist in this program. Every other row's operation is a least form
// of its topic (files, columns, source control, sessions, terminals, remote hosts, keys), so the
// row stays unavailable until that topic replaces it.
const std::unordered_set<std::string_view>& readyRows() {
  // Membership is by exact id, so an entry has to be spelled as in the command table; a misspelt
  // one simply never matches and its row stays unready. This set is independent of tests(): a row
  // may appear in either, both or neither, and commandCheck does not consult it.
  static const auto* set = new std::unordered_set<std::string_view>{
      "file.new",
      "file.open",
      "file.save",
      "file.close",
      "file.openFolder",
      "file.openFolderWindow",
      "file.closeFolder",
      "file.closeProject",
      "file.keybindings",
      "file.keybindingsJson",
      "file.reveal",
      "file.openRecent",
      "file.clearRecent",
      "file.installCLI",
      "file.uninstallCLI",
      "file.autoSave",
      "file.settingsJson",
      "file.copyPath",
      "file.copyRelativePath",
      "go.commands",
      // files: Quick Open, the explorer and its sidebar.
      "go.quickOpen",
      "view.explorer",
      "view.sidebar",
      // source control
      "view.scm",
      "git.refresh",
      "git.openAllChanges",
      "git.commit",
      "git.commitPush",
      "git.amend",
      "git.undoCommit",
      "git.stageFile",
      "git.unstageFile",
      "git.stageAll",
      "git.unstageAll",
      // source-control actions: network, branch picker
      "git.fetch",
      "git.pull",
      "git.push",
      "git.switchBranch",
      "git.createBranch",
      "git.blame",
      // source-control actions: continue and abort
      "git.continue",
      "git.abort",
      // the editor's change commands and Open Changes (source-control topic)
      "git.openChanges",
      "git.nextChange",
      "git.prevChange",
      "git.showChange",
      "git.revertChange",
      "git.stageChange",
      // stepping through review comments (sessions topic)
      "review.next",
      "review.previous",
      "view.projectTabs",
      "view.projectIcons",
      "view.sidebarRight",
      "view.wordWrap",
      "view.vim",
      "view.zoomIn",
      "view.zoomOut",
      "view.zoomReset",
      "view.sessions",
      "view.theme.oskel",
      "view.theme.claude",
      "view.theme.qoder",
      "view.theme.matrix",
      "view.appearance.system",
      "view.appearance.light",
      "view.appearance.dark",
      "view.language.en",
      "view.language.ja",
      "view.language.zh-Hans",
      "view.language.zh-Hant",
      "view.language.es",
      "view.language.system",
      // the find bar, search and replace in files
      "edit.find",
      "edit.replace",
      "edit.findNext",
      "edit.findPrev",
      "edit.findInFiles",
      "edit.replaceInFiles",
      "view.search",
      // previews and symbols
      "go.symbol",
      "view.togglePreview",
      // terminals (remote topic)
      "view.terminalTab",
      "view.newTerminal",
      "view.terminalMove",
      "view.terminalLockRight",
      "view.terminal",
      "session.markTerminalHandled",
      // ssh hosts (remote topic)
      "remote.openFolder",
      "remote.connect",
      "remote.connectURL",
      "remote.forwardPort",
      "remote.reconnect",
      "remote.disconnect",
      // sessions
      "session.nextAttention",
      "session.demo",
      "session.revert",
      "session.undo",
      // files and columns: saving, reopening, tabs, columns, wrapping, projects
      "file.saveAs",
      "file.saveAll",
      "file.reopenClosed",
      "go.nextTab",
      "go.prevTab",
      "go.nextProject",
      "go.prevProject",
      "view.splitRight",
      "view.lockColumn",
      "view.nextColumn",
      "view.prevColumn",
      "view.moveTabNext",
      "view.moveTabPrev",
      "view.wordWrapTab",
      "session.source",
      "session.loose",
      "file.settings",
      "go.line",
      // the editor rows
      "edit.undo",
      "edit.redo",
      "sel.comment",
      "sel.indent",
      "sel.outdent",
      "sel.moveUp",
      "sel.moveDown",
      "sel.copyUp",
      "sel.copyDown",
      "sel.deleteLine",
      "sel.lineBelow",
      "sel.lineAbove",
      "sel.line",
      "sel.indentTabs",
      "sel.indent2",
      "sel.indent4",
      "sel.indent8",
      "sel.camelCase",
      "sel.sortAsc",
      "sel.sortDesc",
      "go.bracket",
      // review comments (sessions topic)
      "review.comment",
      "review.copy",
      "review.send",
      "review.open",
      "review.copyExcerpt",
      "review.clear",
  };
  return *set;
}

}  // namespace

// The base test for commands that act on the active document. Review, panels and a full terminal
// each rule it out, and so does a selected session unless its files are shown: with
// sessionSelected true and showFiles false the result is false. It does not look at busy, so
// callers that must wait for a job add idle themselves.
bool documentCommandAllowed(const WindowState& s) {
  return s.document && !s.scmReviewVisible && !panelOpen(s) && !s.fullTerminal &&
         (!s.sessionSelected || s.showFiles);
}

// Widens the document test to tabs that hold no document, so closing and stepping through tabs
// work on them too. The three flags are taken as they stand: the review, panel and session
// conditions apply to the document alternative only.
bool tabCommandAllowed(const WindowState& s) {
  return documentCommandAllowed(s) || s.activeImage || s.activeTerminalTab || s.activeDiffTab;
}

// Moving focus needs somewhere to go, hence at least two columns. No document is required, so
// focus can move between columns whatever kind of tab is active.
bool columnCommandAllowed(const WindowState& s) {
  return s.fileWorkspace && s.columns >= 2 && idle(s) && !s.scmReviewVisible && !s.fullTerminal &&
         !panelOpen(s);
}

// True only for a row of the table that has neither a test nor editor status, which is the case
// commandCheck reports as kAlways. "file.saveAll" qualifies; "file.open" does not, because it has
// a test.
bool commandAlwaysAvailable(std::string_view id) {
  // Editor rows have no entry in tests(), so without this early exit the lookup below would report
  // them as unconditional.
  if (isEditorCommand(id)) return false;
  // The row lookup keeps an unknown id from passing merely because it has no test.
  return commandRowIndex(id) >= 0 && !tests().contains(id);
}

// Looks the id up again on each call. Code that asks about the same command repeatedly can keep
// the CommandCheck and apply it to each new state.
bool commandCondition(std::string_view id, const WindowState& s) { return commandCheck(id)(s); }

// Splits the question in two: the id is classified once here, and the result can then be applied
// to many window states without further table lookups. The id must be a command's own id, as
// aliases are not resolved.
CommandCheck commandCheck(std::string_view id) {
  CommandCheck check;
  // An id outside the command table leaves with the default check. This comes before the test
  // lookup, so an entry in tests() has no effect until the table has a row for it.
  if (commandRowIndex(id) < 0) return check;
  // Editor rows are recognised by position and share one condition. Because this branch comes
  // first, adding an editor id to tests() would not change how it is checked.
  if (isEditorCommand(id)) {
    check.kind = CommandCheck::Kind::kEditor;
  } else if (auto it = tests().find(id); it != tests().end()) {
    // The table is made once and never changed: the test stays at this address.
    check.kind = CommandCheck::Kind::kTest;
    // Holds a pointer instead of copying the std::function, so a check is cheap to pass around. It
    // is set for kTest only, and the call operator reads it for that kind only.
    check.test = &it->second;
  } else {
    // A known row with neither editor status nor a test is unconditional, so forgetting to add a
    // test for a new row makes it available in every state.
    check.kind = CommandCheck::Kind::kAlways;
  }
  return check;
}

// Reads nothing but the check and the state passed in, so the answer is as current as that state.
// It says nothing about whether the operation is built; commandOperationReady answers that.
bool CommandCheck::operator()(const WindowState& s) const {
  switch (kind) {
    case Kind::kNever:
      return false;
    case Kind::kAlways:
      return true;
    case Kind::kEditor:
      // The editor rows: an active document the commands may act on, and no job running.
      return documentCommandAllowed(s) && idle(s);
    case Kind::kTest:
      // Relies on test being non-null, which holds for checks made by commandCheck. A kTest check
      // built by hand has to set the pointer too.
      return (*test)(s);
  }
  // Reached only if kind holds a value outside the four cases; it gives the function a result on
  // that path and refuses the command.
  return false;
}

// A fixed property of the program, independent of the window state, so a caller needs this as well
// as commandCondition. Aliases are not resolved: "edit.undo" is found, "undo" is not.
bool commandOperationReady(std::string_view id) { return readyRows().contains(id); }

}  // namespace pelko
