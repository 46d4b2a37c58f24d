// The column model on real documents: the file column and locks, the eight-column limit, showing
// documents as views, splits, moves, releasing views and resizing.
#include <gtest/gtest.h>

#include "columns_fixture.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {
namespace {

using testing::ColumnsWindow;
using testing::stripNames;

// One row of the table. Columns made by makeColumns have ids one above their index, so current 1
// is expected as id 2; the id, unlike the index, still names the same column after one is inserted
// at its left.
struct OpenColumnCase {
  const char* name;
  std::vector<bool> locks;
  int64_t current;
  int64_t wantIndex;      // index of the column given, after the call
  size_t wantCount;       // number of columns after the call
  int64_t wantCurrentId;  // id of the current column after the call
  bool wantUnlocked;      // the given column is unlocked afterwards
};

TEST(FileOpenColumn, PicksTheColumnForNewFilesByTheLockRules) {
  // The current column is taken if unlocked, then the nearest unlocked one at its left, then one
  // at its right. With locks {false, true, true, false} and current 2, index 0 wins although index
  // 3 is adjacent. Finding the column never changes which one is current.
  const OpenColumnCase cases[] = {
      {"current unlocked", {false, false}, 1, 1, 2, 2, true},
      {"nearer left before right", {false, true, true, false}, 2, 0, 4, 3, true},
      {"scan left first even when right is adjacent", {true, false, true, false}, 2, 1, 4, 3, true},
      {"only a right one", {true, true, false}, 0, 2, 3, 1, true},
      {"three locked make a new far-left column", {true, true, true}, 1, 0, 4, 2, true},
      {"eight locked unlock the first", {true, true, true, true, true, true, true, true}, 3, 0, 8, 4, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ColumnsWindow w;
    w.makeColumns(tc.locks, tc.current);
    // Read before the call, because an inserted column becomes the new front and takes half of
    // this weight.
    float firstWeight = w.fc().columns.front()->weight;
    ColumnPtr got = w.cols().fileOpenColumn(*w.ws);
    ASSERT_TRUE(got);
    EXPECT_EQ(w.indexOf(got), tc.wantIndex);
    EXPECT_EQ(w.fc().columns.size(), tc.wantCount);
    EXPECT_EQ(w.fc().currentColumn()->id, tc.wantCurrentId);
    EXPECT_EQ(!got->locked, tc.wantUnlocked);
    EXPECT_EQ(w.fc().fileColumn, got);
    // Only the row with three locked columns grows, from 3 to 4. Eight locked columns leave no
    // room for another, so there the first is unlocked instead.
    if (tc.wantCount > tc.locks.size()) {
      // The new column and the old first column share the old first column's weight.
      EXPECT_FLOAT_EQ(got->weight, firstWeight / 2);
      EXPECT_FLOAT_EQ(w.fc().columns[1]->weight, firstWeight / 2);
      EXPECT_TRUE(got->empty());
    }
  }
}

TEST(FileOpenColumn, NoColumnsGivesNone) {
  ColumnsWindow w;
  // A folder without columns gets null, not a fresh column, so callers have to handle that result.
  EXPECT_EQ(w.cols().fileOpenColumn(*w.ws), nullptr);
}

TEST(ColumnLock, LockingTheLastUnlockedOfEightIsRefused) {
  ColumnsWindow w;
  w.makeColumns({true, true, true, false, true, true, true, true}, 3);
  uint64_t failures = w.app.failures();
  // Locking index 3 would leave no unlocked column for new files, and at eight none can be
  // inserted, so the lock is refused and counted as a failure.
  w.cols().toggleColumnLock(*w.ws, w.fc().columns[3]);
  EXPECT_FALSE(w.fc().columns[3]->locked);
  EXPECT_EQ(w.app.status(), "Keep one working column available (eight-column limit)");
  EXPECT_EQ(w.app.failures(), failures + 1);
  EXPECT_EQ(w.fc().columns.size(), 8u);
}

TEST(ColumnLock, LockingTheOnlyUnlockedOfThreeInsertsAWorkingColumnLeft) {
  ColumnsWindow w;
  w.makeColumns({true, false, true}, 1);
  ColumnPtr locking = w.fc().columns[1];
  // The working column goes in at index 0 and shifts the locked one from 1 to 2. The current
  // column has to follow that shift, which is why it is compared by pointer and not by index.
  w.cols().toggleColumnLock(*w.ws, locking);
  EXPECT_TRUE(locking->locked);
  ASSERT_EQ(w.fc().columns.size(), 4u);
  EXPECT_FALSE(w.fc().columns[0]->locked);
  EXPECT_EQ(w.fc().fileColumn, w.fc().columns[0]);
  EXPECT_EQ(w.fc().currentColumn(), locking);  // the current column stays the same column
  EXPECT_EQ(w.app.failures(), 0u);
}

TEST(ColumnLock, UnlockingAnEmptyColumnRemovesIt) {
  ColumnsWindow w;
  w.makeColumns({false, true, false}, 0);
  ColumnPtr first = w.fc().columns[0];
  // The column at index 1 holds no tabs and stayed only because of its lock, so unlocking removes
  // it. The current column, at its left, is untouched.
  w.cols().toggleColumnLock(*w.ws, w.fc().columns[1]);
  ASSERT_EQ(w.fc().columns.size(), 2u);
  EXPECT_EQ(w.fc().currentColumn(), first);
  // The only column stays when unlocked.
  w.makeColumns({true}, 0);
  w.cols().toggleColumnLock(*w.ws, w.fc().columns[0]);
  EXPECT_EQ(w.fc().columns.size(), 1u);
  EXPECT_FALSE(w.fc().columns[0]->locked);
}

TEST(ColumnLock, ActiveLockMakesTheFirstColumnFromOpenDocuments) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  w.fc().columns.clear();  // documents open without columns, as a column-less folder holds them
  // With no columns, one is first made holding the open documents and then locked. As that leaves
  // no unlocked column, the locking rule adds a working one at index 0, so the documents end up at
  // index 1.
  w.cols().toggleActiveColumnLock();
  ASSERT_EQ(w.fc().columns.size(), 2u);  // the locked first column and a working one at its left
  EXPECT_TRUE(w.fc().columns[1]->locked);
  EXPECT_EQ(w.fc().columns[1]->tabs, std::vector<DocumentPtr>{a});
}

TEST(ShowDocument, OpenedFilesGoToOneColumnAndTheSameBufferOnlySelects) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  ASSERT_EQ(w.fc().columns.size(), 1u);
  ColumnPtr col = w.fc().columns[0];
  EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(col->active, b);
  // Showing a again selects its tab; no second view.
  EXPECT_EQ(w.cols().showDocument(*w.ws, a), a);
  EXPECT_EQ(col->tabs.size(), 2u);
  EXPECT_EQ(col->active, a);
  EXPECT_EQ(w.ws->active, a);
}

TEST(ShowDocument, ADocumentShownInAnotherColumnGetsAForkedView) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  w.cols().splitFileRight();
  ASSERT_EQ(w.fc().columns.size(), 2u);
  ColumnPtr right = w.fc().columns[1];
  ASSERT_EQ(right->tabs.size(), 1u);
  EXPECT_NE(right->tabs[0], a);
  // The split makes a second document object over the same text buffer, so identity differs while
  // edits are shared. Both count as views of a, and the two columns divide the weight of the one
  // that was split.
  EXPECT_TRUE(right->tabs[0]->SameBuffer(a.get()));
  EXPECT_EQ(w.fc().viewCount(*a), 2);
  EXPECT_FLOAT_EQ(w.fc().columns[0]->weight + right->weight, 1.0f);
  // Showing a in the left column again only selects; showing it in a third column forks again.
  auto b = w.open("b.txt");
  // The split made the right column current, so the file opened next lands there behind the forked
  // view.
  EXPECT_EQ(w.fc().currentColumn(), right);
  EXPECT_EQ(right->tabs.size(), 2u);
  EXPECT_EQ(right->tabs[1], b);
}

TEST(SplitRight, EightColumnsRefuseDocumentAndDiffSplits) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  // One column plus seven splits gives the limit of eight; the next split is the first to be
  // refused.
  for (int i = 0; i < 7; ++i) w.cols().splitFileRight();
  ASSERT_EQ(w.fc().columns.size(), 8u);
  uint64_t failures = w.app.failures();
  w.cols().splitFileRight();
  EXPECT_EQ(w.fc().columns.size(), 8u);
  EXPECT_EQ(w.app.status(), "At most eight text columns can be open");
  EXPECT_EQ(w.app.failures(), failures + 1);

  auto diff = w.app.scm().makeDiffTab(w.ws->root, ScmChoice{.all = true, .key = "all"}, {});
  w.cols().addDiffTab(*w.ws, diff, w.fc().currentColumn());
  // With the diff tab in front the split takes the path for diffs, which has its own wording of
  // the limit. The failure count is still taken from before the first refusal, hence two more.
  w.cols().splitFileRight();
  EXPECT_EQ(w.app.status(), "At most eight columns can be open");
  EXPECT_EQ(w.app.failures(), failures + 2);
  EXPECT_EQ(w.fc().columns.size(), 8u);
}

TEST(FocusColumn, WrapsBothWays) {
  ColumnsWindow w;
  w.makeColumns({false, false, false}, 2);
  // From index 2, the last of three, a step right comes to 0, and the step left from there returns
  // to 2.
  w.cols().focusFileColumn(1);
  EXPECT_EQ(w.fc().column, 0);
  w.cols().focusFileColumn(-1);
  EXPECT_EQ(w.fc().column, 2);
  EXPECT_TRUE(w.fc().columnFocus);
}

TEST(MoveTab, ADocumentNeverMovesRightOfTheLastColumnATerminalMakesOne) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  // Neither direction has a neighbouring column, and for a document none is made, so both calls
  // leave the single tab where it is.
  w.cols().moveFileTab(1);
  EXPECT_EQ(w.fc().columns.size(), 1u);
  EXPECT_EQ(w.fc().columns[0]->tabs.size(), 1u);
  w.cols().moveFileTab(-1);
  EXPECT_EQ(w.fc().columns.size(), 1u);

  auto t = w.shell("Shell 1");
  w.cols().addTerminalTab(*w.ws, t, w.fc().columns[0]);
  // The terminal is now the tab in front, so it is the one moved. Its new column shares the old
  // column's weight and becomes current, while the document stays behind.
  w.cols().moveFileTab(1);
  ASSERT_EQ(w.fc().columns.size(), 2u);
  EXPECT_EQ(w.fc().columns[1]->terminals, std::vector<TerminalPtr>{t});
  EXPECT_TRUE(w.fc().columns[0]->terminals.empty());
  EXPECT_EQ(w.fc().column, 1);
  EXPECT_FLOAT_EQ(w.fc().columns[0]->weight + w.fc().columns[1]->weight, 1.0f);
}

TEST(ReleaseView, ReleasingTheActiveViewSelectsTheLastDocument) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  auto c = w.open("c.txt");
  ColumnPtr col = w.fc().columns[0];
  w.cols().showDocument(*w.ws, a);
  w.cols().releaseColumnView(*w.ws, col, a);
  // The last document in the strip is chosen, not the neighbour: with a, b and c open, releasing a
  // selects c and passes over b.
  EXPECT_EQ(col->active, c);
  EXPECT_TRUE(a->ViewClosed());
  // Without documents the terminal comes to the front.
  auto t = w.shell("Shell 1");
  col->terminals.push_back(t);
  // Set by hand without terminalActive, so the flag checked below must come from releasing the
  // last document. The terminal also keeps the column from counting as empty.
  col->terminal = t;
  w.cols().releaseColumnView(*w.ws, col, c);
  w.cols().releaseColumnView(*w.ws, col, b);
  EXPECT_EQ(col->active, nullptr);
  EXPECT_TRUE(col->terminalActive);
  EXPECT_EQ(w.fc().columns.size(), 1u);
}

TEST(ReleaseView, AnEmptyColumnGoesUnlessAnotherColumnIsLocked) {
  for (bool otherLocked : {false, true}) {
    SCOPED_TRACE(otherLocked);
    ColumnsWindow w;
    auto a = w.open("a.txt");
    w.cols().splitFileRight();
    ColumnPtr right = w.fc().columns[1];
    // When the left column is locked, the emptied right one is the only place left for new files,
    // so it stays; otherwise it is removed.
    w.fc().columns[0]->locked = otherLocked;
    w.cols().releaseColumnView(*w.ws, right, right->tabs[0]);
    EXPECT_EQ(w.fc().columns.size(), otherLocked ? 2u : 1u);
  }
}

struct ResizeCase {
  // The pixel widths of the two neighbouring columns and the signed distance dragged.
  float a, b, dx;
  float wantLeft;  // the left column's width share after the drag, in pixels
};

TEST(ResizeColumns, KeepsEightyPixelsAndTheWeightSum) {
  // Each side keeps at least 80 pixels: 300 - 260 = 40 is raised to 80, and 300 + 400 = 700 is cut
  // to 600 - 80 = 520. The last two rows total 160 or less, where both sides cannot keep 80 with
  // room to move, so nothing changes.
  const ResizeCase cases[] = {
      {300, 300, 50, 350}, {300, 300, -260, 80}, {300, 300, 400, 520}, {90, 70, 10, 90}, {80, 80, -5, 80},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(::testing::Message() << tc.a << "+" << tc.b << " by " << tc.dx);
    ColumnsWindow w;
    w.makeColumns({false, false}, 0);
    // Deliberately not in proportion to the pixel widths, so an untouched weight can be told from
    // one worked out from the drag.
    w.fc().columns[0]->weight = 0.6f;
    w.fc().columns[1]->weight = 0.4f;
    w.cols().resizeColumns(*w.ws, 0, tc.a, tc.b, tc.dx);
    float sum = w.fc().columns[0]->weight + w.fc().columns[1]->weight;
    EXPECT_FLOAT_EQ(sum, 1.0f);
    if (tc.a + tc.b <= 160) {
      EXPECT_FLOAT_EQ(w.fc().columns[0]->weight, 0.6f);  // nothing at 160 px or less
    } else {
      // The pair's weight sum, here 1, is divided by pixels: 350 of 600 gives about 0.583, and the
      // right column gets the rest.
      EXPECT_FLOAT_EQ(w.fc().columns[0]->weight, tc.wantLeft / (tc.a + tc.b));
    }
  }
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(Probe, DescribesTheFoldersColumnsTabsLayoutAndClosedStack) {
  testing::ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  w.cols().closeMixedTab(*w.ws, w.fc().columns[0], ColumnTab::of(b));
  // Set on the field directly: toggling the lock would insert a working column, and the probe
  // would then list two columns.
  w.fc().columns[0]->locked = true;
  base::Json p = w.cols().probe();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0]["root"], w.project.Path());
  EXPECT_EQ(p[0]["current"], true);
  EXPECT_EQ(p[0]["closed"], 1);
  ASSERT_EQ(p[0]["columns"].size(), 1u);
  EXPECT_EQ(p[0]["columns"][0]["tabs"], base::Json::array({"a.txt"}));
  // Closing b, the tab in front, made a the active one.
  EXPECT_EQ(p[0]["columns"][0]["active"], "a.txt");
  EXPECT_EQ(p[0]["columns"][0]["locked"], true);
  EXPECT_EQ(p[0]["layout"]["dirty"], true);
  EXPECT_EQ(p[0]["layout"]["failed"], false);
}

}  // namespace
}  // namespace pelko
