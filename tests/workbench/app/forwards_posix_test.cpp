// The window's commands and questions reach the topics that hold the state: each command row runs
// its topic's operation on a window of real files, and key dispatch, the macro and the status bar
// read the editor columns, the pickers, the prompts and source control.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../columns/columns_fixture.h"
#include "../keys/keys_window.h"
#include "base/file.h"
#include "oskel/editor/document.h"
#include "support/git_repo.h"
#include "workbench/files/symbols.h"
#include "workbench/scm/diff_tab.h"
#include "workbench/scm/scm.h"

namespace pelko {
namespace {

using testing::ColumnsWindow;
using testing::stripNames;

// ---- command rows that act on the editor columns ----

struct ColumnCase {
  std::string_view id;
  // Brings a fresh window to the state the command needs; check then reads the result on the same
  // window.
  std::function<void(ColumnsWindow&)> setup;
  std::function<void(ColumnsWindow&)> check;
};

TEST(CommandForwards, ColumnRowsRunTheirColumnOperations) {
  const ColumnCase cases[] = {
      {"view.splitRight", [](ColumnsWindow& w) { w.open("a.txt"); },
       [](ColumnsWindow& w) {
         // Splitting keeps the tab on the left and shows the same file in a new second column.
         ASSERT_EQ(w.fc().columns.size(), 2u);
         EXPECT_EQ(stripNames(*w.fc().columns[1]), std::vector<std::string>{"a.txt"});
       }},
      {"view.lockColumn", [](ColumnsWindow& w) { w.open("a.txt"); },
       [](ColumnsWindow& w) {
         ASSERT_FALSE(w.fc().columns.empty());
         bool locked = false;
         // Accepts the lock on whichever column carries it, so the row does not depend on how many
         // columns the command leaves.
         for (const ColumnPtr& c : w.fc().columns) locked = locked || c->locked;
         EXPECT_TRUE(locked);
       }},
      {"view.nextColumn",
       [](ColumnsWindow& w) {
         // After the split the current index is 1, the last column. Moving forward has to wrap
         // around to 0.
         w.open("a.txt");
         w.cols().splitFileRight();  // the right column is current
       },
       [](ColumnsWindow& w) { EXPECT_EQ(w.fc().column, 0); }},
      {"view.prevColumn",
       [](ColumnsWindow& w) {
         // The same start as for the next column, but here index 0 is reached by a plain step back
         // from 1.
         w.open("a.txt");
         w.cols().splitFileRight();
       },
       [](ColumnsWindow& w) { EXPECT_EQ(w.fc().column, 0); }},
      {"view.moveTabNext",
       [](ColumnsWindow& w) {
         w.open("a.txt");
         w.cols().splitFileRight();
         // The split left the right column current, so focus goes back to the left one first.
         // Otherwise b.txt would open on the right and there would be no column after it to move
         // to.
         w.cols().focusFileColumn(-1);
         w.open("b.txt");  // into the left column
       },
       [](ColumnsWindow& w) {
         ASSERT_EQ(w.fc().columns.size(), 2u);
         // The right column already held a.txt from the split; the moved b.txt is added behind it
         // and the focus follows the tab, so the current column becomes 1.
         EXPECT_EQ(stripNames(*w.fc().columns[1]), (std::vector<std::string>{"a.txt", "b.txt"}));
         EXPECT_EQ(w.fc().column, 1);
       }},
      {"view.moveTabPrev",
       [](ColumnsWindow& w) {
         w.open("a.txt");
         w.cols().splitFileRight();
         w.open("b.txt");  // into the right column
       },
       [](ColumnsWindow& w) {
         EXPECT_EQ(stripNames(*w.fc().columns[0]), (std::vector<std::string>{"a.txt", "b.txt"}));
         EXPECT_EQ(w.fc().column, 0);
       }},
      {"go.nextTab",
       [](ColumnsWindow& w) {
         w.open("a.txt");
         w.open("b.txt");  // b in front: the next tab wraps to a
       },
       [](ColumnsWindow& w) { EXPECT_EQ(w.ws->active->Name(), "a.txt"); }},
      {"go.prevTab",
       [](ColumnsWindow& w) {
         w.open("a.txt");
         w.open("b.txt");
         w.open("c.txt");
       },
       [](ColumnsWindow& w) { EXPECT_EQ(w.ws->active->Name(), "b.txt"); }},
      {"file.reopenClosed",
       [](ColumnsWindow& w) {
         w.open("a.txt");
         auto b = w.open("b.txt");
         // Closing through the columns topic is what puts b.txt on the closed list that the
         // command takes from.
         w.cols().closeMixedTab(*w.ws, w.fc().columns[0], ColumnTab::of(b));
       },
       [](ColumnsWindow& w) {
         // The tab comes back in its old place after a.txt, and its entry leaves the closed list,
         // so a second reopen would find nothing.
         EXPECT_EQ(stripNames(*w.fc().columns[0]), (std::vector<std::string>{"a.txt", "b.txt"}));
         EXPECT_TRUE(w.ws->closedTabs.empty());
       }},
      {"file.saveAs", [](ColumnsWindow& w) { w.open("a.txt"); },
       [](ColumnsWindow& w) {
         // The command only opens a prompt for the active document; nothing is written until the
         // prompt is answered.
         ASSERT_TRUE(w.cols().filePrompt().has_value());
         EXPECT_EQ(w.cols().filePrompt()->action, "Save as");
         EXPECT_EQ(w.cols().filePrompt()->doc, w.ws->active);
       }},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.id);
    ColumnsWindow w;
    c.setup(w);
    ASSERT_TRUE(w.app.commands().commandAvailable(c.id));
    // Taken after setup and compared afterwards, so the check covers only failures the command
    // itself records. A command can be accepted and still report one.
    const uint64_t failures = w.app.failures();
    ASSERT_TRUE(w.app.commands().runCommand(c.id));
    EXPECT_EQ(w.app.failures(), failures) << w.app.status();
    c.check(w);
  }
}

TEST(CommandForwards, ColumnRowsAreUnavailableWithoutSomethingToActOn) {
  // The rows checked first have neither a document nor a column, which covers the editor rows as
  // well as the tab and column rows.
  ColumnsWindow w;
  for (std::string_view id :
       {"view.splitRight", "view.nextColumn", "view.prevColumn", "view.moveTabNext", "view.moveTabPrev",
        "go.nextTab", "file.reopenClosed", "file.saveAs", "view.wordWrapTab", "sel.deleteLine"}) {
    EXPECT_FALSE(w.app.commands().commandAvailable(id)) << id;
  }
  // One document in one column: no column to move or focus, nothing closed yet.
  w.open("a.txt");
  EXPECT_FALSE(w.app.commands().commandAvailable("view.nextColumn"));
  EXPECT_FALSE(w.app.commands().commandAvailable("view.moveTabNext"));
  EXPECT_FALSE(w.app.commands().commandAvailable("view.moveTabPrev"));
  EXPECT_FALSE(w.app.commands().commandAvailable("file.reopenClosed"));
  // One document is enough here, because a split shows the same file a second time and needs no
  // second tab.
  EXPECT_TRUE(w.app.commands().commandAvailable("view.splitRight"));
}

// ---- saving ----

TEST(CommandForwards, SaveAllWritesEveryFolderOfTheWindow) {
  ColumnsWindow w;
  support::TempDir other{"pelko-forwards-other-*"};
  auto a = w.open("a.txt", "one\n");
  a->SetText("one changed\n");
  // Opening another folder moves the window to it, while a stays open and changed in the first
  // folder.
  FolderWorkspace& second = w.cols().openFolder(other.Path());
  auto b = w.cols().openFile(second, other.Write("b.txt", "two\n"));
  ASSERT_TRUE(b.has_value());
  (*b)->SetText("two changed\n");
  // The second folder is the one shown; the first one's document is saved as well.
  ASSERT_TRUE(w.app.commands().runCommand("file.saveAll"));
  // Saving finishes later, so the test waits until both documents are unchanged and the file work
  // has ended. Reading the disk earlier could still find the old text.
  ASSERT_TRUE(w.settle([&] { return !a->Dirty() && !(*b)->Dirty() && !w.app.files().ioBusy(); }));
  EXPECT_EQ(base::ReadFile(w.project.Join("a.txt")).value_or(""), "one changed\n");
  EXPECT_EQ(base::ReadFile(other.Join("b.txt")).value_or(""), "two changed\n");
  EXPECT_EQ(w.app.failures(), 0u);
}

// A replace in files holds its folder for every topic: the files topic's save waits and the
// columns keep the folder's documents read-only.
TEST(CommandForwards, AFileOperationOnTheFolderHoldsSavesBack) {
  ColumnsWindow w;
  auto a = w.open("a.txt", "one\n");
  a->SetText("changed\n");
  // Marks the folder as busy in the way a running replace would, without running one.
  w.app.setBusyRootsForSearch(w.ws->root, "");
  EXPECT_EQ(w.app.files().fileBusyRoot(), w.ws->root);
  // The command still counts as run while the folder is held, so its return value does not tell
  // whether a save began. The Saving flag, the busy state and the text on disk tell it.
  ASSERT_TRUE(w.app.commands().runCommand("file.save"));
  EXPECT_FALSE(a->state().Saving);
  EXPECT_FALSE(w.app.files().ioBusy());
  EXPECT_EQ(base::ReadFile(w.project.Join("a.txt")).value_or(""), "one\n");
  // Once the operation ends the same command saves.
  w.app.setBusyRootsForSearch("", "");
  ASSERT_TRUE(w.app.commands().runCommand("file.save"));
  ASSERT_TRUE(w.settle([&] { return !a->Dirty() && !w.app.files().ioBusy(); }));
  EXPECT_EQ(base::ReadFile(w.project.Join("a.txt")).value_or(""), "changed\n");
}

// ---- the editor rows and word wrap ----

struct EditorCase {
  std::string_view id;
  std::string before;
  std::string after;
};

TEST(CommandForwards, EditorRowsRunOnTheActiveDocument) {
  const EditorCase cases[] = {
      {"sel.deleteLine", "one\ntwo\n", "two\n"},
      {"sel.sortDesc", "a\nc\nb", "c\nb\na"},
      {"sel.copyDown", "x\n", "x\nx\n"},
      {"sel.lineAbove", "x", "\nx"},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.id);
    ColumnsWindow w;
    auto doc = w.open("a.txt", c.before);
    // Sorting works on the selected lines, so the whole text is selected: "a\nc\nb" is 5 bytes,
    // and the range 0 to 5 sorts to "c\nb\na". The other rows work from the caret's line.
    if (c.id == "sel.sortDesc") doc->Select(0, static_cast<int64_t>(c.before.size()));
    ASSERT_TRUE(w.app.commands().commandAvailable(c.id));
    ASSERT_TRUE(w.app.commands().runCommand(c.id));
    // Runs what is still queued on the document before its text is read; in a drawn window the
    // view's build does this. The undo below needs the same step.
    doc->RunQueued();
    EXPECT_EQ(doc->Text(), c.after);
    // Undo takes the edit back through its own row.
    ASSERT_TRUE(w.app.commands().runCommand("edit.undo"));
    doc->RunQueued();
    EXPECT_EQ(doc->Text(), c.before);
  }
}

TEST(CommandForwards, EditorRowsDoNothingWhileAJobRuns) {
  ColumnsWindow w;
  auto doc = w.open("a.txt", "one\ntwo\n");
  w.app.setBusy(true);
  // A busy window refuses the command outright: runCommand returns false and no edit is left to
  // appear later.
  EXPECT_FALSE(w.app.commands().runCommand("sel.deleteLine"));
  EXPECT_EQ(doc->Text(), "one\ntwo\n");
  w.app.setBusy(false);
}

TEST(CommandForwards, WordWrapOfTheTabFlipsOnlyTheActiveDocument) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  // Read from b, which is in front, and used for a as well: both documents start from the same
  // wrap setting, and only b's may differ after the first run.
  const bool before = b->WordWrap();
  ASSERT_TRUE(w.app.commands().runCommand("view.wordWrapTab"));
  EXPECT_EQ(b->WordWrap(), !before);
  EXPECT_EQ(a->WordWrap(), before);
  ASSERT_TRUE(w.app.commands().runCommand("view.wordWrapTab"));
  EXPECT_EQ(b->WordWrap(), before);
}

// ---- projects ----

TEST(CommandForwards, NextProjectCyclesTheWindowsProjectsAndRemembersTheActiveOne) {
  ColumnsWindow w;
  support::TempDir second{"pelko-forwards-second-*"};
  w.app.addProject(second.Path());  // the second project is current
  ASSERT_EQ(w.app.projects().size(), 2u);
  // The second project is the last one, so the next wraps to the first, and going back from the
  // first wraps to the second. Each step must also store the new project in the settings, not just
  // show it.
  ASSERT_TRUE(w.app.commands().runCommand("go.nextProject"));
  EXPECT_EQ(w.app.project(), w.project.Path());
  EXPECT_EQ(w.app.prefs().settings()->state().ActiveProject.value_or(""), w.project.Path());
  ASSERT_TRUE(w.app.commands().runCommand("go.prevProject"));
  EXPECT_EQ(w.app.project(), second.Path());
  EXPECT_EQ(w.app.prefs().settings()->state().ActiveProject.value_or(""), second.Path());
}

TEST(CommandForwards, SourceFilesShowsTheFirstProjectWithItsFiles) {
  ColumnsWindow w;
  ASSERT_TRUE(w.app.scm().openSCM());
  ASSERT_TRUE(w.app.scmVisible());
  // With no current project the command has to choose one itself. Source control was opened above
  // so that the test can see it give way to the files view.
  w.app.clearProject();
  ASSERT_TRUE(w.app.commands().commandAvailable("session.source"));
  ASSERT_TRUE(w.app.commands().runCommand("session.source"));
  EXPECT_EQ(w.app.project(), w.project.Path());
  EXPECT_TRUE(w.app.showFiles());
  EXPECT_FALSE(w.app.scmVisible());
  EXPECT_EQ(w.app.mainArea(), Application::MainArea::Files);
}

// ---- what key dispatch and the macro read ----

TEST(WindowQuestions, DocumentAnswersComeFromTheActiveDocument) {
  ColumnsWindow w;
  // Without a document the questions answer false and null instead of failing, which lets callers
  // ask at any time.
  EXPECT_FALSE(w.app.activeDocumentHasSelection());
  EXPECT_EQ(w.app.editorChangeTarget(), nullptr);
  auto doc = w.open("a.txt", "hello\n");
  EXPECT_FALSE(w.app.activeDocumentHasSelection());
  doc->Select(0, 5);
  doc->RunQueued();  // the view's next build hands the selection over
  EXPECT_TRUE(w.app.activeDocumentHasSelection());
  EXPECT_EQ(w.app.editorChangeTarget(), doc.get());
  // Typed text lands in the document while the files view is in front, never behind a panel.
  doc->Select(5, 5);
  doc->RunQueued();  // the view's next build hands the selection over
  // The selection was collapsed to offset 5, just before the line break, so the text goes in after
  // "hello" and replaces nothing.
  EXPECT_TRUE(w.app.insertIntoActiveDocument(" world"));
  EXPECT_EQ(doc->Text(), "hello world\n");
  w.app.openSettings();
  // A refused insert returns false and leaves the text alone. Closing the panel makes the same
  // document the target again, so it was only covered and not closed.
  EXPECT_FALSE(w.app.insertIntoActiveDocument("!"));
  EXPECT_EQ(w.app.editorChangeTarget(), nullptr);
  EXPECT_EQ(doc->Text(), "hello world\n");
  w.app.closeSettingsPanel();
  EXPECT_FALSE(w.app.settingsOpen());
  EXPECT_EQ(w.app.editorChangeTarget(), doc.get());
}

TEST(WindowQuestions, AnImageOrDiffInFrontHidesTheDocument) {
  ColumnsWindow w;
  auto doc = w.open("a.txt");
  EXPECT_EQ(w.app.activeDocument(), doc.get());
  // Zero means that no image viewer is in front.
  EXPECT_EQ(w.app.activeViewerKey(), 0u);
  auto diff = std::make_shared<DiffTab>();
  diff->id = 3;
  diff->root = w.project.Path();
  diff->state = std::make_shared<ScmState>();
  // Adding the tab brings it to the front. The text document stays open, yet it stops being the
  // active one.
  w.cols().addDiffTab(*w.ws, diff, w.fc().currentColumn());
  EXPECT_EQ(w.app.activeDocument(), nullptr);
  EXPECT_TRUE(w.app.commands().windowState().activeDiffTab);
  auto image = std::make_shared<ImageTab>(ImageTab{.path = w.project.Join("p.png")});
  w.cols().addImageTab(*w.ws, image, w.fc().currentColumn());
  // The key is the address of the tab object itself, so it identifies this one tab for as long as
  // the object lives; the local pointer keeps it alive here.
  EXPECT_EQ(w.app.activeViewerKey(), reinterpret_cast<uintptr_t>(image.get()));
  EXPECT_TRUE(w.app.commands().windowState().activeImage);
}

TEST(WindowQuestions, TheStatusBarDescribesTheDocumentInFront) {
  ColumnsWindow w;
  EXPECT_EQ(w.app.chrome().statusDocument(), nullptr);
  auto doc = w.open("a.txt", "one\ntwo\n");
  doc->Select(0, 3);
  doc->RunQueued();  // the view's next build hands the selection over
  const DocumentStatus* st = w.app.chrome().statusDocument();
  ASSERT_NE(st, nullptr);
  // Lines and columns count from 1: the selection ends at offset 3 of "one", which is column 4.
  // The selected count is the length of the range, 3 - 0.
  EXPECT_EQ(st->Position, "Ln 1, Col 4 (3 selected)");
  EXPECT_EQ(st->LineEndings, "LF");
  EXPECT_EQ(st->Selected, 3);
  // Behind the settings panel the bar describes no document.
  w.app.openSettings();
  EXPECT_EQ(w.app.chrome().statusDocument(), nullptr);
}

TEST(WindowQuestions, IndexedTabShortcutActivatesTheColumnsTab) {
  ColumnsWindow w;
  // A window with no column yet answers false.
  EXPECT_FALSE(w.app.activateColumnTab(0));
  w.open("a.txt");
  w.open("b.txt");
  w.open("c.txt");
  struct Case {
    int index;
    bool ok;
    std::string active;
  };
  // The rows run in order on one window. With three tabs, -1 means the last one, and 5 is out of
  // range: it returns false and leaves c.txt, brought forward by the row before, in front.
  const Case cases[] = {{0, true, "a.txt"}, {1, true, "b.txt"}, {-1, true, "c.txt"}, {5, false, "c.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(w.app.activateColumnTab(c.index), c.ok);
    EXPECT_EQ(w.ws->active->Name(), c.active);
  }
}

TEST(WindowQuestions, PickersAndPromptsHoldTheMacro) {
  ColumnsWindow w;
  EXPECT_FALSE(w.app.pickerShowing());
  EXPECT_FALSE(w.app.dialogOpen());
  struct Case {
    std::string_view what;
    std::function<void(ColumnsWindow&)> open;
    std::function<void(ColumnsWindow&)> close;
    // Tells which question must answer true while it is open: pickerShowing for true, dialogOpen
    // for false. The other one must stay false.
    bool picker;
  };
  const Case cases[] = {
      {"palette", [](ColumnsWindow& w) { w.app.commands().openCommands(); },
       [](ColumnsWindow& w) { w.app.commands().closeQuick(); }, true},
      {"open recent", [](ColumnsWindow& w) { w.app.commands().openRecentPicker(); },
       [](ColumnsWindow& w) { w.app.commands().closeRecentPicker(); }, true},
      {"settings", [](ColumnsWindow& w) { w.app.openSettings(); },
       [](ColumnsWindow& w) { w.app.closeSettingsPanel(); }, false},
      {"quit prompt", [](ColumnsWindow& w) { w.app.setQuitPrompt(true); },
       [](ColumnsWindow& w) { w.app.setQuitPrompt(false); }, false},
      {"save as", [](ColumnsWindow& w) { ASSERT_TRUE(w.app.commands().runCommand("file.saveAs")); },
       [](ColumnsWindow& w) { w.cols().cancelFileOperation(); }, false},
  };
  // Save As needs an active document, so one is opened before the rows run.
  w.open("a.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.open(w);
    EXPECT_EQ(w.app.pickerShowing(), c.picker);
    EXPECT_EQ(w.app.dialogOpen(), !c.picker);
    // A macro has to wait for pickers and dialogs alike, so this holds for each row whatever its
    // kind.
    EXPECT_TRUE(w.app.keys().macroPromptOpen());
    c.close(w);
    // The rows share one window, so anything left open here would spoil the answers of the next
    // row.
    EXPECT_FALSE(w.app.pickerShowing());
    EXPECT_FALSE(w.app.dialogOpen());
  }
}

TEST(WindowQuestions, ClosingAPickerCancelsARunningMacro) {
  ColumnsWindow w;
  w.app.commands().openCommands();
  // Started while the palette is open, the macro is held before its command and is still running
  // when the palette closes. Without the picker it could finish first, and there would be nothing
  // to cancel.
  ASSERT_TRUE(w.app.keys().startCommandMacro(R"({"commands":["view.zoomIn"]})", KeyPlace::kWindow));
  ASSERT_TRUE(w.app.commandMacroRunning());
  w.app.commands().closeQuick();
  EXPECT_FALSE(w.app.commandMacroRunning());
  EXPECT_EQ(w.app.status(), "Command macro canceled");
}

TEST(WindowQuestions, SettingsAndShortcutPanelsReplaceEachOther) {
  ColumnsWindow w;
  // Both orders are tried, shortcuts then settings and back, because each panel has to close the
  // other when it opens.
  w.app.keys().openKeybindings();
  ASSERT_TRUE(w.app.keybindingsOpen());
  w.app.openSettings();
  EXPECT_TRUE(w.app.settingsOpen());
  EXPECT_FALSE(w.app.keybindingsOpen());
  w.app.keys().openKeybindings();
  EXPECT_TRUE(w.app.keybindingsOpen());
  EXPECT_FALSE(w.app.settingsOpen());
}

TEST(WindowQuestions, GitAnswersFollowTheFoldersSourceControl) {
  ColumnsWindow w;
  // Before any repository is open the status is null and the error is empty, so a missing status
  // alone does not mean that git failed.
  EXPECT_EQ(w.app.folderGitStatus(), nullptr);
  EXPECT_EQ(w.app.gitStateError(), "");
  support::GitRepo repo;
  repo.Init().Write("a.txt", "one\n").CommitAll("first");
  w.app.columns().openFolder(repo.Dir());
  // A stale state is read first: it settles once the read has come back.
  EXPECT_TRUE(w.app.gitSettling());
  // The status is read in the background. Only after it has settled may the pointer be expected to
  // be set and the branch be compared.
  ASSERT_TRUE(w.settle([&] { return !w.app.gitSettling(); }));
  EXPECT_EQ(w.app.gitStateError(), "");
  ASSERT_NE(w.app.folderGitStatus(), nullptr);
  EXPECT_EQ(w.app.folderGitStatus()->Branch, "main");
}

TEST(WindowQuestions, GroupOpenFoldersListsEveryLiveWindowsProjects) {
  auto group = std::make_shared<WindowGroup>();
  Application a, b;
  a.attach(group);
  b.attach(group);
  a.addProject("/p/one");
  b.addProject("/p/two");
  b.addProject("/p/one");
  // Windows are walked in the order they were attached and a folder is listed once, at its first
  // appearance: "/p/one" in b adds nothing to the entry from a.
  EXPECT_EQ(a.groupOpenFolders(), (std::vector<std::string>{"/p/one", "/p/two"}));
  // A closed window stays attached to the group but no longer counts, so "/p/two" goes away with
  // b.
  b.setNativeClosed(true);
  EXPECT_EQ(a.groupOpenFolders(), std::vector<std::string>{"/p/one"});
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

namespace ui = navo::ui;

// Alt and a digit, pressed in the window, bring that tab of the current column to the front.
TEST(WindowKeys, AltDigitsReachTheColumnsTabs) {
  testing::KeysWindow w;
  support::TempDir project{"pelko-forwards-keys-*"};
  FolderWorkspace& ws = w.app.columns().openFolder(project.Path());
  for (std::string_view name : {"a.txt", "b.txt", "c.txt"}) {
    auto doc = w.app.columns().openFile(ws, project.Write(std::string(name), "x\n"));
    ASSERT_TRUE(doc.has_value());
  }
  // Runs frames before the first key so that the opened tabs have reached the view that handles
  // the keys.
  w.frames(2);
  struct Case {
    ui::Key key;
    std::string active;
  };
  // The rows build on each other. 9 brings the last tab forward however many there are, here c.txt
  // after b.txt; 5 has no tab among the three, so c.txt stays in front.
  const Case cases[] = {{ui::Key::k1, "a.txt"},
                        {ui::Key::k3, "c.txt"},
                        {ui::Key::k2, "b.txt"},
                        {ui::Key::k9, "c.txt"},
                        {ui::Key::k5, "c.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active);
    w.press(ui::Modifiers::kAlt, c.key);
    // Stops the test before the name is read through a null pointer.
    ASSERT_NE(ws.active, nullptr);
    EXPECT_EQ(ws.active->Name(), c.active);
  }
}

}  // namespace
}  // namespace pelko
