// "NAVO_DIRECTION" read from the environment of a fresh process (POSIX setenv).
#include <cstdlib>

#include <gtest/gtest.h>

#include "navo/ui/frame/engine.h"

namespace navo::ui {
namespace {

// The switch is read when the program starts: a fresh process (the thread-safe death-test style
// re-runs the binary) sees the variable. The child exits 0 when its window lays out right to
// left although the host says left to right.
void exitWithWindowDirection() {
  Engine e([](Context&) {});
  e.runFrame(10, 10);
  std::exit(e.build.root->dir & 1 ? 0 : 3);
}

TEST(SwitchesDeathTest, DirectionIsForcedForEveryWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("NAVO_DIRECTION", "rtl", 1);
  EXPECT_EXIT(exitWithWindowDirection(), ::testing::ExitedWithCode(0), "");
  setenv("NAVO_DIRECTION", "RTL", 1);
  EXPECT_EXIT(exitWithWindowDirection(), ::testing::ExitedWithCode(3), "");
  unsetenv("NAVO_DIRECTION");
}

}  // namespace
}  // namespace navo::ui
