// Network status from the kernel's routing tables, and functions posted to the UI thread from
// other threads (the network watcher's way back).
#include <thread>

#include "fixture.h"
#include "navo/internal/sdl/network.h"

namespace navo::sdl::test {
namespace {

const char* kV4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(NetworkTest, OnlineWithADefaultRouteOffLoopback) {
  struct Case {
    const char* name;
    std::string v4, v6;
    bool online;
  };
  const std::string v6Default =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fd000000000000000000000000000001 "
      "00000400 00000004 00000000 00000003     eth0\n";
  const std::string v6Unreachable =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
      "ffffffff 00000001 00000000 00200200       lo\n";
  const std::string v6Link =
      "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
      "00000100 00000001 00000000 00000001     eth0\n";
  const std::vector<Case> cases = {
      {"ipv4 default route", std::string(kV4Header) + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "", true},
      {"ipv4 local network only", std::string(kV4Header) + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", v6Link, false},
      {"ipv4 default route that is down", std::string(kV4Header) + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
      {"ipv4 default over loopback", std::string(kV4Header) + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
      {"ipv6 default route", std::string(kV4Header), v6Link + v6Default, true},
      {"ipv6 unreachable default on loopback", std::string(kV4Header), v6Unreachable, false},
      {"no tables", "", "", false},
      {"garbage", "x\ny z\n", "not a table\n", false},
      {"bad flags", std::string(kV4Header) + "eth0\t00000000\t010200C0\tzz\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
  };
  for (const Case& c : cases) {
    platform::NetworkStatus s = StatusFromRoutes(c.v4, c.v6);
    EXPECT_EQ(s.Online, c.online) << c.name;
    EXPECT_FALSE(s.Metered) << c.name;
  }
}

TEST(LoopPostTest, PostedFunctionsRunOnTheUIThread) {
  auto s = InitLoop();
  ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
  std::vector<int> order;
  std::atomic<bool> offThread{false};
  auto ui = std::this_thread::get_id();
  std::thread t([&] {
    for (int i = 0; i < 3; ++i) {
      TheLoop().Post([&, i] {
        if (std::this_thread::get_id() != ui) offThread = true;
        order.push_back(i);
      });
    }
  });
  t.join();
  EXPECT_TRUE(StepUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(offThread.load());
}

}  // namespace
}  // namespace navo::sdl::test
