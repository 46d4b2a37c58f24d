#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

namespace support {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

}  // namespace

std::pair<int, int> ListenLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, 0};
  int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(port);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return {-1, 0};
  }
  return {fd, ntohs(a.sin_port)};
}

int DialLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

QuietPort::QuietPort() { std::tie(fd_, port_) = ListenLoopback(); }

QuietPort::~QuietPort() {
  if (fd_ >= 0) ::close(fd_);
}

LoopbackServer::LoopbackServer(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
  std::tie(fd_, port_) = ListenLoopback();
  if (fd_ >= 0) accept_ = std::jthread([this] { acceptLoop(); });
}

void LoopbackServer::acceptLoop() {
  for (;;) {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listening socket was shut down
    }
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(c);
      return;
    }
    open_.push_back(c);
    workers_.emplace_back([this, c] {
      serve_(c);
      // Leaves the open list before the close, so the destructor never shuts down a descriptor
      // number that another file has been given since.
      std::lock_guard lock(mu_);
      open_.erase(std::find(open_.begin(), open_.end(), c));
      ::close(c);
    });
  }
}

LoopbackServer::~LoopbackServer() {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
  if (accept_.joinable()) accept_.join();
  ::close(fd_);
  std::vector<std::jthread> workers;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (int c : open_) ::shutdown(c, SHUT_RDWR);  // wakes a serve blocked in recv or send
    workers.swap(workers_);
  }
  workers.clear();  // joins, outside the lock the workers take on their way out
}

}  // namespace support
