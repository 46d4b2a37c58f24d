// Shell terminals of a head-less window, each beside its peer in the same run:
//   - "New Terminal" in a local folder until the shell's prompt is on the terminal's screen, in
//     turns with tmux new-session -d running the same shell until capture-pane shows the prompt
//     ("ratio" = the window's mean over tmux's);
//   - the same for a folder on the sshd fixture host ("pelko-test", this machine) beside
//     ssh -t pelko-test in a tmux session;
//   - 16 idle shells: the CPU time of this process and its children over an idle second, as a share
//     of one core, and the resident memory the 16 window shells add beyond what 16 bare terminals
//     of the terminal core add (both counted as growth while everything runs, none freed between).
// A prompt is the last non-blank screen line ending in "$" or "#" (sh, dash and bash alike). The
// benchmark polls for it: it measures, it does not synchronise a test.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/clock.h"
#include "base/file.h"
#include "base/process.h"
#include "base/strings.h"
#include "navo/plugins/terminal/terminal.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "support/post_queue.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "workbench/app/application.h"

namespace {

namespace remote = oskel::remote;
using Clock = std::chrono::steady_clock;
using support::SshServer;

double since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The environment every shell of the run sees: a throw-away home, /bin/sh, the built VT library.
struct Environment {
  support::TempDir home{"pelko-bench-term-home-*"};
  Environment() {
    setenv("NAVO_GHOSTTY_VT", PELKO_BENCH_VTLIB, 1);
    setenv("HOME", home.Path().c_str(), 1);
    setenv("SHELL", "/bin/sh", 1);
  }
};
// Destroyed when the program ends, which removes the throw-away home.
Environment& environment() {
  static Environment e;
  return e;
}

// Whether the screen's last non-blank line ends in a shell prompt.
bool showsPrompt(std::string_view screen) {
  std::string_view s = base::TrimRight(screen, " \t\r\n");
  if (s.empty()) return false;
  return s.back() == '$' || s.back() == '#';
}

// The fixture server with its ssh wrapper first on PATH, and its host connected.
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

// A logical window over one folder, its posts run by the benchmark's thread.
struct Window {
  support::TempDir state{"pelko-bench-term-state-*"};
  support::TempDir project{"pelko-bench-term-proj-*"};
  base::FakeClock clock;
  support::PostQueue main;
  pelko::Application app;
  explicit Window(const std::string& folder = "") {
    app.setMainQueue([post = main.post()](std::function<void()> fn) {
      post(std::move(fn));
      return true;
    });
    app.prefs().setStoreRoot(state.Path());
    app.prefs().ensureSettings();
    app.columns().setClock(clock);
    const std::string root = folder.empty() ? project.Path() : folder;
    app.addProject(root);
    app.columns().openFolder(root);
  }
  // Runs the window's posts until pred holds or 30 s have passed.
  template <typename F>
  bool until(F pred) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      main.Drain();
      app.drainPosts();
      if (pred()) return true;
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  // "New Terminal" until the prompt is on the screen; the shell, or none when it did not come.
  pelko::SessionViewPtr newTerminal() {
    pelko::SessionViewPtr s = app.remote().createShell();
    if (!s) return nullptr;
    // The view's first layout gives the terminal its grid, which starts the process.
    if (!until([&] { return s->term != nullptr || !s->running; }) || !s->term) return nullptr;
    s->term->ResizeGrid(100, 30, 8, 16);
    if (!until([&] { return showsPrompt(s->term->Text()); })) return nullptr;
    return s;
  }
  // Closes the shell; its process ends in the background (its lifetime is not waited for).
  void close(const pelko::SessionViewPtr& s) {
    app.remote().closeShell(s);
    main.Drain();
    app.drainPosts();
  }
};

// A tmux server of the run's own (its socket name unique to this process) with a keeper session,
// so that every measured session starts on a running server.
struct Tmux {
  std::string sock = fmt::format("pelko-bench-{}", getpid());
  Tmux() { (void)run({"new-session", "-d", "-s", "keep", "-x", "100", "-y", "30", "sleep 86400"}); }
  ~Tmux() { (void)run({"kill-server"}); }
  base::Result<base::ProcessResult> run(std::vector<std::string> args) const {
    base::Command c;
    c.argv = {"tmux", "-L", sock, "-f", "/dev/null"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    return base::Run(c);
  }
  // A new detached session running command until capture-pane shows a prompt; false on failure.
  bool session(const std::string& name, const std::string& command) const {
    auto r = run({"new-session", "-d", "-s", name, "-x", "100", "-y", "30", command});
    if (!r || !r->Success()) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      auto pane = run({"capture-pane", "-p", "-t", name});
      if (pane && pane->Success() && showsPrompt(pane->out)) return true;
    }
    return false;
  }
  void end(const std::string& name) const { (void)run({"kill-session", "-t", name}); }
};

// ---- idle shells ----
// First in the program: counted after the other benchmarks, the window's shells would reuse the
// memory those freed and come out smaller than they are.

// Resident memory of this process in bytes.
int64_t residentBytes() {
  auto status = base::ReadFile("/proc/self/status");
  if (!status) return 0;
  for (const std::string& line : base::Split(*status, "\n")) {
    if (line.starts_with("VmRSS:")) return std::atoll(line.c_str() + 6) * 1024;
  }
  return 0;
}

// CPU seconds of the process `pid` (user and system) from /proc.
double cpuOf(const std::string& pid) {
  auto stat = base::ReadFile("/proc/" + pid + "/stat");
  if (!stat) return 0;
  size_t close = stat->rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> f = base::Split(stat->substr(close + 2), " ");
  if (f.size() < 13) return 0;  // fields from the state on: utime is the 12th, stime the 13th
  return static_cast<double>(std::atoll(f[11].c_str()) + std::atoll(f[12].c_str())) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of this process and of its direct children (the shells).
double cpuWithChildren() {
  double total = cpuOf("self");
  const std::string me = std::to_string(getpid());
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;
    auto stat = base::ReadFile("/proc/" + pid + "/stat");
    if (!stat) continue;
    size_t close = stat->rfind(')');
    if (close == std::string::npos) continue;
    std::vector<std::string> f = base::Split(stat->substr(close + 2), " ");
    if (f.size() > 1 && f[1] == me) total += cpuOf(pid);
  }
  return total;
}

// A bare terminal of the core running the same shell at the same grid, once it shows its prompt;
// none when it cannot start or shows none.
std::shared_ptr<navo::plugins::terminal::Terminal> bareTerminal(const std::string& dir) {
  navo::plugins::terminal::Options o;
  o.Command = {"/bin/sh"};
  o.Dir = dir;
  auto t = navo::plugins::terminal::Terminal::New(std::move(o));
  if (!t) return nullptr;
  (*t)->ResizeGrid(100, 30, 8, 16);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!showsPrompt((*t)->Text())) {
    if (Clock::now() > deadline) {
      (void)(*t)->Close();
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return *t;
}

void BM_SixteenIdleShells(benchmark::State& state) {
  environment();
  std::vector<std::shared_ptr<navo::plugins::terminal::Terminal>> bare;
  auto closeBare = [&] {
    for (auto& t : bare) (void)t->Close();
  };
  // The core's one-time costs (its library loaded, its first threads) fall outside both counts: a
  // bare terminal started first and kept to the end.
  if (auto first = bareTerminal(environment().home.Path())) {
    bare.push_back(first);
  } else {
    state.SkipWithError("a bare terminal showed no prompt");
    return;
  }
  Window w;
  malloc_trim(0);
  const int64_t before = residentBytes();
  std::vector<pelko::SessionViewPtr> shells;
  for (int i = 0; i < 16; ++i) {
    pelko::SessionViewPtr s = w.newTerminal();
    if (!s) {
      state.SkipWithError(fmt::format("shell {} showed no prompt", i + 1).c_str());
      closeBare();
      return;
    }
    shells.push_back(s);
  }
  // Settled: what the start-up posted has run.
  (void)w.until([] { return true; });
  malloc_trim(0);
  const int64_t window = residentBytes() - before;
  double busy = 0, wall = 0;
  for (auto _ : state) {
    const double cpu0 = cpuWithChildren();
    const auto t0 = Clock::now();
    // Idle: nobody types; the window's loop would sleep. The posts that arrive meanwhile run after.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    w.main.Drain();
    w.app.drainPosts();
    busy += cpuWithChildren() - cpu0;
    wall += since(t0);
  }

  // The terminal core alone: 16 more bare terminals, counted while the window's shells still run.
  // Counted after closing those, the core's terminals would reuse the memory the shells freed
  // (which the allocator keeps) and come out a fraction of their size.
  malloc_trim(0);
  const int64_t bare0 = residentBytes();
  for (int i = 0; i < 16; ++i) {
    auto t = bareTerminal(w.project.Path());
    if (!t) {
      state.SkipWithError(fmt::format("bare terminal {} showed no prompt", i + 1).c_str());
      break;
    }
    bare.push_back(t);
  }
  malloc_trim(0);
  const int64_t core = residentBytes() - bare0;
  closeBare();
  for (const auto& s : shells) w.close(s);
  shells.clear();

  state.counters["cpu_percent_of_core"] = wall > 0 ? busy / wall * 100 : 0;
  state.counters["window_MB"] = static_cast<double>(window) / 1e6;
  state.counters["core_MB"] = static_cast<double>(core) / 1e6;
  state.counters["beyond_core_MB"] = static_cast<double>(window - core) / 1e6;
}
BENCHMARK(BM_SixteenIdleShells)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- new terminals ----

// Turns of the window's "New Terminal" and tmux's session, `rounds` of each, for a folder (local
// when empty) and the tmux command that reaches the same shell.
void startTurns(benchmark::State& state, const std::string& folder, const std::string& tmuxCommand) {
  Window w(folder);
  Tmux tmux;
  double ours = 0, theirs = 0;
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    pelko::SessionViewPtr s = w.newTerminal();
    const double a = since(t0);
    if (!s) {
      state.SkipWithError("the window's shell showed no prompt");
      return;
    }
    const std::string name = fmt::format("t{}", n);
    t0 = Clock::now();
    const bool ok = tmux.session(name, tmuxCommand);
    const double b = since(t0);
    if (!ok) {
      state.SkipWithError("the tmux session showed no prompt");
      return;
    }
    state.SetIterationTime(a);
    state.PauseTiming();
    w.close(s);
    tmux.end(name);
    state.ResumeTiming();
    ours += a;
    theirs += b;
    ++n;
  }
  if (n == 0) return;
  state.counters["window_ms"] = ours / static_cast<double>(n) * 1e3;
  state.counters["tmux_ms"] = theirs / static_cast<double>(n) * 1e3;
  state.counters["ratio"] = ours / theirs;
}

void BM_NewTerminalLocal(benchmark::State& state) {
  environment();
  startTurns(state, "", "/bin/sh");
}
BENCHMARK(BM_NewTerminalLocal)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_NewTerminalRemote(benchmark::State& state) {
  environment();
  if (fixtureHost() == nullptr) {
    state.SkipWithError("the sshd fixture is not available");
    return;
  }
  support::TempDir folder{"pelko-bench-term-host-*"};
  const std::string hostPath = std::filesystem::canonical(folder.Path()).string();
  // The same client and configuration as the window's (the fixture's wrapper on PATH).
  startTurns(state, remote::Path(SshServer::kAlias, hostPath), "ssh -t " + std::string(SshServer::kAlias));
}
BENCHMARK(BM_NewTerminalRemote)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
