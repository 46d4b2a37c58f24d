// The root view under the pointer: what is not built yet says so in the status line instead of
// doing nothing, and the header's free area moves the window like a title bar.
#include <gtest/gtest.h>

#include "support/workbench/window.h"

namespace pelko {
namespace {

using support::workbench::centre;
using support::workbench::findText;
using Rig = support::workbench::Window;
namespace ui = navo::ui;

// Every header button runs a real operation now; with nothing to visit, "Next attention" says so
// and counts no failure.
TEST(RootViewInput, NextAttentionWithoutSessionsSaysSo) {
  Rig r;
  ASSERT_TRUE(r.clickText("Next attention"));
  EXPECT_EQ(r.app.status(), "No sessions need attention.");
  EXPECT_EQ(r.app.failures(), 0u);
}

TEST(RootViewInput, TheCommandCenterOpensQuickOpenOverTheLooseFiles) {
  Rig r;
  ASSERT_TRUE(r.clickText("PELKO Code"));
  r.frames(800, 600);
  EXPECT_EQ(r.app.failures(), 0u);
  EXPECT_TRUE(r.app.commands().quickOpen());
  EXPECT_FALSE(r.app.commands().commandMode());
  EXPECT_TRUE(r.shows("QUICK OPEN · Loose files"));
  EXPECT_TRUE(r.shows("Close · Esc"));
}

TEST(RootViewInput, NewFileOpensAnUntitledDocumentInTheEditor) {
  Rig r;
  ASSERT_TRUE(r.clickText("New File"));
  r.frames(800, 600);
  EXPECT_EQ(r.app.status(), "New Untitled-1");
  EXPECT_EQ(r.app.failures(), 0u);
  EXPECT_TRUE(r.shows("Editor Untitled-1"));
  EXPECT_FALSE(r.shows("Your attention, in the right place."));
}

TEST(RootViewInput, CreateDemoIsDisabledWithoutASessionStore) {
  Rig r;
  ASSERT_TRUE(r.clickText("Create demo"));
  EXPECT_EQ(r.app.status(), kStartupStatus);
  EXPECT_EQ(r.app.failures(), 0u);
}

TEST(RootViewInput, TheHeadersFreeAreaMovesTheWindow) {
  Rig r;
  // Between the left group's buttons and the command center.
  const ui::Node* sessions = findText(r.h.e.build.root, "Sessions");
  ASSERT_NE(sessions, nullptr);
  auto [x, y] = centre(sessions->parent);
  double free = x + sessions->parent->w / 2 + 4;
  r.h.down(free, y);
  EXPECT_EQ(r.h.host.windowDrags, 1);
  r.h.up(free, y);
  r.h.frame();
  EXPECT_EQ(r.app.status(), kStartupStatus);
}

// The header's "Sessions" button shows and hides the sessions sidebar, 260 wide.
TEST(RootViewInput, SessionsButtonTogglesTheSidebar) {
  Rig r;
  const std::string_view hint = "Each session starts from HEAD.";
  EXPECT_FALSE(r.app.sessionsVisible());
  EXPECT_FALSE(r.shows(hint));
  ASSERT_TRUE(r.clickText("Sessions"));
  r.h.frame();
  EXPECT_TRUE(r.app.sessionsVisible());
  EXPECT_TRUE(r.shows("Sessions sidebar"));
  const ui::Node* note = findText(r.h.e.build.root, hint);
  ASSERT_NE(note, nullptr);
  const ui::Node* bar = note->parent;
  while (bar != nullptr && bar->label() != "Sessions sidebar") bar = bar->parent;
  ASSERT_NE(bar, nullptr);
  EXPECT_FLOAT_EQ(bar->w, 260);
  ASSERT_TRUE(r.clickText("Sessions"));
  r.h.frame();
  EXPECT_FALSE(r.app.sessionsVisible());
  EXPECT_FALSE(r.shows(hint));
  EXPECT_EQ(r.app.failures(), 0u);
}

// The frame counter counts a frame time once, however many frames are built at it.
TEST(RootViewFrames, CountsEachFrameTimeOnce) {
  Rig r;
  uint64_t n = r.app.frame();
  EXPECT_GE(n, 1u);
  r.h.frame();
  r.h.frame();
  EXPECT_EQ(r.app.frame(), n);
  r.h.advance(16);
  r.h.frame();
  EXPECT_EQ(r.app.frame(), n + 1);
  r.h.advance(16);
  r.h.frame();
  r.h.frame();
  EXPECT_EQ(r.app.frame(), n + 2);
}

}  // namespace
}  // namespace pelko
