// The row-height index alone, as a ScrollTo to a random row of a list of a million rows uses it:
// the rows of the new window measured (about 40 rows of varying height), then the top of the
// target row and the row at an offset. The blocks measured pile up over the run, as they do in a
// long-lived list, so an index that is linear in the blocks seen shows it here.
#include <random>

#include <benchmark/benchmark.h>

#include "navo/ui/widgets/list_heights.h"

namespace {

using navo::ui::ListHeights;

void BM_ListHeightsScrollToRandom(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ListHeights h;
  h.resize(n);
  std::mt19937 rng(7);
  double sink = 0;
  for (auto _ : state) {
    const int target = static_cast<int>(rng() % static_cast<unsigned>(n));
    for (int r = target; r < target + 40 && r < n; r++) h.set(r, 20.0f + static_cast<float>(r % 4) * 6.0f);
    const double top = h.top(target, 0);
    sink += top + h.rowAt(top + 500, 0) + h.top(n, 0);
  }
  benchmark::DoNotOptimize(sink);
  state.counters["blocks"] = static_cast<double>(h.blocks());
}
BENCHMARK(BM_ListHeightsScrollToRandom)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
