// The grid a new terminal's process starts at, with real shells that are never laid out (as a
// terminal off screen): a relaunch starts at its earlier terminal's grid, a second shell of the
// folder's panel at the grid of the one the panel showed, and a first shell at the default grid.
// Each program reads its size with `stty size` as its first act.
#include <gtest/gtest.h>

#include "../remote/remote_fixture.h"
#include "workbench/sessions/session_terminal.h"

namespace pelko::testing {
namespace {

constexpr const char* kPrintSize = "printf 'grid %s.\\n' \"$(stty size)\"; read line";

TEST(TerminalStartingGrid, ARelaunchStartsAtItsEarlierGrid) {
  RemoteWindow w;
  auto s = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(s);
  w.remote().launchCommand(s, "exit 0");
  // The first terminal laid out at 100 x 30, as its view would.
  ASSERT_TRUE(w.started(s));
  ASSERT_TRUE(w.settle([&] { return !s->running; }));
  EXPECT_EQ(startingGrid(w.app, *s), (std::pair<int, int>{100, 30}));
  // The second is never laid out: its program sees the grid the first one had.
  w.remote().launchCommand(s, kPrintSize);
  ASSERT_TRUE(w.shows(s, "grid "));
  EXPECT_TRUE(w.shows(s, "grid 30 100.")) << s->term->Text();
  w.remote().closeShell(s);
}

TEST(TerminalStartingGrid, APanelShellStartsAtThePanelsGrid) {
  RemoteWindow w;
  auto first = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(first);
  w.remote().launchCommand(first, "read line");
  ASSERT_TRUE(w.started(first));
  auto second = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(second);
  ASSERT_EQ(w.remote().terminalColumn(*w.ws, second), nullptr) << "the shell is the panel's";
  w.remote().launchCommand(second, kPrintSize);
  ASSERT_TRUE(w.shows(second, "grid "));
  EXPECT_TRUE(w.shows(second, "grid 30 100.")) << second->term->Text();
  w.remote().closeShell(second);
  w.remote().closeShell(first);
}

TEST(TerminalStartingGrid, AFirstShellStartsAtTheDefaultGrid) {
  RemoteWindow w;
  auto s = w.remote().shellPlaceholder(*w.ws);
  ASSERT_TRUE(s);
  EXPECT_EQ(startingGrid(w.app, *s), (std::pair<int, int>{80, 24}));
  // Its process runs without a layout.
  w.remote().launchCommand(s, kPrintSize);
  ASSERT_TRUE(w.shows(s, "grid "));
  EXPECT_TRUE(w.shows(s, "grid 24 80.")) << s->term->Text();
  w.remote().closeShell(s);
}

}  // namespace
}  // namespace pelko::testing
