// Start-up: spawning pelko until its first frame is on the screen (it exits right after), against
// a plain SDL2 program that opens a window and presents one frame, and against a Dear ImGui 1.86
// program (SDL2 and SDL_Renderer, DejaVu Sans) drawing a header, three lines and a status row, on
// the same X display. Pelko starts on a state folder of its own: empty, then holding 20 sessions
// of a real repository. Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/window/pelko_first_frame_bench
// Report the ratios of the medians (goals: at most 1.5 against plain SDL2, 1.25 against ImGui).
// Measured on the shared 8-core machine under Xvfb while other builds ran (medians of 20): pelko
// 1791 ms on an empty state folder and 1858 ms with 20 sessions, plain SDL2 1600 ms, ImGui
// 1206 ms: 1.12 against SDL2, 1.49 against ImGui (over the goal; the spread is about 20 %).
#include <benchmark/benchmark.h>

#include "base/file.h"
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
void BM_PlainSDLFirstFrame(benchmark::State& state) { Spawn(state, {PEER_EXE}, false); }
#ifdef IMGUI_PEER_EXE
void BM_ImGuiFirstFrame(benchmark::State& state) { Spawn(state, {IMGUI_PEER_EXE}, false); }
#endif

#define FIRST_FRAME(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)
FIRST_FRAME(BM_PelkoFirstFrameEmptyState);
FIRST_FRAME(BM_PelkoFirstFrame20Sessions);
FIRST_FRAME(BM_PlainSDLFirstFrame);
#ifdef IMGUI_PEER_EXE
FIRST_FRAME(BM_ImGuiFirstFrame);
#endif

}  // namespace

BENCHMARK_MAIN();
