// The menu bar of a head-less window: taking and comparing its snapshot on a view pass where
// nothing changed (target 1 µs, no allocation; the calling thread's allocations are counted by the
// replaced operator new of bench/support), and building the whole bar with ten recent folders on disk (target
// 0.5 ms).
//
// The bar's frame with a menu and its sub-menu open (File, then Open Recent with the ten
// folders): the row of labels drawn by its window and the two toolkit popups each drawn by theirs,
// on head-less engines, beside Dear ImGui 1.86 (Debian's libimgui-dev) drawing the same menus
// head-less in one frame (its main menu bar, File open, Open Recent open), built and turned into
// draw lists, not rasterised (target: at most 1.0 times ImGui's frame).
// At load 13-15 the first version measured 36.7 us against ImGui's 22.6 us (1.6 times): the
// popup rows and bar labels were keyed after they were made (a state made and dropped for each
// on every frame) and the bar's labelled buttons kept the whole-frame paint reuse off. With both
// mended, interleaved medians of 10 at load 7-9: 39.7 and 31.8 us against ImGui's 40.8 and
// 47.2 us (0.97 and 0.67 times); every window's frames keep their display list.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "base/file.h"
#include "input/input_harness.h"
#include "navo/menu/menu.h"
#include "navo/ui/theme/theme.h"
#include "navo/window/popup_menu.h"
#include "oskel/settings/settings.h"
#include "workbench/app/application.h"
#include "workbench/frames/menu_bar.h"

#include "support/alloc_count.h"

#ifdef PELKO_BENCH_IMGUI
#include <imgui.h>

#include "support/imgui_headless.h"
#endif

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

// ---- the bar's frame with a sub-menu open ----

// The platform snapshots of the bar's menus as its popups show them, and the index of the row of
// the label among the shown rows of a menu (npos when absent).
struct OpenMenus {
  std::vector<std::string> labels;                         // the row's labels
  std::shared_ptr<navo::platform::Menu> file;              // the File menu
  std::shared_ptr<navo::platform::Menu> recent;            // its Open Recent sub-menu
  size_t recentRow = static_cast<size_t>(-1);              // Open Recent among File's shown rows
  std::vector<std::shared_ptr<navo::platform::Menu>> all;  // every top menu, in order
};

OpenMenus openMenus(pelko::Application& app) {
  OpenMenus m;
  std::shared_ptr<navo::Menu> bar = app.menuBar().menu();
  if (!bar) return m;
  for (const auto& top : bar->Items()) {
    if (!top->IsVisible() || top->sub() == nullptr) continue;
    m.labels.push_back(top->Label);
    m.all.push_back(navo::snapshot(top->sub()));
    if (top->Label == "File") m.file = m.all.back();
  }
  if (!m.file) return m;
  // The shown rows leave out hidden items and separators that start, end or repeat.
  size_t row = 0;
  bool lastSeparator = true;
  for (const auto& it : m.file->Items) {
    if (!it || !it->Visible) continue;
    bool sep = it->Type == navo::platform::MenuItemType::Separator;
    if (sep && lastSeparator) continue;
    if (!sep && it->Submenu && it->Label == "Open Recent") {
      m.recent = it->Submenu;
      m.recentRow = row;
    }
    lastSeparator = sep;
    ++row;
  }
  return m;
}

void BM_MenuBarFrameSubmenuOpen(benchmark::State& state) {
  Rig r;
  OpenMenus m = openMenus(r.app);
  if (!m.file || !m.recent) {
    state.SkipWithError("the bar has no File menu with Open Recent");
    return;
  }
  // The bar's row in the window, the File popup with Open Recent lit and the sub-menu's popup,
  // each on an engine of its own as each is a window of its own.
  ui::testing::InputHarness row([&r](ui::Context& c) { r.app.menuBar().view(c); });
  row.host.sz = {1280, 24, 1};
  const ui::Theme palette = ui::DarkTheme();
  ui::testing::InputHarness file(navo::toolkitPopupContent(*m.file, palette, m.recentRow));
  file.host.sz = {320, 600, 1};
  ui::testing::InputHarness recent(navo::toolkitPopupContent(*m.recent, palette));
  recent.host.sz = {420, 300, 1};
  for (int i = 0; i < 3; ++i) {
    row.frame();
    file.frame();
    recent.frame();
  }
  for (auto _ : state) {
    row.frame();
    file.frame();
    recent.frame();
  }
  // Frames whose display lists were kept whole (nothing the painter reads changed), per window.
  auto kept = [&](ui::testing::InputHarness& h) {
    return benchmark::Counter(static_cast<double>(h.e.paintReuse.reused) / static_cast<double>(h.e.frame));
  };
  state.counters["row_kept"] = kept(row);
  state.counters["file_kept"] = kept(file);
  state.counters["recent_kept"] = kept(recent);
  state.counters["file_items"] = static_cast<double>(m.file->Items.size());
  state.counters["recent_items"] = static_cast<double>(m.recent->Items.size());
}
BENCHMARK(BM_MenuBarFrameSubmenuOpen)->Unit(benchmark::kMicrosecond);

#ifdef PELKO_BENCH_IMGUI
// The same menus as ImGui's: separators, sub-menus (entered when open), items with their
// accelerators, checks and enabled states. Whether the sub-menu labelled `openLabel` was entered.
bool imguiMenu(const navo::platform::Menu& menu, const std::string& openLabel, ImVec2* openAt) {
  bool entered = false;
  for (const auto& it : menu.Items) {
    if (!it || !it->Visible) continue;
    if (it->Type == navo::platform::MenuItemType::Separator) {
      ImGui::Separator();
      continue;
    }
    if (it->Submenu) {
      bool open = ImGui::BeginMenu(it->Label.c_str(), it->Enabled);
      if (it->Label == openLabel && openAt != nullptr) {
        ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        *openAt = ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
      }
      if (open) {
        entered = entered || it->Label == openLabel;
        imguiMenu(*it->Submenu, openLabel, nullptr);
        ImGui::EndMenu();
      }
      continue;
    }
    ImGui::MenuItem(it->Label.c_str(), it->Accelerator.empty() ? nullptr : it->Accelerator.c_str(),
                    it->Checked, it->Enabled);
  }
  return entered;
}

// The peer: the main menu bar with File open (a click on its label) and the pointer resting on
// Open Recent, so that its sub-menu is open too; frames built and rendered to draw lists.
void BM_ImGuiMenuBarFrameSubmenuOpen(benchmark::State& state) {
  Rig r;
  OpenMenus m = openMenus(r.app);
  if (!m.file || !m.recent) {
    state.SkipWithError("the bar has no File menu with Open Recent");
    return;
  }
  ImGuiIO& io = support::StartHeadlessImGui(1280, 820);
  ImVec2 fileAt(-1, -1), recentAt(-1, -1);
  bool recentOpen = false;
  auto frame = [&] {
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    recentOpen = false;
    if (ImGui::BeginMainMenuBar()) {
      for (size_t i = 0; i < m.labels.size(); ++i) {
        bool open = ImGui::BeginMenu(m.labels[i].c_str());
        if (m.all[i] == m.file) {
          ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
          fileAt = ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
        }
        if (open) {
          bool entered = imguiMenu(*m.all[i], m.all[i] == m.file ? "Open Recent" : "",
                                   m.all[i] == m.file ? &recentAt : nullptr);
          recentOpen = recentOpen || entered;
          ImGui::EndMenu();
        }
      }
      ImGui::EndMainMenuBar();
    }
    ImGui::Render();
  };
  // The pointer goes to File and clicks it, then rests on Open Recent.
  frame();
  io.MousePos = fileAt;
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  for (int i = 0; i < 20 && !recentOpen; ++i) {
    if (recentAt.x >= 0) io.MousePos = recentAt;
    frame();
  }
  if (!recentOpen) {
    state.SkipWithError("ImGui did not open File and Open Recent");
    ImGui::DestroyContext();
    return;
  }
  for (auto _ : state) {
    frame();
    if (!recentOpen) state.SkipWithError("the sub-menu closed");
  }
  ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiMenuBarFrameSubmenuOpen)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
