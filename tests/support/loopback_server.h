// TCP servers on 127.0.0.1 for tests and benchmarks (POSIX only: the definitions are in
// loopback_server_posix.cpp).
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace support {

// A listening TCP socket on 127.0.0.1 at `port` (0: one the system picks) and the port it got;
// {-1, 0} when it cannot listen there.
std::pair<int, int> ListenLoopback(int port = 0);

// A connection to 127.0.0.1 at `port`, or -1.
int DialLoopback(int port);

// A port on 127.0.0.1 that takes connections into its backlog and never answers them: a peer
// that connects and then hears nothing. Closed with the object.
class QuietPort {
 public:
  QuietPort();
  ~QuietPort();
  QuietPort(const QuietPort&) = delete;
  QuietPort& operator=(const QuietPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Accepts connections on 127.0.0.1 at a free port and hands each to `serve` on a thread of its
// own; the server closes the connection when `serve` returns. The destructor stops accepting,
// shuts down every connection still being served (so a `serve` blocked in recv returns) and
// joins every thread: nothing the server started outlives it, whatever the test did.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<void(int fd)> serve);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return port_; }

 private:
  void acceptLoop();

  std::function<void(int)> serve_;
  int fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::vector<int> open_;  // connections being served, to shut down at the end
  std::vector<std::jthread> workers_;
  bool stopping_ = false;
  std::jthread accept_;  // last: it starts once the members above exist
};

}  // namespace support
