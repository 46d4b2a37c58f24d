// The mixed tab strip: reconciling the visible order with the four groups (without allocating
// when nothing changed), placing tabs, closing with the next active tab, and the labels.
#include <gtest/gtest.h>

#include <algorithm>

#include "columns_fixture.h"
#include "input/input_harness.h"
#include "support/alloc_count.h"
#include "workbench/scm/blame.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {
namespace {

using testing::ColumnsWindow;
using testing::stripNames;

// A column holding document A, terminal T and diff X in that visible order.
struct MixedColumn {
  ColumnsWindow w;
  DocumentPtr a;
  TerminalPtr t;
  DiffPtr x;
  ColumnPtr col;
  MixedColumn() {
    a = w.open("a.txt");
    col = w.fc().columns[0];
    t = w.shell("T");
    x = w.app.scm().makeDiffTab(w.ws->root, ScmChoice{.all = true, .key = "all"}, {});
    col->terminals.push_back(t);
    col->diffs.push_back(x);
    col->orderedTabs();
  }
};

TEST(OrderedTabs, AnUnchangedOrderIsGivenBackWithoutAllocating) {
  MixedColumn m;
  const auto* before = m.col->order.data();
  uint64_t start = support::ThreadAllocations();
  for (int i = 0; i < 100; ++i) {
    const auto& order = m.col->orderedTabs();
    ASSERT_EQ(order.size(), 3u);
  }
  EXPECT_EQ(support::ThreadAllocations() - start, 0u);
  EXPECT_EQ(m.col->order.data(), before);
  EXPECT_EQ(stripNames(*m.col), (std::vector<std::string>{"a.txt", "Terminal · T", "Changes"}));
}

TEST(OrderedTabs, EightColumnsOf256TabsRedrawWithoutAllocating) {
  ColumnsWindow w;
  auto doc = w.open("a.txt");
  std::vector<ColumnPtr> columns;
  for (int c = 0; c < 8; ++c) {
    auto col = std::make_shared<FileColumn>();
    for (int i = 0; i < 256; ++i) col->terminals.push_back(w.shell("s" + std::to_string(c * 256 + i)));
    columns.push_back(col);
  }
  auto drawOnce = [&] {
    for (const auto& col : columns) Columns::refreshStrip(*col);
  };
  auto tabsRead = [&] {
    size_t n = 0;
    for (const auto& col : columns) n += col->strip.tabsRead;
    return n;
  };
  drawOnce();  // the first frame builds the orders and the strip entries
  EXPECT_EQ(tabsRead(), 8u * 256u);
  EXPECT_EQ(support::AllocationsIn([&] {
              for (int frame = 0; frame < 10; ++frame) drawOnce();
            }),
            0u);
  // An unchanged refresh reads no tab.
  EXPECT_EQ(tabsRead(), 0u);
  ASSERT_EQ(columns[7]->strip.entries.size(), 256u);
  EXPECT_EQ(columns[7]->strip.entries[255].label(), "Terminal · s2047");
  // A marked change is picked up by the next refresh, which reads that tab alone, and only that
  // entry's texts are made again.
  columns[7]->terminals[3]->name = "renamed";
  columns[7]->terminals[3]->shown.Mark();
  const char* untouched = columns[7]->strip.entries[4].label().data();
  drawOnce();
  EXPECT_EQ(columns[7]->strip.entries[3].label(), "Terminal · renamed");
  EXPECT_EQ(columns[7]->strip.entries[4].label().data(), untouched);
  EXPECT_EQ(tabsRead(), 1u);
  EXPECT_EQ(columns[7]->strip.tabsRead, 1u);
  drawOnce();
  EXPECT_EQ(tabsRead(), 0u);
  // A new front tab redoes the old front's entry and the new one's, reading those two alone.
  columns[2]->terminal = columns[2]->terminals[10];
  columns[2]->terminalActive = true;
  drawOnce();
  EXPECT_EQ(columns[2]->strip.entries[10].label(), "▸ Terminal · s522");
  EXPECT_EQ(tabsRead(), 1u);
  columns[2]->terminal = columns[2]->terminals[11];
  drawOnce();
  EXPECT_EQ(columns[2]->strip.entries[10].label(), "Terminal · s522");
  EXPECT_EQ(columns[2]->strip.entries[11].label(), "▸ Terminal · s523");
  EXPECT_EQ(tabsRead(), 2u);
}

// The strip keeps its entries while the column's lists hold the same tabs in the same places; a
// list changed in place (same length, same storage) is seen by the next refresh all the same.
TEST(OrderedTabs, AStripSeesItsListsChangedInPlace) {
  ColumnsWindow w;
  std::vector<DocumentPtr> docs;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) docs.push_back(w.open(name));
  ColumnPtr col = w.fc().columns[0];
  ASSERT_EQ(col->orderedTabs().size(), 4u);
  auto labels = [&] {
    Columns::refreshStrip(*col);
    std::vector<std::string> out;
    for (const StripEntry& e : col->strip.entries) out.emplace_back(e.label());
    return out;
  };
  const std::vector<std::string> first = labels();
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(labels(), first);
  EXPECT_EQ(col->strip.tabsRead, 0u);
  // Two documents swapped in both lists: the same lengths and storage, other tabs in two places.
  const auto* storage = col->order.data();
  std::swap(col->tabs[0], col->tabs[1]);
  std::swap(col->order[0], col->order[1]);
  ASSERT_EQ(col->order.data(), storage);
  std::vector<std::string> swapped = labels();
  EXPECT_EQ(swapped[0], first[1]);
  EXPECT_EQ(swapped[1], first[0]);
  EXPECT_EQ(col->strip.tabsRead, 2u);
  // The order alone changed in place: it no longer matches the groups, and is reconciled.
  std::swap(col->order[2], col->order[3]);
  std::vector<std::string> moved = labels();
  EXPECT_EQ(moved[2], first[3]);
  EXPECT_EQ(moved[3], first[2]);
  // A group's tab replaced in place by another document: the strip shows the new one.
  DocumentPtr e = w.open("e.txt");
  ColumnPtr other = w.fc().columns[0];
  ASSERT_EQ(other, col);
  std::erase(col->tabs, e);
  std::erase(col->order, ColumnTab::of(e));
  Columns::refreshStrip(*col);
  ASSERT_EQ(col->strip.entries.size(), 4u);
  const DocumentPtr replaced = col->tabs[3];
  col->tabs[3] = e;
  std::vector<std::string> now = labels();
  ASSERT_EQ(now.size(), 4u);
  EXPECT_TRUE(
      std::any_of(now.begin(), now.end(), [](const std::string& l) { return l.find("e.txt") != l.npos; }));
  EXPECT_FALSE(std::any_of(col->strip.entries.begin(), col->strip.entries.end(),
                           [&](const StripEntry& x) { return x.tab.doc() == replaced.get(); }));
  // A terminal of a mixed strip replaced in place by another.
  TerminalPtr t = w.shell("T"), u = w.shell("U");
  col->terminals.push_back(t);
  EXPECT_EQ(labels().back(), "Terminal · T");
  col->terminals.back() = u;
  EXPECT_EQ(labels().back(), "Terminal · U");
  EXPECT_EQ(labels().back(), "Terminal · U");
  EXPECT_EQ(col->strip.tabsRead, 0u);
}

// The whole editor area drawn head-less: eight columns, each with a view of every document (one
// strip of 64 tabs per column, one editor view in front per column).
TEST(OrderedTabs, AnUnchangedFrameOfEightColumnsAllocatesNothing) {
#ifdef _WIN32
  // The Windows text engine and file paths allocate per frame still (436 a frame under Wine);
  // the bound is measured on the POSIX build only for now.
  GTEST_SKIP() << "frame allocations are bounded on the POSIX build only";
#endif
  ColumnsWindow w;
  // The inline blame of the caret line rests 350 ms before its one query: on the injected clock,
  // so that the query starts and answers in the first frames, not in the counted ones.
  w.app.scm().setClock(w.clock);
  std::vector<DocumentPtr> docs;
  for (int i = 0; i < 64; ++i) {
    std::string text;
    for (int l = 0; l < 40; ++l) text += "line " + std::to_string(l) + " of file " + std::to_string(i) + "\n";
    docs.push_back(w.open("f" + std::to_string(i) + ".txt", text));
  }
  for (int k = 1; k < 8; ++k) {
    w.cols().splitFileRight();
    ColumnPtr col = w.fc().columns.back();
    for (const auto& doc : docs) w.cols().showDocumentIn(*w.ws, col, doc, false);
  }
  ASSERT_EQ(w.fc().columns.size(), 8u);
  for (const auto& col : w.fc().columns) ASSERT_EQ(col->orderedTabs().size(), 64u);
  navo::ui::testing::InputHarness h{[&](navo::ui::Context& c) {
    w.cols().frame(c);
    w.cols().view(c);
  }};
  h.host.sz = {1280, 820, 1};
  auto frame = [&] {
    h.advance(16);
    w.clock.Advance(std::chrono::milliseconds(16));  // the window's own timers follow the frames
    h.frame();
    h.host.repaintTimers.clear();
    h.host.afterTimers.clear();
    h.host.cursors.clear();
  };
  // The first frames build the strips, measure the tabs and start the views' background work;
  // what that work posts back is taken in before the counted frames.
  for (int i = 0; i < 4; ++i) frame();
  w.settle([] { return true; });
  // Each strip glides to its front tab, the last, laying out the labels it passes (new texts, so
  // not an unchanged frame), and the caret line's blame is asked for once: the frames run on the
  // injected clock, taking in what the background work posts, until every strip is at rest with
  // its front tab in view and the blame has answered (the folder is no repository: an empty one).
  auto atRest = [&] {
    return std::all_of(w.fc().columns.begin(), w.fc().columns.end(), [](const ColumnPtr& col) {
      const StripCache& sc = col->strip;
      return !sc.scroll.Scrolling() && sc.frontIndex < sc.entries.size() &&
             sc.revealed == sc.entries[sc.frontIndex].tab;
    });
  };
  auto blame = [&] { return w.app.scm().blameState(w.ws->root); };
  auto blamed = [&] { return blame() != nullptr && blame()->done && !blame()->running; };
  for (int i = 0; i < 2000 && !(atRest() && blamed()); ++i) {
    frame();
    if (blame() != nullptr && blame()->running) {
      ASSERT_TRUE(w.settle([&] { return !blame()->running; }));
    }
  }
  ASSERT_TRUE(atRest()) << "the strips did not come to rest on their front tabs";
  ASSERT_TRUE(blamed()) << "the caret line's blame did not answer";
  frame();
  // Ten unchanged frames: the strips, the editors, their text inputs and the painting reuse what
  // the first frames made (548 a frame at the start).
  const size_t allocations = support::AllocationsIn([&] {
    for (int i = 0; i < 10; ++i) frame();
  });
  EXPECT_EQ(allocations, 0u);
  // Every column drew its front editor and the visible part of its strip.
  for (const auto& col : w.fc().columns) {
    ASSERT_EQ(col->strip.entries.size(), 64u);
    EXPECT_TRUE(std::any_of(col->strip.entries.begin(), col->strip.entries.end(),
                            [](const StripEntry& e) { return e.measured; }));
    ASSERT_TRUE(col->active);
    EXPECT_NE(col->active->view().areaID, 0u);
  }
}

TEST(OrderedTabs, GainedTabsFollowAndLostOnesLeave) {
  MixedColumn m;
  auto b = m.w.open("b.txt");
  auto i = std::make_shared<ImageTab>(ImageTab{.path = m.w.project.Join("i.png")});
  m.col->images.push_back(i);
  // b was placed after the active tab by showDocumentIn; put the plain case by hand too.
  EXPECT_EQ(stripNames(*m.col),
            (std::vector<std::string>{"a.txt", "b.txt", "Terminal · T", "Changes", "i.png"}));
  std::vector<ColumnTab> order = {ColumnTab::of(m.a), ColumnTab::of(m.t), ColumnTab::of(m.x)};
  m.col->order.assign(order.begin(), order.end());
  EXPECT_EQ(stripNames(*m.col),
            (std::vector<std::string>{"a.txt", "Terminal · T", "Changes", "b.txt", "i.png"}));
  std::erase(m.col->tabs, m.a);
  EXPECT_EQ(stripNames(*m.col), (std::vector<std::string>{"Terminal · T", "Changes", "b.txt", "i.png"}));
}

TEST(OrderedTabs, ATwiceListedTabShowsOnceAndAnEmptyTabGoes) {
  MixedColumn m;
  m.col->order = {ColumnTab::of(m.t), ColumnTab{}, ColumnTab::of(m.a), ColumnTab::of(m.t),
                  ColumnTab::of(m.x)};
  EXPECT_EQ(stripNames(*m.col), (std::vector<std::string>{"Terminal · T", "a.txt", "Changes"}));
  // The groups follow the visible order after a rebuild.
  EXPECT_EQ(m.col->terminals, std::vector<TerminalPtr>{m.t});
}

TEST(OrderedTabs, ACurrentTerminalMissingFromItsGroupShowsAndJoins) {
  MixedColumn m;
  auto u = m.w.shell("U");
  m.col->terminal = u;
  EXPECT_EQ(stripNames(*m.col),
            (std::vector<std::string>{"a.txt", "Terminal · T", "Changes", "Terminal · U"}));
  EXPECT_EQ(m.col->terminals, (std::vector<TerminalPtr>{m.t, u}));
}

TEST(PlaceTab, ClampsTheIndexIntoTheStrip) {
  struct Case {
    int64_t index;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {-3, {"Changes", "a.txt", "Terminal · T"}},
      {1, {"a.txt", "Changes", "Terminal · T"}},
      {99, {"a.txt", "Terminal · T", "Changes"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.index);
    MixedColumn m;
    m.col->placeTab(ColumnTab::of(m.x), tc.index);
    EXPECT_EQ(stripNames(*m.col), tc.want);
  }
}

TEST(CloseMixedTab, TheNextActiveTabTakesTheClosedPosition) {
  struct Case {
    const char* close;
    const char* active;  // active before
    const char* want;    // active after
  };
  const Case cases[] = {{"b", "b", "c.txt"}, {"c", "c", "b.txt"}, {"a", "c", "c.txt"}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.close);
    ColumnsWindow w;
    std::map<std::string, DocumentPtr> docs{
        {"a", w.open("a.txt")}, {"b", w.open("b.txt")}, {"c", w.open("c.txt")}};
    ColumnPtr col = w.fc().columns[0];
    w.cols().activateMixedTab(*w.ws, col, ColumnTab::of(docs[tc.active]));
    // Documents open after the active one, so the strip is [a, b, c] only by placing them.
    col->placeTab(ColumnTab::of(docs["a"]), 0);
    col->placeTab(ColumnTab::of(docs["b"]), 1);
    ASSERT_EQ(stripNames(*col), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    w.cols().closeMixedTab(*w.ws, col, ColumnTab::of(docs[tc.close]));
    EXPECT_EQ(tabTexts(col->activeTab()).label, tc.want);
    EXPECT_EQ(col->tabs.size(), 2u);
    EXPECT_EQ(w.ws->docs.size(), 2u);
    EXPECT_EQ(w.ws->closedTabs.size(), 1u);
  }
}

TEST(CloseMixedTab, AnUnsavedDocumentWaitsAndStays) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  a->InsertText("edit ");
  ColumnPtr col = w.fc().columns[0];
  w.cols().closeMixedTab(*w.ws, col, ColumnTab::of(a));
  EXPECT_EQ(w.ws->pendingClose, a);
  EXPECT_EQ(col->tabs.size(), 1u);
  EXPECT_EQ(col->active, a);
}

TEST(CloseMixedTab, AnAgentTerminalGoesToThePanelAShellToTheClosedStack) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  ColumnPtr col = w.fc().columns[0];
  auto agent = w.shell("Agent", false);
  auto shell = w.shell("Shell 1");
  w.cols().addTerminalTab(*w.ws, agent, col);
  w.cols().addTerminalTab(*w.ws, shell, col);
  w.cols().closeMixedTab(*w.ws, col, ColumnTab::of(agent));
  EXPECT_EQ(w.cols().panelTerminals(), std::vector<TerminalPtr>{agent});
  EXPECT_TRUE(w.ws->closedTabs.empty());
  w.cols().closeMixedTab(*w.ws, col, ColumnTab::of(shell));
  ASSERT_EQ(w.ws->closedTabs.size(), 1u);
  EXPECT_TRUE(w.ws->closedTabs.front().tab.Terminal);
  EXPECT_EQ(w.ws->closedTabs.front().tab.TerminalKind, "shell");
  EXPECT_EQ(stripNames(*col), std::vector<std::string>{"a.txt"});
}

TEST(StripLabel, MarksTheActiveAndTheDirtyTab) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  ColumnPtr col = w.fc().columns[0];
  b->InsertText("x");
  EXPECT_EQ(Columns::stripLabel(*col, ColumnTab::of(b)), "▸ ● b.txt");
  EXPECT_EQ(Columns::stripLabel(*col, ColumnTab::of(a)), "a.txt");
  auto t = w.shell("Shell 1");
  t->attention = 2;
  EXPECT_EQ(Columns::stripLabel(*col, ColumnTab::of(t)), "● Terminal · Shell 1");
  auto i = std::make_shared<ImageTab>(ImageTab{.path = "/p/pic.png"});
  TabTexts texts = tabTexts(ColumnTab::of(i));
  EXPECT_EQ(texts.key, "/p/pic.png:image");
  EXPECT_EQ(texts.closeLabel, "Close image pic.png");
  auto x = w.app.scm().makeDiffTab(w.ws->root, ScmChoice{.all = true, .key = "all"}, {});
  EXPECT_EQ(tabTexts(ColumnTab::of(x)).key, "diff:" + std::to_string(x->id));
  EXPECT_EQ(tabTexts(ColumnTab::of(x)).closeLabel, "Close diff Changes");
  EXPECT_EQ(tabTexts(ColumnTab::of(t)).key, "terminal:Shell 1");
  EXPECT_EQ(ColumnTab::of(t).tooltip(), "Shell 1\n" + w.project.Path());
}

TEST(DropMixedTab, ReordersWithinAColumnAndMovesAcross) {
  struct Case {
    const char* tab;
    int64_t position;
    std::vector<std::string> want;
  };
  // A on B, A on C, A on the free area, C on A.
  const Case cases[] = {
      {"a", 1, {"a.txt", "b.txt", "c.txt"}},
      {"a", 2, {"b.txt", "a.txt", "c.txt"}},
      {"a", 3, {"b.txt", "c.txt", "a.txt"}},
      {"c", 0, {"c.txt", "a.txt", "b.txt"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.tab) + " at " + std::to_string(tc.position));
    ColumnsWindow w;
    std::map<std::string, DocumentPtr> docs;
    for (const char* n : {"a", "b", "c"}) {
      docs[n] = w.open(std::string(n) + ".txt");
      w.fc().columns[0]->placeTab(ColumnTab::of(docs[n]), 99);
    }
    ColumnPtr col = w.fc().columns[0];
    EXPECT_TRUE(w.cols().dropMixedTab(*w.ws, col, ColumnTab::of(docs[tc.tab]), tc.position));
    EXPECT_EQ(stripNames(*col), tc.want);
  }
}

TEST(DropMixedTab, APreviewDraggedAcrossIsKeptAndADocumentMergesIntoItsBuffer) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  w.cols().splitFileRight();  // the right column holds a view of b
  ColumnPtr left = w.fc().columns[0];
  ColumnPtr right = w.fc().columns[1];
  left->transient = ColumnTab::of(a);
  ASSERT_TRUE(w.cols().dropMixedTab(*w.ws, right, ColumnTab::of(a), 0));
  EXPECT_TRUE(left->transient.empty());
  EXPECT_EQ(stripNames(*right), (std::vector<std::string>{"a.txt", "b.txt"}));
  // b's left view dropped on the right column merges into the right column's view of b, which
  // comes to the front where it is.
  DocumentPtr rightB = right->tabs[1];  // the groups follow the strip: [a, b]
  ASSERT_TRUE(rightB->SameBuffer(b.get()));
  ASSERT_TRUE(w.cols().dropMixedTab(*w.ws, right, ColumnTab::of(b), 0));
  EXPECT_EQ(w.fc().columns.size(), 1u);  // the emptied left column went
  EXPECT_EQ(stripNames(*right), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(right->active, rightB);
  EXPECT_TRUE(b->ViewClosed());
}

}  // namespace
}  // namespace pelko
