// The desktop's published settings: the property format in both byte orders, the dark
// preference, and the back end's theme following a settings manager on the display.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "fixture.h"
#include "navo/internal/sdl/backend.h"
#include "navo/internal/sdl/xsettings.h"
#include "support/wm_display.h"
#include "xsettings_builder.h"
#include "xsettings_peer.h"

namespace navo::sdl::test {
namespace {

TEST(XSettingsTest, ParsesBothByteOrders) {
  for (bool msb : {false, true}) {
    std::string data = Builder(msb)
                           .Text("Net/ThemeName", "Adwaita-dark")
                           .Int("Gtk/ApplicationPreferDarkTheme", -3)
                           .Color("Net/Accent", {1, 2, 0xFFFF, 0x8000})
                           .Text("Gtk/FontName", "Cantarell 11")
                           .Build();
    auto s = ParseXSettings(data);
    ASSERT_TRUE(s.has_value()) << msb;
    EXPECT_EQ(std::get<std::string>(s->at("Net/ThemeName")), "Adwaita-dark");
    EXPECT_EQ(std::get<int32_t>(s->at("Gtk/ApplicationPreferDarkTheme")), -3);
    EXPECT_EQ(std::get<XSettingColor>(s->at("Net/Accent")), (XSettingColor{1, 2, 0xFFFF, 0x8000}));
    EXPECT_EQ(std::get<std::string>(s->at("Gtk/FontName")), "Cantarell 11");
    // Cut short anywhere: refused, never read past the end.
    for (size_t n = 0; n < data.size(); n += 3)
      EXPECT_FALSE(ParseXSettings(data.substr(0, n)).has_value()) << n;
  }
  std::string badOrder = Builder(false).Build();
  badOrder[0] = 2;
  EXPECT_FALSE(ParseXSettings(badOrder).has_value());
}

TEST(XSettingsTest, DarkPreference) {
  struct Case {
    std::string data;
    bool dark;
  };
  const std::vector<Case> cases = {
      {Builder(false).Text("Net/ThemeName", "Adwaita-dark").Build(), true},
      {Builder(false).Text("Net/ThemeName", "Arc-Dark").Build(), true},
      {Builder(false).Text("Net/ThemeName", "Adwaita").Build(), false},
      {Builder(false).Text("Net/ThemeName", "Darkness").Build(), false},
      {Builder(false).Int("Gtk/ApplicationPreferDarkTheme", 1).Text("Net/ThemeName", "Adwaita").Build(),
       true},
      {Builder(false).Int("Gtk/ApplicationPreferDarkTheme", 0).Build(), false},
      {Builder(false).Build(), false},
  };
  for (const Case& c : cases) {
    auto s = ParseXSettings(c.data);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(XSettingsPreferDark(*s), c.dark);
  }
}

TEST(XSettingsTest, TheSystemThemeFollowsTheSettingsManager) {
  auto st = InitLoop();
  ASSERT_TRUE(st.has_value()) << "no display: " << st.error().Message();
  const char* gtk = std::getenv("GTK_THEME");
  std::string saved = gtk ? gtk : "";
  unsetenv("GTK_THEME");
  auto backend = NewBackend();
  platform::Theme& theme = backend->Theme();
  theme.SetSource("system");
  EXPECT_FALSE(theme.IsDark());  // no settings manager
  {
    XSettingsPeer peer(Builder(false).Text("Net/ThemeName", "Adwaita-dark").Build());
    ASSERT_TRUE(peer.Ready());
    EXPECT_TRUE(theme.IsDark());
    theme.SetSource("light");
    EXPECT_FALSE(theme.IsDark());  // the program's choice wins
    theme.SetSource("system");
  }
  {
    XSettingsPeer peer(Builder(true).Text("Net/ThemeName", "Adwaita").Build());
    ASSERT_TRUE(peer.Ready());
    EXPECT_FALSE(theme.IsDark());
  }
  setenv("GTK_THEME", "Adwaita:dark", 1);
  EXPECT_TRUE(theme.IsDark());
  if (gtk)
    setenv("GTK_THEME", saved.c_str(), 1);
  else
    unsetenv("GTK_THEME");
}

// Waits up to a generous deadline (a guard against hanging, not a timing check).
bool WaitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 1000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return cond();
}

TEST(XSettingsTest, TheWatchSeesManagersAndTheirChanges) {
  std::atomic<int> changes{0};
  XSettingsWatch watch;
  ASSERT_TRUE(watch.Start([&] { ++changes; }));
  {
    XSettingsPeer peer(Builder(false).Text("Net/ThemeName", "Adwaita").Build());
    ASSERT_TRUE(peer.Ready());
    EXPECT_TRUE(WaitFor([&] { return changes >= 1; })) << "a manager that starts";
    int before = changes;
    peer.Publish(Builder(false).Text("Net/ThemeName", "Adwaita-dark").Build());
    EXPECT_TRUE(WaitFor([&] { return changes > before; })) << "new settings";
    EXPECT_TRUE(XSettingsPreferDark(ReadXSettings()));
    before = changes;
    peer.Publish(Builder(false).Text("Net/ThemeName", "Adwaita").Build());
    EXPECT_TRUE(WaitFor([&] { return changes > before; })) << "back to light";
    EXPECT_FALSE(XSettingsPreferDark(ReadXSettings()));
  }
  EXPECT_TRUE(WaitFor([&] { return changes >= 4; })) << "the manager went away";
}

// The display going away ends the watch's thread; the process goes on (Xlib's default exits
// from the watch's thread, whose exit then joined that thread from itself and aborted).
TEST(XSettingsTest, ALostDisplayEndsTheWatchNotTheProcess) {
  // A display server of the test's own, so that it can be stopped under the watch; the server
  // picks a free display number itself and names it (a number guessed here could be taken by a
  // server another test starts at the same moment, whose socket would then pass for ours).
  support::WmDisplay display;
  ASSERT_TRUE(display.Start(/*withManager=*/false));
  const char* was = std::getenv("DISPLAY");
  std::string saved = was ? was : "";
  setenv("DISPLAY", display.Display().c_str(), 1);
  auto watch = std::make_unique<XSettingsWatch>();
  bool started = watch->Start([] {});
  if (was)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
  ASSERT_TRUE(started);
  EXPECT_FALSE(watch->Lost());
  display.Stop();
  EXPECT_TRUE(WaitFor([&] { return watch->Lost(); }));
  watch.reset();  // joins the ended thread and closes the broken connection
}

// The window's own connection breaking ends the process at once with status 1 and a line that
// says why; exit()'s destructors, which would talk to the broken display, do not run.
TEST(XSettingsTest, ALostWindowConnectionEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  support::WmDisplay display;
  ASSERT_TRUE(display.Start(/*withManager=*/false));
  EXPECT_EXIT(
      {
        bool talked = TalkAfter(display.Display(), [&] { display.Stop(); });
        std::fprintf(stderr, "still running, connected %d\n", talked);
        std::exit(talked ? 0 : 2);
      },
      ::testing::ExitedWithCode(1), "connection to the display :[0-9]+ was lost");
}

}  // namespace
}  // namespace navo::sdl::test
