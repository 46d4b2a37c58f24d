// Port forwards: a TCP port on an ssh host made reachable on a local loopback port. Where the
// platform allows it, one ssh connection lives as long as the forward (a connection-sharing master
// whose control socket sits in the connection's private folder, with one idle session so that the
// host sends short writes at once), and every accepted local connection becomes a channel of it:
// this process hands the accepted socket to the master over its control socket, as an ssh client
// in stdio-forwarding mode ("-W") would, and the master then carries the bytes itself. While the
// master is not (or not yet, or no longer) there, such a client is started instead and connects
// on its own.
//
// On POSIX the ssh processes that carry a forward's bytes (its master, or a client connecting on
// its own) prefer AES-GCM where the processor has AES instructions: with the usual default,
// ChaCha20-Poly1305, more than half of ssh's CPU per carried byte goes to the cipher, and AES-GCM
// in hardware takes a fraction of that. Only the order of the ciphers that ssh's configuration allows for the
// host changes; a configuration without AES-GCM keeps its own, and the server still has its say.
//
// Locks: the connection's mutex guards its list of forwards, a forward's own mutex its open set,
// closed flag and master; the two are never held together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "oskel/remote/conn.h"

namespace oskel::remote {

// The cipher list `ciphers` (comma-separated, as ssh reads and reports it) with its AES-GCM ciphers
// first, each group in its own order; empty when that changes nothing (no AES-GCM cipher in it,
// or they already lead).
std::string aesGcmFirst(std::string_view ciphers);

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
  // Takes the forward off its connection's list; the caller lets the reference go after the lock.
  std::shared_ptr<Forward> unlist();
  // Carries an accepted connection on a task of its own: pipe(conn), a stop request shutting the
  // connection down through shut, and the connection forgotten and closed through close once
  // carried. Carriers that have finished are joined first, so the list stays short.
  void carry(intptr_t conn, void (*shut)(intptr_t), void (*close)(intptr_t));
  // Joins every carrier: once the listener is closed they end on their own (Close shuts the
  // connections down).
  void joinCarriers();
  // Starts the forward's sharing master (POSIX); without one every carried connection has a
  // connection of its own.
  void startMaster();
  // Ends the master and waits for it.
  void stopMaster();
  // Starts a new master when the last one has ended or none could start (POSIX).
  void keepMaster();
  // Asks ssh for the ciphers its configuration gives the host and keeps them in ciphers_ with
  // AES-GCM first, where this processor does AES-GCM in hardware (POSIX).
  void chooseCiphers();
  // Inserts "-o Ciphers=<ciphers_>" into an ssh argument list at `at`, where ciphers_ is set.
  void cipherOptions(std::vector<std::string>& argv, std::vector<std::string>::iterator at) const;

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
  std::stop_source done_;                 // fires once when the forward closes
  std::string control_;                   // the master's control socket; guarded by mu_
  std::unique_ptr<base::Child> master_;   // guarded by mu_
  std::function<void()> master_release_;  // guarded by mu_
  // The "Ciphers" value for the ssh processes that carry bytes; empty: ssh's own choice. Set by
  // the accept task before its first accept, read by it and by the carriers it starts after.
  std::string ciphers_;
  // The task carrying one accepted connection; a stop request shuts that connection down.
  struct Carrier {
    std::jthread thread;
    std::atomic<bool> finished{false};
  };
  std::list<std::unique_ptr<Carrier>> carriers_;  // touched only by the accept task
  std::jthread accept_;
};

}  // namespace oskel::remote
