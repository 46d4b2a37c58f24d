// The tab menu's items and enabling rules as a table, the batched closes with their prompts and
// auto saves, and the reveal of a tab's file, on real files.
#include <gtest/gtest.h>

#include "columns_fixture.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {
namespace {

using testing::ColumnsWindow;
using testing::stripNames;

// The menu as "label" for enabled items, "(label)" for disabled ones and "-" for separators.
std::vector<std::string> menuOf(ColumnsWindow& w, const ColumnPtr& col, const ColumnTab& tab) {
  std::vector<std::string> out;
  for (const auto& item : w.cols().tabMenuItems(*w.ws, col, tab)) {
    // A separator is an item with an empty label.
    if (item.label.empty()) {
      out.push_back("-");
    } else {
      out.push_back(item.enabled ? item.label : "(" + item.label + ")");
    }
  }
  return out;
}

TEST(TabMenu, ItemsAndDisabledRules) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  ColumnPtr col = w.fc().columns[0];
  // One document in the only column: no Close Others, no move; a document cannot go right of the last.
  EXPECT_EQ(
      menuOf(w, col, ColumnTab::of(a)),
      (std::vector<std::string>{"Close", "(Close Others)", "Close All", "-", "Lock Column", "Split Right",
                                "(Move to Next Column)", "(Move to Previous Column)", "-", "(Open Changes)",
                                "Reveal in Explorer", "Reveal in file manager", "Copy Path"}));
  // A preview Markdown document beside a terminal, in the second column; a job runs.
  auto md = w.cols().openFilePreview(*w.ws, w.project.Write("notes.md", "# n\n"), true).value();
  // The split shows notes.md in the new right column too, as a document of its own there.
  w.cols().splitFileRight();
  ColumnPtr right = w.fc().columns[1];
  // Marks the right column's document as its preview by hand, which is what makes "Keep Open"
  // appear at the top of its menu.
  right->transient = ColumnTab::of(right->active);
  auto t = w.shell("Shell 1");
  // The terminal is the second tab of the column, so "Close Others" is enabled for both.
  w.cols().addTerminalTab(*w.ws, t, right);
  EXPECT_EQ(menuOf(w, right, ColumnTab::of(right->tabs[0])),
            (std::vector<std::string>{"Keep Open", "Close", "Close Others", "Close All", "-", "Lock Column",
                                      "Split Right", "(Move to Next Column)", "Move to Previous Column", "-",
                                      "Show Preview", "(Open Changes)", "Reveal in Explorer",
                                      "Reveal in file manager", "Copy Path"}));
  // In the last column a terminal may still move to the next one, unlike a document. It has no
  // file, so the reveal and copy items are left out instead of being disabled.
  EXPECT_EQ(menuOf(w, right, ColumnTab::of(t)),
            (std::vector<std::string>{"Close", "Close Others", "Close All", "-", "Lock Column", "Split Right",
                                      "Move to Next Column", "Move to Previous Column",
                                      "Move to Locked Right Column", "Move to Panel"}));
  // While a job runs only "Close" and "Lock Column" stay enabled; the batches, the split and the
  // moves are all disabled.
  w.app.setBusy(true);
  EXPECT_EQ(menuOf(w, right, ColumnTab::of(t)),
            (std::vector<std::string>{"Close", "(Close Others)", "(Close All)", "-", "Lock Column",
                                      "(Split Right)", "(Move to Next Column)", "(Move to Previous Column)",
                                      "(Move to Locked Right Column)", "(Move to Panel)"}));
  w.app.setBusy(false);
  // An untitled document has no path to reveal or copy; a pending close disables the batches.
  auto u = w.cols().newUntitled(*w.ws);
  // Set directly, as if the close of this document were waiting for the user's answer.
  w.ws->pendingClose = u;
  auto items = menuOf(w, w.fc().currentColumn(), ColumnTab::of(u));
  EXPECT_EQ(items[1], "(Close Others)");
  EXPECT_EQ(items[2], "(Close All)");
  // The path items are counted from the end, since the number of items before them depends on the
  // kind of tab and on whether it is a preview.
  EXPECT_EQ(items.back(), "(Copy Path)");
  EXPECT_EQ(items[items.size() - 2], "(Reveal in file manager)");
  EXPECT_EQ(items[items.size() - 3], "(Reveal in Explorer)");
}

// The part with the user and host is cut off, so that the text is a path usable on the host
// itself. A local path comes back unchanged.
TEST(TabMenu, CopyPathOfARemoteFileIsTheHostPath) {
  EXPECT_EQ(Columns::copyPathText("/ssh:build@web/srv/app/main.go"), "/srv/app/main.go");
  EXPECT_EQ(Columns::copyPathText("/home/u/a.txt"), "/home/u/a.txt");
}

TEST(TabMenu, ActionsArePostedAndRunOnTheColumnHoldingTheTab) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  ColumnPtr col = w.fc().columns[0];
  // Without a window to wake, the posted actions stay queued until drainPosts, which lets the test
  // look at the state in between.
  w.app.setPostWindow(nullptr);  // posts wait for a drain
  for (auto& item : w.cols().tabMenuItems(*w.ws, col, ColumnTab::of(a))) {
    if (item.label == "Close") w.cols().postTabAction(*w.ws, ColumnTab::of(a), item.activates, item.action);
  }
  // The close is only queued so far, so both tabs are still there.
  EXPECT_EQ(col->tabs.size(), 2u);
  w.app.drainPosts();
  EXPECT_EQ(stripNames(*col), std::vector<std::string>{"b.txt"});
  // A tab that has gone by then is dropped silently.
  w.cols().postTabAction(*w.ws, ColumnTab::of(a), true,
                         [](const ColumnPtr&) { FAIL() << "ran for a gone tab"; });
  // The lambda fails the test if it is run, so a quiet drain is the whole check.
  w.app.drainPosts();
}

TEST(BatchedClose, CloseOthersLeavesTheTab) {
  ColumnsWindow w;
  std::vector<DocumentPtr> docs;
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) docs.push_back(w.open(n));
  ColumnPtr col = w.fc().columns[0];
  // Fixes the order a, b, c, on which the order of the closes below depends.
  for (size_t i = 0; i < 3; ++i) col->placeTab(ColumnTab::of(docs[i]), static_cast<int64_t>(i));
  w.cols().closeOtherTabs(*w.ws, col, ColumnTab::of(docs[1]));
  EXPECT_EQ(stripNames(*col), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(col->active, docs[1]);
  // No batch is left behind once the last tab has been dealt with.
  EXPECT_FALSE(w.ws->tabClose);
  // Closed from the last to the first: c, then a; a is the newest entry.
  ASSERT_EQ(w.ws->closedTabs.size(), 2u);
  EXPECT_EQ(w.ws->closedTabs.front().tab.File, "a.txt");
}

// The batch sends each kind of tab through its own way of closing, and the two terminals end up
// differently: only the agent is found in the panel afterwards.
TEST(BatchedClose, CloseAllOverEveryKindEmptiesTheColumnAndAnAgentGoesToThePanel) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  ColumnPtr col = w.fc().columns[0];
  auto shell = w.shell("Shell 1");
  auto agent = w.shell("Agent", false);
  w.cols().addTerminalTab(*w.ws, shell, col);
  w.cols().addTerminalTab(*w.ws, agent, col);
  w.cols().addDiffTab(*w.ws, w.app.scm().makeDiffTab(w.ws->root, ScmChoice{.all = true, .key = "all"}, {}),
                      col);
  auto image = std::make_shared<ImageTab>(ImageTab{.path = w.project.Write("i.png", "png")});
  w.ws->images.push_back(image);
  w.cols().addImageTab(*w.ws, image, col);
  // One document, two terminals, one diff and one image, so that the emptied column below covers
  // each kind.
  ASSERT_EQ(col->orderedTabs().size(), 5u);
  w.cols().startTabClose(*w.ws, col);
  EXPECT_TRUE(col->orderedTabs().empty());
  EXPECT_EQ(w.cols().panelTerminals(), std::vector<TerminalPtr>{agent});
  EXPECT_FALSE(w.ws->tabClose);
}

// The batch stops at the unsaved document and leaves its state in the folder: `pendingClose` is
// the document asked about, `tabClose` the rest of the batch. Each answer starts from a new
// window.
TEST(BatchedClose, AnUnsavedDocumentPromptsAndTheAnswersSteerTheBatch) {
  enum Answer { kSave, kDiscard, kCancel };
  for (Answer answer : {kSave, kDiscard, kCancel}) {
    SCOPED_TRACE(answer);
    ColumnsWindow w;
    std::vector<DocumentPtr> docs;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) docs.push_back(w.open(n, "x\n"));
    ColumnPtr col = w.fc().columns[0];
    for (size_t i = 0; i < 3; ++i) col->placeTab(ColumnTab::of(docs[i]), static_cast<int64_t>(i));
    docs[1]->InsertText("edit ");
    // The batch runs from the last tab to the first: c is clean and closes, b is unsaved and stops
    // it, and a has not been reached yet.
    w.cols().startTabClose(*w.ws, col);
    // c closed; b waits for its prompt, in front.
    EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(w.ws->pendingClose, docs[1]);
    EXPECT_EQ(col->active, docs[1]);
    switch (answer) {
      case kSave:
        // Saving does not close the tab by itself; the document stays pending until the calls
        // after the switch.
        ASSERT_TRUE(w.cols().saveFile(*w.ws, docs[1]));
        break;
      case kDiscard:
        w.cols().discardFile(*w.ws, docs[1]);
        break;
      case kCancel:
        // A cancel drops the question and the batch together. With `tabClose` still set, the
        // advance below would have a batch to go on with.
        w.ws->pendingClose = nullptr;
        w.ws->tabClose.reset();
        break;
    }
    // The order matters: first the answered document is finished, then the batch goes on to a.txt.
    // After a cancel both calls find nothing to do and must leave the tabs alone.
    w.cols().finishPendingTabClose(*w.ws);
    w.cols().advanceTabClose(*w.ws);
    if (answer == kCancel) {
      EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"a.txt", "b.txt"}));
    } else {
      EXPECT_TRUE(col->orderedTabs().empty());
      // The edit is on disk only when the answer was to save; a discard closes the tab and leaves
      // the file as it was.
      EXPECT_EQ(base::ReadFile(w.project.Join("b.txt")).value(), answer == kSave ? "edit x\n" : "x\n");
    }
    EXPECT_FALSE(w.ws->tabClose);
    EXPECT_EQ(w.ws->pendingClose, nullptr);
  }
}

// Unlike closing the whole column, closing the others asks nothing: an unsaved document simply
// stays open.
TEST(BatchedClose, CloseOthersSkipsAnUnsavedDocumentWithoutPrompting) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  auto c = w.open("c.txt");
  ColumnPtr col = w.fc().columns[0];
  a->InsertText("edit ");
  w.cols().closeOtherTabs(*w.ws, col, ColumnTab::of(c));
  EXPECT_EQ(w.ws->pendingClose, nullptr);
  // b.txt was clean and closed; the edited a.txt and the kept c.txt remain.
  EXPECT_EQ(col->tabs.size(), 2u);
  EXPECT_TRUE(a->Dirty());
}

TEST(BatchedClose, WithAutoSaveItSavesThenClosesAndAFailingSaveEndsTheBatch) {
  ColumnsWindow w;
  auto p = w.app.prefs().current();
  p.AutoSave = true;
  w.app.prefs().adopt(p);
  auto a = w.open("a.txt", "a\n");
  auto b = w.open("b.txt", "b\n");
  auto c = w.open("c.txt", "c\n");
  ColumnPtr col = w.fc().columns[0];
  // With this order c is closed first and b second, so one save succeeds before the refused one,
  // and a is still waiting behind it.
  for (auto [doc, i] : {std::pair{a, 0}, {b, 1}, {c, 2}}) col->placeTab(ColumnTab::of(doc), i);
  c->InsertText("saved ");
  b->InsertText("refused ");
  // Another program changed b on disk, so its save is refused (a read-only folder would not stop
  // a test running as root).
  w.project.Write("b.txt", "changed elsewhere\n");
  // Counted before the batch, so that exactly one failure, the refused save of b, is expected from
  // it.
  uint64_t failures = w.app.failures();
  w.cols().startTabClose(*w.ws, col);
  EXPECT_EQ(base::ReadFile(w.project.Join("c.txt")).value(), "saved c\n");
  EXPECT_EQ(base::ReadFile(w.project.Join("b.txt")).value(), "changed elsewhere\n");
  EXPECT_EQ(w.app.failures(), failures + 1);
  // a.txt has no changes and could have closed, so its tab shows that the batch ended at b instead
  // of skipping it.
  EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_FALSE(w.ws->tabClose);
}

// The folders are listed from the nearest one upward, a/b and then a, and the opened folder itself
// is not among them.
TEST(Reveal, OpensTheFoldersUpwardWithinTheFolderOnly) {
  ColumnsWindow w;
  std::string f = w.project.Write("a/b/f.txt", "f");
  w.cols().revealTabFile(*w.ws, f);
  EXPECT_EQ(w.ws->revealPath, f);
  EXPECT_EQ(w.ws->revealed, (std::vector<std::string>{w.project.Join("a/b"), w.project.Join("a")}));
  // Emptied so that a folder added by the second call would be noticed.
  w.ws->revealed.clear();
  w.cols().revealTabFile(*w.ws, "/elsewhere/x.txt");
  EXPECT_TRUE(w.ws->revealed.empty());
  // A file outside the folder also leaves the last reveal target as it was.
  EXPECT_EQ(w.ws->revealPath, f);
}

TEST(Reveal, WorksForARemoteFolder) {
  ColumnsWindow w;
  FolderWorkspace& remote = w.cols().openFolder("/ssh:build@web/srv/app");
  w.cols().revealTabFile(remote, "/ssh:build@web/srv/app/a/b/f.txt");
  EXPECT_EQ(remote.revealPath, "/ssh:build@web/srv/app/a/b/f.txt");
  // The folders keep the remote prefix of the path, and the walk upward stops below the remote
  // folder just as it does for a local one.
  EXPECT_EQ(remote.revealed,
            (std::vector<std::string>{"/ssh:build@web/srv/app/a/b", "/ssh:build@web/srv/app/a"}));
  remote.revealed.clear();
  // The path on the host lies in the same folder and only the host differs, so the host has to be
  // part of the comparison.
  w.cols().revealTabFile(remote, "/ssh:other/srv/app/a/f.txt");
  EXPECT_TRUE(remote.revealed.empty());
}

}  // namespace
}  // namespace pelko
