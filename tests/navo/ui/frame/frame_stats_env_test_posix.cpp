// "NAVO_FRAME_STATS" read from the environment of a fresh process (POSIX setenv).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "base/log.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui {
namespace {

// The child runs one frame and exits 0 when its engine has statistics and logged the frame, 3
// when it has none, 4 when it has statistics but logged nothing.
void exitWithStatistics() {
  std::FILE* f = std::tmpfile();
  base::SetLogStream(f);
  Engine e([](Context& c) { Box(c).Size(10, 10); });
  e.runFrame(10, 10);
  base::SetLogStream(nullptr);
  if (e.stats == nullptr) std::exit(3);
  std::fflush(f);
  std::rewind(f);
  char buf[512] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::string all(buf, n);
  std::exit(all.find("navo: frame 1 took ") != std::string::npos ? 0 : 4);
}

TEST(FrameStatsDeathTest, SwitchedOnForEveryWindowAtStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("NAVO_FRAME_STATS", "all", 1);
  EXPECT_EXIT(exitWithStatistics(), ::testing::ExitedWithCode(0), "");
  setenv("NAVO_FRAME_STATS", " off ", 1);
  EXPECT_EXIT(exitWithStatistics(), ::testing::ExitedWithCode(3), "");
  // A threshold no frame of this test reaches.
  setenv("NAVO_FRAME_STATS", "60000", 1);
  EXPECT_EXIT(exitWithStatistics(), ::testing::ExitedWithCode(4), "");
  unsetenv("NAVO_FRAME_STATS");
}

}  // namespace
}  // namespace navo::ui
