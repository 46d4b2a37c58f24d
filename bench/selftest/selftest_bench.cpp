// The whole self test of the real program on the current X display (a window manager must run
// there): each iteration starts `pelko -state S -smoke-report R` on a fresh state folder and HOME,
// with a stub agent program on PATH, and times it from start to exit. The log's stage lines give
// where the time went: the start-up to stage 1, the stages, each of the two native checks and the
// close, and the slowest stage with its number. Without a display the benchmark is skipped.
//
//   selftest_bench --benchmark_repetitions=5   (the median is the figure to compare)
//   taskset -c 2-3 selftest_bench ...          (the same on two cores)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include "base/file.h"
#include "base/process.h"

namespace {

struct Phases {
  double startupMs = 0;       // stepping begins to stage 1
  double stagesMs = 0;        // stage 1 to stage 50
  double chromeMs = 0;        // stage 50 to the chrome proof
  double windowsMs = 0;       // the chrome proof to the multi-window check's end
  int64_t slowestStage = -1;  // the stage reached last after the longest wait
  double slowestMs = 0;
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
  return p;
}

void BM_SelfTest(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    state.SkipWithError(
        "no X display (DISPLAY is unset): the self test needs a display with a window manager");
    return;
  }
  Phases sum;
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
  state.counters["startup_ms"] = sum.startupMs / runs;
  state.counters["stages_ms"] = sum.stagesMs / runs;
  state.counters["chrome_ms"] = sum.chromeMs / runs;
  state.counters["multiwindow_ms"] = sum.windowsMs / runs;
  state.counters["slowest_stage"] = static_cast<double>(sum.slowestStage);
  state.counters["slowest_stage_ms"] = sum.slowestMs;
}
BENCHMARK(BM_SelfTest)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
