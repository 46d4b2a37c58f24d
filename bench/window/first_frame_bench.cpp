// Start-up: spawning pelko until its first frame is on the screen (it exits right after), against
// a plain SDL2 program that opens a window and presents one frame, and against a Dear ImGui 1.86
// program (SDL2 and SDL_Renderer, DejaVu Sans) drawing a header, three lines and a status row, on
// the same X display. Pelko starts on a state folder of its own: empty, then holding 20 sessions
// of a real repository. Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/window/pelko_first_frame_bench
// Report the ratios of the medians (goals: at most 1.5 against plain SDL2, 1.25 against ImGui).
// Beside it, from the same programs:
// - the resident size at the first frame (the peak a child reached, from wait4): pelko on an empty
//   state folder against the ImGui program (goal at most 1.5 times), and what each further saved
//   window adds (pelko on 9 saved frames of one empty project each against 1; goal at most 1 MB
//   a window);
// - a second start on the folder of a running pelko (it forwards its paths and exits 0) against
//   `git rev-parse HEAD` (goal at most 2 times, median at most 20 ms).
// Measured on the shared 8-core machine under Xvfb while other builds ran (medians of 20): pelko
// 1791 ms on an empty state folder and 1858 ms with 20 sessions, plain SDL2 1600 ms, ImGui
// 1206 ms: 1.12 against SDL2, 1.49 against ImGui (over the goal; the spread is about 20 %).
// On the shared 15-core machine at load 13-15, one run: pelko 287 ms empty and 486 ms with 20
// sessions, plain SDL2 174 ms, ImGui 165 ms (1.74 and 2.9 against ImGui); resident 138.2 MiB
// against ImGui's 100.4 MiB (1.38), 202 KiB a further window; the forwarded start 42.2 ms against
// 1.93 ms for git (22 times; over both goals). A profile of the empty start puts about half of it
// in the first present (Mesa's software GL loaded and its context made, as for ImGui), an eighth
// in SDL's start (its X input method reads the compose tables), 8 % in the UI catalogs parsed by
// a static initialiser before main, and 2 % in the workbench's own start; the forwarded start is
// mostly the loading of the program's libraries and those same catalogs. The catalogs are now
// decoded on the first translated text instead; on the 15-core machine at load 7, the old and
// new programs alternated, three runs each: the forwarded start 38.4, 41.9, 40.4 ms -> 17.3,
// 19.0, 19.3 ms (git 1.4-1.7 ms), the empty start 217, 259 ms -> 209, 231 ms. What is left of
// the forwarded start is the dynamic loader and the kernel mapping the program's libraries
// (about 50 % and 45 % of its samples; the program's own code about 1 %).
// Then the window's surface stopped going through SDL's 2D renderer (which loaded and started
// Mesa's OpenGL only to upload the pixels drawn in memory), the launch record stopped being
// flushed, start-up wrote state.json once instead of once a stored session, and the sessions'
// change monitors (five git processes each) start after the first frame. On the 15-core machine
// at load 24-27 while builds ran, the old and new programs alternated (medians of 20): empty
// state 455, 520, 402 ms -> 190, 182, 153 ms; 20 sessions 1157, 1212, 858 ms -> 428, 483 ms
// (monitors released with the first frame) and 155 ms (a turn later); ImGui 159-246 ms in the
// same runs, so 2.1-2.5 -> 0.76-0.99 (empty) and 5.4 -> 0.77 (20 sessions) against ImGui.
// Resident 137.8 MiB -> 42.6 MiB against ImGui's 99.9 MiB (1.38 -> 0.43), 228 -> 209 KiB a
// further window; the forwarded start 26.9 -> 22.4 ms against 4-5 ms for git (still over both
// goals: the loading of the program's libraries).
// Then `pelko` became a small launcher that forwards a start on a running program's folder before
// anything else is loaded (its own code, the flags and the hand-off: 8 libraries instead of 80,
// 145 page faults instead of 1000) and otherwise executes pelko-workbench. On the 15-core machine
// at load 10-11, perf stat -r 21 of the old and new programs, alternated, against one owner:
// 22.1, 18.5 ms -> 4.2, 3.8 ms (git 2.7, 3.0 ms); here, three runs: 3.00, 3.23, 3.29 ms against
// git's 1.78, 1.81, 1.84 ms (1.7-1.8 times; within both goals); the empty start 114 ms (ImGui
// 125 ms) with the launcher's extra exec.
// Then the launcher was linked -static-pie (no dynamic loader, no shared C++ runtime: 0.8 ms of
// processor time instead of 2.5 ms, git 1.7 ms), and the forwarded start here met an owner
// started once and settled instead of one started for each repetition (whose start-up the timed
// start raced: 5-7 ms for old and new alike, git 2-8 ms, at load 15-17). On the 15-core machine
// at load 11-12, old and new launchers alternated, three runs: 2.90, 7.21, 3.37 ms -> 0.94, 3.04,
// 1.16 ms against git's 1.20-2.40 ms (2.0-4.3 times -> 0.48-1.66 times).
// Start-up with 32 saved frames of 8 repositories (one window of 256 project tabs): the frames
// whose windows the tabs merge away are no longer made, the others' windows and every tab's
// file watches wait for the first frame or the tab's first showing, the theme source is handed
// over once, and the state file is written once, after the first frame. On the 15-core machine
// at load 7-10, old and new programs alternated (five starts each): 2.01-4.13 s (median 2.92 s)
// -> 134-163 ms (one 866 ms) against the empty state's 99-307 ms and 112-188 ms; this bench's
// medians of 20 at load 10-14: 142 ms against 118 ms empty (1.20 times; 1.28-1.33 in earlier
// runs of nearly the same program), ImGui 152 ms.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "support/git_bench.h"
#include "workspace/store.h"

namespace {

void Spawn(benchmark::State& state, std::vector<std::string> argv, bool pelko) {
  base::Command cmd;
  cmd.argv = std::move(argv);
  cmd.env = base::Environ();
  if (pelko) base::EnvSet(*cmd.env, "PELKO_EXIT_AFTER_FIRST_FRAME", "1");
  cmd.timeout = std::chrono::seconds(60);
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (!r || !r->Success()) {
      state.SkipWithError("the program failed (is there a display?)");
      return;
    }
  }
}

// A state folder beside the benchmark, made afresh.
std::string FreshState(const std::string& name) {
  std::string dir = benchsupport::BenchDir(name);
  (void)base::RemoveAll(dir);
  (void)base::MakeDirAll(dir, 0700);
  return dir;
}

// A state folder whose store holds 20 sessions of a one-commit repository.
std::string StateWithSessions() {
  std::string state = FreshState("first-frame-sessions-state");
  std::string repo = FreshState("first-frame-sessions-repo");
  benchsupport::Run(repo, {"git", "init", "-q", "-b", "main"});
  (void)base::WriteFileAtomic(repo + "/README.md", "bench\n");
  benchsupport::Run(repo, {"git", "add", "-A"});
  benchsupport::Run(repo, {"git", "commit", "-q", "-m", "first"}, std::nullopt, false, true);
  auto store = workspace::Store::New(state);
  if (!store) return state;
  for (int i = 0; i < 20; ++i) (void)(*store)->Create(repo, "session " + std::to_string(i));
  return state;
}

void BM_PelkoFirstFrameEmptyState(benchmark::State& state) {
  Spawn(state, {PELKO_EXE, "-state", FreshState("first-frame-empty-state")}, true);
}
void BM_PelkoFirstFrame20Sessions(benchmark::State& state) {
  static const std::string dir = StateWithSessions();
  Spawn(state, {PELKO_EXE, "-state", dir}, true);
}
// Start-up with 32 saved frames of 8 projects each (one-commit repositories, the workbench's
// default project tabs: one window of 256 tabs), against the empty state above (goal: at most
// 1.3 times). Every start reads the same saved state: the folder is made again, untimed, before
// each (a start records what it restored, and a record keeps at most 128 windows).
void BM_PelkoFirstFrame32SavedFrames(benchmark::State& state) {
  static const std::string projects = [] {
    std::string dir = FreshState("first-frame-saved-projects");
    for (int i = 0; i < 32 * 8; ++i) {
      std::string root = dir + "/project-" + std::to_string(i);
      (void)base::MakeDirAll(root, 0700);
      benchsupport::Run(root, {"git", "init", "-q", "-b", "main"});
      (void)base::WriteFileAtomic(root + "/README.md", "bench\n");
      benchsupport::Run(root, {"git", "add", "-A"});
      benchsupport::Run(root, {"git", "commit", "-q", "-m", "first"}, std::nullopt, false, true);
    }
    return dir;
  }();
  base::Json records = base::Json::array();
  for (int f = 1; f <= 32; ++f) {
    base::Json list = base::Json::array();
    for (int p = 0; p < 8; ++p) list.push_back(projects + "/project-" + std::to_string((f - 1) * 8 + p));
    records.push_back({{"id", f}, {"hostId", f}, {"projects", list}, {"activeProject", list[0]}});
  }
  const std::string saved = base::Json{{"pelkoNativeFrames", records}}.dump();
  const std::string dir = benchsupport::BenchDir("first-frame-saved-state");
  base::Command cmd;
  cmd.argv = {PELKO_EXE, "-state", dir};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_EXIT_AFTER_FIRST_FRAME", "1");
  cmd.timeout = std::chrono::seconds(60);
  for (auto _ : state) {
    state.PauseTiming();
    (void)base::RemoveAll(dir);
    (void)base::MakeDirAll(dir, 0700);
    (void)base::WriteFile(dir + "/state.json", saved);
    state.ResumeTiming();
    auto r = base::Run(cmd);
    if (!r || !r->Success()) {
      state.SkipWithError("the program failed (is there a display?)");
      return;
    }
  }
}
void BM_PlainSDLFirstFrame(benchmark::State& state) { Spawn(state, {PEER_EXE}, false); }
#ifdef IMGUI_PEER_EXE
void BM_ImGuiFirstFrame(benchmark::State& state) { Spawn(state, {IMGUI_PEER_EXE}, false); }
#endif

// ---- resident size ----

extern "C" char** environ;

// Runs argv to its end with the environment plus `extra` (NAME=value) and answers the peak resident
// size it reached, in KiB; -1 when it could not start or did not exit 0.
int64_t PeakResidentKiB(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envs(extra);
  for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : envs) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return use.ru_maxrss;
}

void Resident(benchmark::State& state, const std::vector<std::string>& argv, bool pelko) {
  std::vector<std::string> extra;
  if (pelko) extra.push_back("PELKO_EXIT_AFTER_FIRST_FRAME=1");
  int64_t kib = 0;
  for (auto _ : state) {
    kib = PeakResidentKiB(argv, extra);
    if (kib < 0) {
      state.SkipWithError("the program failed (is there a display?)");
      return;
    }
  }
  state.counters["resident_MiB"] = static_cast<double>(kib) / 1024;
}

// A state folder whose state.json holds `frames` saved frames of one empty project folder each.
std::string StateWithFrames(const std::string& name, int frames) {
  std::string state = FreshState(name + "-state");
  std::string projects = FreshState(name + "-projects");
  base::Json records = base::Json::array();
  for (int f = 1; f <= frames; ++f) {
    std::string root = projects + "/project-" + std::to_string(f);
    std::filesystem::create_directories(root);
    records.push_back(
        {{"id", f}, {"hostId", f}, {"projects", base::Json::array({root})}, {"activeProject", root}});
  }
  (void)base::WriteFile(state + "/state.json", base::Json{{"pelkoNativeFrames", records}}.dump());
  return state;
}

void BM_PelkoResidentEmptyState(benchmark::State& state) {
  Resident(state, {PELKO_EXE, "-state", FreshState("resident-empty-state")}, true);
}
#ifdef IMGUI_PEER_EXE
void BM_ImGuiResident(benchmark::State& state) { Resident(state, {IMGUI_PEER_EXE}, false); }
#endif

// What each further empty window adds: the peak of 9 saved frames less that of 1, over 8. Each
// repetition starts both, one after the other, from state folders made afresh.
void BM_PelkoResidentPerFurtherWindow(benchmark::State& state) {
  double perWindow = 0;
  for (auto _ : state) {
    std::string one = StateWithFrames("resident-one", 1);
    std::string nine = StateWithFrames("resident-nine", 9);
    int64_t a = PeakResidentKiB({PELKO_EXE, "-state", one}, {"PELKO_EXIT_AFTER_FIRST_FRAME=1"});
    int64_t b = PeakResidentKiB({PELKO_EXE, "-state", nine}, {"PELKO_EXIT_AFTER_FIRST_FRAME=1"});
    if (a < 0 || b < 0) {
      state.SkipWithError("the program failed (is there a display?)");
      return;
    }
    perWindow = static_cast<double>(b - a) / 8;
  }
  state.counters["per_window_KiB"] = perWindow;
}

// ---- a forwarding second start ----

// A pelko that owns a state folder, started once for every repetition and ended with the
// benchmark program. Ready once its first window's state probe is written and it has taken one
// forwarded start, untimed, and is idle again: a timed start then meets a running program rather
// than one still doing its own start-up work (a new owner for each repetition had each timed
// start race the owner's first milliseconds, timing the owner's start-up as much as the
// hand-over).
struct Owner {
  std::string state = FreshState("forward-owner-state");
  std::string probe = FreshState("forward-owner-probe") + "/probe.json";
  std::string paths = FreshState("forward-paths");
  std::unique_ptr<base::Child> child;
  bool settled = false;

  Owner() {
    (void)base::WriteFile(paths + "/notes.txt", "forwarded\n");
    base::Command cmd;
    cmd.argv = {PELKO_EXE, "-state", state};
    cmd.env = base::Environ();
    base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probe);
    base::StartOptions o;
    o.pipe_stdin = o.pipe_stdout = o.pipe_stderr = false;
    auto c = base::Start(cmd, o);
    if (!c) return;
    child = std::move(*c);
    if (!waitProbe([](const base::Json&) { return true; })) return;
    auto r = base::Run(second());
    if (!r || !r->Success()) return;
    settled =
        waitProbe([](const base::Json& j) { return received(j) == 1 && j.value("busy", true) == false; });
  }
  ~Owner() {
    if (child) {
      child->Kill();
      (void)child->Wait();
    }
  }
  // A second start on the owner's folder, with a relative path.
  base::Command second() const {
    base::Command cmd;
    cmd.argv = {PELKO_EXE, "-state", state, "notes.txt"};
    cmd.dir = paths;
    cmd.timeout = std::chrono::seconds(30);
    return cmd;
  }
  // The launches the owner's windows have received.
  static int received(const base::Json& j) {
    int n = 0;
    if (!j.is_object() || !j.contains("frames")) return n;
    for (const base::Json& f : j["frames"]) {
      for (const base::Json& t : f["tabs"]) n += t.value("launchReceived", 0);
    }
    return n;
  }
  bool waitProbe(const std::function<bool(const base::Json&)>& pred) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto bytes = base::ReadFile(probe)) {
        if (auto doc = base::ParseJson(*bytes); doc && pred(*doc)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

void BM_PelkoForwardedSecondStart(benchmark::State& state) {
  static Owner owner;
  if (!owner.settled) {
    state.SkipWithError("the first pelko did not start or take a launch (is there a display?)");
    return;
  }
  base::Command cmd = owner.second();
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (!r || !r->Success()) {
      state.SkipWithError("the second start failed");
      return;
    }
  }
}

void BM_GitRevParseHead(benchmark::State& state) {
  static const std::string repo = [] {
    std::string dir = FreshState("forward-git-repo");
    benchsupport::Run(dir, {"git", "init", "-q", "-b", "main"});
    (void)base::WriteFileAtomic(dir + "/README.md", "bench\n");
    benchsupport::Run(dir, {"git", "add", "-A"});
    benchsupport::Run(dir, {"git", "commit", "-q", "-m", "first"}, std::nullopt, false, true);
    return dir;
  }();
  base::Command cmd;
  cmd.argv = {"git", "rev-parse", "HEAD"};
  cmd.dir = repo;
  cmd.env = benchsupport::GitEnv();
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (!r || !r->Success()) {
      state.SkipWithError("git rev-parse failed");
      return;
    }
  }
}

#define FIRST_FRAME(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)
FIRST_FRAME(BM_PelkoFirstFrameEmptyState);
FIRST_FRAME(BM_PelkoFirstFrame20Sessions);
FIRST_FRAME(BM_PelkoFirstFrame32SavedFrames);
FIRST_FRAME(BM_PlainSDLFirstFrame);
#ifdef IMGUI_PEER_EXE
FIRST_FRAME(BM_ImGuiFirstFrame);
#endif
#define ONCE_EACH(fn, n) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(n)->ReportAggregatesOnly(true)
ONCE_EACH(BM_PelkoResidentEmptyState, 5);
#ifdef IMGUI_PEER_EXE
ONCE_EACH(BM_ImGuiResident, 5);
#endif
ONCE_EACH(BM_PelkoResidentPerFurtherWindow, 3);
ONCE_EACH(BM_PelkoForwardedSecondStart, 20);
ONCE_EACH(BM_GitRevParseHead, 20);

}  // namespace

BENCHMARK_MAIN();
