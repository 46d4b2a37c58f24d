/*
 * Checks which plugin names are accepted, what registering one leaves behind, and which message an
 * unbound method gets. Registrations outlive the test that makes them, so the tests register
 * different names: plain, updater and stats. Refused names are checked by their exact message.
 */
#include "navo/plugin.h"

#include <gtest/gtest.h>

namespace navo {
namespace {

TEST(Plugins, Names) {
  for (const char* ok : {"updater", "my-plugin", "a1"}) EXPECT_TRUE(isPluginName(ok)) << ok;
  for (const char* bad : {"Updater", "1up", "-x", "my_plugin", "", "ünï"}) EXPECT_FALSE(isPluginName(bad)) << bad;
  auto st = use("my_plugin", {}, {});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(),
            "navo: plugin name \"my_plugin\" must be lowercase letters, digits and hyphens, starting with a letter");
  auto reserved = use("navo", {}, {});
  ASSERT_FALSE(reserved.has_value());
  EXPECT_EQ(reserved.error().Message(), "navo: plugin name \"navo\" is reserved");
}

TEST(Plugins, RegisterOnceAndSetupFailureKeepsTheName) {
  EXPECT_TRUE(use("plain", {}, {}).has_value());
  int runs = 0;
  auto failing = use("updater", std::string("service"), [&]() -> base::Status {
    ++runs;
    return base::Fail("no network");
  });
  ASSERT_FALSE(failing.has_value());
  EXPECT_EQ(failing.error().Message(), "navo: plugin updater: no network");
  ASSERT_NE(failing.error().Cause(), nullptr);
  EXPECT_EQ(failing.error().Cause()->Message(), "no network");
  // The failed setup did not free the name, so even a use without a setup is refused, and the
  // first service stays registered.
  auto again = use("updater", {}, {});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "navo: plugin updater is already used");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(std::any_cast<std::string>(pluginService("updater")), "service");
}

TEST(Plugins, NotBoundMessages) {
  // The part between the colon and the dot is looked up as a plugin name: the hint to call Use
  // appears only while stats is not registered.
  EXPECT_EQ(notBound("plugin:stats.read").Message(), "the stats plugin is not used: call navo.Use with it before App.Run");
  ASSERT_TRUE(use("stats", {}, {}).has_value());
  EXPECT_EQ(notBound("plugin:stats.read").Message(), "method plugin:stats.read is not bound");
  EXPECT_EQ(notBound("plugin:").Message(), "method plugin: is not bound");
  EXPECT_EQ(notBound("files.list").Message(), "method files.list is not bound");
}

}  // namespace
}  // namespace navo
