// Network status from the kernel's routing tables, the metered flag from a NetworkManager
// stand-in on a private bus, the watch seeing real link and route changes in a network namespace
// of its own, and functions posted to the UI thread from other threads (the watcher's way back).
#include <unistd.h>

#include <mutex>
#include <thread>

#include "bus_peer.h"
#include "fixture.h"
#include "navo/internal/sdl/network.h"
#include "support/wait.h"

namespace navo::sdl::test {
namespace {

// Feeds literal route tables and metered numbers to the two pure functions, then drives Network
// objects against a bus peer whose Metered property the tests change. Network gets two callbacks:
// one takes functions to be run later on the UI thread, the other receives each new status. Some
// tests pass the first on to the loop, others collect the functions in a queue under a mutex and
// run them by hand. The bus address is set before the Network is made, and changes are reported
// after Watch. The route watch is tested in a child process, where this binary runs again with one
// test selected.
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
  // A default destination with prefix length 00, but on lo and with flags 00200200, whose lowest
  // bit, the one for a route that is up, is clear.
  const std::string v6Unreachable =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
      "ffffffff 00000001 00000000 00200200       lo\n";
  // The prefix length is hexadecimal: 40 is 64 bits, so this link-local route is no default
  // although its next hop is all zeros.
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
    // Route tables say nothing about cost, so the metered flag stays false even for the online
    // cases.
    EXPECT_FALSE(s.Metered) << c.name;
  }
}

TEST(LoopPostTest, PostedFunctionsRunOnTheUIThread) {
  auto s = InitLoop();
  ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
  // Needs no lock: the functions that append run inside StepUntil on this thread, after the
  // posting thread was joined.
  std::vector<int> order;
  std::atomic<bool> offThread{false};
  auto ui = std::this_thread::get_id();
  std::thread t([&] {
    for (int i = 0; i < 3; ++i) {
      // i is captured by value because the function runs after its loop iteration has ended.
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

TEST(NetworkTest, MeteredValuesOfNetworkManager) {
  // NetworkManager's values are 0 unknown, 1 yes, 2 no, 3 guessed yes and 4 guessed no. Both kinds
  // of yes count as metered; unknown and the undefined 9 do not.
  const std::vector<std::pair<int64_t, bool>> cases = {{0, false}, {1, true}, {2, false}, {3, true}, {4, false}, {9, false}};
  for (auto [value, metered] : cases) EXPECT_EQ(MeteredFromNetworkManager(value), metered) << value;
}

TEST(NetworkTest, MeteredFollowsNetworkManager) {
  auto s = InitLoop();
  ASSERT_TRUE(s.has_value()) << "no display: " << s.error().Message();
  const std::string nm = "org.freedesktop.NetworkManager", path = "/org/freedesktop/NetworkManager";
  BusPeer peer(nm);
  ASSERT_TRUE(peer.Ready()) << peer.Problem();
  // The property is a D-Bus uint32, hence the explicit type.
  peer.SetProperty(path, nm, "Metered", uint32_t{1});
  SystemBusAt bus(peer.Address());
  std::vector<platform::NetworkStatus> changes;
  Network net([](std::function<void()> fn) { TheLoop().Post(std::move(fn)); },
              [&](platform::NetworkStatus st) { changes.push_back(st); });
  // Unwatched, every status asks.
  EXPECT_TRUE(net.Status().Metered);
  peer.SetProperty(path, nm, "Metered", uint32_t{4});
  EXPECT_FALSE(net.Status().Metered);
  peer.SetProperty(path, nm, "Metered", uint32_t{3});
  EXPECT_TRUE(net.Status().Metered);
  // Watched, changes are reported.
  net.Watch();
  // Whether the test machine is online is not under the test's control, so the value is recorded
  // here and expected unchanged in both reports.
  bool online = net.Status().Online;
  peer.SetProperty(path, nm, "Metered", uint32_t{2});
  // Waiting here ties the first report to the step from 3 to 2, before the next values are set.
  EXPECT_TRUE(StepUntil([&] { return changes.size() >= 1; }));
  peer.SetProperty(path, nm, "Metered", uint32_t{4});  // still not metered: nothing to report
  peer.SetProperty(path, nm, "Metered", uint32_t{1});
  // Signals arrive in order: a report of the one between would come before this one.
  EXPECT_TRUE(StepUntil([&] { return changes.size() >= 2; }));
  // An exact count: a report for the value 4 would make it three.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], (platform::NetworkStatus{online, false}));
  EXPECT_EQ(changes[1], (platform::NetworkStatus{online, true}));
  EXPECT_TRUE(net.Status().Metered);
}

// A check the watcher posted runs on the UI thread later; by then the watcher may be gone (the
// application shut down, a test ended), and the check must do nothing.
TEST(NetworkTest, ChecksPostedBeforeTheWatcherWentDoNothing) {
  const std::string nm = "org.freedesktop.NetworkManager", path = "/org/freedesktop/NetworkManager";
  BusPeer peer(nm);
  ASSERT_TRUE(peer.Ready()) << peer.Problem();
  peer.SetProperty(path, nm, "Metered", uint32_t{1});
  SystemBusAt bus(peer.Address());
  // The watcher may post from a thread of its own, so the queue is guarded. Queue and counter are
  // declared outside the inner block because they must outlive the Network.
  std::mutex mu;
  std::vector<std::function<void()>> queued;
  int reports = 0;
  {
    Network net(
        [&](std::function<void()> fn) {
          std::lock_guard lock(mu);
          queued.push_back(std::move(fn));
        },
        [&](platform::NetworkStatus) { ++reports; });
    net.Watch();
    peer.SetProperty(path, nm, "Metered", uint32_t{4});
    // At least one check has to be queued before the block ends, or the test would prove nothing.
    ASSERT_TRUE(support::WaitFor([&] {
      std::lock_guard lock(mu);
      return !queued.empty();
    }));
  }
  std::vector<std::function<void()>> run;
  {
    // By now the Network is destroyed. The functions are swapped out so that they run without the
    // lock held.
    std::lock_guard lock(mu);
    run.swap(queued);
  }
  for (auto& fn : run) fn();
  EXPECT_EQ(reports, 0);
}

TEST(NetworkTest, NotMeteredWithoutNetworkManager) {
  {
    // Two ways to lack NetworkManager: here the bus cannot be reached at all, below the bus
    // answers but nobody owns the name.
    SystemBusAt bus("unix:path=/nonexistent/bus");
    Network net([](std::function<void()>) {}, [](platform::NetworkStatus) {});
    EXPECT_FALSE(net.Status().Metered) << "no bus";
  }
  BusPeer peer("org.example.Other");  // a bus where NetworkManager does not run
  ASSERT_TRUE(peer.Ready()) << peer.Problem();
  SystemBusAt bus(peer.Address());
  Network net([](std::function<void()>) {}, [](platform::NetworkStatus) {});
  EXPECT_FALSE(net.Status().Metered) << "no NetworkManager on the bus";
}

// Runs inside the user and network namespace NetworkTest.WatchSeesRealRouteChanges makes for it;
// skipped elsewhere, since it changes the namespace's links and routes.
TEST(NetworkNamespaceTest, ReportsRouteChanges) {
  if (!std::getenv("NAVO_TEST_NETNS")) GTEST_SKIP() << "runs inside the namespace of WatchSeesRealRouteChanges";
  SystemBusAt bus("unix:path=/nonexistent/bus");  // the status comes from the routes alone
  std::mutex mu;
  std::vector<std::function<void()>> posted;
  std::vector<platform::NetworkStatus> changes;
  Network net(
      [&](std::function<void()> fn) {
        std::lock_guard lock(mu);
        posted.push_back(std::move(fn));
      },
      [&](platform::NetworkStatus st) { changes.push_back(st); });
  // Runs the posted functions on this thread until n changes have been reported in total, counted
  // from the start and not from the last call, or until ten seconds have passed.
  auto waitFor = [&](size_t n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard lock(mu);
        // Swapping keeps the lock short and lets a function post again; mu is not recursive, so
        // running them under the lock would deadlock then.
        now.swap(posted);
      }
      for (auto& fn : now) fn();
      if (changes.size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  // A failed ASSERT leaves just this lambda: the failure is recorded, but the test goes on with
  // its next step.
  auto ip = [](std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    base::Command cmd;
    cmd.argv = args;
    cmd.timeout = std::chrono::seconds(20);
    auto r = base::Run(cmd);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    ASSERT_TRUE(r->Success()) << r->err;
  };
  ASSERT_FALSE(net.Status().Online) << "a new namespace has no default route";
  net.Watch();
  ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"});
  ip({"addr", "add", "10.9.0.2/24", "dev", "v0"});
  ip({"link", "set", "v1", "up"});
  ip({"link", "set", "v0", "up"});
  ip({"route", "add", "default", "via", "10.9.0.1", "dev", "v0"});
  ASSERT_TRUE(waitFor(1)) << "the default route was not reported";
  EXPECT_TRUE(changes[0].Online);
  ip({"link", "set", "lo", "up"});  // a change that leaves the status as it is
  ip({"link", "set", "v0", "down"});  // takes the default route with it
  ASSERT_TRUE(waitFor(2)) << "losing the route was not reported";
  EXPECT_FALSE(changes[1].Online);
  // Bringing the link up again does not restore the deleted IPv4 default route, so the third
  // report comes from the IPv6 route.
  ip({"link", "set", "v0", "up"});
  ip({"-6", "route", "add", "default", "dev", "v0"});
  ASSERT_TRUE(waitFor(3)) << "an IPv6 default route was not reported";
  EXPECT_TRUE(changes[2].Online);
  EXPECT_EQ(changes.size(), 3u);
}

TEST(NetworkTest, WatchSeesRealRouteChanges) {
  base::Command probe;
  // Option -r maps the user to root inside a new user namespace, which lets the child change links
  // in its own network namespace without real privileges. The probe finds out whether the kernel
  // permits this.
  probe.argv = {"unshare", "-rn", "true"};
  probe.timeout = std::chrono::seconds(20);
  auto p = base::Run(probe);
  if (!p || !p->Success()) {
    GTEST_SKIP() << "this machine gives no user and network namespaces: " << (p ? p->err : p.error().Message());
  }
  char exe[4096] = {};
  // readlink writes no terminating zero; the zeroed buffer and the byte held back supply it.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  base::Command cmd;
  cmd.argv = {"unshare", "-rn", "env", "NAVO_TEST_NETNS=1", exe, "--gtest_filter=NetworkNamespaceTest.ReportsRouteChanges"};
  cmd.timeout = std::chrono::seconds(120);
  auto r = base::Run(cmd);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->Success()) << r->out << r->err;
  // The exit code is not enough: googletest also succeeds when the filter matches no test or the
  // test skips itself.
  EXPECT_NE(r->out.find("[  PASSED  ] 1 test"), std::string::npos) << r->out;
  EXPECT_EQ(r->out.find("SKIPPED"), std::string::npos) << r->out;
}

}  // namespace
}  // namespace navo::sdl::test
