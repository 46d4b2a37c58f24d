// Search of the files of a folder on the ssh test host (the real sshd fixture) beside
// `ssh <host> rg` on the same folder, with the number of ssh processes each side starts (counted
// by a wrapper in front of the fixture's ssh). PELKO_BENCH_REMOTE_FILES sets the number of files
// (1,000 by default). The search lists the folder and reads its files in one ssh process, however
// many files there are (goal: within 1.2 times the peer at 1,000 files, 1.5 times at 10,000). The
// peer is `rg` on the host, or `grep` where the host has no `rg`. `index` is the file index alone.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/process.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/search/search.h"
#include "oskel/workspace/workspace.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

struct Host {
  support::TempDir dir{"pelko-search-remote-*"};
  std::string folder;
  std::string counter;
  bool ok = false;
  Host() {
    support::SshServer& s = support::SshServer::Shared();
    if (!s.Running()) return;
    // A counting wrapper first on PATH: every ssh process appends one byte.
    counter = dir.Join("ssh-count");
    std::string bin = dir.Join("bin");
    (void)base::MakeDirAll(bin);
    (void)base::WriteFile(
        bin + "/ssh", fmt::format("#!/bin/sh\nprintf x >> '{}'\nexec '{}/ssh' \"$@\"\n", counter, s.BinDir()),
        0755);
    std::string path = bin + ":" + s.PathWithWrapper();
    setenv("PATH", path.c_str(), 1);
    char buf[PATH_MAX];
    folder = ::realpath(dir.Path().c_str(), buf);
    folder += "/tree";
    const char* env = getenv("PELKO_BENCH_REMOTE_FILES");
    int files = env ? atoi(env) : 1000;
    for (int i = 0; i < files; ++i) {
      (void)base::MakeDirAll(fmt::format("{}/d{:02}", folder, i / 100));
      (void)base::WriteFile(fmt::format("{}/d{:02}/f{:04}.txt", folder, i / 100, i),
                            fmt::format("line one\nneedle {} here\nline three\n", i));
    }
    auto& conn = oskel::remote::For(support::SshServer::kAlias);
    conn.Connect();
    support::ShutDownConnectionsAtExit();  // its private folder goes when the program ends
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!conn.Connected() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    ok = conn.Connected();
  }
  int64_t count() {
    auto c = base::ReadFile(counter);
    return c ? static_cast<int64_t>(c->size()) : 0;
  }
};

// Destroyed when the program ends, which removes the host's folder.
Host& host() {
  static Host h;
  return h;
}

void ours(benchmark::State& state) {
  Host& h = host();
  if (!h.ok) {
    state.SkipWithError("no ssh host");
    return;
  }
  oskel::search::Options o;
  o.Query = "needle";
  int64_t before = h.count(), matches = 0;
  for (auto _ : state) {
    auto [res, err] =
        oskel::search::Run({}, oskel::remote::Path(support::SshServer::kAlias, h.folder), {}, o);
    matches = res.Count;
  }
  state.counters["ssh_processes"] =
      static_cast<double>(h.count() - before) / static_cast<double>(state.iterations());
  state.counters["matches"] = static_cast<double>(matches);
}

// The file index alone (one ssh process), the part of `ours` that precedes the reads.
void index(benchmark::State& state) {
  Host& h = host();
  if (!h.ok) {
    state.SkipWithError("no ssh host");
    return;
  }
  int64_t before = h.count(), files = 0;
  for (auto _ : state) {
    files = static_cast<int64_t>(
        oskel::workspace::Index(oskel::remote::Path(support::SshServer::kAlias, h.folder)).size());
  }
  state.counters["ssh_processes"] =
      static_cast<double>(h.count() - before) / static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(files);
}

void sshRg(benchmark::State& state) {
  Host& h = host();
  if (!h.ok) {
    state.SkipWithError("no ssh host");
    return;
  }
  base::Command cmd;
  if (oskel::remote::For(support::SshServer::kAlias).Info().rg) {
    cmd.argv = {"ssh",          std::string(support::SshServer::kAlias),
                "rg",           "-F",
                "--no-heading", "--line-number",
                "--column",     "-i",
                "needle",       h.folder};
  } else {
    cmd.argv = {"ssh", std::string(support::SshServer::kAlias), "grep", "-rnFi", "needle", h.folder};
  }
  int64_t before = h.count(), lines = 0;
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (r) lines = static_cast<int64_t>(std::count(r->out.begin(), r->out.end(), '\n'));
  }
  state.counters["ssh_processes"] =
      static_cast<double>(h.count() - before) / static_cast<double>(state.iterations());
  state.counters["matches"] = static_cast<double>(lines);
}

// One ssh process that runs `true` on the host: the floor under both sides, so that what each
// adds to it can be compared when the set-up dominates (a loaded machine).
void sshTrue(benchmark::State& state) {
  Host& h = host();
  if (!h.ok) {
    state.SkipWithError("no ssh host");
    return;
  }
  base::Command cmd;
  cmd.argv = {"ssh", std::string(support::SshServer::kAlias), "true"};
  for (auto _ : state) benchmark::DoNotOptimize(base::Run(cmd));
}

BENCHMARK(ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(index)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(sshRg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(sshTrue)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
