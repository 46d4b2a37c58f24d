// The find bar, the search panel and the replace prompt built head-less in a whole window: what
// they show, and a confirmation clicked through to the rewritten file.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/file.h"
#include "support/post_queue.h"
#include "support/temp_dir.h"
#include "support/workbench/window.h"

namespace pelko {
namespace {

// The queue and the clock are declared before the window that is given them. Members are destroyed
// in reverse order, so both outlive it.
struct SearchViewRig {
  support::TempDir state{"pelko-searchview-state-*"};
  support::TempDir project{"pelko-searchview-proj-*"};
  support::PostQueue main;
  base::FakeClock clock;
  support::workbench::Window w;
  FolderWorkspace* ws = nullptr;

  SearchViewRig() {
    w.app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    w.app.prefs().setStoreRoot(state.Path());
    w.app.fileSearch().setClock(clock);
    w.app.addProject(project.Path());
    ws = &w.app.columns().openFolder(project.Path());
  }
  // Builds frames and runs what the queues hold until pred holds; each round lets the search wait
  // pass.
  template <typename F>
  bool until(F pred) {
    return support::WaitFor([&] {
      clock.Advance(kSearchDelay);
      // Posted work runs before the frames are built, so pred looks at a window that already shows
      // its effect.
      main.Drain();
      w.app.drainPosts();
      w.frames(1000, 700);
      return pred();
    });
  }
};

TEST(SearchView, PanelShowsResultsAndThePromptConfirmsTheReplacement) {
  SearchViewRig r;
  r.project.Write("a.txt", "keep foo keep\n");
  ASSERT_TRUE(r.w.app.openSearch());
  r.w.frames(1000, 700);
  EXPECT_TRUE(r.w.shows("SEARCH"));
  EXPECT_TRUE(r.w.shows("Current workspace · includes unsaved buffers"));
  SearchState& st = r.w.app.fileSearch().search(*r.ws);
  // The fields are set straight in the state; the frames built by until notice the change and get
  // the search going. The replacement text stays empty, which is why the prompt speaks of deleting
  // matches.
  st.options.Query = "foo";
  st.replacing = true;
  ASSERT_TRUE(r.until([&] { return r.w.shows("1 results in 1 files"); }));
  EXPECT_TRUE(r.w.shows("a.txt"));
  EXPECT_TRUE(r.w.shows("Replace all matches…"));
  ASSERT_TRUE(r.w.clickText("Replace all matches…"));
  // The click sets the prompt in the state, but its texts can be found only once another frame is
  // built.
  ASSERT_TRUE(st.replacePrompt);
  r.w.frames(1000, 700);
  EXPECT_TRUE(r.w.shows("Replace 1 occurrence in 1 file?"));
  EXPECT_TRUE(r.w.shows("Replace with: (delete matches)"));
  EXPECT_TRUE(r.w.shows("Open files change as one undo step each. Save them when ready."));
  EXPECT_TRUE(r.w.shows(
      "1 file not open will be written now. Editor undo cannot restore those disk writes. Errors may "
      "leave a partial result."));
  ASSERT_TRUE(r.w.clickText("Confirm replacement"));
  // Confirming only sets the replacement going. The file is read after the window is idle and the
  // status reports the result, since an earlier read could still find the old text.
  ASSERT_TRUE(
      r.until([&] { return !r.w.app.busy() && r.w.app.status() == "Replaced 1 occurrence in 1 file"; }));
  auto data = base::ReadFile(r.project.Join("a.txt"));
  ASSERT_TRUE(data.has_value());
  // Only foo is removed; the blanks on both sides of it stay, hence two in a row.
  EXPECT_EQ(*data, "keep  keep\n");
  EXPECT_FALSE(r.w.shows("Replace 1 occurrence in 1 file?"));
}

TEST(SearchView, FindBarShowsItsCounterAndCloses) {
  SearchViewRig r;
  std::string path = r.project.Write("notes.txt", "one two one\n");
  auto doc = r.w.app.columns().openFile(*r.ws, path);
  ASSERT_TRUE(doc.has_value());
  ASSERT_TRUE(r.w.app.openFind(true));
  // bar refers to the finder's own state, so setting query here drives the bar, and open can still
  // be read through it after the bar has closed.
  FindState& bar = r.w.app.fileSearch().finder(*r.ws, *doc);
  bar.query = "one";
  // "one" occurs twice in the text, and the counter starts at the first.
  ASSERT_TRUE(r.until([&] { return r.w.shows("1 / 2"); }));
  EXPECT_TRUE(r.w.shows("Replace all in document"));
  ASSERT_TRUE(r.w.clickText("Next match"));
  EXPECT_TRUE(r.w.shows("2 / 2"));
  ASSERT_TRUE(r.w.clickText("Close find"));
  r.w.frames(1000, 700);
  EXPECT_FALSE(bar.open);
  EXPECT_FALSE(r.w.shows("Close find"));
}

}  // namespace
}  // namespace pelko
