// The plug-in's Load: a file named by NAVO_GHOSTTY_VT is taken unchecked, its failure is final,
// and New returns it unchanged.
#include <gtest/gtest.h>

#include <cstdlib>

#include "navo/plugins/terminal/terminal.h"

namespace navo::plugins::terminal {
namespace {

TEST(PluginLoad, MissingNamedFileFailsTheSameWayEveryTime) {
  const char* path = "/nonexistent/libghostty-vt-for-test.so";
#ifdef _WIN32
  _putenv_s("NAVO_GHOSTTY_VT", path);
#else
  setenv("NAVO_GHOSTTY_VT", path, 1);
#endif
  auto first = Load();
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().Message().starts_with(std::string("loading ") + path + ": ")) << first.error().Message();
  auto second = Load();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), first.error().Message());
  Options o;
  o.Command = {"sh"};
  auto t = Terminal::New(o);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Message(), first.error().Message());
}

}  // namespace
}  // namespace navo::plugins::terminal
