// The panel drawn in the head-less window: title, groups and rows, a click that opens a file's
// diff, Space on the list that stages it, and the commit box typed into and committed with
// Ctrl+Enter.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/alloc_count.h"
#include "workbench/scm/scm_rig.h"

namespace pelko {
namespace {

namespace ui = navo::ui;

// The first node below n whose accessible label is the text, or null.
const ui::Node* findLabel(const ui::Node* n, std::string_view label) {
  if (n->label() == label) return n;
  for (const ui::Node* k = n->first; k != nullptr; k = k->next) {
    if (const ui::Node* hit = findLabel(k, label)) return hit;
  }
  return nullptr;
}

// The bound of an idle panel frame's allocations (the whole window): 33 measured a frame, none of
// them the panel's own (667 while the panel's views, the source-control guards the command keys
// ask 23 times a frame, and their folder copies allocated; 121 while the command keys made the
// window state once for each key). What is left: the command keys' one window state of the
// frame, the menu bar, the status bar, the header and the toolkit's own below.
constexpr uint64_t kIdlePanelFrameAllocations = 36;
// The bound of an idle frame of the panel alone (151 measured before its views were made
// allocation-free, most of them painting the graph cells): the toolkit's own four, the paint
// functions of its two checkboxes and the placeholder of the commit box's text area, set and then
// painted as a copy.
constexpr uint64_t kIdlePanelAloneAllocations = 4;

constexpr std::string_view kWorkingLabel = "Index / HEAD  ←  →  Working tree · open editor buffers included";

struct PanelWindow : scmtest::ScmRig {
  PanelWindow() : ScmRig("pelko-scm-panel-*") { attach(); }
  // The pane's review is ready and its one file has the path and the two texts.
  bool paneShows(const std::string& path, const std::string& oldText, const std::string& newText) {
    ScmState& s = st();
    if (!s.review || s.reviewRunning || s.review->reviewInputs.size() != 1) return false;
    const oskel::review::Input& in = s.review->reviewInputs[0];
    return in.Path == path && in.Old == oldText && in.New == newText && s.review->reviewModel;
  }
  void press(ui::Modifiers mods, ui::Key key) { w.press(key, mods); }
};

TEST(ScmPanelView, ClickSpaceTypeAndCommit) {
  PanelWindow f;
  f.g.Write("a.txt", "changed\n");
  ASSERT_TRUE(f.app.openSCM());
  EXPECT_EQ(f.app.mainArea(), Application::MainArea::SourceControl);
  ASSERT_TRUE(f.drawn([&] { return f.w.shows("▾ Changes · 1"); }));
  EXPECT_TRUE(f.w.shows("SOURCE CONTROL · main"));
  EXPECT_TRUE(f.w.shows("▾ Commits · 1"));
  EXPECT_TRUE(f.w.shows("Choose a file or commit to review changes."));

  // A click on the row opens its diff in the pane: the live loader reads the two sides and the
  // review view draws them under the loader's label.
  ASSERT_TRUE(f.w.clickText("a.txt"));
  EXPECT_EQ(f.st().choice.key, scmEntryKey(kScmChanges, f.g.Join("a.txt")));
  ASSERT_TRUE(f.drawn([&] { return f.paneShows("a.txt", "a\n", "changed\n"); }));
  EXPECT_TRUE(f.w.shows(kWorkingLabel));
  EXPECT_FALSE(f.w.shows("Choose a file or commit to review changes."));

  // Space on the list stages the cursor row.
  f.press(ui::Modifiers{}, ui::Key::kSpace);
  ASSERT_TRUE(f.drawn([&] { return !f.app.busy() && f.w.shows("▾ Staged Changes · 1"); })) << f.app.status();
  EXPECT_TRUE(f.app.status().starts_with("Stage complete. Recovery: ")) << f.app.status();
  EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "a.txt\n");

  // The message typed into the box and Ctrl+Enter commit.
  f.st().message = "From the panel";
  f.w.frames(1200, 800);
  const ui::Node* box = findLabel(f.w.h.e.build.root, "Commit Message");
  ASSERT_NE(box, nullptr);
  auto [x, y] = support::workbench::centre(box);
  f.w.h.click(x, y);
  f.w.h.frame();
  f.press(ui::kPrimaryModifier, ui::Key::kEnter);
  ASSERT_TRUE(f.drawn([&] {
    return !f.app.busy() && f.app.status() == "Git commit complete. Recovery record saved.";
  })) << f.app.status();
  EXPECT_EQ(f.g.Git("log", "-1", "--format=%s"), "From the panel\n");
  EXPECT_EQ(f.g.Git("status", "--porcelain"), "");
  ASSERT_TRUE(f.drawn([&] { return f.w.shows("▾ Commits · 2"); }));
  EXPECT_FALSE(f.w.shows("▾ Staged Changes · 1"));
}

TEST(ScmPanelView, NoRepositorySaysSo) {
  support::TempDir plain;
  support::TempDir state;
  support::PostQueue main;
  support::workbench::Window w;
  support::workbench::UseQueue(w.app, main);
  w.app.prefs().setStoreRoot(state.Path());
  w.app.switchFolder(plain.Path());
  ASSERT_TRUE(w.app.openSCM());
  ASSERT_TRUE(support::workbench::Settle(main, w.app, [&] {
    w.frames(1200, 800);
    return w.shows("No Git repository found. Files, search and previews remain available.");
  }));
  bool error = false;
  for (const std::string& t : w.texts()) error |= t.starts_with("Source control: ");
  EXPECT_TRUE(error);
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

// The panel's own pane follows the open editor buffer (the live loader), a new choice replaces
// the loader, and choosing nothing drops the review view.
TEST(ScmPanelView, ThePaneFollowsTheBufferAndANewChoiceReplacesTheLoader) {
  PanelWindow f;
  f.g.Write("a.txt", "changed\n");
  f.g.Write("b.txt", "new file\n");
  ASSERT_TRUE(f.app.openSCM());
  ASSERT_TRUE(f.drawn([&] { return f.w.shows("▾ Changes · 1") && f.w.shows("▾ Untracked · 1"); }));
  ASSERT_TRUE(f.w.clickText("a.txt"));
  ASSERT_TRUE(f.drawn([&] { return f.paneShows("a.txt", "a\n", "changed\n"); }));
  SessionViewPtr view = f.st().review;
  ASSERT_TRUE(view);
  EXPECT_EQ(view->data->ID, "scm:" + f.g.Dir());
  EXPECT_EQ(view->data->Dir, f.g.Dir());
  EXPECT_TRUE(view->reviewOnly);
  const uint64_t first = f.st().live->id;

  // An unsaved edit of the file's open document shows in the pane without a save.
  auto& ws = f.app.columns().openFolder(f.g.Dir());
  auto doc = f.app.columns().openFile(ws, f.g.Join("a.txt"));
  ASSERT_TRUE(doc.has_value());
  (*doc)->InsertText("typed ");
  ASSERT_TRUE(f.app.openSCM());
  ASSERT_TRUE(f.drawn([&] { return f.paneShows("a.txt", "a\n", "typed changed\n"); }));
  EXPECT_EQ(f.st().live->id, first) << "the same choice keeps its loader";
  EXPECT_EQ(f.g.Git("status", "--porcelain"), " M a.txt\n?? b.txt\n");

  // Another row: a new loader; the view stays and shows the untracked file as added.
  ASSERT_TRUE(f.w.clickText("b.txt"));
  EXPECT_EQ(f.st().choice.key, scmEntryKey(kScmUntracked, f.g.Join("b.txt")));
  ASSERT_TRUE(f.drawn([&] { return f.paneShows("b.txt", "", "new file\n"); }));
  EXPECT_NE(f.st().live->id, first);
  EXPECT_EQ(f.st().review, view);
  EXPECT_FALSE(f.st().review->reviewInputs[0].OldExists);
  EXPECT_TRUE(f.st().review->reviewInputs[0].NewExists);

  // Nothing chosen: the loader and the review view go, the pane says to choose.
  f.app.scm().requestSCMReview(f.g.Dir(), ScmChoice{});
  EXPECT_FALSE(f.st().live);
  EXPECT_FALSE(f.st().review);
  ASSERT_TRUE(f.drawn([&] { return f.w.shows("Choose a file or commit to review changes."); }));
}

// A status read while the panel's pane is not what the folder shows (the panel's editor side
// with a diff tab open) keeps the carried-over choice and stops the pane's loader.
TEST(ScmPanelView, AReadBehindADiffTabKeepsTheChoiceAndStopsTheLoader) {
  PanelWindow f;
  f.g.Write("a.txt", "changed\n");
  ASSERT_TRUE(f.app.openSCM());
  ASSERT_TRUE(f.drawn([&] { return f.w.shows("▾ Changes · 1"); }));
  ASSERT_TRUE(f.w.clickText("a.txt"));
  ASSERT_TRUE(f.drawn([&] { return f.paneShows("a.txt", "a\n", "changed\n"); }));
  // "Open Changes" of the row: the all-changes tab in the editor, the panel's right side on it.
  ScmRow row;
  for (const ScmRow& r : f.st().visibleRows()) {
    if (r.file()) row = r;
  }
  ASSERT_TRUE(f.app.scm().showSCMChanges(f.g.Dir(), &row));
  ASSERT_TRUE(f.app.scm().hasDiffTabs(f.g.Dir()));
  EXPECT_TRUE(f.st().editor);
  EXPECT_FALSE(f.app.scm().scmReviewVisible());
  // The working tree changes; the next read carries the choice over and leaves the pane idle.
  f.g.Write("a.txt", "changed again\n");
  f.st().stale = true;
  const uint64_t reads = f.st().statusRead;
  ASSERT_TRUE(f.drawn([&] { return f.st().statusRead > reads && !f.st().running; }));
  EXPECT_EQ(f.st().choice.key, row.key);
  EXPECT_FALSE(f.st().live);
  EXPECT_TRUE(f.st().editor);
  EXPECT_TRUE(f.w.shows("Keep diff in editor"));
}

// An idle frame of a window showing the panel over 400 rows: nothing changes, so the frame
// builds the same elements again; its heap allocations are counted on the UI thread.
TEST(ScmPanelView, IdleFrameAllocationsAreBounded) {
  PanelWindow f;
  for (int i = 0; i < 400; ++i) f.g.Write("u/file" + std::to_string(i) + ".txt", "x\n");
  ASSERT_TRUE(f.app.openSCM());
  ASSERT_TRUE(f.drawn([&] { return f.w.shows("▾ Untracked · 400"); }));
  // The first frames start the history and the loader's follow-ups: run them out.
  for (int i = 0; i < 4; ++i) {
    f.w.frames(1200, 800);
    ASSERT_TRUE(f.settle([&] { return !f.st().running && !f.app.busy(); }));
  }
  const uint64_t allocations = support::AllocationsIn([&] {
    for (int i = 0; i < 5; ++i) f.w.frames(1200, 800);  // ten frames
  });
  std::fprintf(stderr, "idle panel frame: %.1f allocations\n", allocations / 10.0);
  EXPECT_LE(allocations, 10u * kIdlePanelFrameAllocations);
  // The frames drew the rows: only those in and near the view were built.
  EXPECT_TRUE(f.w.shows("▾ Untracked · 400"));
  EXPECT_LT(f.st().list.frame.rows.size(), 100u);
}

// The panel alone in a head-less window of its own, idle over a repository whose changed files
// and history are in view: the header, the commit box, the rows and the commit rows' graph cells
// are built, laid out and painted again every frame. What they allocate is counted.
TEST(ScmPanelView, AnIdlePanelAloneAllocatesOnlyTheToolkitsOwn) {
  PanelWindow f;
  for (int i = 0; i < 12; ++i) {
    f.g.Write("history.txt", std::to_string(i) + "\n");
    f.g.CommitAll("change " + std::to_string(i));
  }
  for (int i = 0; i < 3; ++i) f.g.Write("u/file" + std::to_string(i) + ".txt", "x\n");
  f.g.Write("a.txt", "changed\n");
  ASSERT_TRUE(f.app.openSCM());
  ASSERT_TRUE(f.drawn([&] { return f.w.shows("▾ Commits · 13") && f.st().graph; }));
  for (int i = 0; i < 4; ++i) {
    f.w.frames(1200, 800);
    ASSERT_TRUE(f.settle([&] { return !f.st().running && !f.app.busy(); }));
  }
  navo::ui::testing::InputHarness panel{[&](ui::Context& c) { f.app.scm().scmView(c); }};
  panel.host.sz = {1200, 800, 1};
  // The first frames start the loader's follow-ups and fill the toolkit's glyph and layout caches.
  for (int i = 0; i < 4; ++i) {
    panel.frame();
    ASSERT_TRUE(f.settle([&] { return !f.st().running && !f.app.busy(); }));
  }
  for (int i = 0; i < 40; ++i) panel.frame();
  const uint64_t allocations = support::AllocationsIn([&] {
    for (int i = 0; i < 10; ++i) panel.frame();
  });

  std::fprintf(stderr, "idle panel alone: %.1f allocations a frame\n", allocations / 10.0);
  // The frames built the commit rows with their graph cells, and the file rows.
  int commits = 0, files = 0;
  for (const navo::ui::PassRow& r : f.st().list.frame.rows) {
    const ScmRow& row = f.st().visibleRows()[static_cast<size_t>(r.i)];
    commits += row.commit() != nullptr;
    files += row.file();
  }
  EXPECT_GE(commits, 10);
  EXPECT_EQ(files, 4);
  EXPECT_LE(allocations, 10u * kIdlePanelAloneAllocations);
}

}  // namespace
}  // namespace pelko
