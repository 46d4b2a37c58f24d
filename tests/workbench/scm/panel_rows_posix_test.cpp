// The panel's row list over 50,000 untracked files: only the rows in and near the view are
// built, the keyboard cursor moved past the view brings its row in, and a click on a row of a
// scrolled list acts on that row's file (git says which file was staged).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/file.h"
#include "workbench/scm/scm_rig.h"

namespace pelko {
namespace {

namespace ui = navo::ui;

constexpr int kManyFiles = 50000;

std::string manyName(int i) { return fmt::format("f{:05}.txt", i); }

// A repository with kManyFiles untracked files at its root, its panel shown in an 1200 x 800
// window.
struct ManyRowsPanel : scmtest::ScmRig {
  ManyRowsPanel() : ScmRig("pelko-scm-rows-*") {
    for (int i = 0; i < kManyFiles; ++i) (void)base::WriteFile(g.Join(manyName(i)), "x\n");
    attach();
  }
  // Opens the panel and waits for the untracked rows.
  bool open() {
    if (!app.openSCM()) return false;
    return drawn([&] { return st().visibleRows().size() >= kManyFiles && !st().running; });
  }
  // The visible-row index of the file's row, or -1.
  int rowOf(const std::string& name) {
    const auto& rows = st().visibleRows();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      if (rows[i].file() && rows[i].label == name) return i;
    }
    return -1;
  }
  // Whether the list built the row of visible index i in the last pass.
  bool built(int i) {
    for (const ui::PassRow& r : st().list.frame.rows) {
      if (r.i == i) return true;
    }
    return false;
  }
  std::string staged() { return g.Git("diff", "--cached", "--name-only"); }
};

TEST(ScmPanelRows, FiftyThousandRowsBuildOnlyTheRowsInView) {
  ManyRowsPanel f;
  ASSERT_TRUE(f.open());
  ASSERT_GE(f.st().visibleRows().size(), static_cast<size_t>(kManyFiles));
  EXPECT_TRUE(f.w.shows(manyName(0)));
  EXPECT_FALSE(f.w.shows(manyName(kManyFiles - 1)));
  auto [first, last] = f.st().list.Visible();
  EXPECT_EQ(first, 0);
  EXPECT_GT(last, 5);
  EXPECT_LE(f.st().list.frame.rows.size(), 40u);
  EXPECT_TRUE(f.built(f.rowOf(manyName(0))));
  EXPECT_FALSE(f.built(f.rowOf(manyName(100))));
}

TEST(ScmPanelRows, KeysMoveTheCursorPastTheViewAndBuildItsRow) {
  ManyRowsPanel f;
  ASSERT_TRUE(f.open());
  ASSERT_TRUE(f.w.clickText(manyName(0)));
  const int start = f.rowOf(manyName(0));
  ASSERT_EQ(f.st().selected, start);
  auto [first, last] = f.st().list.Visible();
  const int steps = last - first + 20;
  for (int k = 0; k < steps; ++k) f.w.press(ui::Key::kDown);
  f.w.frames(1200, 800);
  const int cursor = start + steps;
  ASSERT_EQ(f.st().selected, cursor);
  const std::string name = f.st().visibleRows()[cursor].label;
  EXPECT_EQ(name, manyName(steps));
  EXPECT_TRUE(f.built(cursor));
  EXPECT_TRUE(f.w.shows(name));
  auto [top, bottom] = f.st().list.Visible();
  EXPECT_GT(top, start) << "the first row left the view";
  EXPECT_GE(cursor, top);
  EXPECT_LE(cursor, bottom);
  // Rows between the first and the view are not built (the clicked first row may stay built: it
  // holds the focus).
  EXPECT_FALSE(f.built(start + 1));
  // Space stages the cursor's file, the one the keys reached.
  f.w.press(ui::Key::kSpace);
  ASSERT_TRUE(f.drawn([&] { return !f.app.busy() && !f.st().running && f.staged() == name + "\n"; }))
      << f.app.status() << " staged: " << f.staged();
}

TEST(ScmPanelRows, AClickOnAScrolledRowActsOnItsFile) {
  ManyRowsPanel f;
  ASSERT_TRUE(f.open());
  const ui::Node* top = support::workbench::findText(f.w.h.e.build.root, manyName(0));
  ASSERT_NE(top, nullptr);
  auto [x, y] = support::workbench::centre(top);
  // The wheel scrolls the list well past its first view.
  for (int k = 0; k < 30; ++k) {
    f.w.h.wheel(x, y, 0, 200);
    f.w.h.frame();
  }
  f.w.frames(1200, 800);
  auto [first, last] = f.st().list.Visible();
  ASSERT_GT(first, 40) << "the wheel did not scroll the list";
  const int target = (first + last) / 2;
  const std::string name = f.st().visibleRows()[target].label;
  EXPECT_FALSE(f.w.shows(manyName(0)));
  // The click chooses that row's file; its hover button stages it.
  ASSERT_TRUE(f.w.clickText(name));
  EXPECT_EQ(f.st().choice.key, scmEntryKey(kScmUntracked, f.g.Join(name)));
  EXPECT_EQ(f.st().selected, target);
  const ui::Node* row = support::workbench::findText(f.w.h.e.build.root, name);
  ASSERT_NE(row, nullptr);
  auto [rx, ry] = support::workbench::centre(row);
  f.w.h.move(rx, ry);
  f.w.frames(1200, 800);
  ASSERT_TRUE(f.w.clickText("+"));
  ASSERT_TRUE(f.drawn([&] { return !f.app.busy() && !f.st().running && f.staged() == name + "\n"; }))
      << f.app.status() << " staged: " << f.staged();
}

// A folder closed between a frame and the next key: the window's elements still point into the
// list built for that folder, so its state must outlive the close until the list is built again
// (the sanitizer build reads freed memory here otherwise).
TEST(ScmPanelRows, AKeyAfterTheFolderClosedFindsItsListAlive) {
  scmtest::ScmRig f("pelko-scm-rows-close-*", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
  f.g.Write("a.txt", "A\n").Write("c.txt", "c\n");
  f.attach();
  ASSERT_TRUE(f.app.openSCM());
  ASSERT_TRUE(f.drawn([&] { return f.st().visibleRows().size() >= 3 && !f.st().running; }));
  ASSERT_TRUE(f.w.clickText("c.txt"));
  f.scm().closeFolder(f.root);
  EXPECT_EQ(f.scm().find(f.root), nullptr);
  f.w.press(ui::Key::kDown);
  f.w.press(ui::Key::kSpace);
  f.w.frames(1200, 800);
  // The keys reached the list built before the close; its row belongs to a state no longer
  // listed, so nothing was staged. (The window still shows the folder, so later frames make a
  // fresh state for it.)
  EXPECT_EQ(f.g.Git("diff", "--cached", "--name-only"), "") << "a closed folder's row acted";
}

}  // namespace
}  // namespace pelko
