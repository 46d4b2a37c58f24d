// The file-action prompt drawn over a head-less window: its texts, Confirm running the action and
// Cancel closing it.
#include <gtest/gtest.h>

#include <filesystem>

#include "files_fixture.h"
#include "input/input_harness.h"
#include "support/workbench/window.h"

namespace pelko {
namespace {

struct PromptRig {
  support::TempDir state{"pelko-prompt-state-*"};
  support::TempDir project{"pelko-prompt-proj-*"};
  support::PostQueue main;
  Application app;
  // Each frame draws the whole window through app.view. The harness is declared after app, so it
  // is destroyed before the app it refers to.
  navo::ui::testing::InputHarness h{[this](navo::ui::Context& c) { app.view(c); }};

  PromptRig() {
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    // The store root is set before the settings are ensured, so they belong to the temporary
    // folder.
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    project.Write("a.txt", "a\n");
    app.files().openFileRoot(project.Path());
    h.host.sz = {1000, 700, 1};
  }
  template <typename F>
  bool until(F pred) {
    // Each round takes in finished work, then draws, then tests, so pred sees a tree that already
    // reflects that work. shows() and click() read the last drawn tree and need such a round
    // first.
    return support::WaitFor([&] {
      main.Drain();
      app.drainPosts();
      h.frame();
      return pred();
    });
  }
  bool shows(std::string_view text) {
    std::vector<std::string> all;
    support::workbench::collectTexts(h.e.build.root, all);
    // Whole texts are compared, so a label that merely contains the wanted words does not count.
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  bool click(std::string_view text) {
    const navo::ui::Node* n = support::workbench::findText(h.e.build.root, text);
    // False means the text was not in the last frame, and no click was sent.
    if (n == nullptr) return false;
    auto [x, y] = support::workbench::centre(n);
    h.click(x, y);
    return true;
  }
};

TEST(FilePromptView, ConfirmRunsTheActionAndClosesThePrompt) {
  PromptRig r;
  ASSERT_TRUE(r.app.files().askFileAction(r.app.files().fileSpace(), kNewFolder, "", "made/inner"));
  ASSERT_TRUE(r.until([&] { return r.shows("Confirm New folder"); }));
  EXPECT_TRUE(r.shows("Workspace-relative path"));
  EXPECT_TRUE(r.shows(r.project.Path()));
  ASSERT_TRUE(r.click("Confirm New folder"));
  // The prompt and the job are both awaited, since the folder and the status are checked right
  // after.
  ASSERT_TRUE(r.until([&] { return !r.app.files().prompt() && !r.app.busy(); }));
  EXPECT_TRUE(std::filesystem::is_directory(r.project.Join("made/inner")));
  EXPECT_EQ(r.app.status(), "New folder complete");
  EXPECT_FALSE(r.shows("Confirm New folder"));
}

TEST(FilePromptView, DeleteSaysWhereTheEntryGoesAndCancelCloses) {
  PromptRig r;
  std::string path = r.project.Join("a.txt");
  // A delete takes no value, so none is passed and the path field must be absent below.
  ASSERT_TRUE(r.app.files().askFileAction(r.app.files().fileSpace(), kDelete, path));
  ASSERT_TRUE(r.until([&] { return r.shows("Move to the system Trash: " + path); }));
  EXPECT_FALSE(r.shows("Workspace-relative path"));
  // Unlike ActionWindow, this rig installs no trash of its own, so the test stops short of
  // confirming the delete.
  ASSERT_TRUE(r.click("Cancel file operation"));
  ASSERT_TRUE(r.until([&] { return !r.app.files().prompt(); }));
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace pelko
