// Transfers to and from the sshd fixture ("pelko-test", on this machine), each beside the OpenSSH
// tool a user would otherwise run, in the same process and over the same server:
//   - a 32 MiB PNG pasted into an ssh terminal (uploadClipboard) beside scp of the same file;
//   - 1,000 small files uploaded as one folder by the explorer's copy beside scp -r;
//   - a folder listing of the remote picker's second stage (the host's kept listing shell) beside
//     ssh ls -a over a shared master;
//   - the connection's first contact (connect and probe) beside ssh -o BatchMode=yes true;
//   - where those go: a script of nothing through the connection's channel (the floor of every
//     operation: the loader reading the script, its framing), the probe's lines through the same
//     channel, and the listing as a process of its own through the channel, also with connection
//     sharing switched on in the user's own ssh configuration (the connection passes no sharing
//     option itself; a user's master is used).
// The benchmark may poll for the probe's end: it measures, it does not synchronise a test.
// Every figure is wall time (UseRealTime): the work happens in ssh and sshd processes.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "oskel/filecopy/filecopy.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/lister.h"
#include "oskel/remote/location.h"
#include "oskel/remote/transfer.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "workbench/remote/ssh.h"

namespace {

namespace remote = oskel::remote;
using support::SshServer;

// The fixture server, started once, with its ssh wrapper first on PATH.
SshServer* server() {
  static SshServer* s = [] {
    SshServer& srv = SshServer::Shared();
    if (!srv.Running()) return static_cast<SshServer*>(nullptr);
    srv.UseWrapperInProcess();
    return &srv;
  }();
  return s;
}

// The window's connection to the fixture host, connected and probed.
remote::Conn* connection() {
  static remote::Conn* c = []() -> remote::Conn* {
    if (server() == nullptr) return nullptr;
    remote::Conn& conn = remote::For(SshServer::kAlias);
    conn.Connect();
    support::ShutDownConnectionsAtExit();  // its private folder goes when the program ends
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (conn.State().first == remote::State::kConnecting && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return conn.Connected() ? &conn : nullptr;
  }();
  return c;
}

bool ready(benchmark::State& state) {
  if (connection() != nullptr) return true;
  state.SkipWithError("the sshd fixture is not available");
  return false;
}

// Runs an OpenSSH client command through the fixture's client configuration.
bool runTool(benchmark::State& state, std::vector<std::string> argv) {
  auto r = base::Run(base::Command{.argv = std::move(argv)});
  if (!r || !r->Success()) {
    state.SkipWithError(r ? r->err.c_str() : r.error().Message().c_str());
    return false;
  }
  return true;
}

// A 32 MiB PNG: a real 1 x 1 header followed by filler, as the paste limit allows.
std::string bigPng() {
  static const unsigned char kHeader[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00,
                                          0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                                          0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89};
  std::string png(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
  png += base::RandomBytes(pelko::kMaxClipboardImage - png.size());
  return png;
}

// A folder on the host (this machine) that receives the uploads, emptied between iterations.
struct Landing {
  support::TempDir dir{"pelko-bench-landing-*"};
  std::string path = support::RealPath(dir.Path());
  void clear() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path, ec))
      std::filesystem::remove_all(e.path(), ec);
  }
};

void BM_PastePng32MiB(benchmark::State& state) {
  if (!ready(state)) return;
  const std::string png = bigPng();
  for (auto _ : state) {
    remote::Progress progress;
    auto paths = pelko::uploadClipboard(*connection(), {}, png, progress);
    if (!paths) {
      state.SkipWithError(paths.error().Message().c_str());
      return;
    }
    state.PauseTiming();
    for (const std::string& p : *paths) (void)base::RemoveAll(base::posixpath::Dir(p));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(png.size()));
}
BENCHMARK(BM_PastePng32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_ScpPng32MiB(benchmark::State& state) {
  if (!ready(state)) return;
  support::TempDir local{"pelko-bench-png-*"};
  const std::string png = bigPng();
  const std::string file = local.Write("image.png", png);
  Landing landing;
  for (auto _ : state) {
    if (!runTool(state, {"scp", "-q", "-F", server()->ClientConfig(), file,
                         std::string(SshServer::kAlias) + ":" + landing.path + "/"}))
      return;
    state.PauseTiming();
    landing.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(png.size()));
}
BENCHMARK(BM_ScpPng32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// 1,000 files of 1 to 4 KiB in 10 folders.
struct SmallFiles {
  support::TempDir dir{"pelko-bench-small-*"};
  std::string root = dir.Join("tree");
  SmallFiles() {
    for (int i = 0; i < 1000; ++i) {
      dir.Write("tree/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt",
                base::RandomBytes(1024 + static_cast<size_t>(i % 4) * 1024));
    }
  }
};

void BM_CopyThousandFiles(benchmark::State& state) {
  if (!ready(state)) return;
  SmallFiles files;
  Landing landing;
  const std::string dest = remote::Path(SshServer::kAlias, landing.path);
  for (auto _ : state) {
    remote::Progress progress;
    remote::Created made = oskel::filecopy::Into({files.root}, dest, &progress);
    if (made.error) {
      state.SkipWithError(made.error->Message().c_str());
      return;
    }
    state.PauseTiming();
    landing.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_CopyThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ScpRecursiveThousandFiles(benchmark::State& state) {
  if (!ready(state)) return;
  SmallFiles files;
  Landing landing;
  for (auto _ : state) {
    if (!runTool(state, {"scp", "-q", "-r", "-F", server()->ClientConfig(), files.root,
                         std::string(SshServer::kAlias) + ":" + landing.path + "/"}))
      return;
    state.PauseTiming();
    landing.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_ScpRecursiveThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- the remote picker: first contact and a folder listing ----

// A folder of 200 entries, hidden ones among them, as the picker's second stage lists it.
struct ListedFolder {
  support::TempDir dir{"pelko-bench-list-*"};
  std::string path = support::RealPath(dir.Path());
  ListedFolder() {
    for (int i = 0; i < 200; ++i)
      dir.Write((i % 10 == 0 ? "." : "") + std::string("entry-") + std::to_string(i), "x");
  }
};

// The picker's listing: through the host's kept listing shell, started (by a first listing) before
// the timing, as the shared master of BM_SshLsSharedMaster is.
void BM_PickerListing(benchmark::State& state) {
  if (!ready(state)) return;
  ListedFolder folder;
  remote::Lister lister(*connection());
  if (auto warm = lister.ReadDir(folder.path); !warm) {
    state.SkipWithError(warm.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    auto entries = lister.ReadDir(folder.path);
    if (!entries || entries->size() != 200) {
      state.SkipWithError("the listing failed");
      return;
    }
  }
}
BENCHMARK(BM_PickerListing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The same listing as a process of its own through the command channel (Conn::ReadDir).
void BM_ChannelListing(benchmark::State& state) {
  if (!ready(state)) return;
  ListedFolder folder;
  for (auto _ : state) {
    auto entries = connection()->ReadDir(folder.path);
    if (!entries || entries->size() != 200) {
      state.SkipWithError("the listing failed");
      return;
    }
  }
}
BENCHMARK(BM_ChannelListing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// ssh ls -a, each run a new connection (as ssh without a master configured runs).
void BM_SshLs(benchmark::State& state) {
  if (!ready(state)) return;
  ListedFolder folder;
  for (auto _ : state) {
    if (!runTool(state, {"ssh", "-F", server()->ClientConfig(), std::string(SshServer::kAlias), "ls", "-a",
                         folder.path}))
      return;
  }
}
BENCHMARK(BM_SshLs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// ssh ls -a over a shared master connection started before the timing.
void BM_SshLsSharedMaster(benchmark::State& state) {
  if (!ready(state)) return;
  ListedFolder folder;
  support::TempDir sock{"pelko-bench-mux-*"};
  const std::vector<std::string> mux = {"ssh",
                                        "-F",
                                        server()->ClientConfig(),
                                        "-o",
                                        "ControlPath=" + sock.Join("m"),
                                        "-o",
                                        "ControlMaster=auto",
                                        "-o",
                                        "ControlPersist=60",
                                        std::string(SshServer::kAlias)};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> argv = mux;
    argv.insert(argv.end(), tail.begin(), tail.end());
    return argv;
  };
  if (!runTool(state, with({"true"}))) return;
  for (auto _ : state) {
    if (!runTool(state, with({"ls", "-a", folder.path}))) return;
  }
  (void)base::Run(base::Command{.argv = with({"-O", "exit"})});
}
BENCHMARK(BM_SshLsSharedMaster)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A new connection to the host, connected and probed (system, home, tools), as the picker's
// first stage does before it lists.
void BM_PickerConnect(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    remote::Conn conn{std::string(SshServer::kAlias)};
    // Woken by the connection's own notification (no polling that would compete for the CPU).
    std::mutex mu;
    std::condition_variable changed;
    auto unsubscribe = conn.Subscribe([&] {
      std::lock_guard lock(mu);
      changed.notify_all();
    });
    conn.Connect();
    {
      std::unique_lock lock(mu);
      changed.wait(lock, [&] { return conn.State().first != remote::State::kConnecting; });
    }
    unsubscribe();
    if (!conn.Connected()) {
      state.SkipWithError("the connection failed");
      return;
    }
    conn.Disconnect();
  }
}
BENCHMARK(BM_PickerConnect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_SshBatchTrue(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    if (!runTool(state, {"ssh", "-F", server()->ClientConfig(), "-o", "BatchMode=yes",
                         std::string(SshServer::kAlias), "true"}))
      return;
  }
}
BENCHMARK(BM_SshBatchTrue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// ---- where the time of a listing and of a first contact goes ----

// A script of nothing through the channel: one ssh process, the loader and the framing.
void BM_ChannelEmptyScript(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    if (auto r = connection()->Run(std::nullopt, "true", {}); !r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
  }
}
BENCHMARK(BM_ChannelEmptyScript)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The probe's lines (home, system, stat flavour, tools) through the channel, on a connected host.
void BM_ChannelProbeScript(benchmark::State& state) {
  if (!ready(state)) return;
  static constexpr std::string_view kProbeLines =
      "(cd -- \"$HOME\" && pwd -P) || exit 1\n"
      "uname -s\n"
      "if stat -c %s / >/dev/null 2>&1; then echo gnu; stat -c %.9Y / 2>/dev/null; fi\n"
      "for t in git rg inotifywait; do\n"
      "  if command -v $t >/dev/null 2>&1; then echo have:$t; fi\n"
      "done\n";
  for (auto _ : state) {
    if (auto r = connection()->Run(std::nullopt, kProbeLines, {}); !r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
  }
}
BENCHMARK(BM_ChannelProbeScript)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The user's ssh configuration with connection sharing on (a master per host, its socket in a
// private 0700 folder), in place of the fixture's plain one while the object lives: the "ssh" on
// PATH reads it.
class UserMaster {
 public:
  UserMaster() {
    const std::string sockets = dir_.Join("sockets");
    (void)base::MakeDirAll(sockets);
    ::chmod(dir_.Path().c_str(), 0700);
    ::chmod(sockets.c_str(), 0700);
    config_ =
        dir_.Write("config", "Host *\n  ControlMaster auto\n  ControlPath " + sockets +
                                 "/%C\n  ControlPersist 60\nInclude " + server()->ClientConfig() + "\n");
    const std::string ssh =
        dir_.Write("bin/ssh", "#!/bin/sh\nexec /usr/bin/ssh -F '" + config_ + "' \"$@\"\n");
    ::chmod(ssh.c_str(), 0755);
    old_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.Join("bin") + ":" + old_).c_str(), 1);
  }
  ~UserMaster() {
    base::Command stop;
    stop.argv = {"/usr/bin/ssh", "-F", config_, "-O", "exit", std::string(SshServer::kAlias)};
    (void)base::Run(stop);
    setenv("PATH", old_.c_str(), 1);
  }
  UserMaster(const UserMaster&) = delete;
  UserMaster& operator=(const UserMaster&) = delete;

 private:
  support::TempDir dir_{"pelko-bench-master-*"};
  std::string config_;
  std::string old_;
};

// The channel's listing when the user's configuration shares connections, beside ssh ls -a over a
// shared master (BM_SshLsSharedMaster); the master is started before the timing in both.
void BM_ChannelListingUserMaster(benchmark::State& state) {
  if (!ready(state)) return;
  ListedFolder folder;
  UserMaster master;
  if (auto warm = connection()->ReadDir(folder.path); !warm) {
    state.SkipWithError(warm.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    auto entries = connection()->ReadDir(folder.path);
    if (!entries || entries->size() != 200) {
      state.SkipWithError("the listing failed");
      return;
    }
  }
}
BENCHMARK(BM_ChannelListingUserMaster)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A script of nothing through the channel over the user's master: the channel's own floor.
void BM_ChannelEmptyScriptUserMaster(benchmark::State& state) {
  if (!ready(state)) return;
  UserMaster master;
  (void)connection()->Run(std::nullopt, "true", {});
  for (auto _ : state) {
    if (auto r = connection()->Run(std::nullopt, "true", {}); !r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
  }
}
BENCHMARK(BM_ChannelEmptyScriptUserMaster)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
