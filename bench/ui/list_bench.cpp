// Frame cost of a keyed virtualised list with varying row heights and about 35
// rows in view, at 1,000, 100,000 and 1,000,000 rows: steady frames, wheel
// steps, ScrollTo to random rows and to the end (build, layout and display
// list; no raster). Beside it, Dear ImGui's list clipper over the same rows,
// and the outline at 100,000 shown rows, whose flattening is linear by design.
// Allocations are counted by the replaced operator new of ui_bench.cpp.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/widgets/list.h"
#include "navo/ui/widgets/outline.h"

#include "support/alloc_count.h"

#ifdef PELKO_BENCH_IMGUI
#include <imgui.h>

#include "support/imgui_headless.h"
#endif

namespace {

using namespace navo::ui;

constexpr float kWidth = 600,
                kHeight = 1015;  // about 35 rows of 29 px on average

float rowHeight(int i) { return 20.0f + static_cast<float>(i % 4) * 6.0f; }

const char* const kLabels[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};

struct ListBench {
  ListState s;
  int n;
  Engine e;
  explicit ListBench(int rows)
      : n(rows), e([this](Context& c) {
          List(c, &s, n, [&c](int i) { Text(c, kLabels[i % 8]).Height(rowHeight(i)); }).Height(kHeight);
        }) {
    s.Key = [](int i) { return RowKey{int64_t{i} * 7}; };
    for (int i = 0; i < 3; i++) e.runFrame(kWidth, kHeight);
  }
  void frame() { e.runFrame(kWidth, kHeight); }
};

void report(benchmark::State& state, uint64_t before, uint64_t frames) {
  uint64_t allocs = allocations.load() - before;
  state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0;
}

void BM_ListSteadyFrame(benchmark::State& state) {
  ListBench b(static_cast<int>(state.range(0)));
  b.s.ScrollTo(b.n / 2, AlignStart);
  for (int i = 0; i < 3; i++) b.frame();
  uint64_t before = allocations.load(), frames = 0;
  for (auto _ : state) {
    b.frame();
    frames++;
  }
  report(state, before, frames);
}
BENCHMARK(BM_ListSteadyFrame)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_ListWheelFrame(benchmark::State& state) {
  ListBench b(static_cast<int>(state.range(0)));
  uint64_t before = allocations.load(), frames = 0;
  for (auto _ : state) {
    if (b.s.AtEnd()) {
      b.s.ScrollTo(0, AlignStart);
    } else {
      scrollBy(b.s.scrollOf, 0, 40);
    }
    b.frame();
    frames++;
  }
  report(state, before, frames);
}
BENCHMARK(BM_ListWheelFrame)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_ListScrollToRandomFrame(benchmark::State& state) {
  ListBench b(static_cast<int>(state.range(0)));
  std::mt19937 rng(7);
  uint64_t before = allocations.load(), frames = 0;
  for (auto _ : state) {
    b.s.ScrollTo(static_cast<int>(rng() % static_cast<unsigned>(b.n)), AlignStart);
    b.frame();
    frames++;
  }
  report(state, before, frames);
}
BENCHMARK(BM_ListScrollToRandomFrame)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_ListScrollToEndFrame(benchmark::State& state) {
  ListBench b(static_cast<int>(state.range(0)));
  uint64_t before = allocations.load(), frames = 0;
  bool end = false;
  for (auto _ : state) {
    end = !end;
    if (end) {
      b.s.ScrollToEnd();
    } else {
      b.s.ScrollTo(0, AlignStart);
    }
    b.frame();
    frames++;
  }
  report(state, before, frames);
}
BENCHMARK(BM_ListScrollToEndFrame)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The outline: 1,000 open roots of 99 leaves each, 100,000 shown rows, a steady
// frame.
void BM_OutlineSteadyFrame100k(benchmark::State& state) {
  OutlineState<int64_t> s;
  std::vector<int64_t> roots;
  std::vector<int64_t> leaves(99);
  for (int64_t r = 0; r < 1000; r++) {
    roots.push_back(r * 100);
    s.Open.Add(r * 100);
  }
  OutlineChildren<int64_t> kids = [&](const int64_t& k) -> std::optional<std::vector<int64_t>> {
    if (k % 100 != 0) return std::nullopt;
    for (int64_t j = 0; j < 99; j++) leaves[static_cast<size_t>(j)] = k + j + 1;
    return leaves;
  };
  Engine e([&](Context& c) {
    Outline<int64_t>(c, &s, roots, kids, [&c](const int64_t& k) { Text(c, kLabels[k % 8]); }).Height(kHeight);
  });
  for (int i = 0; i < 3; i++) e.runFrame(kWidth, kHeight);
  uint64_t before = allocations.load(), frames = 0;
  for (auto _ : state) {
    e.runFrame(kWidth, kHeight);
    frames++;
  }
  report(state, before, frames);
  state.counters["rows"] = s.Rows();
}
BENCHMARK(BM_OutlineSteadyFrame100k)->Unit(benchmark::kMicrosecond);

#ifdef PELKO_BENCH_IMGUI
// The peer: ImGui's list clipper over the same number of rows (it needs one row
// height, 29 px), scrolled by 40 px per frame, no rendering.
void BM_ImGuiClipperWheelFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ImGuiIO& io = support::StartHeadlessImGui(kWidth, kHeight);
  float scroll = 0;
  int shown = 0;
  auto frame = [&] {
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("list", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetScrollY(scroll);
    ImGuiListClipper clip;
    clip.Begin(n, 29);
    while (clip.Step()) {
      for (int i = clip.DisplayStart; i < clip.DisplayEnd; i++) {
        ImGui::TextUnformatted(kLabels[i % 8]);
        shown++;
      }
    }
    ImGui::End();
    ImGui::EndFrame();
    scroll += 40;
    if (scroll > 29.0f * static_cast<float>(n) - kHeight) scroll = 0;
  };
  for (int i = 0; i < 3; i++) frame();
  uint64_t before = allocations.load(), frames = 0;
  for (auto _ : state) {
    frame();
    frames++;
  }
  report(state, before, frames);
  benchmark::DoNotOptimize(shown);
  ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiClipperWheelFrame)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
