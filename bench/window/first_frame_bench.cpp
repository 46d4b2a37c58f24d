// Start-up: spawning pelko until its first frame is on the screen (it exits right after),
// against a plain SDL2 program that opens a window and presents one frame, on the same X
// display. Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/window/pelko_first_frame_bench
// Report the ratio of the medians (goal: at most 1.5). Measured on the shared 8-core machine under
// Xvfb: pelko 1267 ms, plain SDL2 1073 ms (medians of 20), ratio 1.18; most of both is SDL's own
// start-up.
#include <benchmark/benchmark.h>

#include "base/process.h"

namespace {

void Spawn(benchmark::State& state, const char* exe, bool pelko) {
  base::Command cmd;
  cmd.argv = {exe};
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

void BM_PelkoFirstFrame(benchmark::State& state) { Spawn(state, PELKO_EXE, true); }
void BM_PlainSDLFirstFrame(benchmark::State& state) { Spawn(state, PEER_EXE, false); }

BENCHMARK(BM_PelkoFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainSDLFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
