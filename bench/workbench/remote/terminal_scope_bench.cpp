// runningTerminalIn over 8 folders of 16 running shells each: the guard every rename, delete and
// replace asks first. The scope is a sibling folder, so every shell is compared.
#include <benchmark/benchmark.h>

#include <string>

#include "workbench/app/application.h"

namespace {

void BM_RunningTerminalIn(benchmark::State& state) {
  pelko::Application app;
  for (int f = 0; f < 8; ++f) {
    std::string root = "/work/folder-" + std::to_string(f);
    pelko::FolderWorkspace& ws = app.columns().openFolder(root);
    for (int s = 0; s < 16; ++s) {
      pelko::SessionViewPtr v = app.remote().shellPlaceholder(ws);
      v->running = true;  // counted as live without a process
    }
  }
  const std::string scope = "/work/other/deep/folder";
  for (auto _ : state) benchmark::DoNotOptimize(app.remote().runningTerminalIn(scope));
}
BENCHMARK(BM_RunningTerminalIn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
