// The hand-off of a second start: a non-owner's Acquire until the owner's queue yields the
// request, beside a bare loopback connect-write-read of the same bytes (a server thread that
// accepts, reads one line, answers and closes). Goal: at most 3x the bare exchange, under 10 ms.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/file.h"
#include "instance/instance.h"
#include "instance/wire.h"

namespace {

std::string Dir() {
  static std::string dir = *base::MakeTempDir("", "pelko-bench-instance-*");
  return dir;
}

instance::Request Sample() {
  return {{Dir() + "/project/src/main.go", Dir() + "/project"}, instance::Position{Dir() + "/project/src/main.go", 120, 7}};
}

void BM_Handoff(benchmark::State& state) {
  std::string root = Dir() + "/state";
  auto owner = instance::Acquire(root, {}, std::nullopt);
  if (!owner || !owner->server) {
    state.SkipWithError("no owner");
    return;
  }
  instance::Request r = Sample();
  for (auto _ : state) {
    auto got = instance::Acquire(root, r.Paths, r.Position);
    if (!got || !got->forwarded) {
      state.SkipWithError("not forwarded");
      break;
    }
    auto req = owner->server->Next();
    benchmark::DoNotOptimize(req);
  }
}
BENCHMARK(BM_Handoff)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The exchange alone, without the lock and file steps of Acquire.
void BM_SendOnly(benchmark::State& state) {
  std::string root = Dir() + "/state-send";
  auto owner = instance::Acquire(root, {}, std::nullopt);
  if (!owner || !owner->server) {
    state.SkipWithError("no owner");
    return;
  }
  auto e = instance::wire::DecodeEndpoint(*base::ReadFile(root + "/launch.json"));
  instance::Request r = Sample();
  for (auto _ : state) {
    if (!instance::wire::Send(*e, r)) {
      state.SkipWithError("refused");
      break;
    }
    auto req = owner->server->Next();
    benchmark::DoNotOptimize(req);
  }
}
BENCHMARK(BM_SendOnly)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareLoopback(benchmark::State& state) {
  int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(lfd, 64);
  socklen_t len = sizeof a;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string reply = instance::wire::EncodeReply("") + "\n";
  std::thread server([&] {
    for (;;) {
      int c = ::accept(lfd, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      while (in.find('\n') == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
      }
      (void)!::write(c, reply.data(), reply.size());
      ::close(c);
    }
  });
  std::string bytes = instance::wire::EncodeEnvelope({std::string(64, 'a'), Sample()}) + "\n";
  for (auto _ : state) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      state.SkipWithError("connect");
      ::close(fd);
      break;
    }
    (void)!::write(fd, bytes.data(), bytes.size());
    char buf[4096];
    std::string got;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    benchmark::DoNotOptimize(got);
  }
  ::shutdown(lfd, SHUT_RDWR);
  server.join();
  ::close(lfd);
}
BENCHMARK(BM_BareLoopback)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)base::RemoveAll(Dir());
  return 0;
}
