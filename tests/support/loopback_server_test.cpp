#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/loopback_server.h"
#include "support/threads.h"

namespace support {
namespace {

// Reads one byte, or -1 at the end or on an error.
int readByte(int fd) {
  char c;
  return ::recv(fd, &c, 1, 0) == 1 ? static_cast<unsigned char>(c) : -1;
}

TEST(LoopbackServer, ServesEachConnectionAndEndsWithConnectionsStillOpen) {
  const int before = ThreadCount();
  std::optional<LoopbackServer> echo;
  echo.emplace([](int c) {
    char buf[256];
    for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;) (void)::send(c, buf, n, MSG_NOSIGNAL);
  });
  ASSERT_GT(echo->Port(), 0);
  int a = DialLoopback(echo->Port());
  int b = DialLoopback(echo->Port());
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(::send(a, "a", 1, MSG_NOSIGNAL), 1);
  ASSERT_EQ(::send(b, "b", 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(readByte(a), 'a');
  EXPECT_EQ(readByte(b), 'b');
  // Both serves are now blocked in recv: the server's end must still stop them and join.
  echo.reset();
  EXPECT_EQ(readByte(a), -1);
  EXPECT_EQ(readByte(b), -1);
  EXPECT_EQ(SettledThreadCount(before), before);
  ::close(a);
  ::close(b);
}

TEST(LoopbackServer, AQuietPortTakesConnectionsAndSaysNothing) {
  int port = 0;
  {
    QuietPort quiet;
    port = quiet.Port();
    int fd = DialLoopback(port);
    ASSERT_GE(fd, 0);  // in the backlog
    timeval tv{0, 100'000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), -1);  // nothing said within the wait
    ::close(fd);
  }
  EXPECT_EQ(DialLoopback(port), -1);  // closed with the object
}

}  // namespace
}  // namespace support
