// Network status on Linux: online while a default route leaves through an interface other than
// loopback (read from /proc/net/route and /proc/net/ipv6_route). The kernel keeps no metered
// flag, so Metered is NetworkManager's judgement (its Metered property, over the system bus) and
// false without NetworkManager. Watch listens to the kernel's routing and link notices (netlink)
// and to NetworkManager's property changes on threads of their own and reports changed statuses
// on the UI thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "navo/internal/platform/services.h"

namespace navo::sdl {

// The status the routing tables give (the text of /proc/net/route and /proc/net/ipv6_route).
platform::NetworkStatus StatusFromRoutes(std::string_view ipv4, std::string_view ipv6);

// Whether NetworkManager's Metered value (NMMetered: 0 unknown, 1 yes, 2 no, 3 guessed yes, 4
// guessed no) means a metered connection.
bool MeteredFromNetworkManager(int64_t value);

class Bus;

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
  // Posts a check that does nothing once this object is gone (posts may outlive it).
  void postCheck();
  void watchMetered();
  bool metered();

  std::function<void(std::function<void()>)> post_;
  std::function<void(platform::NetworkStatus)> changed_;
  bool watching_ = false;
  platform::NetworkStatus last_;  // UI thread
  int stopFd_ = -1;
  std::thread thread_;
  std::unique_ptr<Bus> bus_;           // the system bus, once reached
  std::atomic<bool> meteredWatched_{false};
  std::atomic<bool> metered_{false};  // while watched: NetworkManager's last value
  // Reset first when this goes (UI thread); posted work holds the token and checks it there.
  // Other threads copy only the token, which never changes, so they race with nothing.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  const std::weak_ptr<char> token_ = alive_;
};

}  // namespace navo::sdl
