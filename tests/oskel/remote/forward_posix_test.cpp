// Port forwards through the real sshd to TCP echo servers on 127.0.0.1.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "base/crypto.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/remote/forward.h"
#include "transfer_support.h"

namespace oskel::remote {
namespace {

using namespace testing;

// A TCP server on 127.0.0.1 that sends back everything it reads and closes after the end of input.
class EchoServer {
 public:
  int Port() const { return server_.Port(); }

 private:
  support::LoopbackServer server_{[](int c) {
    char buf[65536];
    while (true) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        ssize_t w = ::send(c, buf + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
        if (w <= 0) return;
        off += w;
      }
    }
    ::shutdown(c, SHUT_WR);
  }};
};

// Sends `data` (then half-closes) while reading everything back; the answer.
std::string RoundTrip(int port, const std::string& data) {
  int fd = Dial(port);
  if (fd < 0) return "<no connection>";
  std::thread sender([&] {
    for (size_t off = 0; off < data.size();) {
      ssize_t w = ::send(fd, data.data() + off, std::min<size_t>(data.size() - off, 1 << 20), MSG_NOSIGNAL);
      if (w <= 0) break;
      off += static_cast<size_t>(w);
    }
    ::shutdown(fd, SHUT_WR);
  });
  std::string got;
  char buf[65536];
  while (true) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  sender.join();
  ::close(fd);
  return got;
}

// Whether the peer closes a fresh connection without any data, within the time limit.
bool ClosedAtOnce(int port, std::chrono::milliseconds limit) {
  int fd = Dial(port);
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  bool closed = false;
  if (::poll(&p, 1, static_cast<int>(limit.count())) == 1) {
    char c;
    closed = ::recv(fd, &c, 1, 0) <= 0;
  }
  ::close(fd);
  return closed;
}

// A copy of descriptor `fd` of process `pid` in this process, or -1 (pidfd_getfd; the sshd of the
// fixture and the ssh processes are this program's own descendants).
int CopyDescriptor(int pid, int fd) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return -1;
  int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, fd, 0));
  ::close(pidfd);
  return copy;
}

// One end of a TCP connection on 127.0.0.1 held by a process: its port, the other end's port, and
// whether it sends short writes at once (TCP_NODELAY).
struct TcpEnd {
  int local = 0;
  int peer = 0;
  bool nodelay = false;
};

// The connected TCP sockets of process `pid` (those it gives away to pidfd_getfd).
std::vector<TcpEnd> TcpEnds(int pid) {
  std::vector<TcpEnd> ends;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : base::ReadDir(dir).value_or(std::vector<base::DirEntry>{})) {
    if (!base::ReadLink(dir + "/" + e.name).value_or("").starts_with("socket:")) continue;
    int copy = CopyDescriptor(pid, std::atoi(e.name.c_str()));
    if (copy < 0) continue;
    sockaddr_in local{}, peer{};
    socklen_t a = sizeof local, b = sizeof peer;
    int nodelay = 0;
    socklen_t size = sizeof nodelay;
    if (::getsockname(copy, reinterpret_cast<sockaddr*>(&local), &a) == 0 && local.sin_family == AF_INET &&
        ::getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &b) == 0 &&
        ::getsockopt(copy, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size) == 0)
      ends.push_back({ntohs(local.sin_port), ntohs(peer.sin_port), nodelay != 0});
    ::close(copy);
  }
  return ends;
}

// The processes of this machine named `name`.
std::vector<int> ProcessesNamed(const std::string& name) {
  std::vector<int> pids;
  for (const auto& e : base::ReadDir("/proc").value_or(std::vector<base::DirEntry>{})) {
    int pid = std::atoi(e.name.c_str());
    if (pid > 0 && base::TrimSpace(ProcText("/proc/" + e.name + "/comm")) == name) pids.push_back(pid);
  }
  return pids;
}

// The host processes of the fixture's sessions whose command line is `argv0` alone.
size_t HostProcessesRunning(const std::string& argv0) {
  size_t n = 0;
  for (int pid : support::SshServer::Shared().HostProcesses()) {
    if (ProcText("/proc/" + std::to_string(pid) + "/cmdline") == argv0 + '\0') ++n;
  }
  return n;
}

class Forwards : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = ConnectTo(support::SshServer::kAlias);
    ASSERT_NE(c_, nullptr) << "the sshd fixture is not reachable";
    unsubscribe_ = c_->Subscribe([this] { ++notified_; });
  }
  void TearDown() override {
    unsubscribe_();
    for (const auto& f : c_->Forwards()) f->Close();
    EXPECT_TRUE(WaitFor([] { return SshChildren().empty(); }, 20s));
  }
  // A forward to `port` that has carried one connection, and its one master.
  void ForwardWithMaster(int port, std::shared_ptr<Forward>* f, int* master) {
    auto made = c_->Forward(port);
    ASSERT_TRUE(made) << made.error().Message();
    *f = *made;
    ASSERT_EQ(RoundTrip((*f)->Local(), "hello"), "hello");
    std::set<int> masters = Masters();
    ASSERT_EQ(masters.size(), 1u);
    *master = *masters.begin();
  }
  Conn* c_ = nullptr;
  std::function<void()> unsubscribe_;
  std::atomic<int> notified_{0};
};

TEST_F(Forwards, BytesTravelUnchangedBothWays) {
  EchoServer echo;
  auto f = c_->Forward(echo.Port());
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ((*f)->Port(), echo.Port());
  EXPECT_NE((*f)->Local(), 0);
  EXPECT_EQ((*f)->URL(), "http://localhost:" + std::to_string((*f)->Local()));
  EXPECT_EQ(c_->LocalPort(echo.Port()), (*f)->Local());

  // 100 MB each way on one connection.
  std::string data = base::RandomBytes(100 * 1000 * 1000);
  std::string back = RoundTrip((*f)->Local(), data);
  EXPECT_EQ(back.size(), data.size());
  EXPECT_EQ(base::Sha256Hex(back), base::Sha256Hex(data));

  // 20 connections at once, each with its own bytes, each half-closed before its answer came.
  std::vector<std::thread> clients;
  std::vector<std::string> sent(20), got(20);
  for (int i = 0; i < 20; ++i) {
    sent[i] = base::RandomBytes(200000 + static_cast<size_t>(i) * 1000);
    clients.emplace_back([&, i] { got[i] = RoundTrip((*f)->Local(), sent[i]); });
  }
  for (auto& t : clients) t.join();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(got[i] == sent[i]) << "connection " << i;
}

// The master carries the bytes with the ciphers ssh's configuration allows for the host, AES-GCM
// first where the processor does it in hardware, and the client's own order otherwise.
TEST_F(Forwards, MasterPrefersAesGcmAmongTheHostsCiphers) {
  EchoServer echo;
  std::shared_ptr<Forward> f;
  int master = 0;
  ASSERT_NO_FATAL_FAILURE(ForwardWithMaster(echo.Port(), &f, &master));
  std::string ciphers;
  for (const auto& arg :
       base::Split(ProcText("/proc/" + std::to_string(master) + "/cmdline"), std::string_view("\0", 1))) {
    if (arg.starts_with("Ciphers=")) ciphers = arg.substr(8);
  }
  base::Command g;
  g.argv = {"ssh", "-G", "--", std::string(support::SshServer::kAlias)};
  auto r = base::Run(g);
  ASSERT_TRUE(r && r->Success());
  std::string configured;
  for (const auto& line : base::Split(r->out, "\n")) {
    if (line.starts_with("ciphers ")) configured = line.substr(8);
  }
  ASSERT_FALSE(configured.empty());
#if defined(__x86_64__) || defined(__i386__)
  bool hardware = __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul");
#else
  if (ciphers.empty()) GTEST_SKIP() << "whether this processor does AES-GCM in hardware is not known here";
  bool hardware = true;
#endif
  if (!hardware) {
    EXPECT_EQ(ciphers, "");
    return;
  }
  ASSERT_TRUE(configured.find("-gcm@") != std::string::npos) << configured;
  EXPECT_TRUE(ciphers.starts_with("aes128-gcm@openssh.com,") ||
              ciphers.starts_with("aes256-gcm@openssh.com,"))
      << ciphers;
  // The same ciphers as the configuration's, none added and none dropped.
  std::vector<std::string> mine = base::Split(ciphers, ","), theirs = base::Split(configured, ",");
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(mine, theirs);
  EXPECT_EQ(RoundTrip(f->Local(), "again"), "again");
}

// The accepted end of a carried connection sends short writes at once, as ssh -L's does: found
// among this process's descriptors by its two addresses.
TEST_F(Forwards, CarriedConnectionsSendWithoutDelay) {
  EchoServer echo;
  auto f = c_->Forward(echo.Port());
  ASSERT_TRUE(f) << f.error().Message();
  int fd = Dial((*f)->Local());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, "ping", 4, 0), 4);
  char buf[4];
  ASSERT_EQ(::recv(fd, buf, 4, MSG_WAITALL), 4);  // carried
  sockaddr_in mine{};
  socklen_t len = sizeof mine;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &len), 0);
  int accepted = -1;
  for (int other = 0; other < 1024 && accepted < 0; ++other) {
    sockaddr_in local{}, peer{};
    socklen_t a = sizeof local, b = sizeof peer;
    if (other == fd || ::getsockname(other, reinterpret_cast<sockaddr*>(&local), &a) != 0 ||
        ::getpeername(other, reinterpret_cast<sockaddr*>(&peer), &b) != 0 || local.sin_family != AF_INET)
      continue;
    if (ntohs(local.sin_port) == (*f)->Local() && peer.sin_port == mine.sin_port) accepted = other;
  }
  ASSERT_GE(accepted, 0) << "the accepted connection is not among this process's descriptors";
  int nodelay = 0;
  socklen_t size = sizeof nodelay;
  ASSERT_EQ(::getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  EXPECT_NE(nodelay, 0);
  ::close(fd);
}

// The host sends the answers of carried connections at once too, also when a server writes them in
// parts: sshd turns Nagle's algorithm off on its end of the master's connection only for a
// connection with a session, so the master has an idle one, which ends with the forward.
TEST_F(Forwards, HostEndOfTheMasterSendsWithoutDelay) {
  int probe = CopyDescriptor(::getpid(), 0);
  if (probe < 0) GTEST_SKIP() << "pidfd_getfd is not available: " << std::strerror(errno);
  ::close(probe);
  EchoServer echo;
  std::shared_ptr<Forward> f;
  int master = 0;
  ASSERT_NO_FATAL_FAILURE(ForwardWithMaster(echo.Port(), &f, &master));
  const int sshd = support::SshServer::Shared().Port();
  std::vector<TcpEnd> mine;
  for (const TcpEnd& e : TcpEnds(master)) {
    if (e.peer == sshd) mine.push_back(e);
  }
  ASSERT_EQ(mine.size(), 1u) << "the master's connection to the host";
  EXPECT_TRUE(mine[0].nodelay);
  std::vector<TcpEnd> host;
  for (int pid : ProcessesNamed("sshd")) {
    for (const TcpEnd& e : TcpEnds(pid)) {
      if (e.local == sshd && e.peer == mine[0].local) host.push_back(e);
    }
  }
  ASSERT_FALSE(host.empty()) << "the host's end of the master's connection";
  for (const TcpEnd& e : host) EXPECT_TRUE(e.nodelay);
  EXPECT_EQ(HostProcessesRunning("cat"), 1u);
  f->Close();
  EXPECT_TRUE(WaitFor([] { return HostProcessesRunning("cat") == 0; }, 20s));
}

// A host port where nothing listens: the master's channel is refused, and each connection handed
// to it is closed without any data, no ssh client started for it.
TEST_F(Forwards, RefusedHostPortClosesEachConnection) {
  // The port is held by a socket bound on this machine (the host) that does not listen: the host
  // refuses connections to it, and the forward listens on another local port.
  int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(held, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  auto f = c_->Forward(ntohs(addr.sin_port));
  ASSERT_TRUE(f) << f.error().Message();
  ASSERT_TRUE(WaitFor(MasterListening, 20s));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ClosedAtOnce((*f)->Local(), 10000ms)) << "connection " << i;
  EXPECT_TRUE(Carriers().empty());
  EXPECT_EQ(Masters().size(), 1u);
  ::close(held);
}

TEST_F(Forwards, OneForwardPerPortAndRangeChecked) {
  EchoServer echo;
  int before = notified_;
  auto a = c_->Forward(echo.Port());
  ASSERT_TRUE(a) << a.error().Message();
  auto b = c_->Forward(echo.Port());
  ASSERT_TRUE(b);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(notified_ - before, 1);
  EXPECT_EQ(c_->Forwards().size(), 1u);
  for (int port : {0, 65536, -1}) {
    auto bad = c_->Forward(port);
    ASSERT_FALSE(bad) << port;
    EXPECT_EQ(bad.error().Message(), "a port is a number from 1 to 65535");
  }
  EXPECT_EQ(c_->LocalPort(1), 0);

  // The echo server's port is taken locally (by the echo server itself): the forward of that
  // host port falls back to a free local port.
  EXPECT_NE((*a)->Local(), echo.Port());
  EXPECT_EQ(RoundTrip((*a)->Local(), "hello"), "hello");

  (*a)->Close();
  EXPECT_EQ(notified_ - before, 2);
  EXPECT_TRUE(c_->Forwards().empty());
  (*a)->Close();
  EXPECT_EQ(notified_ - before, 2);
  EXPECT_EQ(Dial((*a)->Local()), -1);
}

TEST_F(Forwards, FreeLocalPortIsTheSameNumber) {
  // A host port whose number is free locally: listen on the same number. Ask the system for a
  // port that can be bound right now (a number merely not listening may still be held by an
  // outgoing connection), release it, and forward that number.
  auto [probe, port] = ListenLoopback();
  ASSERT_GE(probe, 0);
  ::close(probe);
  auto f = c_->Forward(port);
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)->Local(), port);
}

TEST_F(Forwards, CloseEndsTheSshProcessesOfOpenConnections) {
  EchoServer echo;
  auto f = c_->Forward(echo.Port());
  ASSERT_TRUE(f);
  ASSERT_TRUE(WaitFor(MasterListening, 20s));
  std::vector<int> conns;
  for (int i = 0; i < 3; ++i) {
    int fd = Dial((*f)->Local());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, "ping", 4, 0), 4);
    char buf[4];
    ASSERT_EQ(::recv(fd, buf, 4, MSG_WAITALL), 4);  // carried: its ssh process runs
    conns.push_back(fd);
  }
  // The forward's master carries them all, handed over without an ssh client per connection.
  ASSERT_EQ(Masters().size(), 1u);
  EXPECT_TRUE(Carriers().empty());
  std::set<int> pids = SshChildren();
  ASSERT_EQ(pids.size(), 1u);
  (*f)->Close();
  for (int pid : pids) EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(pid); }, 10s)) << pid;
  for (int fd : conns) {
    char c;
    EXPECT_LE(::recv(fd, &c, 1, 0), 0);  // closed
    ::close(fd);
  }
}

TEST_F(Forwards, OfflineHostClosesConnectionsAndRestartCarriesAgain) {
  EchoServer echo;
  auto f = c_->Forward(echo.Port());
  ASSERT_TRUE(f);
  int local = (*f)->Local();
  ASSERT_EQ(RoundTrip(local, "before"), "before");

  support::SshServer& server = support::SshServer::Shared();
  server.Kill();
  // An operation finds the host gone and the connection goes offline.
  EXPECT_FALSE(c_->Run(std::nullopt, "true", {}));
  ASSERT_TRUE(WaitFor([&] { return !c_->Connected(); }, 30s));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ClosedAtOnce(local, 2000ms));
    EXPECT_TRUE(SshChildren().empty());
  }
  ASSERT_TRUE(server.Restart());
  c_->Connect();
  ASSERT_TRUE(WaitFor([&] { return c_->State().first != State::kConnecting; }));
  ASSERT_TRUE(c_->Connected());
  EXPECT_EQ((*f)->Local(), local);
  EXPECT_EQ(RoundTrip(local, "after"), "after");
  // The master that went with the host has a successor, which carries the next connections.
  EXPECT_TRUE(WaitFor([] { return Masters().size() == 1; }, 20s));
  EXPECT_EQ(RoundTrip(local, "again"), "again");
}

}  // namespace
}  // namespace oskel::remote

namespace oskel::remote {
namespace {

using namespace testing;

TEST(ForwardLife, LastReleaseClosesForwards) {
  std::string host = support::SshServer::Shared().User() + "@" + std::string(support::SshServer::kAlias);
  Conn* c = ConnectTo(host);
  ASSERT_NE(c, nullptr);
  c->Acquire();
  auto f = c->Forward(4321);
  ASSERT_TRUE(f) << f.error().Message();
  int local = (*f)->Local();
  int fd = Dial(local);
  ASSERT_GE(fd, 0);
  ::close(fd);
  c->Release();
  EXPECT_TRUE(c->Forwards().empty());
  EXPECT_EQ(c->LocalPort(4321), 0);
  EXPECT_EQ(Dial(local), -1);
  EXPECT_FALSE(c->Connected());
}

// The tasks of a connection belong to it: a Conn that goes while its probe runs stops the probe
// and waits for its task, so no ssh process and no task of it is left running on a Conn that is
// gone. And a forward that goes has ended its master and every connection it carried.
TEST(ConnLife, NoTaskOutlivesItsOwner) {
  support::SshServer& server = support::SshServer::Shared();
  ASSERT_TRUE(server.Running());
  server.UseWrapperInProcess();
  ASSERT_TRUE(WaitFor([] { return SshChildren().empty(); }, 20s));
  std::atomic<int> calls{0};
  {
    Conn c(std::string(support::SshServer::kAlias));
    auto unsubscribe = c.Subscribe([&] { ++calls; });
    c.Connect();
    ASSERT_EQ(c.State().first, State::kConnecting);
    ASSERT_TRUE(WaitFor([] { return !SshChildren().empty(); }, 20s)) << "the probe's ssh did not start";
  }
  EXPECT_TRUE(SshChildren().empty()) << "the probe outlived its connection";

  Conn* c = ConnectTo(support::SshServer::kAlias);
  ASSERT_NE(c, nullptr);
  auto [ln, port] = ListenLoopback();  // a host port that accepts and never answers
  {
    auto f = c->Forward(port);
    ASSERT_TRUE(f) << f.error().Message();
    ASSERT_TRUE(WaitFor(MasterListening, 20s));
    std::vector<int> conns, far;
    for (int i = 0; i < 3; ++i) conns.push_back(Dial((*f)->Local()));
    // Carried: the host has connected to its port for each of them.
    for (int i = 0; i < 3; ++i) {
      pollfd p{ln, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 20000), 1) << "the host did not connect for connection " << i;
      far.push_back(::accept(ln, nullptr, nullptr));
      ASSERT_GE(far.back(), 0);
    }
    EXPECT_EQ(SshChildren().size(), 1u) << "the master alone carries them";
    (*f)->Close();
    f->reset();  // the last reference: the forward is gone once this returns
    EXPECT_TRUE(SshChildren().empty()) << "the master outlived its forward";
    for (int fd : conns) {
      char c;
      EXPECT_LE(::recv(fd, &c, 1, 0), 0);  // closed with its forward
      ::close(fd);
    }
    for (int fd : far) ::close(fd);
  }
  ::close(ln);
}

}  // namespace
}  // namespace oskel::remote
