// A window of the terminal tests whose ssh client reaches the shared sshd fixture ("pelko-test"),
// and small helpers the ssh tests share: a loopback TCP echo listener standing in for a program
// that serves on the host (the host is this machine), and a scripted open dialog.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "oskel/remote/location.h"
#include "remote_fixture.h"
#include "support/loopback_server.h"
#include "support/remote_host.h"

namespace pelko::testing {

inline const std::string kHost{support::SshServer::kAlias};

struct SshWindow : RemoteWindow {
  oskel::remote::Conn* conn = support::ConnectFixtureHost();
  std::string hostHome() const { return conn ? conn->Info().home : std::string(); }
  // Waits until the main queue and the window's posts leave the window idle.
  bool idle() {
    return settle([&] { return !app.busy(); });
  }
};

// Accepts connections on 127.0.0.1 at a free port and echoes every byte back.
class EchoListener {
 public:
  int Port() const { return server_.Port(); }

 private:
  support::LoopbackServer server_{[](int c) {
    char buf[4096];
    for (;;) {
      ssize_t r = ::recv(c, buf, sizeof buf, 0);
      if (r <= 0) break;
      (void)::send(c, buf, static_cast<size_t>(r), MSG_NOSIGNAL);
    }
  }};
};

// Sends text to 127.0.0.1:port and reads as many bytes back.
inline std::string RoundTrip(int port, const std::string& text) {
  int fd = support::DialLoopback(port);
  if (fd < 0) return "connect failed";
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  while (got.size() < text.size()) {
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return got;
}

}  // namespace pelko::testing
