// The closed-tab stack and reopening on real files: the cap, a lost column coming back, entries
// that cannot be reopened giving way, shells and the messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "columns_fixture.h"

namespace pelko {
namespace {

using testing::ColumnsWindow;
using testing::stripNames;

// The passes push f0 to f30, newest at the front, so the cap of thirty drops the oldest entry, f0,
// off the back.
TEST(ClosedTabs, ThirtyOneClosesKeepThirty) {
  ColumnsWindow w;
  for (int i = 0; i < 31; ++i) {
    auto doc = w.open("f" + std::to_string(i) + ".txt");
    w.cols().closeMixedTab(*w.ws, w.fc().columns[0], ColumnTab::of(doc));
  }
  ASSERT_EQ(w.ws->closedTabs.size(), 30u);
  EXPECT_EQ(w.ws->closedTabs.front().tab.File, "f30.txt");
  EXPECT_EQ(w.ws->closedTabs.back().tab.File, "f1.txt");
}

TEST(ClosedTabs, ALostColumnReturnsAtItsIndexAndWeightAndTakesItsNextTab) {
  // A positive saved weight is given back as it is; -3 cannot be a column's weight, so the
  // returned column falls back to 1.
  for (float saved : {0.5f, -3.0f}) {
    SCOPED_TRACE(saved);
    ColumnsWindow w;
    auto a = w.open("a.txt");
    auto b = w.open("b.txt");
    w.cols().splitFileRight();  // right: a view of b
    ColumnPtr right = w.fc().columns[1];
    auto c = w.open("c.txt");  // opens in the right (current) column
    // The view of b is closed before c, which leaves c on top of the stack and lets c's closing
    // take the empty right column away.
    w.cols().closeMixedTab(*w.ws, right, ColumnTab::of(right->tabs[0]));
    w.cols().closeMixedTab(*w.ws, right, ColumnTab::of(c));
    ASSERT_EQ(w.fc().columns.size(), 1u);
    // Overwritten by hand so that the weight checked below can only come from the entry, not from
    // the weight the column happened to have.
    for (auto& e : w.ws->closedTabs) e.weight = saved;
    w.cols().reopenClosedTab();
    ASSERT_EQ(w.fc().columns.size(), 2u);
    ColumnPtr back = w.fc().columns[1];
    EXPECT_FLOAT_EQ(back->weight, saved > 0 ? saved : 1.0f);
    EXPECT_EQ(stripNames(*back), std::vector<std::string>{"c.txt"});
    // The second entry finds its column present again: b goes back in at its old index 0, before
    // c, and no third column is made.
    w.cols().reopenClosedTab();
    EXPECT_EQ(w.fc().columns.size(), 2u);
    EXPECT_EQ(stripNames(*back), (std::vector<std::string>{"b.txt", "c.txt"}));
    EXPECT_EQ(w.app.failures(), 0u);
  }
}

TEST(ClosedTabs, ADeletedFileGivesWayToTheNextEntry) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  auto keep = w.open("keep.txt");
  ColumnPtr col = w.fc().columns[0];
  w.cols().closeMixedTab(*w.ws, col, ColumnTab::of(a));
  // Closed last, so b is the entry tried first. With its file gone, a single reopen has to pass
  // over it and bring back a.
  w.cols().closeMixedTab(*w.ws, col, ColumnTab::of(b));
  std::filesystem::remove(w.project.Join("b.txt"));
  w.cols().reopenClosedTab();
  EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"a.txt", "keep.txt"}));  // in place
  EXPECT_TRUE(w.ws->closedTabs.empty());
  uint64_t failures = w.app.failures();
  // With nothing left on the stack a reopen still counts as one failure, and the message has no
  // text after its prefix.
  w.cols().reopenClosedTab();
  EXPECT_EQ(w.app.status(), "Reopen: ");
  EXPECT_EQ(w.app.failures(), failures + 1);
}

TEST(ClosedTabs, ForeignTerminalsAndBrokenDiffEntriesAreDroppedNotLeftOnTop) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  ColumnPtr col = w.fc().columns[0];
  w.cols().closeMixedTab(*w.ws, col, ColumnTab::of(a));
  // Entries that can never be reopened, newest.
  ClosedFile foreign;
  foreign.tab.Terminal = true;  // a shell of another folder
  foreign.tab.TerminalKind = "shell";
  foreign.tab.File = "/elsewhere";
  ClosedFile broken;
  broken.tab.File = "x";  // neither file nor terminal nor diff of this folder
  broken.tab.External = true;
  w.ws->closedTabs.push_front(foreign);
  // Pushed last, so the order from the top is broken, foreign, a.txt. One call uses up all three
  // entries and opens only the last.
  w.ws->closedTabs.push_front(broken);
  w.cols().reopenClosedTab();
  EXPECT_EQ(stripNames(*w.fc().columns[0]), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(w.ws->closedTabs.empty());
}

TEST(ClosedTabs, AnInvalidExternalEntryAloneIsReported) {
  ColumnsWindow w;
  ClosedFile broken;
  // A relative path is not valid for an external tab. As the only entry, it has no later one to
  // give way to, so its own message reaches the status.
  broken.tab.File = "relative.txt";
  broken.tab.External = true;
  w.ws->closedTabs.push_front(broken);
  w.cols().reopenClosedTab();
  EXPECT_EQ(w.app.status(), "Reopen: invalid external tab");
}

TEST(ClosedTabs, AShellReturnsAsANewShell) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  ColumnPtr col = w.fc().columns[0];
  auto shell = w.shell("Shell 9");
  w.cols().addTerminalTab(*w.ws, shell, col);
  w.cols().closeMixedTab(*w.ws, col, ColumnTab::of(shell));
  w.cols().reopenClosedTab();
  ASSERT_EQ(col->terminals.size(), 1u);
  // The closed session is not revived: the entry only says that a shell stood here, and a
  // different session takes its place behind a.txt.
  EXPECT_NE(col->terminals[0], shell);
  EXPECT_TRUE(col->terminals[0]->standalone);
  EXPECT_TRUE(col->terminalActive);
  EXPECT_EQ(stripNames(*col)[1], "Terminal · " + col->terminals[0]->name);
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(ClosedTabs, AFileEntryWaitsForARunningFileOperation) {
  testing::ColumnsWindow w;
  auto a = w.open("a.txt");
  w.cols().closeMixedTab(*w.ws, w.fc().columns[0], ColumnTab::of(a));
  w.app.setBusyRootsForSearch(w.project.Path(), "");
  uint64_t failures = w.app.failures();
  w.cols().reopenClosedTab();
  EXPECT_EQ(w.app.status(), "Reopen: wait for the file operation to finish");
  EXPECT_EQ(w.app.failures(), failures + 1);
  // Unlike an entry whose file was deleted, one that meets a busy root stays on the stack, so the
  // same call succeeds once the root is free.
  EXPECT_EQ(w.ws->closedTabs.size(), 1u);
  w.app.setBusyRootsForSearch("", "");
  w.cols().reopenClosedTab();
  EXPECT_TRUE(w.ws->closedTabs.empty());
  EXPECT_EQ(w.ws->docs.size(), 1u);
}

}  // namespace
}  // namespace pelko
