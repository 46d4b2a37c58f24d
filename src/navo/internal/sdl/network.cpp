/*
 * Tells whether the machine is online, judged by the kernel's route tables, and whether
 * NetworkManager calls the connection metered, and reports changes of either. After Watch, a
 * thread waits on a netlink socket and the bus delivers property changes. Neither source carries
 * the new status itself: both post a check, which reads everything again and calls back only when
 * the result differs from the last one.
 */
#include "navo/internal/sdl/network.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "base/file.h"
#include "navo/internal/sdl/bus.h"

namespace navo::sdl {

namespace {

constexpr const char* kNM = "org.freedesktop.NetworkManager";
constexpr const char* kNMPath = "/org/freedesktop/NetworkManager";

constexpr unsigned kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned kRouteReject = 0x0200;  // RTF_REJECT

// Looks for a default route, one with an all-zero destination and mask, that is up, not a reject
// route and not on loopback. Flags are hexadecimal: 0003 has the up bit 0x0001 without 0x0200 and
// counts. Rows with fewer than eight fields are skipped.
bool defaultIPv4(std::string_view table) {
  std::istringstream in{std::string(table)};
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
    if (!(f >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    unsigned fl = static_cast<unsigned>(std::stoul(flags, nullptr, 16));
    if (iface != "lo" && dest == "00000000" && mask == "00000000" && (fl & kRouteUp) && !(fl & kRouteReject)) return true;
  }
  return false;
}

// As for IPv4, but this table has no header line, gives the prefix length in place of a mask and
// names the interface last.
bool defaultIPv6(std::string_view table) {
  std::istringstream in{std::string(table)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string dest, destLen, src, srcLen, next, metric, refcnt, use, flags, iface;
    if (!(f >> dest >> destLen >> src >> srcLen >> next >> metric >> refcnt >> use >> flags >> iface)) continue;
    unsigned fl = static_cast<unsigned>(std::stoul(flags, nullptr, 16));
    if (iface != "lo" && destLen == "00" && dest == std::string(32, '0') && (fl & kRouteUp) && !(fl & kRouteReject)) {
      return true;
    }
  }
  return false;
}

}  // namespace

platform::NetworkStatus StatusFromRoutes(std::string_view ipv4, std::string_view ipv6) {
  platform::NetworkStatus s;
  try {
    s.Online = defaultIPv4(ipv4) || defaultIPv6(ipv6);
  } catch (const std::exception&) {  // a malformed flags field
    s.Online = false;
  }
  return s;
}

namespace {
// NetworkManager's NMMetered values.
enum NMMetered : int64_t { kMeteredUnknown = 0, kMeteredYes = 1, kMeteredNo = 2, kMeteredGuessYes = 3, kMeteredGuessNo = 4 };
}  // namespace

// NetworkManager's guess counts like its certainty: 1 and 3 give true, while 0, 2, 4 and unlisted
// values give false.
bool MeteredFromNetworkManager(int64_t value) { return value == kMeteredYes || value == kMeteredGuessYes; }

Network::Network(std::function<void(std::function<void()>)> post, std::function<void(platform::NetworkStatus)> changed)
    : post_(std::move(post)), changed_(std::move(changed)) {}

Network::~Network() {
  alive_.reset();  // checks still queued on the UI thread now do nothing
  bus_.reset();  // its thread ends before the members it posts through go
  // The write ends the watcher's poll. The descriptor is closed only after the join, since the
  // thread polls it until then.
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (stopFd_ >= 0) ::close(stopFd_);
}

// A table that cannot be read counts as empty, so with neither readable the status is offline.
platform::NetworkStatus Network::Status() {
  auto v4 = base::ReadFile("/proc/net/route");
  auto v6 = base::ReadFile("/proc/net/ipv6_route");
  platform::NetworkStatus s = StatusFromRoutes(v4 ? *v4 : "", v6 ? *v6 : "");
  s.Metered = metered();
  return s;
}

bool Network::metered() {
  // Once watched, the value kept by the signal handler saves a bus call for each status.
  if (meteredWatched_) return metered_;
  if (!bus_) {
    auto b = Bus::System();
    if (!b) return false;  // no system bus: no NetworkManager
    bus_ = std::move(*b);
  }
  auto v = bus_->Property(kNM, kNMPath, kNM, "Metered");
  auto* n = v ? std::get_if<int64_t>(&*v) : nullptr;
  return n && MeteredFromNetworkManager(*n);
}

void Network::watchMetered() {
  if (!bus_) {
    auto b = Bus::System();
    if (!b) return;
    bus_ = std::move(*b);
  }
  auto sub = bus_->Subscribe(fmt::format("type='signal',sender='{}',path='{}',interface='org.freedesktop.DBus.Properties',"
                                         "member='PropertiesChanged',arg0='{}'",
                                         kNM, kNMPath, kNM),
                             "org.freedesktop.DBus.Properties", "PropertiesChanged", kNMPath, [this](const BusSignal& s) {
                               if (s.args.size() < 2) return;
                               // The second argument holds the changed properties by name; a
                               // signal about other properties ends here.
                               BusValue v = s.args[1].Entry("Metered");
                               auto* n = std::get_if<int64_t>(&v);
                               if (!n) return;
                               metered_ = MeteredFromNetworkManager(*n);
                               postCheck();
                             });
  if (!sub) return;
  // Subscribed before reading, so a change in between is not lost.
  auto v = bus_->Property(kNM, kNMPath, kNM, "Metered");
  auto* n = v ? std::get_if<int64_t>(&*v) : nullptr;
  metered_ = n && MeteredFromNetworkManager(*n);
  // Set only once the bus runs; otherwise metered() goes on asking for the property each time.
  if (bus_->Start()) meteredWatched_ = true;
}

void Network::Watch() {
  if (watching_) return;
  watching_ = true;
  // Comes before the first Status, so that the baseline in last_ already uses the watched value.
  watchMetered();
  last_ = Status();
  int sock = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (sock < 0) return;  // no notices: the status stays as read
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(sock);
    return;
  }
  // The thread owns the socket from here and closes it when it ends.
  thread_ = std::thread([this, sock] { watch(sock); });
}

void Network::postCheck() {
  // The weak token is tested before this is used, because the posted function may outlive the
  // object.
  post_([this, alive = token_] {
    if (!alive.expired()) check();
  });
}

void Network::watch(int sock) {
  char buf[8192];
  for (;;) {
    pollfd fds[2] = {{sock, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Tested before the drain, so a stop wins over notices still waiting.
    if (fds[1].revents) break;
    // Drain the notices that arrived; one check covers them all.
    while (::recv(sock, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    postCheck();
  }
  ::close(sock);
}

void Network::check() {
  platform::NetworkStatus now = Status();
  if (now == last_) return;
  // Stored before the callback, so a check made from within it compares with the new status.
  last_ = now;
  if (changed_) changed_(now);
}

}  // namespace navo::sdl
