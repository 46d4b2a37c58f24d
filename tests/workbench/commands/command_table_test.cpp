// The command table's fixed data: rows, aliases, key caps, titles, go to line and cycle wraps.
#include "workbench/commands/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "oskel/keymap/keymap.h"
#include "workbench/app/application.h"
#include "workbench/commands/commands.h"

namespace pelko {
namespace {

using navo::ui::Key;
using navo::ui::Modifiers;

// The row numbers in the cases count from 1 while commandRowIndex counts from 0, so go.line is row
// 32 at index 31. A row added or removed in the middle shifts all rows after it: the pinned
// numbers, the total and the editor range of the next test then change together.
TEST(CommandTable, HasThe142RowsWithUniqueIdsAndTheBlocksAtTheirPlaces) {
  const auto& rows = commandRows();
  // Stops the test on a wrong size, because the cases below index the table up to position 141
  // without a bounds check of their own.
  ASSERT_EQ(rows.size(), 142u);
  std::set<std::string_view> ids;
  // insert reports false in its second value when the id is already in the set, so a repeated id
  // fails here by name. Ids have to be unique because commandRowIndex answers with a single
  // position for an id.
  for (const auto& r : rows) EXPECT_TRUE(ids.insert(r.id).second) << r.id;
  // Rows by their 1-based number: the first and last of every block of the table.
  struct Case {
    int row;
    std::string_view id, label, accel;
  };
  const Case cases[] = {
      {1, "file.reveal", "Reveal Active File in Explorer", ""},
      {3, "file.new", "New File", "CmdOrCtrl+N"},
      {11, "file.installCLI", "Install 'pelko' Command", ""},
      {16, "file.settings", "Open Settings", "CmdOrCtrl+,"},
      {23, "file.copyRelativePath", "Copy Relative Path of Active File", ""},
      {24, "edit.find", "Find", "CmdOrCtrl+F"},
      {31, "go.commands", "Command Palette…", "Shift+CmdOrCtrl+P"},
      {32, "go.line", "Go to Line…", "Ctrl+G"},
      {37, "go.prevProject", "Previous Project", "Shift+CmdOrCtrl+["},
      {38, "view.explorer", "Explorer", "Shift+CmdOrCtrl+E"},
      {45, "git.openChanges", "Open Changes", ""},
      {60, "review.clear", "Clear Review Comments", ""},
      {61, "git.switchBranch", "Switch Branch…", ""},
      {70, "git.commitPush", "Commit & Push", ""},
      {76, "git.unstageAll", "Unstage All Changes", ""},
      {77, "view.terminalTab", "New Terminal in Editor Area", ""},
      {78, "view.newTerminal", "New Terminal", "Ctrl+Shift+`"},
      {82, "view.splitRight", "Split Right", "CmdOrCtrl+\\"},
      {94, "view.zoomReset", "Reset Zoom", "CmdOrCtrl+0"},
      {95, "remote.openFolder", "Open Remote Folder…", ""},
      {108, "session.undo", "Undo Last Operation", ""},
      {109, "edit.undo", "Undo", "CmdOrCtrl+Z"},
      {120, "sel.lineAbove", "Insert Line Above", "Shift+CmdOrCtrl+Enter"},
      {129, "go.bracket", "Go to Bracket", "Shift+CmdOrCtrl+\\"},
      {130, "view.theme.oskel", "Oskel", ""},
      {133, "view.theme.matrix", "Matrix", ""},
      {134, "view.appearance.system", "System", ""},
      {136, "view.appearance.dark", "Dark", ""},
      {137, "view.language.en", "English", ""},
      {138, "view.language.ja", "日本語", ""},
      {141, "view.language.es", "Español", ""},
      {142, "view.language.system", "System default", ""},
  };
  for (const Case& c : cases) {
    const CommandRow& r = rows[static_cast<size_t>(c.row - 1)];
    EXPECT_EQ(r.id, c.id) << c.row;
    EXPECT_EQ(r.label, c.label) << c.row;
    EXPECT_EQ(r.accel, c.accel) << c.row;
    EXPECT_EQ(commandRowIndex(c.id), c.row - 1);
  }
  int withAccel = 0;
  for (const auto& r : rows) withAccel += r.accel.empty() ? 0 : 1;
  // 52 rows carry a default accelerator and the other 90 have none. A shortcut added to or taken
  // from the table changes this count even when the row is not among the pinned cases.
  EXPECT_EQ(withAccel, 52);
  // An unknown id gives -1, so callers have to test the result before they use it as an index.
  EXPECT_EQ(commandRowIndex("nope"), -1);
}

// The id's prefix does not decide what an editor command is. edit.find at row 24 is outside the
// range though edit.undo at row 109 is inside, and go.bracket at row 129 belongs to it while
// go.line does not.
TEST(CommandTable, EditorRowsAreRows109To129) {
  int editor = 0;
  for (size_t i = 0; i < commandRows().size(); ++i) {
    bool is = isEditorCommand(commandRows()[i].id);
    editor += is ? 1 : 0;
    // Rows 109 to 129 counted from 1 are the indexes 108 to 128, hence the half-open range. Index
    // 107, session.undo, and index 129, view.theme.oskel, are the neighbours that must answer
    // false.
    EXPECT_EQ(is, i >= 108 && i < 129) << commandRows()[i].id;
  }
  EXPECT_EQ(editor, 21);
}

TEST(CommandTable, EveryAcceleratorParses) {
  for (const auto& r : commandRows()) {
    // A row without an accelerator has nothing to parse, so it is passed over and not counted as a
    // failure.
    if (r.accel.empty()) continue;
    EXPECT_TRUE(oskel::keymap::ParseAccel(r.accel).has_value()) << r.id << " " << r.accel;
  }
}

// Checks the whole path from id to row to accelerator text to parsed stroke. CmdOrCtrl has to come
// out as the Ctrl modifier: "Shift+CmdOrCtrl+[" of go.prevProject becomes Ctrl and Shift with the
// left bracket key. The order of the modifiers in the text does not matter, since they are
// combined as flags.
TEST(CommandTable, TheBuiltInShortcutsParseToTheirStrokes) {
  const Modifiers C = Modifiers::kCtrl, S = Modifiers::kShift, A = Modifiers::kAlt;
  struct Case {
    std::string_view id;
    Modifiers mods;
    Key key;
  };
  const Case cases[] = {
      {"file.new", C, Key::kN},
      {"file.saveAs", C | S, Key::kS},
      {"file.openFolder", C, Key::kO},
      {"file.openFolderWindow", C | A, Key::kO},
      {"file.saveAll", C | A, Key::kS},
      {"file.close", C, Key::kW},
      {"file.reopenClosed", C | S, Key::kT},
      {"edit.replaceInFiles", C | S, Key::kH},
      {"go.line", C, Key::kG},
      {"go.symbol", C | S, Key::kO},
      {"go.nextTab", C, Key::kTab},
      {"go.prevTab", C | S, Key::kTab},
      {"go.nextProject", C | S, Key::kRightBracket},
      {"go.prevProject", C | S, Key::kLeftBracket},
      {"view.explorer", C | S, Key::kE},
      {"view.sidebar", C, Key::kB},
      {"view.scm", C | S, Key::kG},
      {"git.nextChange", A, Key::kF5},
      {"git.prevChange", S | A, Key::kF5},
      {"view.newTerminal", C | S, Key::kGrave},
      {"view.terminal", C, Key::kGrave},
      {"view.splitRight", C, Key::kBackslash},
      {"view.nextColumn", C | A, Key::kRight},
      {"view.prevColumn", C | A, Key::kLeft},
      {"view.wordWrapTab", A, Key::kZ},
      {"view.togglePreview", C | S, Key::kV},
      {"view.zoomIn", C, Key::kEqual},
      {"view.zoomOut", C, Key::kMinus},
      {"view.zoomReset", C, Key::k0},
  };
  // Keeps the list complete: a shortcut dropped from the cases by mistake fails here, where the
  // loop alone would pass in silence.
  EXPECT_EQ(std::size(cases), 29u);
  for (const Case& c : cases) {
    int i = commandRowIndex(c.id);
    // Has to stop the test, because -1 cast to size_t would be an index far past the end of the
    // table.
    ASSERT_GE(i, 0) << c.id;
    auto stroke = oskel::keymap::ParseAccel(commandRows()[static_cast<size_t>(i)].accel);
    ASSERT_TRUE(stroke) << c.id;
    EXPECT_EQ(stroke->Mods, c.mods) << c.id;
    EXPECT_EQ(stroke->Key, c.key) << c.id;
  }
}

// Alias names are unique but their targets are not: 90 aliases reach 79 commands, so 11 of them
// lead to a command that another alias already names. Each target must be the id of a real row,
// otherwise the alias would resolve to a command that cannot be found.
TEST(CommandAliases, NinetyAliasesOverSeventyNineCommandsSevenEqualToTheirTarget) {
  const auto& aliases = commandAliases();
  EXPECT_EQ(aliases.size(), 90u);
  std::set<std::string_view> names, targets;
  int equal = 0;
  for (const auto& a : aliases) {
    EXPECT_TRUE(names.insert(a.alias).second) << a.alias;
    targets.insert(a.command);
    EXPECT_GE(commandRowIndex(a.command), 0) << a.command;
    // An alias may be spelled exactly like the id it points to. git.commit is one of these, which
    // is why commandNames lists it twice in the next test.
    if (a.alias == a.command) ++equal;
  }
  EXPECT_EQ(targets.size(), 79u);
  EXPECT_EQ(equal, 7);
}

TEST(CommandAliases, LookupAndNames) {
  EXPECT_EQ(resolveAlias("workbench.action.togglePanel"), "view.terminal");
  EXPECT_EQ(resolveAlias("workbench.action.terminal.toggleTerminal"), "view.terminal");
  // A name that is not an alias comes back unchanged, so resolveAlias can be applied to plain ids
  // as well. It does not report whether the name was known.
  EXPECT_EQ(resolveAlias("view.vim"), "view.vim");
  EXPECT_EQ(resolveAlias("editor.action.indentUsingSpaces"), "editor.action.indentUsingSpaces");
  using V = std::vector<std::string>;
  // commandNames puts the id first and its aliases after it. The comparison is exact, so the order
  // of the aliases is fixed too, and a command without aliases yields just its id.
  EXPECT_EQ(commandNames("file.copyPath"),
            (V{"file.copyPath", "copyFilePath", "workbench.action.files.copyPathOfActiveFile"}));
  EXPECT_EQ(commandNames("git.commit"), (V{"git.commit", "git.commit", "git.commitStaged"}));
  EXPECT_EQ(commandNames("view.vim"), (V{"view.vim"}));
  EXPECT_EQ(commandNames("view.terminal"),
            (V{"view.terminal", "workbench.action.terminal.toggleTerminal", "workbench.action.togglePanel"}));
}

TEST(KeyCaps, AccelCaps) {
  using V = std::vector<std::string>;
  struct Case {
    std::string_view accel;
    V caps;
  };
  // The caps come out in the order Ctrl, Alt, Shift, Win whatever the order in the text, with the
  // key last. Spellings are unified, so Escape shows as Esc and Return as Enter. In "Ctrl++" the
  // final plus is the key itself. A lone modifier leaves an empty key cap, and an unknown part
  // before the key, such as the A of "A+B", is dropped.
  const Case cases[] = {
      {"Shift+CmdOrCtrl+S", {"Ctrl", "Shift", "S"}},
      {"Shift+Alt+F5", {"Alt", "Shift", "F5"}},
      {"Ctrl++", {"Ctrl", "+"}},
      {"Ctrl+Escape", {"Ctrl", "Esc"}},
      {"Cmd+K", {"Win", "K"}},
      {"Ctrl", {"Ctrl", ""}},
      {"", {}},
      {"CommandOrControl+Return", {"Ctrl", "Enter"}},
      {"Option+Meta+Control+Left", {"Ctrl", "Alt", "Win", "Left"}},
      {"Super+Shift+Tab", {"Shift", "Win", "Tab"}},
      {"A+B", {"B"}},
      {"ctrl+a", {"a"}},  // names are compared with their case
  };
  for (const Case& c : cases) EXPECT_EQ(accelCaps(c.accel), c.caps) << c.accel;
}

TEST(KeyCaps, AChordShowsEachStrokeApart) {
  using V = std::vector<std::vector<std::string>>;
  // A blank separates the strokes of a chord, and each stroke gets its own list of caps. Blanks at
  // either end add no empty strokes, as the next case shows.
  EXPECT_EQ(chordCaps("Ctrl+K Ctrl+S"), (V{{"Ctrl", "K"}, {"Ctrl", "S"}}));
  EXPECT_EQ(chordCaps("  Shift+Alt+F5 "), (V{{"Alt", "Shift", "F5"}}));
  EXPECT_EQ(chordCaps(""), V{});
}

TEST(CommandTitles, CategoryWords) {
  struct Case {
    std::string_view id, category;
  };
  // The part before the first dot gives the category, except that view.theme and view.appearance
  // ids count as Theme. view.language ids stay under View. An unknown prefix, or an id with no
  // dot, has no category.
  const Case cases[] = {
      {"file.new", "File"},
      {"edit.find", "Edit"},
      {"sel.line", "Selection"},
      {"go.line", "Go"},
      {"view.zoomIn", "View"},
      {"git.fetch", "Git"},
      {"remote.connect", "Remote"},
      {"session.demo", "Session"},
      {"review.copy", "Review"},
      {"view.theme.matrix", "Theme"},
      {"view.appearance.dark", "Theme"},
      {"view.language.ja", "View"},
      {"other.thing", ""},
      {"noprefix", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(commandCategory(c.id), c.category) << c.id;
  EXPECT_EQ(commandTitle("view.zoomIn", "Zoom In"), "View: Zoom In");
  // The separator is written even when there is no category, so the title starts with a colon.
  EXPECT_EQ(commandTitle("odd.x", "X"), ": X");
}

TEST(GotoLine, ParsesLineAndColumn) {
  struct Case {
    std::string_view text;
    GotoTarget want;
  };
  const Case cases[] = {
      {":", {0, 0, true}},
      {" :12 ", {12, 0, true}},
      {":12:7", {12, 7, true}},
      {":12:x", {12, 0, true}},
      {":x", {0, 0, false}},
      {"12", {0, 0, false}},
      {":12:7:3", {12, 0, true}},
      {":+5", {5, 0, true}},
      {":0", {0, 0, true}},
      {":-4", {-4, 0, true}},
      {": 12 : 7 ", {12, 7, true}},
      {":99999999999999999999", {0, 0, false}},
      {":9223372036854775807", {INT64_MAX, 0, true}},
      {":9223372036854775808", {0, 0, false}},
      {":-9223372036854775808", {INT64_MIN, 0, true}},
      {"", {0, 0, false}},
      {":+", {0, 0, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(gotoLine(c.text), c.want) << c.text;
}

TEST(CycleWraps, TabsProjectsAndFrames) {
  struct Case {
    int pos, step, n, want;
  };
  // Stepping back from 0 has to add the count before it wraps, because in C++ -1 % 3 is -1 and not
  // 2. With no items at all the answer is -1, which must not be used as an index.
  const Case cases[] = {
      {0, 1, 3, 1}, {2, 1, 3, 0}, {0, -1, 3, 2}, {1, -1, 3, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, 0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(cycleIndex(c.pos, c.step, c.n), c.want) << c.pos << c.step << c.n;
  // A current tab that is not found counts as 0: next is position 1 (or the only tab), previous the last.
  EXPECT_EQ(cycleTabPosition(-1, 1, 4), 1);
  EXPECT_EQ(cycleTabPosition(-1, 1, 1), 0);
  EXPECT_EQ(cycleTabPosition(-1, -1, 4), 3);
  EXPECT_EQ(cycleTabPosition(3, 1, 4), 0);
  // A native frame with a single project tab does nothing; -1 (not found) steps from -1.
  EXPECT_EQ(cycleFrameTab(0, 1, 1), -1);
  EXPECT_EQ(cycleFrameTab(1, 1, 2), 0);
  EXPECT_EQ(cycleFrameTab(-1, 1, 3), 0);
  // From -1 a step back gives -2, and wrapping over three tabs makes that 1. cycleTabPosition
  // would start from 0 in the same situation and land on the last tab, so the two functions are
  // not interchangeable.
  EXPECT_EQ(cycleFrameTab(-1, -1, 3), 1);
}

TEST(FileClose, ColumnsFirstThenDiffTerminalImageDocument) {
  using T = CloseTarget;
  struct Case {
    CloseFacts f;
    T want;
  };
  // The facts left out of a case keep their defaults. Once columns is above zero only the column
  // facts count, in the order image, diff, terminal, document; if none is set nothing is closed.
  // Without columns the order differs: diff, terminal, image, document.
  const Case cases[] = {
      // With columns the active column's tab is closed even when a diff outside them shows.
      {{.columns = 1, .columnDocument = true, .diffTab = true}, T::kColumnDocument},
      {{.columns = 2, .columnImage = true, .columnDiffActive = true, .columnDocument = true},
       T::kColumnImage},
      {{.columns = 2, .columnDiffActive = true, .columnTerminalActive = true}, T::kColumnDiff},
      {{.columns = 2, .columnTerminalActive = true, .columnDocument = true}, T::kColumnTerminal},
      {{.columns = 1}, T::kNone},
      {{.diffTab = true, .terminalTab = true, .imageTab = true, .document = true}, T::kDiffTab},
      {{.terminalTab = true, .imageTab = true, .document = true}, T::kTerminalTab},
      {{.imageTab = true, .document = true}, T::kImageTab},
      {{.document = true}, T::kDocument},
      {{}, T::kNone},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(fileCloseTarget(cases[i].f), cases[i].want) << i;
}

TEST(KeyCaps, TextOfAChordKeepsItsStrokesApart) {
  EXPECT_EQ(capsText(chordCaps("Ctrl+K Ctrl+S")), "Ctrl K, Ctrl S");
  EXPECT_EQ(capsText({accelCaps("Shift+CmdOrCtrl+S")}), "Ctrl Shift S");
  // accelCaps gives "Ctrl" a second, empty cap, and the text must not end in a blank because of
  // it.
  EXPECT_EQ(capsText({accelCaps("Ctrl")}), "Ctrl");
  EXPECT_EQ(capsText({}), "");
}

// The first two numbers are compared with each other, and either flag alone is enough to need a
// save. Only equal numbers with both flags false mean there is nothing to write.
TEST(SaveAll, ALineEndingOnlyChangeNeedsSaving) {
  EXPECT_FALSE(needsSave(4, 4, false, false));
  EXPECT_TRUE(needsSave(5, 4, false, false));
  EXPECT_TRUE(needsSave(4, 4, true, false));
  EXPECT_TRUE(needsSave(4, 4, false, true));
}

}  // namespace
}  // namespace pelko
