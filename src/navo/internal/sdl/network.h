// Network status on Linux: online while a default route leaves through an interface other than
// loopback (read from /proc/net/route and /proc/net/ipv6_route). Linux keeps no metered flag of
// its own, so Metered stays false. Watch listens to the kernel's routing and link notices
// (netlink) on a thread of its own and reports changed statuses on the UI thread.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>
#include <thread>

#include "navo/internal/platform/services.h"

namespace navo::sdl {

// The status the routing tables give (the text of /proc/net/route and /proc/net/ipv6_route).
platform::NetworkStatus StatusFromRoutes(std::string_view ipv4, std::string_view ipv6);

class Network final : public platform::Network {
 public:
  // post runs a function on the UI thread (from any thread); changed gets each new status there.
  Network(std::function<void(std::function<void()>)> post, std::function<void(platform::NetworkStatus)> changed);
  ~Network() override;

  platform::NetworkStatus Status() override;
  // Starts the watcher once; statuses differing from the last one reported go to changed.
  void Watch() override;

 private:
  void watch(int sock);
  void check();

  std::function<void(std::function<void()>)> post_;
  std::function<void(platform::NetworkStatus)> changed_;
  bool watching_ = false;
  platform::NetworkStatus last_;  // UI thread
  int stopFd_ = -1;
  std::thread thread_;
};

}  // namespace navo::sdl
