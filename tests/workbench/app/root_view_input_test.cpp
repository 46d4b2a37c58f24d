// The root view under the pointer: what is not built yet says so in the status line instead of
// doing nothing, and the header's free area moves the window like a title bar.
#include <gtest/gtest.h>

#include "input/input_harness.h"
#include "workbench/app/application.h"

namespace pelko {
namespace {

namespace ui = navo::ui;

// The node showing the text, or null.
const ui::Node* findText(const ui::Node* n, std::string_view text) {
  if (n->text == text) return n;
  for (const ui::Node* k = n->first; k != nullptr; k = k->next) {
    if (const ui::Node* hit = findText(k, text)) return hit;
  }
  return nullptr;
}

// The centre of a node's box (laid out in window coordinates).
std::pair<double, double> centre(const ui::Node* n) { return {n->x + n->w / 2, n->y + n->h / 2}; }

struct Rig {
  Application app;
  ui::testing::InputHarness h{[this](ui::Context& c) { app.view(c); }};
  Rig() {
    h.frame();
    h.frame();
  }
  void clickText(std::string_view text) {
    const ui::Node* n = findText(h.e.build.root, text);
    ASSERT_NE(n, nullptr) << text;
    auto [x, y] = centre(n);
    h.click(x, y);
    h.frame();
  }
};

TEST(RootViewInput, OperationsNotBuiltYetReportInsteadOfSucceedingSilently) {
  struct Case {
    std::string_view button, status;
  };
  const Case cases[] = {
      {"New File", "New File: not available yet"},
      {"Open Files…", "Open Files…: not available yet"},
      {"Settings", "Settings: not available yet"},
      {"Next attention", "Next attention: not available yet"},
      {"PELKO Code", "Quick open: not available yet"},
  };
  for (const Case& c : cases) {
    Rig r;
    r.clickText(c.button);
    EXPECT_EQ(r.app.status(), c.status) << c.button;
    EXPECT_EQ(r.app.failures(), 1u) << c.button;
  }
}

TEST(RootViewInput, CreateDemoIsDisabledWithoutASessionStore) {
  Rig r;
  r.clickText("Create demo");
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
