// Quick Open's rows and its close button clicked in a whole head-less window: the click's action
// runs after the view has returned, so it must reach the window, not the frame's locals; and the
// selected row kept in the list's view.
#include <gtest/gtest.h>

#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/workbench/window.h"

namespace pelko {
namespace {

namespace ui = navo::ui;

struct QuickOpenRig {
  support::TempDir state{"pelko-quickview-state-*"};
  support::TempDir project{"pelko-quickview-proj-*"};
  support::PostQueue main;
  support::workbench::Window w;

  QuickOpenRig() {
    project.Write("alpha.txt", "a\n");
    project.Write("beta.txt", "b\n");
    w.app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    w.app.prefs().setStoreRoot(state.Path());
    w.app.addProject(project.Path());
    w.app.columns().openFolder(project.Path());
  }
  template <typename F>
  bool until(F pred) {
    return support::WaitFor([&] {
      main.Drain();
      w.app.drainPosts();
      w.frames(1000, 700);
      return pred();
    });
  }
  // The last node showing the text: the picker's overlay comes after the explorer, which lists
  // the same names.
  static const ui::Node* lastText(const ui::Node* n, std::string_view text) {
    const ui::Node* hit = n->text == text ? n : nullptr;
    for (const ui::Node* k = n->first; k != nullptr; k = k->next) {
      if (const ui::Node* h = lastText(k, text)) hit = h;
    }
    return hit;
  }
  bool clickRow(std::string_view text) {
    const ui::Node* n = lastText(w.h.e.build.root, text);
    if (n == nullptr) return false;
    auto [x, y] = support::workbench::centre(n);
    w.h.click(x, y);
    w.h.frame();
    return true;
  }
  // Opens the picker and waits for the folder's index to list both files (the first selected).
  bool openPicker() {
    w.app.files().openQuick();
    return until([&] { return w.shows("▸ alpha.txt") && w.shows("beta.txt"); });
  }
};

TEST(QuickOpenView, ARowClickOpensItsFile) {
  QuickOpenRig r;
  ASSERT_TRUE(r.openPicker());
  ASSERT_TRUE(r.clickRow("beta.txt"));
  ASSERT_TRUE(r.until([&] { return !r.w.app.commands().quickOpen(); }));
  ASSERT_TRUE(r.until([&] { return r.w.shows("Editor beta.txt"); }));
  EXPECT_FALSE(r.w.shows("Editor alpha.txt"));
  EXPECT_EQ(r.w.app.failures(), 0u);
}

// Down moves the selection past the rows that fit in the list: the list follows it, so the
// selected row is built and lies inside the window.
TEST(QuickOpenView, TheSelectionStaysInView) {
  QuickOpenRig r;
  for (int i = 0; i < 40; ++i) r.project.Write("f" + std::to_string(100 + i) + ".txt", "f\n");
  ASSERT_TRUE(r.openPicker());
  *r.w.app.commands().quickQueryText() = "f1";
  r.w.app.commands().setQuickSelection(0);
  r.w.frames(1000, 700);
  FileWorkspace& ws = *r.w.app.files().fileSpace();
  ASSERT_TRUE(r.until([&] { return !ws.indexing && r.w.app.files().quickMatches(ws).size() == 40; }));
  for (int i = 0; i < 35; ++i) r.w.app.files().quickNext(r.w.app.files().quickMatches(ws).size());
  ASSERT_EQ(r.w.app.commands().quickSelection(), 35);
  std::string entry(ws.index[static_cast<size_t>(r.w.app.files().quickMatches(ws)[35].Index)]);
  r.w.frames(1000, 700);
  r.w.frames(1000, 700);
  const ui::Node* row = QuickOpenRig::lastText(r.w.h.e.build.root, "▸ " + entry);
  ASSERT_NE(row, nullptr) << entry;
  auto [x, y] = support::workbench::centre(row);
  EXPECT_GT(y, 0);
  EXPECT_LT(y, 700);
}

TEST(QuickOpenView, TheCloseButtonClosesThePicker) {
  QuickOpenRig r;
  ASSERT_TRUE(r.openPicker());
  ASSERT_TRUE(r.w.shows("Close · Esc"));
  ASSERT_TRUE(r.w.clickText("Close · Esc"));
  r.w.frames(1000, 700);
  EXPECT_FALSE(r.w.app.commands().quickOpen());
  EXPECT_FALSE(r.w.shows("Close · Esc"));
  EXPECT_FALSE(r.w.shows("Editor beta.txt"));
}

}  // namespace
}  // namespace pelko
