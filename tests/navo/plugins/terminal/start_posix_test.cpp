// The environment and command of a new process.
#include <gtest/gtest.h>

#include "navo/plugins/terminal/terminal.h"

namespace navo::plugins::terminal {
namespace {

TEST(Start, EnvironmentEntriesReplaceInPlace) {
  auto env = environment({"TERM=dumb", "NEW_ONE=1", "PATH=/x"});
  int term = 0, colorterm = 0;
  size_t path_at = 0, path_count = 0;
  for (size_t i = 0; i < env.size(); ++i) {
    if (env[i].starts_with("TERM=")) {
      ++term;
      EXPECT_EQ(env[i], "TERM=dumb");
    }
    if (env[i] == "COLORTERM=truecolor") ++colorterm;
    if (env[i].starts_with("PATH=")) {
      ++path_count;
      path_at = i;
    }
  }
  EXPECT_EQ(term, 1);
  EXPECT_EQ(colorterm, 1);
  EXPECT_EQ(path_count, 1u);
  EXPECT_EQ(env[path_at], "PATH=/x");
  EXPECT_EQ(env.back(), "NEW_ONE=1");
}

TEST(Start, CommandLookUp) {
  auto c = command({"sh", "-c", "true"});
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_TRUE(c->first.ends_with("/sh"));
  EXPECT_EQ(c->second, (std::vector<std::string>{"sh", "-c", "true"}));
  EXPECT_FALSE(command({"no-such-program-anywhere"}));
}

}  // namespace
}  // namespace navo::plugins::terminal
