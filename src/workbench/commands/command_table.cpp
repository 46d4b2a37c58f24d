// The static rows of the command table, the alias table and the key-cap and title functions.
#include "workbench/commands/command_table.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace pelko {

namespace {

// Rows 1 to 142, in table order. Rows 109 to 129 are the editor rows.
const std::vector<CommandRow> kRows = {
    // file
    {"file.reveal", "Reveal Active File in Explorer", ""},
    {"file.open", "Open Files…", ""},
    {"file.new", "New File", "CmdOrCtrl+N"},
    {"file.saveAs", "Save As…", "Shift+CmdOrCtrl+S"},
    {"file.openFolder", "Open Folder…", "CmdOrCtrl+O"},
    {"file.openFolderWindow", "Open Folder in New Window…", "Alt+CmdOrCtrl+O"},
    {"file.closeFolder", "Close Folder", ""},
    {"file.closeProject", "Close Project", ""},
    {"file.openRecent", "Open Recent…", ""},
    {"file.clearRecent", "Clear Recently Opened", ""},
    {"file.installCLI", "Install 'pelko' Command", ""},
    {"file.uninstallCLI", "Uninstall 'pelko' Command", ""},
    {"file.save", "Save", "CmdOrCtrl+S"},
    {"file.saveAll", "Save All", "Alt+CmdOrCtrl+S"},
    {"file.autoSave", "Auto Save", ""},
    {"file.settings", "Open Settings", "CmdOrCtrl+,"},
    {"file.settingsJson", "Open Settings (JSON)", ""},
    {"file.keybindings", "Open Keyboard Shortcuts", ""},
    {"file.keybindingsJson", "Open Keyboard Shortcuts (JSON)", ""},
    {"file.close", "Close Tab", "CmdOrCtrl+W"},
    {"file.reopenClosed", "Reopen Closed Tab", "Shift+CmdOrCtrl+T"},
    {"file.copyPath", "Copy Path of Active File", ""},
    {"file.copyRelativePath", "Copy Relative Path of Active File", ""},
    // edit and go
    {"edit.find", "Find", "CmdOrCtrl+F"},
    {"edit.replace", "Replace", "CmdOrCtrl+H"},
    {"edit.findNext", "Find Next", "F3"},
    {"edit.findPrev", "Find Previous", "Shift+F3"},
    {"edit.findInFiles", "Find in Files", "Shift+CmdOrCtrl+F"},
    {"edit.replaceInFiles", "Replace in Files", "Shift+CmdOrCtrl+H"},
    {"go.quickOpen", "Quick Open…", "CmdOrCtrl+P"},
    {"go.commands", "Command Palette…", "Shift+CmdOrCtrl+P"},
    {"go.line", "Go to Line…", "Ctrl+G"},
    {"go.symbol", "Go to Symbol…", "Shift+CmdOrCtrl+O"},
    {"go.nextTab", "Next Tab", "Ctrl+Tab"},
    {"go.prevTab", "Previous Tab", "Ctrl+Shift+Tab"},
    {"go.nextProject", "Next Project", "Shift+CmdOrCtrl+]"},
    {"go.prevProject", "Previous Project", "Shift+CmdOrCtrl+["},
    // view, changes and review
    {"view.explorer", "Explorer", "Shift+CmdOrCtrl+E"},
    {"view.projectTabs", "Compact Project Tabs", ""},
    {"view.projectIcons", "Project Icons", ""},
    {"view.sidebar", "Toggle Sidebar", "CmdOrCtrl+B"},
    {"view.sidebarRight", "Sidebar on Right", ""},
    {"view.search", "Search", ""},
    {"view.scm", "Source Control", "Ctrl+Shift+G"},
    {"git.openChanges", "Open Changes", ""},
    {"git.openAllChanges", "Open All Changes", ""},
    {"git.nextChange", "Next Change", "Alt+F5"},
    {"git.prevChange", "Previous Change", "Shift+Alt+F5"},
    {"git.showChange", "Show Change", ""},
    {"git.revertChange", "Revert Change", ""},
    {"git.stageChange", "Stage Change", ""},
    {"git.refresh", "Refresh Source Control", ""},
    {"review.comment", "Add Review Comment", ""},
    {"review.next", "Go to Next Review Comment", ""},
    {"review.previous", "Go to Previous Review Comment", ""},
    {"review.copy", "Copy Review Comments", ""},
    {"review.send", "Paste Review to Terminal", ""},
    {"review.open", "Open Review Comments", ""},
    {"review.copyExcerpt", "Copy Code Excerpt", ""},
    {"review.clear", "Clear Review Comments", ""},
    // git
    {"git.switchBranch", "Switch Branch…", ""},
    {"git.createBranch", "Create Branch…", ""},
    {"git.fetch", "Fetch", ""},
    {"git.pull", "Pull (Fast Forward Only)", ""},
    {"git.push", "Push", ""},
    {"git.continue", "Continue Git Operation", ""},
    {"git.abort", "Abort Git Operation", ""},
    {"git.blame", "Inline Blame", ""},
    {"git.commit", "Commit", ""},
    {"git.commitPush", "Commit & Push", ""},
    {"git.amend", "Amend Last Commit", ""},
    {"git.undoCommit", "Undo Last Commit", ""},
    {"git.stageFile", "Stage File", ""},
    {"git.unstageFile", "Unstage File", ""},
    {"git.stageAll", "Stage All Changes", ""},
    {"git.unstageAll", "Unstage All Changes", ""},
    // terminals, columns, wrapping, preview and zoom
    {"view.terminalTab", "New Terminal in Editor Area", ""},
    {"view.newTerminal", "New Terminal", "Ctrl+Shift+`"},
    {"view.terminalMove", "Move Terminal to Editor Area or Panel", ""},
    {"view.terminalLockRight", "Move Terminal to Locked Right Column", ""},
    {"view.terminal", "Toggle Terminal", "Ctrl+`"},
    {"view.splitRight", "Split Right", "CmdOrCtrl+\\"},
    {"view.lockColumn", "Toggle Column Lock", ""},
    {"view.nextColumn", "Focus Next Column", "Alt+CmdOrCtrl+Right"},
    {"view.prevColumn", "Focus Previous Column", "Alt+CmdOrCtrl+Left"},
    {"view.moveTabNext", "Move Editor to Next Column", ""},
    {"view.moveTabPrev", "Move Editor to Previous Column", ""},
    {"view.wordWrap", "Word Wrap", ""},
    {"view.wordWrapTab", "Toggle Word Wrap in Tab", "Alt+Z"},
    {"view.vim", "Vim Mode", ""},
    {"view.togglePreview", "Toggle Preview", "Shift+CmdOrCtrl+V"},
    {"view.zoomIn", "Zoom In", "CmdOrCtrl+="},
    {"view.zoomOut", "Zoom Out", "CmdOrCtrl+-"},
    {"view.zoomReset", "Reset Zoom", "CmdOrCtrl+0"},
    // remote hosts and sessions
    {"remote.openFolder", "Open Remote Folder…", ""},
    {"remote.connect", "Connect to Host…", ""},
    {"remote.connectURL", "Connect via SSH URL…", ""},
    {"remote.forwardPort", "Forward a Port…", ""},
    {"remote.reconnect", "Reconnect to Host", ""},
    {"remote.disconnect", "Disconnect from Host", ""},
    {"session.nextAttention", "Next Attention", ""},
    {"session.markTerminalHandled", "Mark Terminal Handled", ""},
    {"view.sessions", "Toggle Sessions", ""},
    {"session.source", "Source Files", ""},
    {"session.loose", "Loose Files", ""},
    {"session.demo", "Create Demo Sessions", ""},
    {"session.revert", "Preview Group Revert", ""},
    {"session.undo", "Undo Last Operation", ""},
    // editor rows
    {"edit.undo", "Undo", "CmdOrCtrl+Z"},
    {"edit.redo", "Redo", "Shift+CmdOrCtrl+Z"},
    {"sel.comment", "Toggle Line Comment", "CmdOrCtrl+/"},
    {"sel.indent", "Indent Lines", "CmdOrCtrl+]"},
    {"sel.outdent", "Outdent Lines", "CmdOrCtrl+["},
    {"sel.moveUp", "Move Line Up", "Alt+Up"},
    {"sel.moveDown", "Move Line Down", "Alt+Down"},
    {"sel.copyUp", "Copy Line Up", "Shift+Alt+Up"},
    {"sel.copyDown", "Copy Line Down", "Shift+Alt+Down"},
    {"sel.deleteLine", "Delete Line", "Shift+CmdOrCtrl+K"},
    {"sel.lineBelow", "Insert Line Below", "CmdOrCtrl+Enter"},
    {"sel.lineAbove", "Insert Line Above", "Shift+CmdOrCtrl+Enter"},
    {"sel.line", "Select Line", "CmdOrCtrl+L"},
    {"sel.indentTabs", "Indent Using Tabs", ""},
    {"sel.indent2", "Indent Using 2 Spaces", ""},
    {"sel.indent4", "Indent Using 4 Spaces", ""},
    {"sel.indent8", "Indent Using 8 Spaces", ""},
    {"sel.camelCase", "Transform to Camel Case", ""},
    {"sel.sortAsc", "Sort Lines Ascending", ""},
    {"sel.sortDesc", "Sort Lines Descending", ""},
    {"go.bracket", "Go to Bracket", "Shift+CmdOrCtrl+\\"},
    // themes, appearances, languages
    {"view.theme.oskel", "Oskel", ""},
    {"view.theme.claude", "Claude", ""},
    {"view.theme.qoder", "Qoder", ""},
    {"view.theme.matrix", "Matrix", ""},
    {"view.appearance.system", "System", ""},
    {"view.appearance.light", "Light", ""},
    {"view.appearance.dark", "Dark", ""},
    {"view.language.en", "English", ""},
    {"view.language.ja", "日本語", ""},
    {"view.language.zh-Hans", "简体中文", ""},
    {"view.language.zh-Hant", "繁體中文", ""},
    {"view.language.es", "Español", ""},
    {"view.language.system", "System default", ""},
};

// Tied to the order of kRows: index 108 is "edit.undo". Inserting or removing a row above it
// shifts the block, and this number must move with it, or isEditorCommand will classify the wrong
// rows.
constexpr int kFirstEditorRow = 108;  // zero-based: row 109
// The block must stay contiguous. It covers indexes 108 to 128, from "edit.undo" to "go.bracket",
// and 108 + 21 = 129 is already the first theme row. A row added inside the block raises this
// count.
constexpr int kEditorRows = 21;

// Several aliases may lead to one command, as both "terminal.new" and
// "workbench.action.terminal.new" do, but each alias leads to a single command. The second string
// has to be an id from kRows exactly as spelled there, since nothing in this table checks it.
const std::vector<CommandAlias> kAliases = {
    {"revealFileInOS", "file.reveal"},
    {"workbench.action.files.revealActiveFileInWindows", "file.reveal"},
    {"workbench.action.files.newUntitledFile", "file.new"},
    {"workbench.action.files.saveAs", "file.saveAs"},
    {"workbench.action.files.openFolder", "file.openFolder"},
    {"workbench.action.closeFolder", "file.closeFolder"},
    {"workbench.action.closeWindow", "file.closeProject"},
    {"workbench.action.openRecent", "file.openRecent"},
    {"workbench.action.files.save", "file.save"},
    {"workbench.action.files.saveAll", "file.saveAll"},
    {"workbench.action.toggleAutoSave", "file.autoSave"},
    {"workbench.action.openSettings", "file.settings"},
    {"workbench.action.openSettingsJson", "file.settingsJson"},
    {"workbench.action.openGlobalKeybindings", "file.keybindings"},
    {"workbench.action.openGlobalKeybindingsFile", "file.keybindingsJson"},
    {"workbench.action.closeActiveEditor", "file.close"},
    {"workbench.action.reopenClosedEditor", "file.reopenClosed"},
    {"copyFilePath", "file.copyPath"},
    {"workbench.action.files.copyPathOfActiveFile", "file.copyPath"},
    {"copyRelativeFilePath", "file.copyRelativePath"},
    {"workbench.action.files.copyRelativePathOfActiveFile", "file.copyRelativePath"},
    {"actions.find", "edit.find"},
    {"editor.action.startFindReplaceAction", "edit.replace"},
    {"editor.action.nextMatchFindAction", "edit.findNext"},
    {"editor.action.previousMatchFindAction", "edit.findPrev"},
    {"workbench.action.findInFiles", "edit.findInFiles"},
    {"workbench.action.replaceInFiles", "edit.replaceInFiles"},
    {"workbench.action.quickOpen", "go.quickOpen"},
    {"workbench.action.showCommands", "go.commands"},
    {"workbench.action.gotoLine", "go.line"},
    {"workbench.action.gotoSymbol", "go.symbol"},
    {"workbench.action.nextEditor", "go.nextTab"},
    {"workbench.action.previousEditor", "go.prevTab"},
    {"workbench.view.explorer", "view.explorer"},
    {"workbench.action.toggleSidebarVisibility", "view.sidebar"},
    {"workbench.view.search", "view.search"},
    {"workbench.view.scm", "view.scm"},
    {"git.openChange", "git.openChanges"},
    {"workbench.action.editor.nextChange", "git.nextChange"},
    {"workbench.action.editor.previousChange", "git.prevChange"},
    {"git.refresh", "git.refresh"},
    {"git.checkout", "git.switchBranch"},
    {"git.branch", "git.createBranch"},
    {"git.fetch", "git.fetch"},
    {"git.pull", "git.pull"},
    {"git.push", "git.push"},
    {"gitlens.toggleFileBlame", "git.blame"},
    {"gitlens.toggleLineBlame", "git.blame"},
    {"git.commit", "git.commit"},
    {"git.commitStaged", "git.commit"},
    {"git.undoCommit", "git.undoCommit"},
    {"git.stage", "git.stageFile"},
    {"git.unstage", "git.unstageFile"},
    {"git.stageAll", "git.stageAll"},
    {"workbench.action.createTerminalEditor", "view.terminalTab"},
    {"terminal.new", "view.newTerminal"},
    {"workbench.action.terminal.new", "view.newTerminal"},
    {"workbench.action.terminal.toggleTerminal", "view.terminal"},
    {"workbench.action.togglePanel", "view.terminal"},
    {"workbench.action.splitEditor", "view.splitRight"},
    {"workbench.action.splitEditorRight", "view.splitRight"},
    {"workbench.action.focusNextGroup", "view.nextColumn"},
    {"workbench.action.focusPreviousGroup", "view.prevColumn"},
    {"workbench.action.moveEditorToNextGroup", "view.moveTabNext"},
    {"workbench.action.moveEditorToPreviousGroup", "view.moveTabPrev"},
    {"editor.action.toggleWordWrap", "view.wordWrapTab"},
    {"editor.action.fontZoomIn", "view.zoomIn"},
    {"workbench.action.zoomIn", "view.zoomIn"},
    {"editor.action.fontZoomOut", "view.zoomOut"},
    {"workbench.action.zoomOut", "view.zoomOut"},
    {"editor.action.fontZoomReset", "view.zoomReset"},
    {"workbench.action.zoomReset", "view.zoomReset"},
    {"undo", "edit.undo"},
    {"redo", "edit.redo"},
    {"editor.action.commentLine", "sel.comment"},
    {"editor.action.indentLines", "sel.indent"},
    {"editor.action.outdentLines", "sel.outdent"},
    {"editor.action.moveLinesUpAction", "sel.moveUp"},
    {"editor.action.moveLinesDownAction", "sel.moveDown"},
    {"editor.action.copyLinesUpAction", "sel.copyUp"},
    {"editor.action.copyLinesDownAction", "sel.copyDown"},
    {"editor.action.deleteLines", "sel.deleteLine"},
    {"editor.action.insertLineAfter", "sel.lineBelow"},
    {"editor.action.insertLineBefore", "sel.lineAbove"},
    {"expandLineSelection", "sel.line"},
    {"editor.action.indentUsingTabs", "sel.indentTabs"},
    {"editor.action.transformToCamelcase", "sel.camelCase"},
    {"editor.action.sortLinesAscending", "sel.sortAsc"},
    {"editor.action.sortLinesDescending", "sel.sortDesc"},
    {"editor.action.jumpToBracket", "go.bracket"},
};

// Maps an id to its zero-based position in kRows, sparing callers a scan of the table. The keys
// refer to the ids held by kRows, which works because that vector is const and its rows never
// move.
const std::unordered_map<std::string_view, int>& rowIndex() {
  // Filled by the first call from kRows as it stands then, so that call has to come after this
  // unit's static data is initialised. The map is never deleted and can still be used while other
  // statics are being destroyed.
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, int>();
    // emplace does not replace an existing key, so if an id were repeated the first row would win.
    // Positions are stored as int because commandRowIndex uses -1 for a missing id.
    for (size_t i = 0; i < kRows.size(); ++i) m->emplace(kRows[i].id, static_cast<int>(i));
    return m;
  }();
  return *index;
}

// The lookup from alias to command. It is built once on first use, like rowIndex, and holds views
// of the table's strings, not copies.
const std::unordered_map<std::string_view, std::string_view>& aliasMap() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>();
    // The first entry wins if an alias is listed twice, so the order of kAliases would then decide
    // which command it names.
    for (const CommandAlias& a : kAliases) m->emplace(a.alias, a.command);
    return m;
  }();
  return *map;
}

// aliasesByCommand: the id followed by its aliases sorted byte by byte.
const std::map<std::string_view, std::vector<std::string>, std::less<>>& aliasesByCommand() {
  // Inverts kAliases once so that commandNames need not scan it on each call. Only commands with
  // at least one alias get an entry, and the others are left for commandNames to handle.
  static const auto* map = [] {
    auto* m = new std::map<std::string_view, std::vector<std::string>, std::less<>>();
    // Working map for grouping: the aliases of one command may be scattered through kAliases, so
    // they have to be collected before they can be sorted.
    std::map<std::string_view, std::vector<std::string>, std::less<>> aliases;
    for (const CommandAlias& a : kAliases) aliases[a.command].emplace_back(a.alias);
    for (auto& [command, list] : aliases) {
      // Sorting happens before the id is added, so the id keeps first place even when an alias
      // sorts ahead of it. For "file.copyPath" the list is "file.copyPath", "copyFilePath",
      // "workbench.action.files.copyPathOfActiveFile", although "copyFilePath" comes first by
      // bytes.
      std::sort(list.begin(), list.end());
      std::vector<std::string> names{std::string(command)};
      names.insert(names.end(), list.begin(), list.end());
      // The finished list is moved because names is not needed again. The key is a view of the
      // command string in kAliases, so it does not depend on the temporary map.
      m->emplace(command, std::move(names));
    }
    return m;
  }();
  return *map;
}

}  // namespace

// Gives out the table itself, in order, so a position from commandRowIndex can be used directly as
// an index into it.
const std::vector<CommandRow>& commandRows() { return kRows; }

// Matches the exact id, case included, and does not resolve aliases: "edit.undo" gives 108 and
// "undo" gives -1. Check for -1 before using the result as an index.
int commandRowIndex(std::string_view id) {
  auto it = rowIndex().find(id);
  return it == rowIndex().end() ? -1 : it->second;
}

// Decides by position in the table and not by prefix, since editor rows use several: "edit.undo"
// is one, while "edit.find" is not.
bool isEditorCommand(std::string_view id) {
  int i = commandRowIndex(id);
  // A half-open range. An unknown id arrives as -1, which is below 108, so it needs no separate
  // test.
  return i >= kFirstEditorRow && i < kFirstEditorRow + kEditorRows;
}

const std::vector<CommandAlias>& commandAliases() { return kAliases; }

// Makes a single lookup, so an alias must point straight at a command and not at another alias.
// "redo" becomes "edit.redo", and a name that is not an alias comes back unchanged, whether or not
// it is a real command; commandRowIndex can tell the two apart.
std::string_view resolveAlias(std::string_view name) {
  auto it = aliasMap().find(name);
  // When there is no match the result is the caller's own view, so it is valid only as long as the
  // string behind name. A match refers to the alias table instead.
  return it == aliasMap().end() ? name : it->second;
}

// Returns the names a command answers to, its own id first. The list is a copy the caller may
// change, and it is never empty.
std::vector<std::string> commandNames(std::string_view id) {
  auto it = aliasesByCommand().find(id);
  // Commands without aliases have no entry in the map. "file.open" is one, and gives a list
  // holding just "file.open"; an unknown id is echoed in the same way.
  if (it == aliasesByCommand().end()) return {std::string(id)};
  return it->second;
}

// Splits the accelerator at "+", sorts the parts into modifiers and a key, then writes them in a
// fixed order: Ctrl, Alt, Shift, Win, key. "Shift+CmdOrCtrl+S" therefore gives "Ctrl", "Shift",
// "S" whatever order the table uses.
std::vector<std::string> accelCaps(std::string_view accel) {
  // Rows without a shortcut have an empty accelerator. Without this exit the split would yield one
  // empty part, and the result would be a single blank cap instead of none.
  if (accel.empty()) return {};
  // The parts are views into accel, so nothing is copied until the key is picked out.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t plus = accel.find('+', start);
    if (plus == std::string_view::npos) {
      // The text after the last "+" is a part too, even when it is empty. For "Alt+F5" the loop
      // stores "Alt", moves start to 4, finds no further "+" and stores "F5" here.
      parts.push_back(accel.substr(start));
      break;
    }
    parts.push_back(accel.substr(start, plus - start));
    start = plus + 1;
  }
  // "Ctrl++": the plus key leaves two empty parts at the end; they stand for one "+".
  if (accel.size() >= 2 && accel.ends_with("++") && parts.size() >= 2 && parts.back().empty() &&
      parts[parts.size() - 2].empty()) {
    // "Ctrl++" splits into "Ctrl", "" and "". Dropping the last part and rewriting the one before
    // it leaves "Ctrl" and "+", which the loop below reads as a modifier and a key.
    parts.pop_back();
    parts.back() = "+";
  }
  // Flags are used instead of a list so that the order in the text does not matter and a modifier
  // named twice, as in "Ctrl+CmdOrCtrl+K", yields one cap.
  bool ctrl = false, alt = false, shift = false, win = false;
  std::string key;
  for (std::string_view p : parts) {
    // "CmdOrCtrl" counts as Ctrl here, whereas a plain "Cmd" further down becomes Win. The
    // comparisons are case-sensitive, so "ctrl" would be taken for a key.
    if (p == "Ctrl" || p == "Control" || p == "CmdOrCtrl" || p == "CommandOrControl") {
      ctrl = true;
    } else if (p == "Alt" || p == "Option") {
      alt = true;
    } else if (p == "Shift") {
      shift = true;
    } else if (p == "Cmd" || p == "Command" || p == "Meta" || p == "Super") {
      win = true;
    } else {
      // Whatever is not a modifier is the key. Only one is kept, so with two such parts the later
      // replaces the earlier: "A+B" would show "B".
      key = std::string(p);
    }
  }
  // Brings two alternative names to the form shown on the cap. Other key names, such as "Up",
  // "Tab" or "F5", pass through as written.
  if (key == "Return") key = "Enter";
  if (key == "Escape") key = "Esc";
  // The order of these four tests is the order in which the caps appear.
  std::vector<std::string> caps;
  if (ctrl) caps.emplace_back("Ctrl");
  if (alt) caps.emplace_back("Alt");
  if (shift) caps.emplace_back("Shift");
  if (win) caps.emplace_back("Win");
  // The key is added without a test, so it is the last cap of each non-empty accelerator; the text
  // is expected to name one.
  caps.push_back(std::move(key));
  return caps;
}

// Breaks a chord at blanks and hands each stroke to accelCaps, keeping their order. "Ctrl+K
// Ctrl+S" gives two lists, "Ctrl", "K" and "Ctrl", "S". An empty or blank string gives no lists.
std::vector<std::vector<std::string>> chordCaps(std::string_view keys) {
  std::vector<std::vector<std::string>> out;
  size_t i = 0;
  while (i < keys.size()) {
    while (i < keys.size() && (keys[i] == ' ' || keys[i] == '\t')) ++i;
    // After the blanks are skipped, i marks the start of a stroke and j runs to the next space,
    // tab or the end, so the stroke is the half-open range from i to j.
    size_t j = i;
    while (j < keys.size() && keys[j] != ' ' && keys[j] != '\t') ++j;
    // With blanks at the end of the text, i and j both reach the end and the range is empty. The
    // test keeps that from adding an empty stroke.
    if (j > i) out.push_back(accelCaps(keys.substr(i, j - i)));
    // Continues at the blank that ended the stroke, which the next pass skips. Each pass consumes
    // at least one character, so the loop comes to an end.
    i = j;
  }
  return out;
}

// Takes the category from the part of the id before the first dot: "sel.indent" gives "Selection".
// The result is a view of a string literal or empty, so it can be kept without regard to the id
// passed in.
std::string_view commandCategory(std::string_view id) {
  // Has to come before the prefix lookup, which would file these rows under "View". The language
  // rows are not singled out, so "view.language.en" does remain in "View".
  if (id.starts_with("view.theme.") || id.starts_with("view.appearance.")) return "Theme";
  // If there is no dot, find returns npos and the prefix is the whole id; the check after the
  // table deals with that.
  std::string_view prefix = id.substr(0, id.find('.'));
  // A new id prefix needs an entry here, or its commands have no category. Short prefixes cannot
  // catch longer ones, because the whole prefix is compared.
  static const std::pair<std::string_view, std::string_view> kWords[] = {
      {"file", "File"}, {"edit", "Edit"},     {"sel", "Selection"},   {"go", "Go"},         {"view", "View"},
      {"git", "Git"},   {"remote", "Remote"}, {"session", "Session"}, {"review", "Review"},
  };
  // Without this check a bare word equal to a prefix, such as "edit", would be given the category
  // "Edit" although it is not a command id.
  if (id.find('.') == std::string_view::npos) return {};
  for (const auto& [p, word] : kWords) {
    if (p == prefix) return word;
  }
  return {};
}

// Joins category and label for display: "file.save" with "Save" gives "File: Save", and
// "view.theme.matrix" with "Matrix" gives "Theme: Matrix". The label comes from the caller and is
// not looked up from the id.
std::string commandTitle(std::string_view id, std::string_view label) {
  std::string out(commandCategory(id));
  // The separator is added in either case, so the id should be one for which commandCategory finds
  // a word.
  out += ": ";
  out += label;
  return out;
}

}  // namespace pelko
