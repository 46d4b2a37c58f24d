// Quick Open's rows and its close button clicked in a whole head-less window: the click's action
// runs after the view has returned, so it must reach the window, not the frame's locals.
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
