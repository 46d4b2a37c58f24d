// The window's bars kept whole: a frame in which nothing they show changed builds none of them
// and shows the same texts; a new status line, a wider window and the sessions sidebar opened
// build the bars they touch again.
#include <gtest/gtest.h>

#include "support/workbench/window.h"

namespace pelko {
namespace {

using Rig = support::workbench::Window;

struct Counts {
  uint64_t builds = 0, keeps = 0;
};

Counts counts(Rig& r) { return {r.h.e.commitCache.wholes.builds, r.h.e.commitCache.wholes.keeps}; }

// The subtrees one more frame built and kept.
Counts frame(Rig& r) {
  const Counts before = counts(r);
  r.h.frame();
  const Counts after = counts(r);
  return {after.builds - before.builds, after.keeps - before.keeps};
}

TEST(KeptChrome, AnUnchangedFrameBuildsNoBarAndShowsTheSameTexts) {
  Rig r;
  r.frames(800, 600);
  const std::vector<std::string> shown = r.texts();
  ASSERT_TRUE(r.shows("Status bar"));
  const Counts f = frame(r);
  // The menu bar, the header and the status bar at least.
  EXPECT_GE(f.keeps, 3u);
  EXPECT_EQ(f.builds, 0u);
  EXPECT_EQ(r.texts(), shown);
}

TEST(KeptChrome, ANewStatusLineBuildsTheStatusBar) {
  Rig r;
  r.frames(800, 600);
  ASSERT_EQ(frame(r).builds, 0u);
  r.app.setStatus("Indexing the kept bars");
  const Counts f = frame(r);
  EXPECT_EQ(f.builds, 1u);
  EXPECT_TRUE(r.shows("Indexing the kept bars"));
  EXPECT_EQ(frame(r).builds, 0u);
  EXPECT_TRUE(r.shows("Indexing the kept bars"));
}

TEST(KeptChrome, AWiderWindowBuildsTheBarsAgain) {
  Rig r;
  r.frames(800, 600);
  ASSERT_EQ(frame(r).builds, 0u);
  r.h.host.sz = {1000, 600, 1};
  EXPECT_GE(frame(r).builds, 3u);
  // The status bar's fit follows the new width in the next frame, then the bars are kept again.
  r.h.frame();
  EXPECT_EQ(frame(r).builds, 0u);
}

TEST(KeptChrome, TheSessionsSidebarIsBuiltWhenOpenedThenKept) {
  Rig r;
  r.frames(800, 600);
  const Counts closed = frame(r);
  ASSERT_EQ(closed.builds, 0u);
  // Opened from the program (a click would leave the header's button focused, which builds it).
  r.app.toggleSessions();
  EXPECT_GE(frame(r).builds, 3u);
  r.h.frame();
  const Counts open = frame(r);
  // Its heading and its task name with the create button join the kept bars; the list of cards,
  // empty without sessions, holds nothing to keep and is built (at no cost).
  EXPECT_EQ(open.keeps, closed.keeps + 2);
  EXPECT_EQ(open.builds, 1u);
  EXPECT_TRUE(r.shows("New isolated session"));
  EXPECT_TRUE(r.shows("Sessions sidebar"));
}

}  // namespace
}  // namespace pelko
