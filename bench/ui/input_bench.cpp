// Pointer input over 10,000 hover-tracking elements: single pointer moves (hit chain, hover
// chain, delivery) and steady frames of a moving pointer (dispatch, build, layout, commit,
// paint), beside Dear ImGui running NewFrame, 10,000 Buttons and EndFrame on the same pointer
// path and layout. Allocations are counted by the replaced operator new of ui_bench.cpp.
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "navo/internal/platform/platform.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"

#include "support/alloc_count.h"

#ifdef PELKO_BENCH_IMGUI
#include <imgui.h>

#include "support/imgui_headless.h"
#endif

namespace {

using namespace navo::ui;

// A 100 x 100 grid of 8 x 6 cells fills an 800 x 600 window: 10,000 elements.
constexpr int kCols = 100, kRows = 100;
constexpr float kCellW = 8, kCellH = 6;
constexpr float kWidth = kCols * kCellW, kHeight = kRows * kCellH;

int hovered = 0;  // read by the view so the compiler keeps the queries

void gridView(Context& c) {
  for (int i = 0; i < kCols * kRows; i++) {
    Element b = Box(c)
                    .Absolute()
                    .Left((i % kCols) * kCellW)
                    .Top(static_cast<float>(i / kCols) * kCellH)
                    .Size(kCellW, kCellH);
    if (b.Hovered()) hovered++;
  }
}

// The pointer path: a diagonal sweep with a sideways wobble, 64 points, all inside the window.
std::array<std::pair<float, float>, 64> path() {
  std::array<std::pair<float, float>, 64> p{};
  for (int i = 0; i < 64; i++) {
    p[static_cast<size_t>(i)] = {5 + static_cast<float>(i) * 12.3f + static_cast<float>(i % 3) * 2,
                                 3 + static_cast<float>(i) * 9.1f};
  }
  return p;
}

navo::platform::SurfaceEvent moveTo(float x, float y) {
  navo::platform::SurfaceEvent ev;
  ev.Kind = navo::platform::SurfaceEventKind::PointerMove;
  ev.X = x;
  ev.Y = y;
  return ev;
}

void BM_PointerMove10k(benchmark::State& state) {
  Engine e(gridView);
  e.runFrame(kWidth, kHeight);
  const auto points = path();
  for (const auto& [x, y] : points) e.event(moveTo(x, y));  // grow the chains
  uint64_t before = allocations.load();
  size_t i = 0;
  uint64_t moves = 0;
  for (auto _ : state) {
    const auto& [x, y] = points[i++ % points.size()];
    e.event(moveTo(x, y));
    moves++;
  }
  uint64_t allocs = allocations.load() - before;
  state.counters["allocs_per_move"] = moves ? static_cast<double>(allocs) / static_cast<double>(moves) : 0;
  if (allocs != 0) state.SkipWithError("a pointer move allocated");
}
BENCHMARK(BM_PointerMove10k)->Unit(benchmark::kMicrosecond);

void BM_MovingPointerFrame10k(benchmark::State& state) {
  Engine e(gridView);
  const auto points = path();
  for (int k = 0; k < 3; k++) {
    for (const auto& [x, y] : points) {
      e.event(moveTo(x, y));
      e.runFrame(kWidth, kHeight);
    }
  }
  uint64_t before = allocations.load();
  size_t i = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    const auto& [x, y] = points[i++ % points.size()];
    e.event(moveTo(x, y));
    e.runFrame(kWidth, kHeight);
    frames++;
  }
  uint64_t allocs = allocations.load() - before;
  state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0;
  if (allocs != 0) state.SkipWithError("a steady frame allocated");
}
BENCHMARK(BM_MovingPointerFrame10k)->Unit(benchmark::kMicrosecond);

#ifdef PELKO_BENCH_IMGUI
// The peer: the same grid as ImGui buttons, one window covering the display, no rendering.
void BM_ImGuiFrame10k(benchmark::State& state) {
  ImGuiIO& io = support::StartHeadlessImGui(kWidth, kHeight);
  const auto points = path();
  auto frame = [&](float x, float y) {
    io.MousePos = ImVec2(x, y);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("grid", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    for (int i = 0; i < kCols * kRows; i++) {
      ImGui::PushID(i);
      ImGui::SetCursorPos(ImVec2((i % kCols) * kCellW, static_cast<float>(i / kCols) * kCellH));
      if (ImGui::Button("##b", ImVec2(kCellW, kCellH))) hovered++;
      if (ImGui::IsItemHovered()) hovered++;
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::EndFrame();
  };
  for (int k = 0; k < 3; k++)
    for (const auto& [x, y] : points) frame(x, y);
  uint64_t before = allocations.load();
  size_t i = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    const auto& [x, y] = points[i++ % points.size()];
    frame(x, y);
    frames++;
  }
  uint64_t allocs = allocations.load() - before;
  state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0;
  ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiFrame10k)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
