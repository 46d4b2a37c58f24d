// The status bar describes the running terminal in front: its grid while it is a tab of the
// editor area, nothing behind the settings panel or once the shell has exited.
#include <gtest/gtest.h>

#include "../remote/remote_fixture.h"

namespace pelko {
namespace {

TEST(StatusTerminal, TheTerminalTabInFrontGivesItsGrid) {
  testing::RemoteWindow w;
  EXPECT_EQ(w.app.chrome().statusSupplement().terminalGrid, "");
  w.remote().newShellTab();
  SessionViewPtr shell = w.remote().activeTerminalTab();
  ASSERT_TRUE(shell);
  ASSERT_TRUE(w.started(shell));  // a grid of 100 by 30 cells
  StatusSupplement sup = w.app.chrome().statusSupplement();
  EXPECT_EQ(sup.terminalGrid, "100 × 30");
  EXPECT_EQ(sup.terminalDir, shell->term->Dir());
  EXPECT_EQ(sup.imageSize, "");

  w.app.openSettings();
  EXPECT_EQ(w.app.chrome().statusSupplement().terminalGrid, "");
  w.app.closeSettingsPanel();
  EXPECT_EQ(w.app.chrome().statusSupplement().terminalGrid, "100 × 30");

  shell->term->Send("exit\r");
  ASSERT_TRUE(w.settle([&] { return !shell->running; }));
  EXPECT_EQ(w.app.chrome().statusSupplement().terminalGrid, "");
}

}  // namespace
}  // namespace pelko
