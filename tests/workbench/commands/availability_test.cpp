// Availability of every row of the command table against a set of window states, and the rows
// whose operations are built.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "workbench/app/application.h"
#include "workbench/commands/commands.h"

namespace pelko {
namespace {

// The window states, by short name.
std::map<std::string, WindowState> states() {
  std::map<std::string, WindowState> m;
  WindowState project;
  project.project = "/work/p";
  project.fileRoot = "/work/p";
  project.fileWorkspace = true;
  project.hasProjects = true;
  WindowState doc = project;
  doc.document = true;
  doc.documentPath = "/work/p/main.go";
  doc.activeTabPath = doc.documentPath;
  doc.columns = 1;

  m["E"] = WindowState{};  // nothing open
  m["B"] = WindowState{};  // busy, nothing open
  m["B"].busy = true;
  m["P"] = project;  // a project, no tab
  m["PB"] = project;
  m["PB"].busy = true;
  m["D"] = doc;  // a document in one column
  m["DB"] = doc;
  m["DB"].busy = true;
  m["DR"] = doc;  // read-only document
  m["DR"].documentReadOnly = true;
  m["DM"] = doc;  // a Markdown document
  m["DM"].documentPath = m["DM"].activeTabPath = "/work/p/README.md";
  m["DS"] = doc;  // settings panel open
  m["DS"].settingsOpen = true;
  m["DK"] = doc;  // keyboard shortcuts panel open
  m["DK"].keybindingsOpen = true;
  m["DT"] = doc;  // the terminal fills the editor area
  m["DT"].fullTerminal = true;
  m["DN"] = doc;  // a session selected, files hidden
  m["DN"].sessionSelected = true;
  m["C2"] = doc;  // two columns, closed tabs to reopen
  m["C2"].columns = 2;
  m["C2"].closedTabs = true;
  m["C8"] = doc;  // a document in the last of 8 columns
  m["C8"].columns = 8;
  m["C8"].activeColumn = 7;
  m["I8"] = project;  // an image in the last of 8 columns
  m["I8"].activeImage = true;
  m["I8"].activeTabPath = "/work/p/a.png";
  m["I8"].columns = 8;
  m["I8"].activeColumn = 7;
  m["I1"] = project;  // an image in the only column
  m["I1"].activeImage = true;
  m["I1"].activeTabPath = "/work/p/a.png";
  m["I1"].columns = 1;
  m["F"] = project;  // a diff tab
  m["F"].activeDiffTab = true;
  m["F"].columns = 1;
  m["R"] = project;  // a project on a host
  m["R"].project = m["R"].fileRoot = "/ssh:build@web/srv/p";
  m["R"].projectRemote = true;
  m["M"] = WindowState{};  // the matrix theme
  m["M"].theme = "matrix";
  m["S"] = project;  // a selected session with a backup
  m["S"].sessionSelected = true;
  m["S"].showFiles = true;
  m["S"].sessionStore = true;
  m["S"].sessionBackup = true;
  m["SR"] = m["S"];  // ... that runs
  m["SR"].sessionRunning = true;
  m["T"] = project;  // a terminal tab asking for attention
  m["T"].activeTerminalTab = true;
  m["T"].currentTerminal = true;
  m["T"].terminalKnown = true;
  m["T"].terminalAttention = 2;
  m["V"] = project;  // a review view with comments
  m["V"].reviewComments = 2;
  m["V"].commentReviewView = true;
  m["V"].selectedReviewRange = true;
  m["V"].wrapReviewTarget = true;
  m["G"] = project;  // source control allows everything
  m["G"].openChangesAllowed = m["G"].changeNavigationAllowed = m["G"].caretChangeAllowed = true;
  m["G"].caretRevertAllowed = m["G"].caretStageAllowed = m["G"].repositoryWriteAllowed = true;
  m["G"].sourceOperationAllowed = m["G"].sourceIndexAllowed = m["G"].indexFileCommandAllowed = true;
  m["GB"] = m["G"];  // ... while busy
  m["GB"].busy = true;
  return m;
}

// Expands the groups: "*" every state, "idle" every state that is not busy, "project" every
// state with a project, "idle-project" both.
std::set<std::string> expand(const std::string& spec) {
  auto all = states();
  std::set<std::string> out;
  std::istringstream in(spec);
  std::string word;
  while (in >> word) {
    bool minus = word[0] == '-';
    if (minus) word = word.substr(1);
    std::set<std::string> group;
    for (const auto& [name, s] : all) {
      bool hit = word == "*" || (word == "idle" && !s.busy) || (word == "project" && !s.project.empty()) ||
                 (word == "idle-project" && !s.busy && !s.project.empty()) || word == name;
      if (hit) group.insert(name);
    }
    EXPECT_FALSE(group.empty()) << word;
    for (const auto& g : group) {
      if (minus) {
        out.erase(g);
      } else {
        out.insert(g);
      }
    }
  }
  return out;
}

// doc: documentCommandAllowed; tab: tabCommandAllowed.
const char* kDoc = "D DB DR DM C2 C8";
const char* kTab = "D DB DR DM C2 C8 I8 I1 F T";
const char* kEditor = "D DR DM C2 C8";
const char* kPath = "D DB DR DM DS DK DT DN C2 C8 I8 I1";

TEST(CommandAvailability, EveryRowAgainstEveryWindowState) {
  const std::map<std::string_view, std::string> want = {
      {"file.reveal", "D DR DM DS DK DT DN C2 C8 I8 I1"},
      {"file.open", "idle"},
      {"file.new", "idle"},
      {"file.saveAs", kDoc},
      {"file.openFolder", "idle"},
      {"file.openFolderWindow", "idle"},
      {"file.closeFolder", "idle-project"},
      {"file.closeProject", "idle-project"},
      {"file.openRecent", "idle"},
      {"file.clearRecent", "*"},
      {"file.installCLI", "idle"},
      {"file.uninstallCLI", "idle"},
      {"file.save", kDoc},
      {"file.saveAll", "*"},
      {"file.autoSave", "*"},
      {"file.settings", "*"},
      {"file.settingsJson", "*"},
      {"file.keybindings", "*"},
      {"file.keybindingsJson", "*"},
      {"file.close", kTab},
      {"file.reopenClosed", "C2"},
      {"file.copyPath", kPath},
      {"file.copyRelativePath", kPath},
      {"edit.find", kDoc},
      {"edit.replace", kDoc},
      {"edit.findNext", kDoc},
      {"edit.findPrev", kDoc},
      {"edit.findInFiles", "project"},
      {"edit.replaceInFiles", "project"},
      {"go.quickOpen", "*"},
      {"go.commands", "*"},
      {"go.line", kDoc},
      {"go.symbol", kDoc},
      {"go.nextTab", kTab},
      {"go.prevTab", kTab},
      {"go.nextProject", "*"},
      {"go.prevProject", "*"},
      {"view.explorer", "project"},
      {"view.projectTabs", "*"},
      {"view.projectIcons", "*"},
      {"view.sidebar", "project -DS -DK"},
      {"view.sidebarRight", "*"},
      {"view.search", "project"},
      {"view.scm", "project"},
      {"git.openChanges", "G GB"},
      {"git.openAllChanges", "project"},
      {"git.nextChange", "G GB"},
      {"git.prevChange", "G GB"},
      {"git.showChange", "G GB"},
      {"git.revertChange", "G GB"},
      {"git.stageChange", "G GB"},
      {"git.refresh", "project"},
      {"review.comment", "D DR DM C2 C8 V"},
      {"review.next", "V"},
      {"review.previous", "V"},
      {"review.copy", "V"},
      {"review.send", "V"},
      {"review.open", "project"},
      {"review.copyExcerpt", "V"},
      {"review.clear", "V"},
      {"git.switchBranch", "idle-project"},
      {"git.createBranch", "idle-project"},
      {"git.fetch", "idle-project"},
      {"git.pull", "G GB"},
      {"git.push", "idle-project"},
      {"git.continue", "G GB"},
      {"git.abort", "G GB"},
      {"git.blame", "*"},
      {"git.commit", "G GB"},
      {"git.commitPush", "G GB"},
      {"git.amend", "G GB"},
      {"git.undoCommit", "G GB"},
      {"git.stageFile", "G GB"},
      {"git.unstageFile", "G GB"},
      {"git.stageAll", "G GB"},
      {"git.unstageAll", "G GB"},
      {"view.terminalTab", "idle-project"},
      {"view.newTerminal", "idle"},
      {"view.terminalMove", "T"},
      {"view.terminalLockRight", "T"},
      {"view.terminal", "project"},
      {"view.splitRight", "D DR DM C2 C8 I8 I1 F T"},
      {"view.lockColumn", "D DR DM DS DK DN C2 C8 I8 I1 F"},
      {"view.nextColumn", "C2 C8 I8"},
      {"view.prevColumn", "C2 C8 I8"},
      {"view.moveTabNext", "C2 I1 F T"},
      {"view.moveTabPrev", "C8 I8"},
      {"view.wordWrap", "*"},
      {"view.wordWrapTab", "D DB DR DM C2 C8 V"},
      {"view.vim", "*"},
      {"view.togglePreview", "DM"},
      {"view.zoomIn", "*"},
      {"view.zoomOut", "*"},
      {"view.zoomReset", "*"},
      {"remote.openFolder", "idle"},
      {"remote.connect", "idle"},
      {"remote.connectURL", "idle"},
      {"remote.forwardPort", "R"},
      {"remote.reconnect", "R"},
      {"remote.disconnect", "R"},
      {"session.nextAttention", "*"},
      {"session.markTerminalHandled", "T"},
      {"view.sessions", "*"},
      {"session.source", "project"},
      {"session.loose", "*"},
      {"session.demo", "S SR"},
      {"session.revert", "S DN"},
      {"session.undo", "S"},
  };
  auto all = states();
  int checked = 0;
  for (const CommandRow& row : commandRows()) {
    std::string spec;
    if (isEditorCommand(row.id)) {
      spec = kEditor;
    } else if (row.id.starts_with("view.appearance.")) {
      spec = "* -M";
    } else if (row.id.starts_with("view.theme.") || row.id.starts_with("view.language.")) {
      spec = "*";
    } else {
      auto it = want.find(row.id);
      ASSERT_NE(it, want.end()) << row.id;
      spec = it->second;
    }
    std::set<std::string> expected = expand(spec);
    for (const auto& [name, s] : all) {
      EXPECT_EQ(commandCondition(row.id, s), expected.contains(name)) << row.id << " in state " << name;
    }
    EXPECT_EQ(commandAlwaysAvailable(row.id), spec == "*") << row.id;
    ++checked;
  }
  EXPECT_EQ(checked, 142);
  EXPECT_EQ(want.size(), 108u);
  EXPECT_FALSE(commandCondition("no.such", WindowState{}));
}

TEST(CommandAvailability, SharedPredicates) {
  WindowState s;
  EXPECT_FALSE(documentCommandAllowed(s));
  s.document = true;
  EXPECT_TRUE(documentCommandAllowed(s));
  s.scmReviewVisible = true;
  EXPECT_FALSE(documentCommandAllowed(s));
  EXPECT_FALSE(tabCommandAllowed(s));
  s.activeDiffTab = true;
  EXPECT_TRUE(tabCommandAllowed(s));
  WindowState c;
  c.fileWorkspace = true;
  c.columns = 2;
  EXPECT_TRUE(columnCommandAllowed(c));
  c.keybindingsOpen = true;
  EXPECT_FALSE(columnCommandAllowed(c));
}

// In a window of this program, the rows whose operations exist run where their test allows; every
// other row stays unavailable, also in a state where its test would hold.
TEST(CommandAvailability, RowsOfTopicsNotBuiltAreUnavailableInARealWindow) {
  Application app;
  app.prefs().ensureSettings();
  const std::set<std::string_view> ready = {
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
      "go.quickOpen",
      "view.explorer",
      "view.sidebar",
      "view.projectTabs",
      "view.projectIcons",
      "view.sidebarRight",
      "view.wordWrap",
      "view.vim",
      "view.zoomIn",
      "view.zoomOut",
      "view.zoomReset",
      "view.sessions",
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
      "view.terminalTab",
      "view.newTerminal",
      "view.terminalMove",
      "view.terminalLockRight",
      "view.terminal",
      "session.markTerminalHandled",
      "remote.openFolder",
      "remote.connect",
      "remote.connectURL",
      "remote.forwardPort",
      "remote.reconnect",
      "remote.disconnect",
      "session.nextAttention",
      "session.demo",
      "session.revert",
      "session.undo",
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
      // files and columns: saving, reopening, tabs, columns, wrapping, projects
      "file.saveAs",
      "file.saveAll",
      "file.reopenClosed",
      "file.settings",
      "go.line",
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
      "git.fetch",
      "git.pull",
      "git.push",
      "git.switchBranch",
      "git.createBranch",
      "git.blame",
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
  };
  // In an empty idle window the ready rows whose test holds there are available.
  for (const Command& cmd : app.commands().commands()) {
    bool choice = cmd.id.starts_with("view.theme.") || cmd.id.starts_with("view.appearance.") ||
                  cmd.id.starts_with("view.language.");
    bool isReady = ready.contains(cmd.id) || choice;
    EXPECT_EQ(commandOperationReady(cmd.id), isReady) << cmd.id;
    bool want = isReady && commandCondition(cmd.id, WindowState{});
    EXPECT_EQ(app.commands().commandAvailable(cmd.id), want) << cmd.id;
  }
  // Ready rows with a test have one: reveal and the copies need a path, the picker needs idle.
  EXPECT_FALSE(app.commands().commandAvailable("file.reveal"));
  EXPECT_FALSE(app.commands().commandAvailable("file.copyPath"));
  EXPECT_TRUE(app.commands().commandAvailable("file.openRecent"));
  EXPECT_TRUE(app.commands().commandAvailable("file.new"));        // opens in the editor columns
  EXPECT_FALSE(app.commands().commandAvailable("file.save"));      // no document is open
  EXPECT_TRUE(app.commands().commandAvailable("go.quickOpen"));    // over the window's loose files
  EXPECT_FALSE(app.commands().commandAvailable("view.explorer"));  // no project is open
}

}  // namespace
}  // namespace pelko
