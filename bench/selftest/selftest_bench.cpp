// The whole self test of the real program on the current X display (a window manager must run
// there): each iteration starts `pelko -state S -smoke-report R` on a fresh state folder and HOME,
// with a stub agent program on PATH, and times it from start to exit. The log's stage lines give
// where the time went: the start-up to stage 1, the stages, each of the two native checks (the
// chrome check also per language) and the close, and the slowest stage with its number;
// most_ticks is the largest number of 200 ms ticks a stage took beyond its fixed waits (the demo
// agent's pause, the preview's debounce), with its stage; observation_p95_ms the 95th percentile
// of the report's live-diff observations over every run so far; exit_after_report_ms how long the
// program ran on after writing its report; peak_rss_mb is the program's peak resident size and
// tree_peak_rss_mb the largest sum of it and every process it started, sampled every 20 ms.
// commit_push_ms (stages 41 and 42) stands beside commit_push_script_ms, the same git commands in
// a shell script run right after each run, and their ratio.
// BM_Restore times the window-restore check from the program's start to its exit, over a saved
// state of F frames with T saved text tabs each, beside BM_EmptyStart, the program started on an
// empty state and ended by its window manager's close (the peer for the restore's memory).
// BM_CaptureWindowPNG is a 1920 x 1080 window's capture as the checks take it, read back from the
// X server and encoded, beside BM_XGetImage, the server's copy alone (the screen must be at least
// 1920 x 1080). Without a display these benchmarks are skipped. peak_rss_mb is the largest child
// of the process so far: run each benchmark in a process of its own (--benchmark_filter) for its
// own figure.
//
//   selftest_bench --benchmark_repetitions=5   (the median is the figure to compare)
//   taskset -c 2-3 selftest_bench ...          (the same on two cores)
//   PELKO_BENCH_PROGRAM=/other/pelko selftest_bench ...   (another build, for old/new batches)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "navo/internal/sdl/readback.h"
#include "navo/internal/surface/png.h"

#include <SDL2/SDL.h>

// The X server's copy of the window's pixels, nothing converted (x_peer.cpp, where Xlib's macros
// stay); false when the window is no X window or the copy failed.
bool copyWindowImage(SDL_Window* window);

namespace {

// The self test's tick: the ticker steps the test every 200 ms, and a stage that waits for
// something the workbench does not announce looks again at the next tick.
constexpr double kTickMs = 200;
// The fixed waits inside stages, which no design can shorten: the demo agent's pause before it
// writes (its script's `sleep 2`) in stage 2, where both agents run, and in stage 38, where the
// notify-only agent rings; the preview's 250 ms debounce after an edit or an undo of a previewed
// document (stages 22, 23, 26, 27, 29 and 30).
double fixedWaitMs(int64_t stage) {
  switch (stage) {
    case 2:
    case 38:
      return 2000;
    case 22:
    case 23:
    case 26:
    case 27:
    case 29:
    case 30:
      return 250;
    default:
      return 0;
  }
}

struct Phases {
  double startupMs = 0;       // stepping begins to stage 1
  double stagesMs = 0;        // stage 1 to stage 50
  double chromeMs = 0;        // stage 50 to the chrome proof
  double windowsMs = 0;       // the chrome proof to the multi-window check's end
  int64_t slowestStage = -1;  // the stage that took longest (stage N from "stage N" to "stage N+1")
  double slowestMs = 0;
  int64_t mostTicksStage = -1;  // the stage that took most ticks beyond its fixed waits
  double mostTicks = 0;
  double commitPushMs = 0;  // stages 41 and 42: the Commit & Push fixture, read, commit and push
};

// The phases of one run from its log's "smoke <what> at <ms> ms" lines. Stage N runs from the
// line "stage N" (stage 0 from stepping's start) to the line "stage N+1"; stage 50's end is the
// chrome proof.
Phases phasesOf(const std::string& log) {
  Phases p;
  std::map<std::string, double> at;
  std::regex line(R"(smoke (stage \d+|chrome proof|native windows) at (\d+) ms)");
  double previous = 0;
  int64_t running = 0;  // the stage that ends at the next stage line
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    const std::string what = (*it)[1];
    const double ms = std::stod((*it)[2]);
    at[what] = ms;
    if (what.starts_with("stage ")) {
      const double took = ms - previous;
      if (took > p.slowestMs) {
        p.slowestMs = took;
        p.slowestStage = running;
      }
      if (const double ticks = std::max(0.0, took - fixedWaitMs(running)) / kTickMs; ticks > p.mostTicks) {
        p.mostTicks = ticks;
        p.mostTicksStage = running;
      }
      previous = ms;
      running = std::stoll(what.substr(6));
    }
  }
  p.startupMs = at["stage 1"];
  p.stagesMs = at["stage 50"] - at["stage 1"];
  p.chromeMs = at["chrome proof"] - at["stage 50"];
  p.windowsMs = at["native windows"] - at["chrome proof"];
  p.commitPushMs = at["stage 43"] - at["stage 41"];
  return p;
}

// The p-th percentile (0 to 100) of the samples, nearest rank; 0 without samples.
double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
  return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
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

// The resident size of every process whose environment names this HOME (the program and all it
// started: agents, shells, git children, second starts), summed, in MiB.
double treeResidentMB(const std::string& home) {
  const std::string entry = "HOME=" + home;
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  double bytes = 0;
  std::error_code ec;
  for (const auto& p : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = p.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    auto env = base::ReadFile(p.path() / "environ");
    if (!env) continue;
    bool ours = false;
    for (size_t at = 0; at < env->size() && !ours;) {
      size_t end = env->find('\0', at);
      if (end == std::string::npos) end = env->size();
      ours = std::string_view(*env).substr(at, end - at) == entry;
      at = end + 1;
    }
    if (!ours) continue;
    // statm: total size, then resident pages.
    const std::string statm = base::ReadFile(p.path() / "statm").value_or("");
    const size_t space = statm.find(' ');
    if (space != std::string::npos) bytes += std::strtod(statm.c_str() + space + 1, nullptr) * page;
  }
  return bytes / (1024.0 * 1024.0);
}

// Samples treeResidentMB every 20 ms while it lives; peak() is the largest sum seen.
class TreeSampler {
 public:
  explicit TreeSampler(std::string home)
      : thread_([this, home = std::move(home)](std::stop_token stop) {
          std::mutex mu;
          std::condition_variable_any cv;
          std::unique_lock lock(mu);
          for (;;) {
            peak_.store(std::max(peak_.load(), treeResidentMB(home)));
            cv.wait_for(lock, stop, std::chrono::milliseconds(20), [] { return false; });
            if (stop.stop_requested()) return;
          }
        }) {}
  double peak() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    return peak_.load();
  }

 private:
  std::atomic<double> peak_{0};
  std::jthread thread_;
};

// The program measured: the one built beside this benchmark, or another build named by
// PELKO_BENCH_PROGRAM, so that two builds are compared in interleaved batches on one machine.
std::string program() {
  const char* other = std::getenv("PELKO_BENCH_PROGRAM");
  return other != nullptr && *other != '\0' ? std::string(other) : std::string(PELKO_EXE);
}

bool haveDisplay(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') return true;
  state.SkipWithError("no X display (DISPLAY is unset): the self test needs a display with a window manager");
  return false;
}

// Every observation of the runs in this process so far (two a run: agents A and B), for their
// 95th percentile across repetitions.
std::vector<double>& observations() {
  static std::vector<double> all;
  return all;
}

void BM_SelfTest(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  Phases sum;
  double scriptSumMs = 0, observationMaxMs = 0, chromeLanguages = 0, exitSumMs = 0, treePeakMB = 0;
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
    cmd.argv = {program(), "-state", *dir + "/state", "-smoke-report", report};
    cmd.env = base::Environ();
    base::EnvSet(*cmd.env, "HOME", home);
    base::EnvSet(*cmd.env, "XDG_CONFIG_HOME", home + "/.config");
    base::EnvSet(*cmd.env, "SHELL", "/bin/sh");
    base::EnvSet(*cmd.env, "PATH", bin + ":" + base::EnvGet(*cmd.env, "PATH").value_or("/usr/bin:/bin"));
    cmd.timeout = std::chrono::seconds(150);
    const auto start = std::chrono::steady_clock::now();
    TreeSampler tree(home);
    auto r = base::Run(cmd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    treePeakMB = std::max(treePeakMB, tree.peak());
    // How long the program ran on after writing its report (the goal: it quits within 10 s).
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(report, ec);
    if (!ec)
      exitSumMs +=
          std::chrono::duration<double, std::milli>(std::filesystem::file_time_type::clock::now() - written)
              .count();
    const std::string text = base::ReadFile(report).value_or("");
    if (!r || r->exit_code != 0 || text.find("\"passed\": true") == std::string::npos) {
      state.SkipWithError(
          ("the self test did not pass: " + (r ? r->err : r.error().Message()) + " " + text).c_str());
      (void)base::RemoveAll(*dir);
      return;
    }
    Phases p = phasesOf(base::ReadFile(report + ".log").value_or(""));
    // The report's observations: from an agent's write of hello.go to the live diff showing it.
    const base::Json verdict = base::ParseJson(text).value_or(base::Json::object());
    for (const char* key : {"live_diff_a_observation_ms", "live_diff_b_observation_ms"}) {
      const base::Json* v = base::Member(verdict, key);
      const double ms = v != nullptr && v->is_number() ? v->get<double>() : -1;
      observations().push_back(ms);
      observationMaxMs = std::max(observationMaxMs, ms);
    }
    if (const base::Json* langs = base::Member(verdict, "native_menu_languages"); langs && langs->is_array())
      chromeLanguages += static_cast<double>(langs->size());
    // The peer at once after the run, under the same load: the median of three runs of the
    // script, as one run of a dozen git children swings with the machine's load.
    std::vector<double> scriptRuns;
    for (int i = 0; i < 3; ++i) scriptRuns.push_back(commitPushScriptMs(*dir + "/peer" + std::to_string(i)));
    std::sort(scriptRuns.begin(), scriptRuns.end());
    const double scriptMs = scriptRuns.front() < 0 ? -1 : scriptRuns[1];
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
    if (p.mostTicks > sum.mostTicks) {
      sum.mostTicks = p.mostTicks;
      sum.mostTicksStage = p.mostTicksStage;
    }
    ++runs;
    (void)base::RemoveAll(*dir);
  }
  if (runs == 0) return;
  state.counters["peak_rss_mb"] = childPeakMB();
  // The goal: at most 400 MB for the program and everything it started (sampled every 20 ms).
  state.counters["tree_peak_rss_mb"] = treePeakMB;
  state.counters["startup_ms"] = sum.startupMs / runs;
  state.counters["stages_ms"] = sum.stagesMs / runs;
  state.counters["chrome_ms"] = sum.chromeMs / runs;
  // The goal: at most 2 s a language.
  state.counters["chrome_language_ms"] = chromeLanguages > 0 ? sum.chromeMs / chromeLanguages : 0;
  state.counters["multiwindow_ms"] = sum.windowsMs / runs;
  state.counters["exit_after_report_ms"] = exitSumMs / runs;
  state.counters["slowest_stage"] = static_cast<double>(sum.slowestStage);
  state.counters["slowest_stage_ms"] = sum.slowestMs;
  // The goal: no stage over 3 ticks beyond its fixed waits.
  state.counters["most_ticks"] = sum.mostTicks;
  state.counters["most_ticks_stage"] = static_cast<double>(sum.mostTicksStage);
  // The goal: a 95th percentile of at most 600 ms, over every run in this process so far (the
  // last repetition's figure covers them all).
  state.counters["observation_max_ms"] = observationMaxMs;
  state.counters["observation_p95_ms"] = percentile(observations(), 95);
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
  cmd.argv = {program()};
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

// A window's capture at 1920 x 1080: a frame of flat panels with rows of glyph-like pixels over a
// third of it, as a workbench window looks.
navo::surface::Capture workbenchFrame() {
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
  return c;
}

// That capture turned into the PNG the checks write.
void BM_CapturePNG(benchmark::State& state) {
  const navo::surface::Capture c = workbenchFrame();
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

// The whole capture the checks take of a window, at 1920 x 1080: a borderless SDL window at the
// screen's origin showing the frame above, its pixels read back from the X server as the program
// reads a window's, then the PNG. readback_ms is the read alone; beside it the peer, the X
// server's own copy of those pixels (XGetImage) with nothing converted (BM_XGetImage).
struct ShownWindow {
  SDL_Window* window = nullptr;
  ShownWindow() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    window = SDL_CreateWindow("capture bench", 0, 0, 1920, 1080, SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    if (window == nullptr) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    const navo::surface::Capture frame = workbenchFrame();
    SDL_Surface* from =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(frame.Pixels.data()), frame.Width,
                                           frame.Height, 32, frame.Width * 4, SDL_PIXELFORMAT_RGBA32);
    SDL_BlitSurface(from, nullptr, surface, nullptr);
    SDL_FreeSurface(from);
    // Shown once the server has the window mapped and its pixels: the events are drained and the
    // surface presented until the read-back's top left pixel is the frame's.
    for (int i = 0; i < 400; ++i) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
      }
      SDL_UpdateWindowSurface(window);
      auto c = navo::sdl::ReadWindowPixels(window);
      if (c && c->Width == 1920 && c->Height == 1080 && c->Pixels[0] == frame.Pixels[0] &&
          c->Pixels[2] == frame.Pixels[2])
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SDL_DestroyWindow(window);
    window = nullptr;
  }
  ~ShownWindow() {
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

void BM_CaptureWindowPNG(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  ShownWindow shown;
  if (shown.window == nullptr) return state.SkipWithError("the 1920 x 1080 window was not shown");
  double readMs = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto c = navo::sdl::ReadWindowPixels(shown.window);
    readMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!c) return state.SkipWithError(c.error().Message().c_str());
    auto png = navo::surface::EncodePNG(*c);
    if (!png) return state.SkipWithError(png.error().Message().c_str());
    bytes = png->size();
    benchmark::DoNotOptimize(png->data());
  }
  state.counters["readback_ms"] = readMs / static_cast<double>(state.iterations());
  state.counters["png_kb"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_CaptureWindowPNG)->Unit(benchmark::kMillisecond);

void BM_XGetImage(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  ShownWindow shown;
  if (shown.window == nullptr) return state.SkipWithError("the 1920 x 1080 window was not shown");
  for (auto _ : state) {
    if (!copyWindowImage(shown.window)) return state.SkipWithError("XGetImage failed");
  }
}
BENCHMARK(BM_XGetImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
