// The menu bar of a head-less window: taking and comparing its snapshot on a view pass where
// nothing changed (target 1 µs, no allocation; the calling thread's allocations are counted by the
// replaced operator new of bench/support), and building the whole bar with ten recent folders on disk (target
// 0.5 ms).
//
// The comparison with Dear ImGui drawing the same menus head-less is not made here yet; Debian's
// imgui package, which bench/ui and bench/window link as their peer, would carry it.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "base/file.h"
#include "input/input_harness.h"
#include "navo/menu/menu.h"
#include "oskel/settings/settings.h"
#include "workbench/app/application.h"
#include "workbench/frames/menu_bar.h"

#include "support/alloc_count.h"

namespace {

namespace ui = navo::ui;

// A window with a project and ten recent folders that exist, its bar built once.
struct Rig {
  std::string dir;
  pelko::Application app;
  ui::testing::InputHarness h{[this](ui::Context& c) { app.view(c); }};

  Rig() {
    auto made = base::MakeTempDir("", "menu-bench-*");
    if (!made) std::abort();
    dir = *made;
    app.prefs().ensureSettings();
    auto& recent = app.prefs().settings()->state().Recent;
    for (int i = 0; i < 10; ++i) {
      std::string f = dir + "/recent-folder-number-" + std::to_string(i);
      (void)base::MakeDirAll(f);
      recent.push_back(f);
    }
    app.addProject(recent.front());
    h.host.sz = {1280, 820, 1};
    h.frame();
    h.frame();
  }
  ~Rig() { (void)base::RemoveAll(dir); }
};

void BM_MenuSnapshotCompare(benchmark::State& state) {
  Rig r;
  pelko::MenuBar& bar = r.app.menuBar();
  const pelko::NativeMenuSnapshot* last = bar.snapshot();
  if (last == nullptr) {
    state.SkipWithError("no bar was built");
    return;
  }
  pelko::NativeMenuSnapshot fresh;
  pelko::takeNativeMenuSnapshot(r.app, fresh);  // grows the strings once
  // Counted on this thread (the window's background work allocates on its own threads) from the
  // start of the first step to the end of the last: the benchmark library's own bookkeeping when
  // the loop starts and ends is left out.
  uint64_t before = 0, after = 0;
  bool first = true, same = true;
  for (auto _ : state) {
    if (first) {
      before = threadAllocations();
      first = false;
    }
    pelko::takeNativeMenuSnapshot(r.app, fresh);
    same = same && pelko::sameNativeMenu(last, fresh);
    benchmark::DoNotOptimize(same);
    after = threadAllocations();
  }
  uint64_t allocs = after - before;
  if (!same) state.SkipWithError("the snapshot changed without a change");
  // Taking and comparing the snapshot runs on every view pass: it must not allocate.
  if (allocs != 0) state.SkipWithError("the snapshot compare allocated");
  state.counters["allocs_per_op"] =
      benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MenuSnapshotCompare);

void BM_MenuRebuildTenRecent(benchmark::State& state) {
  Rig r;
  pelko::NativeMenuSnapshot s;
  pelko::takeNativeMenuSnapshot(r.app, s);
  s.recent = s.recentList();
  s.recentSource = nullptr;
  pelko::MenuClickFn click = [](const std::string&, navo::Window*) {};
  size_t items = 0;
  for (auto _ : state) {
    auto menu = pelko::nativeMenu(r.app, s, click);
    items += menu->Items().size();
    benchmark::DoNotOptimize(menu);
  }
  state.counters["top_items"] =
      benchmark::Counter(static_cast<double>(items) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MenuRebuildTenRecent)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
