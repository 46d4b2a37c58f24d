// Loopback TCP with deadlines, and the lock and endpoint files: the platform halves of the launch
// exchange (net_posix.cpp / net_windows.cpp, files_posix.cpp / files_windows.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace instance::net {

using Deadline = std::chrono::steady_clock::time_point;

// A socket handle (a descriptor or a SOCKET); -1 when none.
class Socket {
 public:
  Socket() = default;
  explicit Socket(intptr_t h) : h_(h) {}
  ~Socket();
  Socket(Socket&& o) noexcept : h_(o.h_) { o.h_ = -1; }
  Socket& operator=(Socket&& o) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  intptr_t Handle() const { return h_; }
  bool Valid() const { return h_ != -1; }
  void Close();

 private:
  intptr_t h_ = -1;
};

// Listens on 127.0.0.1 at a port the system chooses.
base::Result<Socket> Listen(int& port);
// Waits for the next connection on a listener's handle; fails once the listener is shut down.
// The accept loop takes the handle once, so shutting down never races with it.
base::Result<Socket> Accept(intptr_t listener);
// Makes a blocked Accept return. POSIX shuts the listener down and leaves closing to Close;
// Windows wakes a blocked accept only by closing the socket, which it does here.
void Shutdown(Socket& listener);
// Shuts a connection down in both directions without closing its handle: a read blocked on it on
// another thread returns at once.
void Cut(intptr_t connection);
// Whether a connection is waiting to be accepted, without waiting.
bool Pending(const Socket& listener);
// Connects to an IPv4 address, waiting at most `timeout`.
base::Result<Socket> Connect(std::string_view ip, int port, std::chrono::milliseconds timeout);
base::Status WriteAll(const Socket& s, std::string_view data, Deadline deadline);
// Reads up to and including the first line feed, until the peer closes, or until `limit` bytes
// have arrived; the line feed, if any, stays in the result.
base::Result<std::string> ReadLine(const Socket& s, size_t limit, Deadline deadline);

// An exclusive lock on byte 0 of a file, held while the object lives. On Linux an
// open-file-description lock, which another descriptor of the same file closing leaves alone and
// which a second open in the same process cannot take.
class LockFile {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(LockFile&& o) noexcept : h_(o.h_) { o.h_ = -1; }
  LockFile& operator=(LockFile&& o) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  // Opens (creating with 0600) and tries the lock without waiting: true when held here, false when
  // another holder has it (the file is then closed).
  static base::Result<bool> TryLock(const std::string& path, LockFile& out);
  void Close();

 private:
  intptr_t h_ = -1;
};

// Writes launch.json's text through a temporary ".launch-*" sibling restricted to the current user
// (POSIX 0600; Windows the protected list "D:P(A;;FA;;;<user SID>)"), renamed over the target.
base::Status WriteEndpointFile(const std::string& dir, const std::string& path, std::string_view text);

}  // namespace instance::net
