// Tab drops on zones, strips and the empty editor area: zone widths, the eight-column refusal on
// side zones, payloads of another folder, terminals from the panel and merges of every kind.
#include <gtest/gtest.h>

#include "columns_fixture.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {
namespace {

using testing::ColumnsWindow;
using testing::stripNames;

// A side zone is a quarter of the column's width but at most 140, and the middle gets the rest.
TEST(DropZones, WidthsFollowTheColumnWidth) {
  struct Case {
    float width, side, middle;
  };
  // At 400 a quarter is 100, leaving 200. At 1000 a quarter would be 250, so the cap gives 140 and
  // leaves 720. 560 is the width where the quarter just reaches the cap.
  const Case cases[] = {{400, 100, 200}, {1000, 140, 720}, {560, 140, 280}, {100, 25, 50}};
  for (const auto& tc : cases) {
    auto [side, middle] = Columns::dropZoneWidths(tc.width);
    EXPECT_FLOAT_EQ(side, tc.side) << tc.width;
    EXPECT_FLOAT_EQ(middle, tc.middle) << tc.width;
  }
}

// The last argument of dropOnZone picks the zone: -1 is left, 0 the middle and 1 right. The new
// column takes half the weight of the one it was dropped on, here 1 split into 0.5 and 0.5.
TEST(DropZones, ASideZoneMakesAColumnBesideItAndSharesItsWeight) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  ColumnPtr col = w.fc().columns[0];
  TabDrag drag{w.project.Path(), ColumnTab::of(b)};
  w.cols().dropOnZone(*w.ws, col, drag, 1);
  ASSERT_EQ(w.fc().columns.size(), 2u);
  EXPECT_EQ(stripNames(*w.fc().columns[1]), std::vector<std::string>{"b.txt"});
  EXPECT_FLOAT_EQ(w.fc().columns[0]->weight, 0.5f);
  EXPECT_FLOAT_EQ(w.fc().columns[1]->weight, 0.5f);
  EXPECT_EQ(w.fc().currentColumn(), w.fc().columns[1]);
  // The only tab of a column dropped on its own side zone changes nothing.
  w.cols().dropOnZone(*w.ws, w.fc().columns[1], drag, -1);
  EXPECT_EQ(w.fc().columns.size(), 2u);
  // Dropped on the other column's left zone it moves into a new column left of it.
  w.cols().dropOnZone(*w.ws, w.fc().columns[0], drag, -1);
  ASSERT_EQ(w.fc().columns.size(), 2u);  // the emptied column went
  // The count is the same as before the drop, so the names have to show the move: b.txt was on the
  // right and is now on the left.
  EXPECT_EQ(stripNames(*w.fc().columns[0]), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(stripNames(*w.fc().columns[1]), std::vector<std::string>{"a.txt"});
}

TEST(DropZones, AtEightColumnsSideZonesRefuseAndTheMiddleAccepts) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  for (int i = 0; i < 7; ++i) w.cols().splitFileRight();
  ASSERT_EQ(w.fc().columns.size(), 8u);
  // b.txt is only in the last column, so the first one holds just a.txt until the accepted drop.
  auto b = w.open("b.txt");  // in the current, last column
  ColumnPtr first = w.fc().columns[0];
  TabDrag drag{w.project.Path(), ColumnTab::of(b)};
  // Taken before the drop because the refusal is itself counted as a failure.
  uint64_t failures = w.app.failures();
  w.cols().dropOnZone(*w.ws, first, drag, 1);
  EXPECT_EQ(w.app.status(), "At most eight columns can be open");
  EXPECT_EQ(w.app.failures(), failures + 1);
  EXPECT_EQ(w.fc().columns.size(), 8u);
  // The middle zone adds no column, so the limit does not stand in its way.
  w.cols().dropOnZone(*w.ws, first, drag, 0);
  EXPECT_EQ(stripNames(*first), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(DropZones, APayloadOfAnotherFolderDropsNothing) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  ColumnPtr col = w.fc().columns[0];
  // The tab is a real one of this window and only the folder path is foreign, so the refusal must
  // come from comparing the folders.
  TabDrag foreign{"/another/folder", ColumnTab::of(b)};
  for (int side : {-1, 0, 1}) w.cols().dropOnZone(*w.ws, col, foreign, side);
  // An accepted drop before a.txt would turn the order into b.txt, a.txt; the unchanged order
  // below rules that out.
  w.cols().dropOnStrip(*w.ws, col, foreign, ColumnTab::of(a));
  EXPECT_EQ(w.fc().columns.size(), 1u);
  EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(DropOnStrip, LandsBeforeTheTargetOrAtTheEnd) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  auto c = w.open("c.txt");
  ColumnPtr col = w.fc().columns[0];
  // Sets the order by hand, so that the test does not depend on where newly opened tabs are put.
  for (auto [doc, i] : {std::pair{a, 0}, {b, 1}, {c, 2}}) col->placeTab(ColumnTab::of(doc), i);
  TabDrag dragA{w.project.Path(), ColumnTab::of(a)};
  // An empty target tab means the end of the strip.
  w.cols().dropOnStrip(*w.ws, col, dragA, ColumnTab{});
  EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"b.txt", "c.txt", "a.txt"}));
  // A tab moved within its own column is taken out and put in again before the target, so the
  // first order is back.
  w.cols().dropOnStrip(*w.ws, col, dragA, ColumnTab::of(b));
  EXPECT_EQ(stripNames(*col), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST(DropTerminal, FromThePanelItLandsInPlaceAForeignOneIsRefused) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  ColumnPtr col = w.fc().columns[0];
  auto agent = w.shell("Agent", false);
  // Closing this terminal's tab does not end it but sends it to the panel, so adding and closing
  // it gives the test a panel terminal to drag.
  w.cols().addTerminalTab(*w.ws, agent, col);
  w.cols().closeMixedTab(*w.ws, col, ColumnTab::of(agent));  // back to the panel
  ASSERT_EQ(w.cols().panelTerminals().size(), 1u);
  TabDrag drag{w.project.Path(), ColumnTab::of(agent)};
  // The target is the tab at index 1, so the terminal takes that index and pushes the tab to the
  // right. It also comes to the front and leaves the panel's list.
  w.cols().dropOnStrip(*w.ws, col, drag, col->orderedTabs()[1]);
  EXPECT_EQ(stripNames(*col)[1], "Terminal · Agent");
  EXPECT_EQ(col->activeTab(), ColumnTab::of(agent));
  EXPECT_TRUE(w.cols().panelTerminals().empty());
  auto foreign =
      std::make_shared<TerminalTab>(TerminalTab{.id = "f", .name = "F", .workspace = "/elsewhere"});
  // The terminal names another folder as its workspace, which is enough for the check to reject
  // it.
  EXPECT_FALSE(w.cols().validTabDrop(*w.ws, ColumnTab::of(foreign)));
}

// Of the two payloads dropped on a folder without columns, the document's makes none and the
// terminal's makes the first one.
TEST(DropTerminal, OnTheEmptyEditorAreaItMakesTheFirstColumn) {
  ColumnsWindow w;
  w.cols().layoutState(*w.ws).loaded = true;
  auto shell = w.shell("Shell 1");
  auto a = w.open("a.txt");
  ColumnPtr col = w.fc().columns[0];
  w.cols().addTerminalTab(*w.ws, shell, col);
  w.cols().closeMixedTab(*w.ws, col, ColumnTab::of(a));
  // Put the shell in the panel and leave the folder without columns.
  w.cols().tabMenuItems(*w.ws, col, ColumnTab::of(shell)).back().action(col);
  // The emptied column may be gone or may stay behind empty; clearing the list gives the same
  // start in both cases.
  ASSERT_TRUE(w.fc().columns.empty() || w.fc().columns[0]->empty());
  w.fc().columns.clear();
  TabDrag document{w.project.Path(), ColumnTab::of(a)};
  w.cols().dropOnEmptyArea(*w.ws, document);
  EXPECT_TRUE(w.fc().columns.empty());
  w.cols().dropOnEmptyArea(*w.ws, TabDrag{w.project.Path(), ColumnTab::of(shell)});
  ASSERT_EQ(w.fc().columns.size(), 1u);
  EXPECT_EQ(w.fc().columns[0]->terminals, std::vector<TerminalPtr>{shell});
  EXPECT_TRUE(w.fc().columns[0]->terminalActive);
}

// When the target column already has a tab of the same content, the target's own tab object stays
// and the dragged one goes.
TEST(DropMerge, DiffAndImageTabsMergeWithTheTargetsTab) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  w.cols().splitFileRight();
  ColumnPtr left = w.fc().columns[0];
  ColumnPtr right = w.fc().columns[1];
  // Two tabs of the same choice.
  auto diffL = w.app.scm().makeDiffTab(w.ws->root, ScmChoice{.all = true, .key = "all"}, {});
  auto diffR = w.app.scm().makeDiffTab(w.ws->root, ScmChoice{.all = true, .key = "all"}, {});
  w.cols().addDiffTab(*w.ws, diffL, left);
  w.cols().addDiffTab(*w.ws, diffR, right);
  std::string png = w.project.Write("i.png", "png");
  auto imgL = std::make_shared<ImageTab>(ImageTab{.path = png});
  auto imgR = std::make_shared<ImageTab>(ImageTab{.path = png});
  // The folder keeps its own list of images besides the columns' lists, so the merge has to take
  // the dragged image out of both.
  w.ws->images = {imgL, imgR};
  w.cols().addImageTab(*w.ws, imgL, left);
  w.cols().addImageTab(*w.ws, imgR, right);
  w.cols().dropMixedTab(*w.ws, right, ColumnTab::of(diffL), 0);
  w.cols().dropMixedTab(*w.ws, right, ColumnTab::of(imgL), 0);
  EXPECT_TRUE(left->diffs.empty());
  EXPECT_TRUE(left->images.empty());
  // These lists hold pointers, so the comparison tells the surviving object from its twin with the
  // same content.
  EXPECT_EQ(right->diffs, std::vector<DiffPtr>{diffR});
  EXPECT_EQ(right->images, std::vector<ImagePtr>{imgR});
  EXPECT_EQ(w.ws->images, std::vector<ImagePtr>{imgR});
  // The image was dropped last, so its surviving tab is the one in front.
  EXPECT_EQ(right->activeTab(), ColumnTab::of(imgR));
}

}  // namespace
}  // namespace pelko
