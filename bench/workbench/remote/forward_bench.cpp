// A port forward of the sshd fixture host ("pelko-test", this machine) beside ssh -L, in the same
// run: a program on the host serves 128 MiB on a loopback port; each iteration connects to the
// local end and reads everything. The window's forward (forwardPort: one sharing master per
// forward, to which every carried connection's socket is handed) and a running ssh -N -L tunnel
// are measured in turns, one connection each per iteration; "ratio" is the forward's throughput
// over the tunnel's (the goal is at least 1.0), connection included; "stream_ratio" the same from
// the first byte to the last (without the channel's opening, which every carried connection
// pays). The tunnel is started (and the forward's master
// has come up) before the timing; readiness is polled: the benchmark measures, it does not
// synchronise a test.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/crypto.h"
#include "base/process.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/forward.h"
#include "support/loopback_server.h"
#include "support/post_queue.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "workbench/app/application.h"

namespace {

namespace remote = oskel::remote;
using Clock = std::chrono::steady_clock;
using support::SshServer;

constexpr size_t kPayload = size_t{128} << 20;

double since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

remote::Conn* fixtureHost() {
  static remote::Conn* c = []() -> remote::Conn* {
    SshServer& srv = SshServer::Shared();
    if (!srv.Running()) return nullptr;
    srv.UseWrapperInProcess();
    remote::Conn& conn = remote::For(SshServer::kAlias);
    conn.Connect();
    support::ShutDownConnectionsAtExit();  // its private folder goes when the program ends
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (conn.State().first == remote::State::kConnecting && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return conn.Connected() ? &conn : nullptr;
  }();
  return c;
}

// The program on the host: every accepted connection receives the payload, then the end.
class Server {
 public:
  Server() : payload_(base::RandomBytes(1 << 20)) {}
  int Port() const { return server_.Port(); }

 private:
  std::string payload_;
  support::LoopbackServer server_{[this](int c) {
    for (size_t sent = 0; sent < kPayload;) {
      ssize_t w = ::send(c, payload_.data(), payload_.size(), MSG_NOSIGNAL);
      if (w <= 0) break;
      sent += static_cast<size_t>(w);
    }
  }};
};

// Connects to 127.0.0.1:port and reads to the end; the bytes read, or -1 when it cannot connect.
// `first` receives the time the first bytes arrived.
int64_t drain(int port, Clock::time_point* first = nullptr) {
  int fd = support::DialLoopback(port);
  if (fd < 0) return -1;
  static thread_local std::string buf(1 << 18, '\0');
  int64_t total = 0;
  for (;;) {
    ssize_t r = ::recv(fd, buf.data(), buf.size(), 0);
    if (r <= 0) break;
    if (total == 0 && first != nullptr) *first = Clock::now();
    total += r;
  }
  ::close(fd);
  return total;
}

// A running ssh -N -L tunnel from a free local port to the server's port on the host.
struct Tunnel {
  std::unique_ptr<base::Child> child;
  int local = 0;
  explicit Tunnel(int remotePort) {
    auto [probe, port] = support::ListenLoopback();  // a free port for the tunnel
    local = port;
    ::close(probe);
    base::Command c;
    c.argv = {"ssh",
              "-N",
              "-o",
              "ExitOnForwardFailure=yes",
              "-L",
              fmt::format("127.0.0.1:{}:127.0.0.1:{}", local, remotePort),
              std::string(SshServer::kAlias)};
    auto started = base::Start(c, {.pipe_stdin = false, .pipe_stdout = false, .pipe_stderr = false});
    if (!started) return;
    child = std::move(*started);
    // Ready once a connection through it carries the payload.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      if (drain(local) == static_cast<int64_t>(kPayload)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child->Kill();
    child.reset();
  }
  ~Tunnel() {
    if (child) {
      child->Kill();
      (void)child->Wait();
    }
  }
};

void BM_ForwardBesideSshL(benchmark::State& state) {
  if (fixtureHost() == nullptr) {
    state.SkipWithError("the sshd fixture is not available");
    return;
  }
  Server server;
  support::PostQueue main;
  pelko::Application app;
  app.setMainQueue([post = main.post()](std::function<void()> fn) {
    post(std::move(fn));
    return true;
  });
  auto forward = app.remote().forwardPort(std::string(SshServer::kAlias), server.Port());
  if (!forward) {
    state.SkipWithError(forward.error().Message().c_str());
    return;
  }
  Tunnel tunnel(server.Port());
  if (!tunnel.child) {
    state.SkipWithError("ssh -L did not carry the payload");
    return;
  }
  // The forward carries one connection before the timing too, as the tunnel did.
  if (drain((*forward)->Local()) != static_cast<int64_t>(kPayload)) {
    state.SkipWithError("the forward did not carry the payload");
    return;
  }
  double ours = 0, theirs = 0, oursStream = 0, theirsStream = 0;
  for (auto _ : state) {
    Clock::time_point fa, fb;
    auto t0 = Clock::now();
    const int64_t a = drain((*forward)->Local(), &fa);
    const double ta = since(t0);
    oursStream += since(fa);
    t0 = Clock::now();
    const int64_t b = drain(tunnel.local, &fb);
    const double tb = since(t0);
    theirsStream += since(fb);
    if (a != static_cast<int64_t>(kPayload) || b != static_cast<int64_t>(kPayload)) {
      state.SkipWithError(fmt::format("short reads: forward {} bytes, ssh -L {} bytes", a, b).c_str());
      return;
    }
    state.SetIterationTime(ta);
    ours += ta;
    theirs += tb;
  }
  (*forward)->Close();
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayload));
  state.counters["forward_MBps"] = static_cast<double>(kPayload) * n / ours / 1e6;
  state.counters["sshL_MBps"] = static_cast<double>(kPayload) * n / theirs / 1e6;
  state.counters["ratio"] = theirs / ours;
  // From the first byte to the last: the stream alone, without the forward's ssh start.
  state.counters["stream_ratio"] = theirsStream / oursStream;
}
BENCHMARK(BM_ForwardBesideSshL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
