// Port forwards through the real sshd fixture: the prompt's field, a forward carrying bytes to a
// program listening on the host, another local port when the same one is taken here, loopback
// links of remote terminals rewritten to the forward, an http server on the host answering curl
// through a forward, and an offline host.
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/process.h"
#include "oskel/remote/forward.h"
#include "ssh_fixture.h"

namespace pelko::testing {
namespace {

namespace remote = oskel::remote;

TEST(Ports, APromptForwardCarriesBytesToTheHostsListener) {
  SshWindow w;
  ASSERT_NE(w.conn, nullptr);
  EchoListener echo;  // listens on the host's loopback (the host is this machine)
  FolderWorkspace& ws = w.app.columns().openFolder(remote::Path(kHost, w.hostHome()));
  (void)ws;
  w.app.remote().askForwardPort();
  ASSERT_TRUE(w.app.remote().portPrompt().has_value());
  EXPECT_EQ(w.app.remote().portPrompt()->host, kHost);
  for (std::string bad : {"0", "65536", "abc", ""}) {
    w.app.remote().setPortValue(bad);
    w.app.remote().submitPortPrompt();
    ASSERT_TRUE(w.app.remote().portPrompt().has_value()) << bad;
    EXPECT_EQ(w.app.remote().portPrompt()->err, "Enter a port, from 1 to 65535.") << bad;
  }
  w.app.remote().setPortValue(" :" + std::to_string(echo.Port()) + " ");
  w.app.remote().submitPortPrompt();
  EXPECT_FALSE(w.app.remote().portPrompt().has_value());
  const int local = w.conn->LocalPort(echo.Port());
  ASSERT_GT(local, 0);
  // The host's port is taken here by the listener itself: another local port is chosen.
  EXPECT_NE(local, echo.Port());
  EXPECT_EQ(w.app.status(),
            "Port " + std::to_string(echo.Port()) + " of pelko-test → localhost:" + std::to_string(local));
  EXPECT_EQ(RoundTrip(local, "hello through ssh"), "hello through ssh");
  // The same port again gives the same forward, and the status says so again.
  w.app.setStatus("");
  auto again = w.app.remote().forwardPort(kHost, echo.Port());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->Local(), local);
  EXPECT_FALSE(w.app.status().empty());
  for (const auto& f : w.conn->Forwards()) {
    if (f->Port() == echo.Port()) f->Close();
  }
}

// A free port on 127.0.0.1 (taken from the system, then given back for the server to take).
int freePort() {
  auto [fd, port] = support::ListenLoopback();
  ::close(fd);
  return port;
}

// Whether something accepts connections on 127.0.0.1:port.
bool canConnect(int port) {
  int fd = support::DialLoopback(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

TEST(Ports, AnHttpServerOnTheHostAnswersCurlThroughTheForward) {
  SshWindow w;
  ASSERT_NE(w.conn, nullptr);
  // python3 -m http.server serving a folder on the host's loopback (the host is this machine).
  support::TempDir site{"pelko-http-site-*"};
  site.Write("hello.txt", "hello from the host\n");
  const int port = freePort();
  base::Command serve;
  serve.argv = {"python3",   "-m",          "http.server", "--bind",
                "127.0.0.1", "--directory", site.Path(),   std::to_string(port)};
  auto server = base::Start(serve, {.pipe_stdin = false, .pipe_stdout = false, .pipe_stderr = false});
  ASSERT_TRUE(server) << server.error().Message();
  struct Stop {
    base::Child* c;
    ~Stop() {
      c->Kill();
      (void)c->Wait();
    }
  } stop{server->get()};
  ASSERT_TRUE(support::WaitFor([&] { return canConnect(port); }, std::chrono::seconds(20)))
      << "http.server did not listen";

  auto forward = w.app.remote().forwardPort(kHost, port);
  ASSERT_TRUE(forward) << forward.error().Message();
  const int local = (*forward)->Local();
  EXPECT_NE(local, port) << "the server holds the same port here, so another one is chosen";
  auto got = base::Run(base::Command{.argv = {"curl", "-sS", "--max-time", "20",
                                              "http://localhost:" + std::to_string(local) + "/hello.txt"}});
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->exit_code, 0) << got->err;
  EXPECT_EQ(got->out, "hello from the host\n");
  (*forward)->Close();
}

TEST(Ports, RemoteTerminalLinksOpenThroughTheForward) {
  SshWindow w;
  ASSERT_NE(w.conn, nullptr);
  EchoListener echo;
  std::vector<std::string> opened;
  w.app.remote().setURLOpener([&](std::string url) { opened.push_back(std::move(url)); });
  const std::string folder = remote::Path(kHost, w.hostHome());
  const std::string link = "http://127.0.0.1:" + std::to_string(echo.Port()) + "/a?b=1#c";
  EXPECT_TRUE(w.app.remote().remoteTerminalLink(folder, link));
  const int local = w.conn->LocalPort(echo.Port());
  ASSERT_GT(local, 0);
  EXPECT_EQ(opened, (std::vector<std::string>{"http://localhost:" + std::to_string(local) + "/a?b=1#c"}));
  // A local terminal's links and a host's links to other hosts or without a port stay the terminal's.
  EXPECT_FALSE(w.app.remote().remoteTerminalLink(w.project.Path(), link));
  EXPECT_FALSE(w.app.remote().remoteTerminalLink(folder, "http://example.com:80/"));
  EXPECT_FALSE(w.app.remote().remoteTerminalLink(folder, "http://localhost/"));
  EXPECT_EQ(opened.size(), 1u);
  for (const auto& f : w.conn->Forwards()) {
    if (f->Port() == echo.Port()) f->Close();
  }
  EXPECT_EQ(w.conn->LocalPort(echo.Port()), 0);
}

TEST(Ports, AnOfflineHostOpensNothing) {
  RemoteWindow w;
  std::vector<std::string> opened;
  w.app.remote().setURLOpener([&](std::string url) { opened.push_back(std::move(url)); });
  const uint64_t failures = w.app.failures();
  EXPECT_TRUE(
      w.app.remote().remoteTerminalLink(remote::Path("never-connected", "/srv"), "http://[::1]:3000/"));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(w.app.status(), "Could not forward port: not connected");
  EXPECT_EQ(w.app.failures(), failures + 1);
  // The prompt keeps its value and shows the error.
  w.app.remote().showPortPrompt("never-connected");
  w.app.remote().setPortValue("3000");
  w.app.remote().submitPortPrompt();
  ASSERT_TRUE(w.app.remote().portPrompt().has_value());
  EXPECT_EQ(w.app.remote().portPrompt()->err, "not connected");
  EXPECT_EQ(w.app.remote().portPrompt()->value, "3000");
  w.app.remote().cancelPortPrompt();
  EXPECT_FALSE(w.app.remote().portPrompt().has_value());
}

}  // namespace
}  // namespace pelko::testing
