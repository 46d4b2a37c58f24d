// The local half of port forwards on Winsock: the loopback listener, its choice of port, the
// connections it accepts and closes, and Close. (The bytes of a carried connection travel
// through ssh, which these tests under Wine do not have: the host is offline, so every accepted
// connection is closed without data and no process starts.)
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "oskel/remote/forward.h"

namespace oskel::remote {
namespace {

struct Winsock {
  Winsock() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
};

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A connected socket to 127.0.0.1:port, or INVALID_SOCKET.
SOCKET dial(int port) {
  static Winsock winsock;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = loopback(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// A listening socket on a port the system picks, and that port.
std::pair<SOCKET, int> listenAnywhere() {
  static Winsock winsock;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = loopback(0);
  EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(s, 4), 0);
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  return {s, ntohs(addr.sin_port)};
}

TEST(ForwardsWindows, ListensOnLoopbackAndClosesOfflineConnections) {
  Conn c("forward-test-host");
  std::atomic<int> notified{0};
  std::function<void()> unsubscribe = c.Subscribe([&] { ++notified; });
  // The host port's number is taken locally: the forward falls back to a free local port.
  auto [taken, port] = listenAnywhere();
  auto f = c.Forward(port);
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_NE((*f)->Local(), port);
  EXPECT_EQ((*f)->Port(), port);
  EXPECT_EQ(c.LocalPort(port), (*f)->Local());
  auto again = c.Forward(port);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), f->get());
  EXPECT_EQ(c.Forwards().size(), 1u);
  for (int bad : {0, 65536, -1}) {
    auto r = c.Forward(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), "a port is a number from 1 to 65535");
  }

  // Offline: each accepted connection ends without data, the next one is accepted as well.
  for (int i = 0; i < 3; ++i) {
    SOCKET s = dial((*f)->Local());
    ASSERT_NE(s, INVALID_SOCKET) << i;
    char buf[16];
    EXPECT_LE(::recv(s, buf, sizeof buf, 0), 0) << i;
    ::closesocket(s);
  }

  int before = notified;
  (*f)->Close();
  EXPECT_EQ(notified - before, 1);
  EXPECT_TRUE(c.Forwards().empty());
  (*f)->Close();
  EXPECT_EQ(notified - before, 1);
  EXPECT_EQ(dial((*f)->Local()), INVALID_SOCKET);
  ::closesocket(taken);
  unsubscribe();
}

// A host port whose number is free locally is listened on under the same number.
TEST(ForwardsWindows, FreeLocalPortIsTheSameNumber) {
  auto [probe, port] = listenAnywhere();
  ::closesocket(probe);
  Conn c("forward-test-host");
  auto f = c.Forward(port);
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ((*f)->Local(), port);
  (*f)->Close();
}

}  // namespace
}  // namespace oskel::remote
