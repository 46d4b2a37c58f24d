// The editor area in a head-less window: the columns replace the welcome page, the strip shows
// its labels and close buttons, the unsaved-close banner shows only in the column holding the
// view, and the column-less strip of a folder without columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "oskel/settings/settings.h"
#include "support/temp_dir.h"
#include "support/workbench/window.h"

namespace pelko {
namespace {

using Rig = support::workbench::Window;

struct EditorRig {
  support::TempDir project{"pelko-cols-view-*"};
  Rig r;
  FolderWorkspace* ws = nullptr;
  EditorRig() { ws = &r.app.columns().openFolder(project.Path()); }
  DocumentPtr open(const std::string& rel, const std::string& text = "body\n") {
    auto doc = r.app.columns().openFile(*ws, project.Write(rel, text));
    EXPECT_TRUE(doc.has_value());
    r.frames(1000);
    return doc ? *doc : nullptr;
  }
  bool showsPrefix(std::string_view prefix) {
    auto all = r.texts();
    return std::any_of(all.begin(), all.end(), [&](const std::string& t) { return t.starts_with(prefix); });
  }
  // Nodes showing the text (accessible labels not counted).
  size_t count(std::string_view text) { return countIn(r.h.e.build.root, text); }
  static size_t countIn(const navo::ui::Node* n, std::string_view text) {
    size_t k = n->text == text ? 1 : 0;
    for (const navo::ui::Node* c = n->first; c != nullptr; c = c->next) k += countIn(c, text);
    return k;
  }
};

TEST(ColumnView, ColumnsReplaceTheWelcomePageOnceTheFolderHasTabs) {
  EditorRig e;
  EXPECT_TRUE(e.r.shows("Your attention, in the right place."));
  e.open("a.txt");
  e.open("b.txt", "second file\n");
  EXPECT_FALSE(e.r.shows("Your attention, in the right place."));
  EXPECT_TRUE(e.r.shows("a.txt"));
  EXPECT_TRUE(e.r.shows("▸ b.txt"));
  EXPECT_TRUE(e.r.shows("Editor column 1"));
  EXPECT_TRUE(e.r.shows("Column tab bar"));
  // The front document shows in the code editor's view.
  EXPECT_TRUE(e.r.shows("Editor b.txt")) << ::testing::PrintToString(e.r.texts());
  EXPECT_FALSE(e.r.shows("Editor a.txt"));
  EXPECT_EQ(e.count("×"), 2u);
}

TEST(ColumnView, ClickingATabShowsItAndItsCloseButtonClosesIt) {
  EditorRig e;
  e.open("a.txt", "first\n");
  e.open("b.txt");
  ASSERT_TRUE(e.r.clickText("a.txt"));
  e.r.h.frame();
  EXPECT_TRUE(e.r.shows("▸ a.txt"));
  EXPECT_TRUE(e.r.shows("Editor a.txt"));
  ASSERT_TRUE(e.r.clickText("×"));  // the first close button: a.txt's
  e.r.h.frame();
  EXPECT_FALSE(e.r.shows("a.txt"));
  EXPECT_FALSE(e.r.shows("▸ a.txt"));
  EXPECT_TRUE(e.r.shows("▸ b.txt"));
  EXPECT_EQ(e.ws->closedTabs.size(), 1u);
}

TEST(ColumnView, AnAgentTerminalHasNoCloseButtonAShellHasOne) {
  EditorRig e;
  e.open("a.txt");
  auto col = e.ws->cols.columns[0];
  auto agent = std::make_shared<TerminalTab>(TerminalTab{.id = "s1", .name = "Agent"});
  auto shell = std::make_shared<TerminalTab>(TerminalTab{.id = "s2", .name = "Shell 1", .standalone = true});
  e.r.app.columns().addTerminalTab(*e.ws, agent, col);
  e.r.app.columns().addTerminalTab(*e.ws, shell, col);
  e.r.frames(1000);
  EXPECT_TRUE(e.r.shows("Terminal · Agent"));
  EXPECT_TRUE(e.r.shows("▸ Terminal · Shell 1"));
  EXPECT_FALSE(e.r.shows("Close terminal Agent"));
  EXPECT_TRUE(e.r.shows("Close terminal Shell 1"));
  EXPECT_EQ(e.count("×"), 2u);
}

TEST(ColumnView, TheUnsavedBannerShowsOnlyInTheColumnHoldingTheViewAndCancelEndsIt) {
  EditorRig e;
  e.open("b.txt");
  auto a = e.open("a.txt");
  e.r.app.columns().splitFileRight();
  e.r.frames(1000);
  auto right = e.ws->cols.columns[1];
  DocumentPtr view = right->tabs[0];
  view->InsertText("edit ");
  // The left view is closed first (the buffer stays), then the right, last view waits.
  e.r.app.columns().closeMixedTab(*e.ws, e.ws->cols.columns[0], ColumnTab::of(a));
  ASSERT_EQ(e.ws->cols.columns.size(), 2u);
  e.r.app.columns().closeMixedTab(*e.ws, right, ColumnTab::of(view));
  ASSERT_EQ(e.ws->pendingClose, view);
  e.r.frames(1000);
  EXPECT_EQ(e.count("Unsaved: a.txt"), 1u);
  EXPECT_TRUE(e.r.shows("Discard buffer"));
  ASSERT_TRUE(e.r.clickText("Cancel"));
  e.r.h.frame();
  EXPECT_EQ(e.ws->pendingClose, nullptr);
  EXPECT_FALSE(e.r.shows("Unsaved: a.txt"));
  EXPECT_EQ(right->tabs.size(), 1u);
}

TEST(ColumnView, DiscardBufferRemembersTheFileAndCloses) {
  EditorRig e;
  auto a = e.open("a.txt");
  a->InsertText("edit ");
  e.r.app.columns().closeMixedTab(*e.ws, e.ws->cols.columns[0], ColumnTab::of(a));
  e.r.frames(1000);
  ASSERT_TRUE(e.r.clickText("Discard buffer"));
  e.r.h.frame();
  EXPECT_TRUE(e.ws->docs.empty());
  EXPECT_EQ(e.ws->closedTabs.size(), 1u);
  EXPECT_EQ(base::ReadFile(e.project.Join("a.txt")).value(), "body\n");
}

TEST(ColumnView, AFolderWithoutColumnsShowsItsDocumentsInASimpleStrip) {
  EditorRig e;
  auto a = e.open("a.txt");
  auto b = e.open("b.txt");
  e.ws->cols.columns.clear();
  e.ws->active = a;
  a->InsertText("x");
  e.r.frames(1000);
  EXPECT_TRUE(e.r.shows("▸ ● a.txt"));
  EXPECT_TRUE(e.r.shows("b.txt"));
  EXPECT_FALSE(e.r.shows("Editor column 1"));
  // With an image in front the active marker goes.
  e.ws->activeImage = std::make_shared<ImageTab>(ImageTab{.path = e.project.Join("i.png")});
  e.r.frames(1000);
  EXPECT_TRUE(e.r.shows("● a.txt"));
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(ColumnViewText, TheStripIsLabelledInTheUILanguage) {
  support::TempDir project{"pelko-cols-ja-*"};
  support::workbench::Window r("ja");
  FolderWorkspace& ws = r.app.columns().openFolder(project.Path());
  ASSERT_TRUE(r.app.columns().openFile(ws, project.Write("a.txt", "a\n")));
  r.frames(1000);
  EXPECT_TRUE(r.shows("エディタータブ"));
  EXPECT_TRUE(r.shows("エディター列 1"));
  EXPECT_TRUE(r.shows("▸ a.txt"));  // tab labels are not translated
}

TEST(ColumnViewText, AKeptLayoutShowsItsBannerAndTheRetryRestores) {
  support::TempDir project{"pelko-cols-kept-*"};
  support::workbench::Window r;
  r.app.prefs().ensureSettings();
  oskel::settings::Session rec;
  rec.Columns.push_back({.Tabs = {{.File = "a.txt"}}, .Weight = 1});
  r.app.prefs().settings()->Sessions[project.Path()] = rec;
  FolderWorkspace& ws = r.app.columns().openFolder(project.Path());
  r.frames(1000);  // the frame starts the restore
  r.app.columns().waitRestores();
  r.frames(1000);  // and the next applies it: nothing came back
  EXPECT_TRUE(ws.layout->failed);
  EXPECT_TRUE(r.shows("Saved tabs are not loaded; their layout is kept."));
  EXPECT_FALSE(r.shows("Your attention, in the right place."));
  project.Write("a.txt", "back\n");
  ASSERT_TRUE(r.clickText("Retry restoring tabs"));
  r.app.columns().waitRestores();
  r.frames(1000);
  EXPECT_FALSE(ws.layout->failed);
  EXPECT_TRUE(r.shows("▸ a.txt"));
  EXPECT_FALSE(r.shows("Saved tabs are not loaded; their layout is kept."));
  EXPECT_EQ(r.app.status(), "Restored 1 file buffers and 0 images");
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(ColumnViewKeys, DocumentsAreReadOnlyWhileAFileOperationRuns) {
  EditorRig e;
  auto a = e.open("a.txt");
  e.r.app.setBusyRootsForSearch(e.project.Path(), "");
  e.r.frames(1000);
  EXPECT_TRUE(a->ReadOnly());
  e.r.app.setBusyRootsForSearch("", "");
  e.r.frames(1000);
  EXPECT_FALSE(a->ReadOnly());
  e.r.app.setBusyRootsForSearch("", e.project.Path());
  e.r.frames(1000);
  EXPECT_TRUE(a->ReadOnly());
}

TEST(ColumnViewKeys, ADocumentHiddenForAFrameIsResynchronisedOnce) {
  EditorRig e;
  auto a = e.open("a.txt");
  auto b = e.open("b.txt");
  auto col = e.ws->cols.columns[0];
  auto frame = [&] {
    e.r.h.advance(16);
    e.r.h.frame();
  };
  e.r.app.columns().activateMixedTab(*e.ws, col, ColumnTab::of(a));
  for (int i = 0; i < 3; ++i) {
    frame();
    EXPECT_EQ(a->view().shownFrame, e.r.app.frame());  // shown in every frame
    EXPECT_FALSE(a->view().resync);
  }
  e.r.app.columns().activateMixedTab(*e.ws, col, ColumnTab::of(b));
  frame();
  frame();
  EXPECT_LT(a->view().shownFrame + 1, e.r.app.frame());  // hidden: not shown for a frame
  e.r.app.columns().activateMixedTab(*e.ws, col, ColumnTab::of(a));
  frame();
  // Shown again: the column marks it for one resynchronisation, which its view settles at once.
  EXPECT_EQ(a->view().shownFrame, e.r.app.frame());
  EXPECT_FALSE(a->view().resync);
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(ColumnViewButtons, LockAndSplitPostsAreCheckedAgainWhenTheyRun) {
  EditorRig e;
  e.open("a.txt");
  e.r.app.setPostWindow(nullptr);   // posts wait for a drain
  ASSERT_TRUE(e.r.clickText("◫"));  // split right
  ASSERT_TRUE(e.r.clickText("◇"));  // lock
  // The window shows another folder before the queue runs: both steps do nothing.
  support::TempDir other{"pelko-cols-other-*"};
  e.r.app.columns().openFolder(other.Path());
  e.r.app.drainPosts();
  EXPECT_EQ(e.ws->cols.columns.size(), 1u);
  EXPECT_FALSE(e.ws->cols.columns[0]->locked);
  // Back on the folder the same clicks work.
  e.r.app.columns().openFolder(e.project.Path());
  e.r.frames(1000);
  ASSERT_TRUE(e.r.clickText("◫"));
  e.r.app.drainPosts();
  EXPECT_EQ(e.ws->cols.columns.size(), 2u);
  e.r.frames(1000);
  ASSERT_TRUE(e.r.clickText("◇"));
  e.r.app.drainPosts();
  EXPECT_TRUE(e.ws->cols.columns[0]->locked);
}

// The tab labels a column's strip shows now, in strip order (close buttons left out).
std::vector<std::string> stripShown(const navo::ui::Node* n, size_t column = 0) {
  std::vector<const navo::ui::Node*> strips;
  std::function<void(const navo::ui::Node*)> find = [&](const navo::ui::Node* k) {
    if (k->label() == "Editor tabs") strips.push_back(k);
    for (const navo::ui::Node* c = k->first; c != nullptr; c = c->next) find(c);
  };
  find(n);
  std::vector<std::string> out;
  if (column >= strips.size()) return out;
  std::function<void(const navo::ui::Node*)> collect = [&](const navo::ui::Node* k) {
    if (!k->text.empty() && k->text != "×") out.push_back(k->text);
    for (const navo::ui::Node* c = k->first; c != nullptr; c = c->next) collect(c);
  };
  collect(strips[column]);
  return out;
}

// The strip keeps each tab's texts from frame to frame: whatever changes what a tab shows (its
// file renamed, a close, a move, a dirty mark, the front tab, a terminal renamed) shows in the
// very next frame.
TEST(ColumnViewStrip, EveryChangeToATabShowsInTheNextFrame) {
  struct Case {
    const char* name;
    std::function<void(EditorRig&, std::map<std::string, DocumentPtr>&, const ColumnPtr&)> change;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"unchanged", [](auto&, auto&, auto&) {}, {"a.txt", "b.txt", "▸ c.txt", "Terminal · T"}},
      {"rename",
       [](EditorRig& e, auto& docs, auto&) {
         std::string to = e.project.Join("renamed.txt");
         ASSERT_EQ(std::rename(docs["b"]->Path().c_str(), to.c_str()), 0);
         docs["b"]->Relocate(e.ws->root, to);
       },
       {"a.txt", "renamed.txt", "▸ c.txt", "Terminal · T"}},
      {"close",
       [](EditorRig& e, auto& docs, auto& col) {
         e.r.app.columns().closeMixedTab(*e.ws, col, ColumnTab::of(docs["b"]));
       },
       {"a.txt", "▸ c.txt", "Terminal · T"}},
      {"reorder",
       [](EditorRig&, auto& docs, auto& col) { col->placeTab(ColumnTab::of(docs["c"]), 0); },
       {"▸ c.txt", "a.txt", "b.txt", "Terminal · T"}},
      {"dirty",
       [](EditorRig&, auto& docs, auto&) { ASSERT_TRUE(docs["a"]->InsertText("x")); },
       {"● a.txt", "b.txt", "▸ c.txt", "Terminal · T"}},
      {"front",
       [](EditorRig& e, auto& docs, auto& col) {
         e.r.app.columns().activateMixedTab(*e.ws, col, ColumnTab::of(docs["a"]));
       },
       {"▸ a.txt", "b.txt", "c.txt", "Terminal · T"}},
      {"terminal renamed and asking",
       [](EditorRig&, auto&, auto& col) {
         col->terminals[0]->name = "Build";
         col->terminals[0]->attention = 1;
         col->terminals[0]->shown.Mark();  // a writer of what the strip shows marks the tab
       },
       {"a.txt", "b.txt", "▸ c.txt", "● Terminal · Build"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EditorRig e;
    std::map<std::string, DocumentPtr> docs;
    for (const char* n : {"a", "b", "c"}) docs[n] = e.open(std::string(n) + ".txt");
    ColumnPtr col = e.ws->cols.columns[0];
    auto term = std::make_shared<TerminalTab>(TerminalTab{.id = "t1", .name = "T", .standalone = true});
    col->terminals.push_back(term);
    col->placeTab(ColumnTab::of(term), 99);
    e.r.frames(1000);
    ASSERT_EQ(stripShown(e.r.h.e.build.root),
              (std::vector<std::string>{"a.txt", "b.txt", "▸ c.txt", "Terminal · T"}));
    tc.change(e, docs, col);
    e.r.h.frame();
    EXPECT_EQ(stripShown(e.r.h.e.build.root), tc.want);
  }
}

// Only the tabs in view become elements; scrolling brings the others, and a tab brought to the
// front while scrolled out is scrolled into view.
TEST(ColumnViewStrip, OnlyTabsInViewAreBuiltAndTheFrontTabIsRevealed) {
  EditorRig e;
  Columns& cols = e.r.app.columns();
  std::vector<DocumentPtr> docs;
  for (int i = 0; i < 200; ++i) {
    auto doc = cols.openFile(*e.ws, e.project.Write("f" + std::to_string(i) + ".txt", "x\n"));
    ASSERT_TRUE(doc.has_value());
    docs.push_back(*doc);
  }
  ColumnPtr col = e.ws->cols.columns[0];
  cols.activateMixedTab(*e.ws, col, ColumnTab::of(docs[0]));
  for (int i = 0; i < 4; ++i) e.r.frames(1000);
  std::vector<std::string> shown = stripShown(e.r.h.e.build.root);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], "▸ f0.txt");
  EXPECT_LT(shown.size(), 40u) << "scrolled-out tabs were built";
  EXPECT_EQ(e.count("×"), shown.size());
  // The last tab to the front: the strip scrolls to it.
  cols.activateMixedTab(*e.ws, col, ColumnTab::of(docs[199]));
  for (int i = 0; i < 60; ++i) {
    e.r.h.advance(16);
    e.r.h.frame();
  }
  shown = stripShown(e.r.h.e.build.root);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "▸ f199.txt");
  EXPECT_LT(shown.size(), 40u);
  // A click on a tab shown after scrolling activates that very tab.
  ASSERT_GE(shown.size(), 2u);
  std::string target = shown[shown.size() - 2];
  ASSERT_TRUE(e.r.clickText(target));
  e.r.h.frame();
  EXPECT_EQ(col->activeTab().doc->Name(), target);
}

// The drawn part of a strip is kept from frame to frame: a scroll by hand and a changed width
// before the visible part give, in the next frame, the tabs the widths and the scroll now put in
// view.
TEST(ColumnViewStrip, AScrollOrAWidthChangeRedrawsTheTabsInView) {
  EditorRig e;
  Columns& cols = e.r.app.columns();
  std::vector<DocumentPtr> docs;
  for (int i = 0; i < 200; ++i) {
    auto doc = cols.openFile(*e.ws, e.project.Write("f" + std::to_string(i) + ".txt", "x\n"));
    ASSERT_TRUE(doc.has_value());
    docs.push_back(*doc);
  }
  ColumnPtr col = e.ws->cols.columns[0];
  cols.activateMixedTab(*e.ws, col, ColumnTab::of(docs[0]));
  for (int i = 0; i < 4; ++i) e.r.frames(1000);
  StripCache& sc = col->strip;
  // The first tab the widths and the scroll put in view.
  auto firstInView = [&] {
    float x = 0;
    size_t i = 0;
    while (i < sc.widths.size() && x + sc.widths[i] < sc.scroll.X) x += sc.widths[i++] + 5;
    return i;
  };
  auto settle = [&] {
    for (int i = 0; i < 200 && (i < 3 || sc.scroll.Scrolling()); ++i) {
      e.r.h.advance(16);
      e.r.h.frame();
    }
  };
  ASSERT_EQ(stripShown(e.r.h.e.build.root).at(0), "▸ f0.txt");
  // Scrolled by hand to the middle of the strip.
  sc.scroll.ScrollTo(3000, 0);
  settle();
  const size_t first = firstInView();
  ASSERT_GT(first, 20u);
  std::vector<std::string> shown = stripShown(e.r.h.e.build.root);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], docs[first]->Name());
  // A tab before the visible part becomes dirty: its label, and so its width, grows, and the tabs
  // in view move along.
  const float before = sc.widths[first - 10];
  ASSERT_TRUE(docs[first - 10]->InsertText("y"));
  settle();
  EXPECT_NE(sc.widths[first - 10], before);
  shown = stripShown(e.r.h.e.build.root);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], docs[firstInView()]->Name());
  // The spacer standing for the tabs before the visible part is as wide as they are now.
  const navo::ui::Node* strip = nullptr;
  std::function<void(const navo::ui::Node*)> find = [&](const navo::ui::Node* k) {
    if (k->label() == "Editor tabs") strip = k;
    for (const navo::ui::Node* c = k->first; c != nullptr && strip == nullptr; c = c->next) find(c);
  };
  find(e.r.h.e.build.root);
  ASSERT_NE(strip, nullptr);
  ASSERT_NE(strip->first, nullptr);
  const navo::ui::Node* spacer = strip->first->first;
  ASSERT_NE(spacer, nullptr);
  float tabsBefore = 0;
  for (size_t i = 0; i < firstInView(); ++i) tabsBefore += sc.widths[i] + 5;
  EXPECT_FLOAT_EQ(spacer->w, tabsBefore - 5);
  // A tab in view becomes dirty: the next frame shows its marker.
  const size_t visible = firstInView() + 1;
  ASSERT_TRUE(docs[visible]->InsertText("y"));
  e.r.h.frame();
  shown = stripShown(e.r.h.e.build.root);
  EXPECT_TRUE(std::find(shown.begin(), shown.end(), "● " + docs[visible]->Name()) != shown.end());
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(ColumnViewHandles, DraggingAResizeHandleMovesTheColumnEdgeAndKeepsTheWeightSum) {
  EditorRig e;
  e.open("a.txt");
  ASSERT_TRUE(e.r.clickText("◫"));  // split right
  e.r.app.drainPosts();
  ASSERT_EQ(e.ws->cols.columns.size(), 2u);
  Columns& cols = e.r.app.columns();
  // Without the probe's request no boxes are noted.
  e.r.frames(1000);
  EXPECT_EQ(e.ws->cols.columns[0]->box, navo::ui::Rect{});
  EXPECT_FALSE(cols.probe()[0]["columns"][0].contains("box"));
  cols.setRecordBoxes(true);
  e.r.frames(1000);
  e.r.frames(1000);
  const ColumnPtr left = e.ws->cols.columns[0], right = e.ws->cols.columns[1];
  const navo::ui::Rect handle = left->handleBox, before = left->box;
  const float sum = left->weight + right->weight, leftWeight = left->weight;
  ASSERT_GT(handle.W, 0);
  ASSERT_GT(before.W, 160);
  EXPECT_EQ(right->handleBox, navo::ui::Rect{});  // the last column has none
  ASSERT_EQ(left->tabBoxes.size(), 1u);
  EXPECT_GT(left->tabBoxes[0].W, 0);
  base::Json probe = cols.probe()[0]["columns"][0];
  EXPECT_EQ(probe["box"][2], static_cast<int64_t>(before.W + 0.5f));
  EXPECT_EQ(probe["tabBoxes"].size(), 1u);

  // Pixels moved right, one step per frame; the sum of the weights stays.
  double x = handle.X + handle.W / 2, y = handle.Y + handle.H / 2;
  e.r.h.down(x, y);
  e.r.h.frame();
  for (int step = 1; step <= 4; ++step) {
    e.r.h.move(x + 25 * step, y);
    e.r.h.frame();
  }
  e.r.h.up(x + 100, y);
  e.r.frames(1000);
  e.r.frames(1000);
  EXPECT_NEAR(left->weight + right->weight, sum, 1e-4);
  EXPECT_GT(left->weight, leftWeight);
  EXPECT_NEAR(left->box.W, before.W + 100, 2.0f);

  // Far past the right edge: the right column keeps its 80 pixels.
  x = left->handleBox.X + left->handleBox.W / 2;
  e.r.h.down(x, y);
  e.r.h.frame();
  e.r.h.move(x + 2000, y);
  e.r.h.frame();
  e.r.h.up(x + 2000, y);
  e.r.frames(1000);
  e.r.frames(1000);
  EXPECT_NEAR(right->box.W, 80, 2.0f);
  EXPECT_NEAR(left->weight + right->weight, sum, 1e-4);
}

}  // namespace
}  // namespace pelko
