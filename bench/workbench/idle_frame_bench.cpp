// The idle frame of the workbench: a group of 8 windows (one project each) in one frame, the
// front one showing a 2,000-line document, drawn again with nothing changed (goal 0.3 ms), with
// the frame's own allocations counted; statusFit and the translated-text cache (resolve) run
// alone on the bar's inputs with their allocations counted (goal: none); beside Dear ImGui
// (Debian's libimgui-dev, 1.86) head-less drawing the same rows: the menu and header, the rail of
// 8 project tabs, the explorer's title, the visible lines of the document and the status row
// (goal: at most 2 times ImGui's frame).
// At load 14 on 15 cores: the idle frame 793 us with 998 allocations, ImGui 76.7 us (10 times;
// over both goals), statusFit 269 ns and the cache 14 ns with no allocation. A profile of the frame
// finds about 40 % of it in the commands' availability recomputed for each shortcut
// (Keys::commandShortcuts, Commands::windowState) and in walks over every window
// (Scm::sourceIndexAllowed, Remote::runningTerminalIn); the header and the status bar are 3 %.
// With the shortcuts of a frame reading one window state, at load 8-9: the idle frame 502-542 us
// with 124 allocations (617-636 us with 234 before, in the same run), ImGui 59-80 us.
// With the text painter's runs and piece lookup, the kept range merge and the window's kept
// strings and small callbacks, at load 15-17, old and new programs alternated, two runs each
// (medians of 3, CPU time): the idle frame 546, 550 us with 124 allocations -> 443, 426 us with
// 10.2 (ImGui 71-74 us and 66-73 us): 7.6 -> 6.3 times ImGui's, still over both goals. What it
// allocates now is the explorer's tree widget; about 60 % of the frame is painting the
// document's glyphs again (the whole-frame paint reuse does not hold a frame with a text input).
// With the explorer's tree keeping its outline in the element's state and its callbacks small
// enough to need no heap, at load 3-6, old then new program: 10.05 -> 0.10 allocations per idle
// frame (159 us and 195 us; ImGui 38.9 us and 57.7 us in the same runs).
// With the explorer's rows building without allocating (the idle-frame test's rig, whose tree is
// listed, goes from 25 to 4 allocations a frame; this rig's explorer shows no row), at load 10-14,
// old then new program twice (medians of 3): 220, 277 us -> 249, 299 us (ImGui 43-73 us), no
// change beyond the spread: still over both goals. A profile of the frame puts 37 % in painting
// (the tree is walked again each frame: whole-frame paint reuse does not hold), 39 % in building
// (the file area 19 %, the shortcuts 6 %, the status bar 4 %, the menu bar 4 %), 9 % in layout.
// With icons, ellipsis texts, inputs and the editor's keyed drawing keeping the frame's display
// list (the caret's blink kept between its phases), at load 17-19, old then new program twice
// (medians of 3, CPU time): 304, 300 us -> 125, 141 us (ImGui 84, 60 and 83, 79 us), 3.6-5.0 ->
// 1.5-1.8 times ImGui's; callgrind: 912 K -> 504 K instructions a steady frame.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/file.h"
#include "input/input_harness.h"
#include "support/alloc_count.h"
#include "workbench/app/application.h"
#include "workbench/app/language.h"
#include "workbench/chrome/status_fit.h"
#include "workbench/frames/window_group.h"
#include "support/window_group.h"
#include "workspace/store.h"

#ifdef PELKO_BENCH_IMGUI
#include <imgui.h>

#include "support/imgui_headless.h"
#endif

namespace {

namespace ui = navo::ui;
using pelko::Application;

constexpr int kWindows = 8;
constexpr int kLines = 2000;

std::string tempDir(const char* pattern) {
  auto made = base::MakeTempDir("", pattern);
  if (!made) std::abort();
  return std::filesystem::canonical(*made).string();
}

// A frame window with no platform window behind it.
std::string lineOf(int i) {
  return "    const value" + std::to_string(i) + " = compute(input, " + std::to_string(i * 7 % 97) +
         ");  // step\n";
}

// Eight windows of one group in one frame, each with a project folder; the front one shows a
// document of kLines lines, drawn on a head-less engine of 1280 x 820.
struct Rig {
  std::string dir = tempDir("idle-frame-bench-*");
  support::BenchGroup g{dir + "/state"};
  std::shared_ptr<pelko::WindowGroup>& group = g.group;
  std::vector<std::unique_ptr<Application>>& wins = g.wins;
  Application* front = nullptr;
  std::unique_ptr<ui::testing::InputHarness> h;

  Rig() {
    for (int i = 0; i < kWindows; ++i) {
      Application& w = g.make();
      std::string project = dir + "/project-" + std::to_string(i);
      std::filesystem::create_directories(project);
      w.addProject(project);
    }
    // The first window's frame hosts the others as its tabs.
    group->createNativeWindow(*wins.front());
    for (size_t i = 1; i < wins.size(); ++i) {
      wins[i]->frames().setNativeHostID(wins.front()->frames().nativeFrameID());
      group->createNativeWindow(*wins[i]);
    }
    group->layoutReady = true;
    front = wins.front().get();
    std::string text;
    for (int i = 0; i < kLines; ++i) text += lineOf(i);
    std::string file = dir + "/project-0/main.ts";
    if (!base::WriteFile(file, text)) std::abort();
    pelko::FolderWorkspace& ws = front->columns().openFolder(dir + "/project-0");
    if (!front->columns().openFile(ws, file)) std::abort();
    h = std::make_unique<ui::testing::InputHarness>([this](ui::Context& c) { front->view(c); });
    h->host.sz = {1280, 820, 1};
    for (int i = 0; i < 6; ++i) {
      drain();
      h->advance(16);
      h->frame();
    }
  }
  ~Rig() {
    h.reset();
    for (auto& w : wins) w->frames().setNativeFrame(nullptr);
    wins.clear();
    (void)base::RemoveAll(dir);
  }
  void drain() { g.drain(); }
};

void BM_IdleFrame8Windows(benchmark::State& state) {
  Rig r;
  if (r.front->activeDocument() == nullptr) {
    state.SkipWithError("the document is not in front");
    return;
  }
  uint64_t before = threadAllocations();
  for (auto _ : state) {
    r.h->frame();
    // The recording host's lists are the harness's, not the window's: emptied, storage kept.
    r.h->host.repaintTimers.clear();
    r.h->host.afterTimers.clear();
    r.h->host.cursors.clear();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = static_cast<double>(threadAllocations() - before) / frames;
  state.counters["windows"] = static_cast<double>(r.group->windows.size());
  state.counters["frames"] = static_cast<double>(r.group->frames.size());
}
BENCHMARK(BM_IdleFrame8Windows)->Unit(benchmark::kMicrosecond);

// The bar's fit on the inputs of the front document (a 2,000-line document, its folder, a
// branch label and the platform), measured as the fixed test measurer does (7 per byte).
void BM_StatusFit(benchmark::State& state) {
  pelko::DocumentStatus doc{"Ln 120, Col 7", "Spaces: 2", "LF", "TypeScript", kLines, 0};
  pelko::StatusSupplement sup;
  pelko::StatusMeasure measure = [](std::string_view t) { return 7.0f * static_cast<float>(t.size()); };
  uint64_t before = threadAllocations();
  for (auto _ : state) {
    pelko::StatusVisibility v =
        pelko::statusFit(&doc, "", "project-0", "main ↓2 ↑1", 1280, 120, "LOCAL · linux", sup, measure);
    benchmark::DoNotOptimize(v);
  }
  state.counters["allocs_per_call"] =
      static_cast<double>(threadAllocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StatusFit);

// A shown text translated once, then answered from its cache each frame.
void BM_ResolveCached(benchmark::State& state) {
  pelko::LocalizedViewText text;
  (void)text.resolve("ja", "Ready · changes stay isolated in session worktrees");
  uint64_t before = threadAllocations();
  for (auto _ : state)
    benchmark::DoNotOptimize(text.resolve("ja", "Ready · changes stay isolated in session worktrees"));
  state.counters["allocs_per_call"] =
      static_cast<double>(threadAllocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ResolveCached);

#ifdef PELKO_BENCH_IMGUI
// The peer: the same rows at 1280 x 820, built and turned into draw lists, not rasterised.
void BM_ImGuiIdleFrame(benchmark::State& state) {
  ImGuiIO& io = support::StartHeadlessImGui(1280, 820);
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i) {
    std::string l = lineOf(i);
    l.pop_back();
    lines.push_back(std::move(l));
  }
  const char* menus[] = {"File", "Edit", "Selection", "View", "Go", "Git", "Window"};
  auto frame = [&] {
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("workbench", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    for (const char* m : menus) {
      ImGui::TextUnformatted(m);
      ImGui::SameLine();
    }
    ImGui::NewLine();
    ImGui::Button("PELKO");
    ImGui::SameLine();
    ImGui::Button("Sessions");
    ImGui::SameLine(450);
    ImGui::Button("PELKO Code", ImVec2(420, 0));
    ImGui::SameLine(1100);
    ImGui::Button("Next attention");
    ImGui::SameLine();
    ImGui::Button("Settings");
    ImGui::BeginChild("rail", ImVec2(44, 720), true);
    for (int i = 0; i < kWindows; ++i) {
      ImGui::PushID(i);
      ImGui::Button("P", ImVec2(32, 32));
      ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("explorer", ImVec2(240, 720), true);
    ImGui::TextUnformatted("EXPLORER");
    ImGui::TextUnformatted("PROJECT-0");
    ImGui::TextUnformatted("main.ts");
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("editor", ImVec2(0, 720), true);
    ImGui::TextUnformatted("main.ts");
    ImGuiListClipper clip;
    clip.Begin(kLines);
    while (clip.Step()) {
      for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
        ImGui::Text("%5d", i + 1);
        ImGui::SameLine();
        ImGui::TextUnformatted(lines[static_cast<size_t>(i)].c_str());
      }
    }
    ImGui::EndChild();
    ImGui::TextUnformatted("project-0  Ready · changes stay isolated in session worktrees");
    ImGui::SameLine(700);
    ImGui::TextUnformatted(
        "Ln 120, Col 7  UTF-8  2000 lines  LF  Spaces: 2  TypeScript  main  LOCAL · linux");
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 4; i++) frame();
  uint64_t before = threadAllocations();
  for (auto _ : state) frame();
  state.counters["allocs_per_frame"] =
      static_cast<double>(threadAllocations() - before) / static_cast<double>(state.iterations());
  ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiIdleFrame)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
