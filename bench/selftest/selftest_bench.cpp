// The whole self test of the real program on the current X display (a window manager must run
// there): each iteration starts `pelko -state S -smoke-report R` on a fresh state folder and HOME,
// with a stub agent program on PATH, and times it from start to exit. The log's stage lines give
// where the time went: the start-up to stage 1, the stages, each of the two native checks and the
// close, and the slowest stage with its number; peak_rss_mb is the program's peak resident size.
// commit_push_ms (stages 41 and 42) stands beside commit_push_script_ms, the same git commands in
// a shell script run right after each run, and their ratio.
// BM_Restore times the window-restore check from the program's start to its exit, over a saved
// state of F frames with T saved text tabs each, beside BM_EmptyStart, the program started on an
// empty state and ended by its window manager's close (the peer for the restore's memory). Without
// a display the benchmarks are skipped.
//
//   selftest_bench --benchmark_repetitions=5   (the median is the figure to compare)
//   taskset -c 2-3 selftest_bench ...          (the same on two cores)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "navo/internal/surface/png.h"

namespace {

struct Phases {
  double startupMs = 0;       // stepping begins to stage 1
  double stagesMs = 0;        // stage 1 to stage 50
  double chromeMs = 0;        // stage 50 to the chrome proof
  double windowsMs = 0;       // the chrome proof to the multi-window check's end
  int64_t slowestStage = -1;  // the stage reached last after the longest wait
  double slowestMs = 0;
  double commitPushMs = 0;  // stages 41 and 42: the Commit & Push fixture, read, commit and push
};

// The phases of one run from its log's "smoke <what> at <ms> ms" lines.
Phases phasesOf(const std::string& log) {
  Phases p;
  std::map<std::string, double> at;
  std::regex line(R"(smoke (stage \d+|chrome proof|native windows) at (\d+) ms)");
  double previous = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    const std::string what = (*it)[1];
    const double ms = std::stod((*it)[2]);
    at[what] = ms;
    if (what.starts_with("stage ")) {
      if (ms - previous > p.slowestMs && what != "stage 1") {
        p.slowestMs = ms - previous;
        p.slowestStage = std::stoll(what.substr(6));
      }
      previous = ms;
    }
  }
  p.startupMs = at["stage 1"];
  p.stagesMs = at["stage 50"] - at["stage 1"];
  p.chromeMs = at["chrome proof"] - at["stage 50"];
  p.windowsMs = at["native windows"] - at["chrome proof"];
  p.commitPushMs = at["stage 43"] - at["stage 41"];
  return p;
}

// The peer of stages 41 and 42: the git commands they run for the user, in one shell script on a
// fresh folder (the fixture, the commit of the staged file, the push and the upstream), timed
// from the script's start to its end, in milliseconds; negative when the script failed.
double commitPushScriptMs(const std::string& dir) {
  const std::string script = R"(set -e
w="$1/worktree"; r="$1/remote.git"
mkdir -p "$w"; cd "$w"
git init -q -b main
git config user.name 'PELKO smoke'
git config user.email smoke@pelko.invalid
git config commit.gpgsign false
git config core.autocrlf false
git config core.hooksPath "$w/no-hooks"
git init -q --bare "$r"
git remote add origin "$r"
git -C "$r" config core.hooksPath "$r/hooks"
printf 'native commit\n' > code.txt
git add code.txt
git commit -q -m 'native initial commit and push'
git push -q origin HEAD:refs/heads/main
git branch -q --set-upstream-to=refs/remotes/origin/main main
)";
  base::Command cmd;
  cmd.argv = {"sh", "-c", script, "sh", dir};
  cmd.timeout = std::chrono::seconds(30);
  const auto start = std::chrono::steady_clock::now();
  auto r = base::Run(cmd);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return r && r->exit_code == 0 ? ms : -1;
}

// The largest peak resident size of the children waited for so far, in MiB (the runs are the
// program's, one at a time; each benchmark runs in a process of its own through --benchmark_filter
// when its own figure is wanted).
double childPeakMB() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

bool haveDisplay(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') return true;
  state.SkipWithError("no X display (DISPLAY is unset): the self test needs a display with a window manager");
  return false;
}

void BM_SelfTest(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  Phases sum;
  double scriptSumMs = 0;
  int runs = 0;
  for (auto _ : state) {
    auto dir = base::MakeTempDir(base::TempDir(), "pelko-selftest-bench-*");
    if (!dir) {
      state.SkipWithError(dir.error().Message().c_str());
      return;
    }
    const std::string home = *dir + "/home", bin = *dir + "/bin", report = *dir + "/r.json";
    (void)base::MakeDirAll(home, 0700);
    (void)base::MakeDirAll(bin, 0700);
    // The first agent program the self test probes: it prints a version and ends.
    (void)base::WriteFile(bin + "/codex", "#!/bin/sh\necho 'codex-stub 1.0'\n", 0755);
    base::Command cmd;
    cmd.argv = {PELKO_EXE, "-state", *dir + "/state", "-smoke-report", report};
    cmd.env = base::Environ();
    base::EnvSet(*cmd.env, "HOME", home);
    base::EnvSet(*cmd.env, "XDG_CONFIG_HOME", home + "/.config");
    base::EnvSet(*cmd.env, "SHELL", "/bin/sh");
    base::EnvSet(*cmd.env, "PATH", bin + ":" + base::EnvGet(*cmd.env, "PATH").value_or("/usr/bin:/bin"));
    cmd.timeout = std::chrono::seconds(150);
    const auto start = std::chrono::steady_clock::now();
    auto r = base::Run(cmd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    const std::string text = base::ReadFile(report).value_or("");
    if (!r || r->exit_code != 0 || text.find("\"passed\": true") == std::string::npos) {
      state.SkipWithError(
          ("the self test did not pass: " + (r ? r->err : r.error().Message()) + " " + text).c_str());
      (void)base::RemoveAll(*dir);
      return;
    }
    Phases p = phasesOf(base::ReadFile(report + ".log").value_or(""));
    // The peer at once after the run, under the same load.
    const double scriptMs = commitPushScriptMs(*dir + "/peer");
    if (scriptMs < 0) {
      state.SkipWithError("the Commit & Push peer script failed");
      (void)base::RemoveAll(*dir);
      return;
    }
    sum.commitPushMs += p.commitPushMs;
    scriptSumMs += scriptMs;
    sum.startupMs += p.startupMs;
    sum.stagesMs += p.stagesMs;
    sum.chromeMs += p.chromeMs;
    sum.windowsMs += p.windowsMs;
    if (p.slowestMs > sum.slowestMs) {
      sum.slowestMs = p.slowestMs;
      sum.slowestStage = p.slowestStage;
    }
    ++runs;
    (void)base::RemoveAll(*dir);
  }
  if (runs == 0) return;
  state.counters["peak_rss_mb"] = childPeakMB();
  state.counters["startup_ms"] = sum.startupMs / runs;
  state.counters["stages_ms"] = sum.stagesMs / runs;
  state.counters["chrome_ms"] = sum.chromeMs / runs;
  state.counters["multiwindow_ms"] = sum.windowsMs / runs;
  state.counters["slowest_stage"] = static_cast<double>(sum.slowestStage);
  state.counters["slowest_stage_ms"] = sum.slowestMs;
  // Commit & Push against the same git commands in a script (the goal: at most 1.5 times).
  state.counters["commit_push_ms"] = sum.commitPushMs / runs;
  state.counters["commit_push_script_ms"] = scriptSumMs / runs;
  state.counters["commit_push_ratio"] = scriptSumMs > 0 ? sum.commitPushMs / scriptSumMs : 0;
}
BENCHMARK(BM_SelfTest)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A saved state of `frames` native frames, each with one project folder whose one column holds
// `tabs` saved text tabs of files on disk.
base::Status writeRestoreState(const std::string& dir, int frames, int tabs) {
  base::Json saved = base::Json::object();
  base::Json list = base::Json::array(), order = base::Json::array(), sessions = base::Json::object();
  for (int f = 1; f <= frames; ++f) {
    const std::string project = dir + "/p" + std::to_string(f);
    TRY(base::MakeDirAll(project, 0700));
    base::Json column = base::Json::object({{"active", 0}, {"weight", 1}, {"tabs", base::Json::array()}});
    for (int t = 0; t < tabs; ++t) {
      const std::string file = project + "/f" + std::to_string(t) + ".txt";
      TRY(base::WriteFile(file, "frame " + std::to_string(f) + " tab " + std::to_string(t) + "\n", 0600));
      column["tabs"].push_back(base::Json::object({{"file", file}}));
    }
    sessions[project] = base::Json::object({{"columns", base::Json::array({column})}});
    list.push_back(base::Json::object(
        {{"hostId", f}, {"id", f}, {"projects", base::Json::array({project})}, {"activeProject", project}}));
    order.push_back(project);
  }
  saved["pelkoNativeFrames"] = list;
  saved["pelkoProjectOrder"] = order;
  saved["sessions"] = sessions;
  TRY(base::MakeDirAll(dir + "/state", 0700));
  return base::WriteFile(dir + "/state/state.json", saved.dump(1), 0600);
}

base::Command programCommand(const std::string& home, std::vector<std::string> args) {
  base::Command cmd;
  cmd.argv = {PELKO_EXE};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "HOME", home);
  base::EnvSet(*cmd.env, "XDG_CONFIG_HOME", home + "/.config");
  cmd.timeout = std::chrono::seconds(60);
  return cmd;
}

void BM_Restore(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  const int frames = static_cast<int>(state.range(0)), tabs = static_cast<int>(state.range(1));
  for (auto _ : state) {
    auto dir = base::MakeTempDir(base::TempDir(), "pelko-restore-bench-*");
    if (!dir) return state.SkipWithError(dir.error().Message().c_str());
    (void)base::MakeDirAll(*dir + "/home", 0700);
    if (auto st = writeRestoreState(*dir, frames, tabs); !st) {
      state.SkipWithError(st.error().Message().c_str());
      (void)base::RemoveAll(*dir);
      return;
    }
    const std::string report = *dir + "/q.json";
    base::Command cmd =
        programCommand(*dir + "/home", {"-state", *dir + "/state", "-smoke-window-restore-report", report});
    const auto start = std::chrono::steady_clock::now();
    auto r = base::Run(cmd);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const std::string text = base::ReadFile(report).value_or("");
    (void)base::RemoveAll(*dir);
    if (!r || r->exit_code != 0 || text.find("\"passed\": true") == std::string::npos) {
      state.SkipWithError(
          ("the restore check did not pass: " + (r ? r->err : r.error().Message()) + " " + text).c_str());
      return;
    }
  }
  state.counters["peak_rss_mb"] = childPeakMB();
}
BENCHMARK(BM_Restore)->Args({2, 10})->Args({32, 8})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The peer: the program started on an empty state, timed to its probe file (its first settled
// frame), then ended with SIGTERM as a session manager ends it.
void BM_EmptyStart(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  for (auto _ : state) {
    auto dir = base::MakeTempDir(base::TempDir(), "pelko-empty-bench-*");
    if (!dir) return state.SkipWithError(dir.error().Message().c_str());
    (void)base::MakeDirAll(*dir + "/home", 0700);
    const std::string probe = *dir + "/probe.json";
    base::Command cmd = programCommand(*dir + "/home", {"-state", *dir + "/state"});
    base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probe);
    const auto start = std::chrono::steady_clock::now();
    auto child = base::Start(cmd, {.pipe_stdin = false, .pipe_stdout = false, .pipe_stderr = false});
    if (!child) return state.SkipWithError(child.error().Message().c_str());
    while (!base::Exists(probe) && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ::kill((*child)->Pid(), SIGTERM);
    (void)(*child)->Wait();
    const bool drawn = base::Exists(probe);
    (void)base::RemoveAll(*dir);
    if (!drawn) return state.SkipWithError("the program wrote no probe file within 60 s");
  }
  state.counters["peak_rss_mb"] = childPeakMB();
}
BENCHMARK(BM_EmptyStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A window's capture turned into the PNG the checks write, at 1920 x 1080: a frame of flat panels
// with rows of glyph-like pixels over a third of it, as a workbench window looks.
void BM_CapturePNG(benchmark::State& state) {
  navo::surface::Capture c;
  c.Width = 1920;
  c.Height = 1080;
  c.Pixels.resize(size_t{1920} * 1080 * 4);
  uint32_t seed = 12345;
  for (int y = 0; y < c.Height; ++y) {
    for (int x = 0; x < c.Width; ++x) {
      uint8_t* px = &c.Pixels[(size_t(y) * c.Width + x) * 4];
      const bool panel = x < 300 || y < 40;
      uint8_t v = panel ? 0x25 : 0x1e;
      seed = seed * 1664525u + 1013904223u;
      if (!panel && (y % 20) < 14 && x % 640 < 420 && (seed >> 28) < 5) v = 0xd0;
      px[0] = v;
      px[1] = v;
      px[2] = static_cast<uint8_t>(v + 8);
      px[3] = 0xff;
    }
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = navo::surface::EncodePNG(c);
    if (!png) return state.SkipWithError(png.error().Message().c_str());
    bytes = png->size();
    benchmark::DoNotOptimize(png->data());
  }
  state.counters["png_kb"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_CapturePNG)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
