// Transfers and port forwards through the real sshd fixture (this machine as the host), beside
// the OpenSSH tools with the same server and client configuration:
// - upload and download of one 500 MB file and of a tree of 10,000 small files, beside scp and
//   sftp of the same data (bytes/s; the ratio of the rates is the figure to compare), with the
//   growth of this process's resident memory during our transfer;
// - throughput of an established connection through a port forward beside "ssh -L" of the same
//   port, and the set-up time of one connection (connect, one byte there and back) through each:
//   a forward hands each connection to its running master, the tunnel of "ssh -L" is already up;
//   requests and answers through each (an answer written in two parts); and
//   beside "ssh -L" with the cipher order our forward chose, so that what the cipher gives and
//   what the rest of the forward's path costs are told apart.
// Data is generated once and kept under the build folder ("transfers-bench" beside this program).
#include <sys/resource.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/forward.h"
#include "oskel/remote/transfer.h"
#include "support/ssh_server.h"
#include "transfer_support.h"

namespace {

using oskel::remote::Conn;

constexpr int64_t kLarge = 500LL * 1000 * 1000;
constexpr int kSmall = 10000;

std::string benchDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("./bench_transfers");
  return base::filepath::Join(base::filepath::Dir(exe), "transfers-bench");
}

void die(const std::string& what) {
  std::fprintf(stderr, "bench_transfers: %s\n", what.c_str());
  std::abort();
}

struct Setup {
  support::SshServer* server = nullptr;
  Conn* conn = nullptr;
  std::string dir;
  std::string large;  // the 500 MB file
  std::string tree;   // the 10,000-file folder
  int64_t tree_bytes = 0;
};

Setup& setup() {
  static Setup* s = [] {
    auto* s = new Setup();
    s->server = &support::SshServer::Shared();
    if (!s->server->Running()) die("sshd: " + s->server->StartError()->Message());
    s->server->UseWrapperInProcess();
    s->conn = &oskel::remote::For(support::SshServer::kAlias);
    s->conn->Connect();
    support::ShutDownConnectionsAtExit();  // its private folder goes when the program ends
    for (int i = 0; i < 3000 && s->conn->State().first == oskel::remote::State::kConnecting; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!s->conn->Connected()) die("not connected");
    s->dir = benchDir();
    (void)base::MakeDirAll(s->dir + "/data");
    s->large = s->dir + "/data/large.bin";
    s->tree = s->dir + "/data/tree";
    auto st = base::Stat(s->large);
    if (!st || st->size != kLarge) {
      std::ofstream out(s->large, std::ios::binary | std::ios::trunc);
      std::mt19937_64 rng(1);
      std::string block(1 << 20, '\0');
      for (int64_t done = 0; done < kLarge;) {
        for (size_t i = 0; i < block.size(); i += 8) {
          uint64_t v = rng();
          std::memcpy(&block[i], &v, 8);
        }
        auto n = static_cast<std::streamsize>(
            std::min<int64_t>(kLarge - done, static_cast<int64_t>(block.size())));
        out.write(block.data(), n);
        done += n;
      }
    }
    if (!base::Exists(s->tree + "/d99/f9999")) {
      (void)base::RemoveAll(s->tree);
      for (int i = 0; i < kSmall; ++i) {
        std::string d = fmt::format("{}/d{}", s->tree, i / 100);
        (void)base::MakeDirAll(d);
        (void)base::WriteFile(fmt::format("{}/f{}", d, i),
                              std::string(static_cast<size_t>(200 + i % 1800), 'x'));
      }
    }
    for (int i = 0; i < kSmall; ++i) s->tree_bytes += 200 + i % 1800;
    return s;
  }();
  return *s;
}

// A fresh empty folder (on this machine, which is also the host).
std::string freshFolder(const std::string& name) {
  std::string p = setup().dir + "/" + name;
  (void)base::RemoveAll(p);
  (void)base::MakeDirAll(p);
  return p;
}

void runTool(std::vector<std::string> argv) {
  base::Command c;
  c.argv = std::move(argv);
  auto r = base::Run(c);
  if (!r || !r->Success()) die(c.argv[0] + " failed: " + (r ? r->err : r.error().Message()));
}

// Samples this process's resident memory while a transfer runs.
class MemoryWatch {
 public:
  MemoryWatch() : base_(oskel::remote::testing::RssKiB()), peak_(base_) {
    thread_ = std::thread([this] {
      while (!stop_) {
        peak_ = std::max(peak_.load(), oskel::remote::testing::RssKiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~MemoryWatch() { Stop(); }
  double GrowthMiB() {
    Stop();
    return static_cast<double>(peak_ - base_) / 1024.0;
  }

 private:
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int64_t base_;
  std::atomic<int64_t> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// CPU seconds spent so far by this process, by the children it has waited for (ssh, and scp or
// sftp with their own ssh), and by the sessions sshd has finished serving (its session processes
// with the host-side commands they ran, tar or scp; sftp's server runs inside the session).
struct Cpu {
  double self = 0;
  double children = 0;
  double host = 0;

  static Cpu Now() {
    Cpu c;
    struct rusage ru {};
    auto seconds = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    ::getrusage(RUSAGE_SELF, &ru);
    c.self = seconds(ru.ru_utime) + seconds(ru.ru_stime);
    ::getrusage(RUSAGE_CHILDREN, &ru);
    c.children = seconds(ru.ru_utime) + seconds(ru.ru_stime);
    auto pid = base::ReadFile(support::SshServer::Shared().Folder() + "/sshd.pid");
    if (pid) {
      auto stat = base::ReadFile(fmt::format("/proc/{}/stat", base::TrimSpace(*pid)));
      // The fields after the command's closing parenthesis; cutime and cstime are the 14th and
      // 15th of them.
      size_t close = stat ? stat->rfind(')') : std::string::npos;
      if (close != std::string::npos) {
        std::vector<std::string> f = base::Fields(stat->substr(close + 1));
        if (f.size() > 15) {
          double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
          c.host = (std::stod(f[13]) + std::stod(f[14])) / tick;
        }
      }
    }
    return c;
  }
  Cpu operator-(const Cpu& o) const { return Cpu{self - o.self, children - o.children, host - o.host}; }
  Cpu& operator+=(const Cpu& o) {
    self += o.self;
    children += o.children;
    host += o.host;
    return *this;
  }
};

enum class Tool { kOurs, kScp, kSftp };
enum class Data { kLarge, kTree };

std::string sshWrapper() { return setup().server->BinDir() + "/ssh"; }

void upload(benchmark::State& state, Tool tool, Data data) {
  Setup& s = setup();
  std::string source = data == Data::kLarge ? s.large : s.tree;
  double memory = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string into = freshFolder("up");
    state.ResumeTiming();
    switch (tool) {
      case Tool::kOurs: {
        MemoryWatch watch;
        auto r = s.conn->Upload({source}, into, nullptr);
        if (!r) die(r.error().Message());
        memory = std::max(memory, watch.GrowthMiB());
        break;
      }
      case Tool::kScp:
        runTool({"scp", "-q", "-r", "-S", sshWrapper(), source,
                 std::string(support::SshServer::kAlias) + ":" + into});
        break;
      case Tool::kSftp: {
        std::string batch = s.dir + "/batch";
        (void)base::WriteFile(batch, fmt::format("put -r {} {}\n", source, into));
        runTool({"sftp", "-q", "-S", sshWrapper(), "-b", batch, std::string(support::SshServer::kAlias)});
        break;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * (data == Data::kLarge ? kLarge : s.tree_bytes));
  if (tool == Tool::kOurs) state.counters["rss_growth_MiB"] = memory;
}

void download(benchmark::State& state, Tool tool, Data data) {
  Setup& s = setup();
  std::string source = data == Data::kLarge ? s.large : s.tree;
  double memory = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string into = freshFolder("down");
    std::string target = into + "/" + base::filepath::Base(source);
    state.ResumeTiming();
    switch (tool) {
      case Tool::kOurs: {
        MemoryWatch watch;
        auto r = s.conn->Download(source, target, nullptr);
        if (!r) die(r.error().Message());
        memory = std::max(memory, watch.GrowthMiB());
        break;
      }
      case Tool::kScp:
        runTool({"scp", "-q", "-r", "-S", sshWrapper(),
                 std::string(support::SshServer::kAlias) + ":" + source, into});
        break;
      case Tool::kSftp: {
        std::string batch = s.dir + "/batch";
        (void)base::WriteFile(batch, fmt::format("get -r {} {}\n", source, into));
        runTool({"sftp", "-q", "-S", sshWrapper(), "-b", batch, std::string(support::SshServer::kAlias)});
        break;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * (data == Data::kLarge ? kLarge : s.tree_bytes));
  if (tool == Tool::kOurs) state.counters["rss_growth_MiB"] = memory;
}

// One transfer of each tool per iteration, the order turning from iteration to iteration, so
// that the load of a shared machine falls on all three alike: the rates of the three and our
// rate as a multiple of each peer's, over the whole run.
void sideBySide(benchmark::State& state, bool up, Data data) {
  Setup& s = setup();
  std::string source = data == Data::kLarge ? s.large : s.tree;
  int64_t bytes = data == Data::kLarge ? kLarge : s.tree_bytes;
  const Tool tools[3] = {Tool::kOurs, Tool::kScp, Tool::kSftp};
  double seconds[3] = {0, 0, 0};
  Cpu cpu[3];
  double memory = 0;
  std::string host = std::string(support::SshServer::kAlias);
  int turn = 0;
  double ours = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      int t = (turn + k) % 3;
      std::string into = freshFolder(up ? "up" : "down");
      std::string target = into + "/" + base::filepath::Base(source);
      std::string batch = s.dir + "/batch";
      (void)base::WriteFile(batch, fmt::format("{} -r {} {}\n", up ? "put" : "get", source, into));
      Cpu before = Cpu::Now();
      auto start = std::chrono::steady_clock::now();
      switch (tools[t]) {
        case Tool::kOurs: {
          MemoryWatch watch;
          if (up) {
            auto r = s.conn->Upload({source}, into, nullptr);
            if (!r) die(r.error().Message());
          } else {
            auto r = s.conn->Download(source, target, nullptr);
            if (!r) die(r.error().Message());
          }
          memory = std::max(memory, watch.GrowthMiB());
          break;
        }
        case Tool::kScp:
          if (up) {
            runTool({"scp", "-q", "-r", "-S", sshWrapper(), source, host + ":" + into});
          } else {
            runTool({"scp", "-q", "-r", "-S", sshWrapper(), host + ":" + source, into});
          }
          break;
        case Tool::kSftp:
          runTool({"sftp", "-q", "-S", sshWrapper(), "-b", batch, host});
          break;
      }
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      seconds[t] += took;
      // sshd collects a finished session shortly after the client has gone.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cpu[t] += Cpu::Now() - before;
      if (t == 0) ours = took;
    }
    ++turn;
    state.SetIterationTime(ours);  // the time column is ours
  }
  double n = static_cast<double>(state.iterations());
  double mb = static_cast<double>(bytes) * n / 1e6;
  state.counters["ours_MBps"] = mb / seconds[0];
  state.counters["scp_MBps"] = mb / seconds[1];
  state.counters["sftp_MBps"] = mb / seconds[2];
  state.counters["vs_scp"] = seconds[1] / seconds[0];
  state.counters["vs_sftp"] = seconds[2] / seconds[0];
  state.counters["rss_growth_MiB"] = memory;
  // CPU seconds per transfer: this process, the local ssh (with scp or sftp), the host side.
  const char* names[3] = {"ours", "scp", "sftp"};
  for (int t = 0; t < 3; ++t) {
    if (t == 0) state.counters["ours_cpu_self"] = cpu[t].self / n;
    state.counters[fmt::format("{}_cpu_ssh", names[t])] = cpu[t].children / n;
    state.counters[fmt::format("{}_cpu_host", names[t])] = cpu[t].host / n;
  }
}

// ---- forwards ----

// A TCP sink on 127.0.0.1: answers the first byte of a connection with one byte, then reads
// everything and answers the end of input with "!". A first byte "q" asks for answers instead:
// each request of kRequest bytes gets a head of kHead bytes and a body of kBody bytes, written
// apart, as a server that writes its headers before its body does. Lives until the program ends;
// its threads are joined then.
constexpr size_t kRequest = 32, kHead = 100, kBody = 1000;
support::LoopbackServer& sink() {
  static support::LoopbackServer s([](int c) {
    std::string buf(1 << 16, '\0');
    if (::recv(c, buf.data(), 1, 0) != 1) return;
    bool answers = buf[0] == 'q';
    // The server's own writes go out at once: what is measured is the forward's hop.
    int one = 1;
    if (answers) ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    (void)::send(c, buf.data(), 1, MSG_NOSIGNAL);
    if (answers) {
      while (::recv(c, buf.data(), kRequest, MSG_WAITALL) == static_cast<ssize_t>(kRequest)) {
        if (::send(c, buf.data(), kHead, MSG_NOSIGNAL) != static_cast<ssize_t>(kHead)) return;
        if (::send(c, buf.data(), kBody, MSG_NOSIGNAL) != static_cast<ssize_t>(kBody)) return;
      }
      return;
    }
    while (true) {
      ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
      if (n <= 0) break;
    }
    (void)::send(c, "!", 1, MSG_NOSIGNAL);  // after the end of input: done
  });
  return s;
}

// 200 requests, one after the other, on a connection that is already carried; the seconds they
// took.
double exchange(int port) {
  int fd = oskel::remote::testing::Dial(port);
  if (fd < 0) die("connect");
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char c;
  if (::send(fd, "q", 1, MSG_NOSIGNAL) != 1 || ::recv(fd, &c, 1, 0) != 1) die("no answer");
  std::string req(kRequest, 'r'), answer(kHead + kBody, '\0');
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) {
    if (::send(fd, req.data(), kRequest, MSG_NOSIGNAL) != static_cast<ssize_t>(kRequest)) die("send");
    if (::recv(fd, answer.data(), answer.size(), MSG_WAITALL) != static_cast<ssize_t>(answer.size()))
      die("short answer");
  }
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  return took;
}

// 256 MB through the local port on a connection that is already carried (one byte went there and
// back first); the seconds from then until the far side confirmed the end.
double stream(int port) {
  int fd = oskel::remote::testing::Dial(port);
  if (fd < 0) die("connect");
  char c;
  if (::send(fd, "p", 1, MSG_NOSIGNAL) != 1 || ::recv(fd, &c, 1, 0) != 1) die("no answer");
  auto start = std::chrono::steady_clock::now();
  std::string block(1 << 20, 'b');
  for (int i = 0; i < 256; ++i) {
    for (size_t off = 0; off < block.size();) {
      ssize_t w = ::send(fd, block.data() + off, block.size() - off, MSG_NOSIGNAL);
      if (w <= 0) die("send");
      off += static_cast<size_t>(w);
    }
  }
  ::shutdown(fd, SHUT_WR);
  if (::recv(fd, &c, 1, 0) != 1) die("no confirmation");
  ::close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One connection: connect, one byte there and back, close.
void ping(int port) {
  int fd = oskel::remote::testing::Dial(port);
  if (fd < 0) die("connect");
  if (::send(fd, "p", 1, MSG_NOSIGNAL) != 1) die("send");
  char c;
  if (::recv(fd, &c, 1, 0) != 1) die("no answer");
  ::close(fd);
}

// The forward to the sink, once its master listens (the connections accepted before then get an
// ssh client of their own, which is not what a running forward measures).
int ourForward() {
  static int local = [] {
    auto f = setup().conn->Forward(sink().Port());
    if (!f) die(f.error().Message());
    for (int i = 0; i < 3000 && !oskel::remote::testing::MasterListening(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!oskel::remote::testing::MasterListening()) die("the forward's master did not listen");
    return (*f)->Local();
  }();
  return local;
}

// "ssh -N -L" to the sink's port, kept for the whole run, with `options` before the host.
int startTunnel(const std::vector<std::string>& options) {
  setup();
  auto [probe, port] = oskel::remote::testing::ListenLoopback();  // a free port for the tunnel
  ::close(probe);
  base::Command c;
  c.argv = {sshWrapper(), "-N",
            "-o",         "ExitOnForwardFailure=yes",
            "-L",         fmt::format("127.0.0.1:{}:localhost:{}", port, sink().Port())};
  c.argv.insert(c.argv.end(), options.begin(), options.end());
  c.argv.push_back(std::string(support::SshServer::kAlias));
  auto child = base::Start(c, base::StartOptions{false, false, false});
  if (!child) die(child.error().Message());
  static std::vector<std::unique_ptr<base::Child>> keep;
  keep.push_back(std::move(*child));
  for (int i = 0; i < 1000; ++i) {
    int fd = oskel::remote::testing::Dial(port);
    if (fd >= 0) {
      ::close(fd);
      return port;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  die("ssh -L did not listen");
  return 0;
}

// The tunnel as the user's configuration makes it: the peer.
int sshTunnel() {
  static int local = startTunnel({});
  return local;
}

// The tunnel with the cipher order our forward chose, when it chose one (the same as sshTunnel
// otherwise): what the forward's design costs or saves beside ssh -L at equal cipher.
int sshTunnelSameCiphers() {
  static int local = [] {
    ping(ourForward());  // its master starts ahead of the first connection it carries
    std::string ciphers;
    for (int pid : oskel::remote::testing::Masters()) {
      auto cmdline = base::ReadFile(fmt::format("/proc/{}/cmdline", pid));
      if (!cmdline) continue;
      for (const auto& arg : base::Split(*cmdline, std::string_view("\0", 1))) {
        if (arg.starts_with("Ciphers=")) ciphers = arg;
      }
    }
    return ciphers.empty() ? sshTunnel() : startTunnel({"-o", ciphers});
  }();
  return local;
}

void BM_ForwardThroughput(benchmark::State& state) {
  int port = ourForward();
  for (auto _ : state) state.SetIterationTime(stream(port));
  state.SetBytesProcessed(state.iterations() * 256LL * (1 << 20));
}
void BM_SshLThroughput(benchmark::State& state) {
  int port = sshTunnel();
  for (auto _ : state) state.SetIterationTime(stream(port));
  state.SetBytesProcessed(state.iterations() * 256LL * (1 << 20));
}
// One run of `measure` through ours, ssh -L and ssh -L with our cipher order per iteration, the
// order turning from iteration to iteration so that the load of a shared machine falls on all
// three alike; the seconds of each over the whole run, in that order. The time column is ours.
std::array<double, 3> inTurns(benchmark::State& state, double (*measure)(int port)) {
  const int ports[3] = {ourForward(), sshTunnel(), sshTunnelSameCiphers()};
  std::array<double, 3> seconds{0, 0, 0};
  int turn = 0;
  for (auto _ : state) {
    double ours = 0;
    for (int k = 0; k < 3; ++k) {
      int t = (turn + k) % 3;
      double took = measure(ports[t]);
      seconds[t] += took;
      if (t == 0) ours = took;
    }
    ++turn;
    state.SetIterationTime(ours);
  }
  return seconds;
}

// Streams in turns: the rates of the three, and ours as a multiple of both peers'.
void BM_ForwardSideBySide(benchmark::State& state) {
  std::array<double, 3> seconds = inTurns(state, stream);
  double mb = 256.0 * (1 << 20) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["ours_MBps"] = mb / seconds[0];
  state.counters["sshL_MBps"] = mb / seconds[1];
  state.counters["vs_sshL"] = seconds[1] / seconds[0];
  state.counters["sshL_same_ciphers_MBps"] = mb / seconds[2];
  state.counters["vs_sshL_same_ciphers"] = seconds[2] / seconds[0];
}
// Requests and answers in turns: microseconds per request through each.
void BM_ForwardRequestSideBySide(benchmark::State& state) {
  std::array<double, 3> seconds = inTurns(state, exchange);
  double requests = 200.0 * static_cast<double>(state.iterations());
  state.counters["ours_us"] = seconds[0] / requests * 1e6;
  state.counters["sshL_us"] = seconds[1] / requests * 1e6;
  state.counters["sshL_same_ciphers_us"] = seconds[2] / requests * 1e6;
  state.counters["vs_sshL"] = seconds[1] / seconds[0];
}
void BM_ForwardConnectionSetup(benchmark::State& state) {
  int port = ourForward();
  for (auto _ : state) ping(port);
}
void BM_SshLConnectionSetup(benchmark::State& state) {
  int port = sshTunnel();
  for (auto _ : state) ping(port);
}

}  // namespace

BENCHMARK_CAPTURE(upload, large_ours, Tool::kOurs, Data::kLarge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(upload, large_scp, Tool::kScp, Data::kLarge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(upload, large_sftp, Tool::kSftp, Data::kLarge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(download, large_ours, Tool::kOurs, Data::kLarge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(download, large_scp, Tool::kScp, Data::kLarge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(download, large_sftp, Tool::kSftp, Data::kLarge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(upload, tree_ours, Tool::kOurs, Data::kTree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(upload, tree_scp, Tool::kScp, Data::kTree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(upload, tree_sftp, Tool::kSftp, Data::kTree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(download, tree_ours, Tool::kOurs, Data::kTree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(download, tree_scp, Tool::kScp, Data::kTree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(download, tree_sftp, Tool::kSftp, Data::kTree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(sideBySide, upload_large, true, Data::kLarge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK_CAPTURE(sideBySide, download_large, false, Data::kLarge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK_CAPTURE(sideBySide, upload_tree, true, Data::kTree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK_CAPTURE(sideBySide, download_tree, false, Data::kTree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(BM_ForwardThroughput)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_SshLThroughput)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ForwardSideBySide)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();
BENCHMARK(BM_ForwardRequestSideBySide)->Unit(benchmark::kMillisecond)->Iterations(6)->UseManualTime();
BENCHMARK(BM_ForwardConnectionSetup)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_SshLConnectionSetup)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

BENCHMARK_MAIN();
