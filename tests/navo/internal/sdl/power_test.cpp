// Power state of the Linux back end: the battery rule over power-supply folders, the idle time
// from the X server, and sleep and lock events from a login manager stand-in on a private bus.
#include "bus_peer.h"
#include "fixture.h"
#include "navo/internal/sdl/backend.h"
#include "navo/internal/sdl/power.h"
#include "support/temp_dir.h"

namespace navo::sdl::test {
namespace {

TEST(PowerTest, OnBatteryFromThePowerSupplies) {
  // An empty online, status or scope means that the file is not written, as real supplies lack
  // some of them.
  struct Supply {
    std::string name, type, online, status, scope;
  };
  struct Case {
    const char* name;
    std::vector<Supply> supplies;
    bool onBattery;
  };
  // The machine is on battery when a battery of its own is discharging and no adapter of its own
  // is online. Supplies with scope Device belong to a peripheral and count on neither side: the
  // mouse's battery does not make the answer true, and its online charger does not make it false.
  const std::vector<Case> cases = {
      {"a laptop on mains", {{"AC", "Mains", "1", "", ""}, {"BAT0", "Battery", "", "Charging", ""}}, false},
      {"a laptop on battery", {{"AC", "Mains", "0", "", ""}, {"BAT0", "Battery", "", "Discharging", ""}}, true},
      {"a full battery on mains", {{"AC", "Mains", "1", "", ""}, {"BAT0", "Battery", "", "Full", ""}}, false},
      {"a battery that is not discharging", {{"AC", "Mains", "0", "", ""}, {"BAT0", "Battery", "", "Not charging", ""}},
       false},
      {"a battery without an adapter entry", {{"BAT1", "Battery", "", "Discharging", "System"}}, true},
      {"a USB charger online", {{"ucsi", "USB", "1", "", ""}, {"BAT0", "Battery", "", "Discharging", ""}}, false},
      {"only a mouse's battery", {{"hidpp_battery_0", "Battery", "", "Discharging", "Device"}}, false},
      {"a mouse's charger does not power the machine",
       {{"hid-charger", "Mains", "1", "", "Device"}, {"BAT0", "Battery", "", "Discharging", ""}}, true},
      {"two batteries, one discharging",
       {{"AC", "Mains", "0", "", ""}, {"BAT0", "Battery", "", "Unknown", ""}, {"BAT1", "Battery", "", "Discharging", ""}},
       true},
      {"a desktop without supplies", {}, false},
  };
  for (const Case& c : cases) {
    support::TempDir dir("navo-power-*");
    for (const Supply& s : c.supplies) {
      dir.Write(s.name + "/type", s.type + "\n");
      if (!s.online.empty()) dir.Write(s.name + "/online", s.online + "\n");
      if (!s.status.empty()) dir.Write(s.name + "/status", s.status + "\n");
      if (!s.scope.empty()) dir.Write(s.name + "/scope", s.scope + "\n");
    }
    // A plain file among the supply folders must not disturb the result.
    dir.Write("unrelated-file", "x");
    EXPECT_EQ(OnBatteryFrom(dir.Path()), c.onBattery) << c.name;
  }
  // A missing folder gives the same answer as a machine without supplies.
  EXPECT_FALSE(OnBatteryFrom("/nonexistent/power_supply"));
}

TEST(PowerTest, IdleTimeGrowsWithoutInputAndDropsAfterAKey) {
  auto backend = NewBackend();
  platform::Power& power = backend->Power();
  ASSERT_TRUE(XIdleTime().has_value()) << "the X server has no screen-saver extension";
  // Starts from a recent key press, so that the first reading is small whatever happened before.
  Xdo({"key", "shift"});
  std::chrono::milliseconds first = power.IdleTime();
  std::chrono::milliseconds grown{0};
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The reading is assigned before the deadline is tested, so grown holds the latest value however
  // the loop ends.
  while ((grown = power.IdleTime()) < first + std::chrono::milliseconds(400) && std::chrono::steady_clock::now() < end) {
    SDL_Delay(20);
  }
  EXPECT_GE(grown, first + std::chrono::milliseconds(400)) << "the idle time did not grow";
  Xdo({"key", "shift"});
  // grown is at least 400 ms above the first reading, which leaves the new reading that much room
  // after the key press.
  EXPECT_LT(power.IdleTime(), grown) << "a key press did not reset the idle time";
}

TEST(PowerTest, KeepAwakeUntilTheLastRequestEnds) {
  auto s = InitLoop();
  ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
  Power power([](std::function<void()>) {}, [](std::string_view) {});
  // SDL may start with the screen saver disabled. Without this call the first expectation could
  // hold even if KeepAwake did nothing.
  SDL_EnableScreenSaver();
  auto first = power.KeepAwake(true, "building");
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  auto second = power.KeepAwake(false, "downloading");
  first();
  // If releases were merely counted, this call would use up the second request's hold.
  first();  // a second release of the same request changes nothing
  EXPECT_FALSE(SDL_IsScreenSaverEnabled()) << "the second request still holds";
  second();
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

TEST(PowerTest, SleepAndLockEventsFromTheLoginManager) {
  auto s = InitLoop();
  ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
  const std::string login = "org.freedesktop.login1", path = "/org/freedesktop/login1";
  const std::string session = "/org/freedesktop/login1/session/_33";
  BusPeer peer(login);
  ASSERT_TRUE(peer.Ready()) << peer.Problem();
  // Lets the watcher find the session object whose LockedHint it follows.
  peer.AnswerWithPath(login + ".Manager", "GetSessionByPID", session);
  peer.SetProperty(session, login + ".Session", "LockedHint", false);
  SystemBusAt bus(peer.Address());

  std::vector<std::string> events;
  Power power([](std::function<void()> fn) { TheLoop().Post(std::move(fn)); },
              [&](std::string_view name) { events.emplace_back(name); });
  // Before Watch nothing is reported.
  peer.EmitBool(path, login + ".Manager", "PrepareForSleep", true);
  power.Watch();
  ASSERT_TRUE(power.Watching());
  // A doubled subscription would deliver each event twice and also break that list.
  power.Watch();  // a second request changes nothing

  // The signal's argument tells the direction: true comes before sleep and gives suspend, false
  // comes after waking and gives resume.
  peer.EmitBool(path, login + ".Manager", "PrepareForSleep", true);
  peer.EmitBool(path, login + ".Manager", "PrepareForSleep", false);
  EXPECT_TRUE(StepUntil([&] { return events.size() >= 2; }));
  peer.SetProperty(session, login + ".Session", "LockedHint", true);
  EXPECT_TRUE(StepUntil([&] { return events.size() >= 3; }));
  // LockedHint is already true here, so an event needs a changed value and not just a signal.
  peer.SetProperty(session, login + ".Session", "LockedHint", true);  // no change: no event
  peer.SetProperty(session, login + ".Session", "Active", false);      // another property
  peer.EmitBool(path, login + ".Manager", "Unrelated", true);          // another signal
  peer.SetProperty(session, login + ".Session", "LockedHint", false);
  // Signals arrive in order: an event from the ones between would come before this one.
  EXPECT_TRUE(StepUntil([&] { return events.size() >= 4; }));
  EXPECT_EQ(events, (std::vector<std::string>{"suspend", "resume", "lock-screen", "unlock-screen"}));
}

TEST(PowerTest, WithoutALoginManagerNothingIsWatched) {
  SystemBusAt bus("unix:path=/nonexistent/bus");
  Power power([](std::function<void()>) {}, [](std::string_view) {});
  // An unreachable bus is no error for the caller; Watching tells that no events will come.
  power.Watch();
  EXPECT_FALSE(power.Watching());
}

}  // namespace
}  // namespace navo::sdl::test
