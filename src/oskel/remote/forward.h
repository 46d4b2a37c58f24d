// Port forwards: a TCP port on an ssh host made reachable on a local loopback port. No tunnel
// lives as long as the forward: every accepted local connection gets its own ssh process in
// stdio-forwarding mode ("-W"), which lives exactly as long as that connection.
//
// Locks: the connection's mutex guards its list of forwards, a forward's own mutex its open set
// and closed flag; the two are never held together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "oskel/remote/conn.h"

namespace oskel::remote {

class Forward : public std::enable_shared_from_this<Forward> {
 public:
  ~Forward();
  Forward(const Forward&) = delete;
  Forward& operator=(const Forward&) = delete;

  // The TCP port on the host.
  int Port() const { return port_; }
  // The local port actually listened on (127.0.0.1).
  int Local() const { return local_; }
  // "http://localhost:<Local>".
  std::string URL() const;
  // Stops listening, ends every carried connection and its ssh process. A second Close changes
  // nothing and notifies no one.
  void Close();

 private:
  friend class Conn;
  Forward(Conn& c, int port, int local, intptr_t listener);

  void serve();
  void leaveAccepting();
  void pipe(intptr_t conn);

  Conn& c_;
  const int port_;
  const int local_;
  intptr_t ln_;              // the listening socket
  std::mutex mu_;            // guards open_, closed_, ln_open_, accepting_
  std::set<intptr_t> open_;  // accepted local connections being carried
  bool closed_ = false;
  bool ln_open_ = true;
  // Winsock: true until the accept loop has left its last accept, so that Close can wait for
  // the listening socket to be really gone (a socket closed under a blocked accept may go on
  // taking connections until that accept returns).
  bool accepting_ = true;
  std::thread::id acceptor_;  // the accept task, once it runs
  std::condition_variable accept_left_;
  std::stop_source done_;  // fires once when the forward closes
  // The task carrying one accepted connection; a stop request shuts that connection down.
  struct Carrier {
    std::jthread thread;
    std::atomic<bool> finished{false};
  };
  std::list<std::unique_ptr<Carrier>> carriers_;  // touched only by the accept task
  std::jthread accept_;
};

}  // namespace oskel::remote
