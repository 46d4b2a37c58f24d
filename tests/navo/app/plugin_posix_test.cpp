// Misuse stops the program; checked in a fresh process.
#include "navo/plugin.h"

#include <gtest/gtest.h>

namespace navo {
namespace {

TEST(Plugins, UseStopsOnTheFirstFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Use({Plugin{"ok-one", {}, {}}, Plugin{"Bad", {}, {}}}),
               "navo: plugin name \"Bad\" must be lowercase");
}

}  // namespace
}  // namespace navo
