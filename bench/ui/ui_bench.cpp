// A steady-state frame of 10,000 elements: build, layout, commit, paint and prune. It must not
// touch the heap once the arena, the state map and the scratch lists have grown; every
// allocation of the process is counted through the replaced operator new of bench/support.
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include <benchmark/benchmark.h>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"

#include "support/alloc_count.h"

namespace {

using namespace navo::ui;

constexpr int kRows = 1000;  // 1000 rows of 10 elements: 10,000 elements plus the scroller

// A list-like view: a scroller of keyed rows, each a padded row with a label, a grid of
// cells, a spacer and texts, exercising flex, grid, text and keyed ids.
int viewRows = kRows;
void view(Context& c) {
  Scroll(c).Fill().Padding(8).Gap(2).Children([&] {
    for (int64_t i = 0; i < viewRows; i++) {
      Row(c.Key(i)).Padding(4, 8).Gap(6).Background(RGB(240, 240, 240)).Radius(4).Children([&] {
        Text(c, "row label with words").FontSize(13);
        Box(c).Grid().Columns(3).GapX(4).Width(120).Children([&] {
          Box(c).Height(8).Background(RGB(200, 0, 0));
          Box(c).Height(8).Background(RGB(0, 200, 0));
          Box(c).Height(8).Background(RGB(0, 0, 200));
        });
        Spacer(c);
        Text(c, "12 kB").TextColor(RGB(90, 90, 90));
        Box(c).Size(16, 16).Border(1, RGB(0, 0, 0));
        Text(c, "modified");
      });
    }
  });
}

void BM_SteadyFrame10k(benchmark::State& state) {
  viewRows = kRows;
  Engine e(view);
  e.themeState.theme.Font = "Sans";
  for (int i = 0; i < 3; i++) e.runFrame(1280, 800);  // grow the arena, states and scratch lists
  uint64_t before = allocations.load();
  uint64_t frames = 0;
  for (auto _ : state) {
    e.runFrame(1280, 800);
    frames++;
  }
  uint64_t allocs = allocations.load() - before;
  int elements = e.build.used - 1;  // without the root
  state.counters["elements"] = elements;
  state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0;
  state.counters["ns_per_element"] =
      benchmark::Counter(static_cast<double>(elements) * static_cast<double>(frames),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (allocs != 0) state.SkipWithError("the steady-state frame allocated");
}
BENCHMARK(BM_SteadyFrame10k)->Unit(benchmark::kMillisecond);

// The same view at rows x 10 elements with the layout keys taken by one walk or the other: by the
// build as elements close (route 0) or by the layout's key walk over the built tree (route 1).
// The engine switches between them at keysInBuildAbove elements; this shows where each pays.
void BM_SteadyFrameKeyRoute(benchmark::State& state) {
  viewRows = static_cast<int>(state.range(0));
  Engine e(view);
  e.themeState.theme.Font = "Sans";
  e.layout.keysInBuildAbove = state.range(1) == 0 ? -1 : std::numeric_limits<int>::max();
  for (int i = 0; i < 3; i++) e.runFrame(1280, 800);
  uint64_t frames = 0;
  for (auto _ : state) {
    e.runFrame(1280, 800);
    frames++;
  }
  const int elements = e.build.used - 1;
  state.counters["ns_per_element"] =
      benchmark::Counter(static_cast<double>(elements) * static_cast<double>(frames),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SteadyFrameKeyRoute)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({400, 0})
    ->Args({400, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMicrosecond);

// 5,000 painted elements: 500 rows of a rounded, shadowed card holding a bordered box, a
// gradient bar, a clipped panel, a translucent dot, a rotated badge, a label and more boxes.
void paintView(Context& c) {
  Column(c).Fill().Background(RGB(255, 255, 255)).Children([&] {
    for (int64_t i = 0; i < 500; i++) {
      Row(c.Key(i))
          .Height(1)
          .Padding(0, 4)
          .Background(RGB(240, 240, 240))
          .Radius(4)
          .Shadow(0, 1, 2, 0, RGBA(0, 0, 0, 0.2f))
          .Children([&] {
            Box(c).Size(16, 1).Border(1, RGB(0, 0, 0));
            Box(c).Size(40, 1).Gradient(RGB(255, 0, 0), RGB(0, 0, 255), 90);
            Box(c).Size(20, 1).Clip().Children([&] { Box(c).Size(40, 1).Background(RGB(0, 90, 0)); });
            Box(c).Size(4, 1).Background(RGB(0, 0, 0)).Opacity(0.5f);
            Box(c).Size(8, 1).Background(RGB(200, 0, 0)).Rotate(10);
            Text(c, "label").FontSize(13);
            Box(c).Size(8, 1).Background(RGB(0, 200, 0));
            Box(c).Size(8, 1).InsetShadow(0, 1, 2, 0, RGB(0, 0, 0));
          });
    }
  });
}

void BM_Paint5k(benchmark::State& state) {
  Engine e(paintView);
  e.themeState.theme.Font = "Sans";
  e.runFrame(1280, 800);
  for (int i = 0; i < 3; i++) e.painting.paint(e.build.root, 1280, 800, 1.5f);  // grow the scene's lists
  uint64_t before = allocations.load();
  uint64_t paints = 0;
  for (auto _ : state) {
    e.painting.paint(e.build.root, 1280, 800, 1.5f);
    paints++;
  }
  uint64_t allocs = allocations.load() - before;
  int elements = e.build.used - 1;
  state.counters["elements"] = elements;
  state.counters["ops"] = static_cast<double>(e.painting.scene.Ops.size());
  state.counters["allocs_per_paint"] = paints ? static_cast<double>(allocs) / static_cast<double>(paints) : 0;
  state.counters["ns_per_element"] =
      benchmark::Counter(static_cast<double>(elements) * static_cast<double>(paints),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (allocs != 0) state.SkipWithError("the steady-state paint allocated");
}
BENCHMARK(BM_Paint5k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
