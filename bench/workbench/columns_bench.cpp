// The editor columns of a head-less window:
// - an unchanged frame of 8 columns x 256 tabs (target 0.25 ms and no allocation; allocations are
//   counted by the replaced operator new of bench/support);
// - the layout save of a state with 200 folder records (encoding target 1 ms), beside
//   `vim -u NONE -i NONE -n -es` writing the same bytes with 'fsync' on;
// - the restore of 256 files (1 KB to 1 MB, four large PNGs) in 8 columns up to the frame showing
//   them, beside vim visiting the same files (`-c 'silent argdo set nomod' -c qa`);
// - what a tab costs beyond its document (target 512 bytes): the heap the seven further columns'
//   1,792 views of already open documents take, with the frames that show them, per tab; and
//   apart, what each of their 1,785 background tabs adds to columns already shown.
// - beside the unchanged frame, Dear ImGui (Debian's libimgui-dev, 1.86) head-less drawing 8
//   reorderable tab bars of 256 closable tabs in 8 side-by-side child windows of the same size.
// With the 8 editors' inputs and drawing keyed, so that the unchanged frame keeps its display list,
// at load 17-19, old then new program (medians of 3, CPU time): 439 us -> 245 us (ImGui 781 and
// 869 us); callgrind: 2.02 M -> 1.52 M instructions a frame. The kept_paint_per_frame counter
// shows that reuse (about 1). Under callgrind a frame that walks the paint made about 1.46 M
// instructions and a frame that keeps the list 962 K.
// With the visible lines' syntax colours kept, the strips' lists compared as bytes and their drawn
// part kept, a row no longer measuring the columns it stretches and the text areas keeping their
// placement, at load 14-18, old then new program (medians of 3, CPU time, three rounds): 249, 255,
// 227 us -> 202, 192, 148 us (ImGui 657-871 us); callgrind, a kept frame: 962 K -> 705 K.
// The restore, with the lexer chosen by the patterns' plain tails, ASCII measured eight bytes at a
// time, small files read off large pages, the files read by four threads and the SHA-256 rounds
// unrolled, at load 15-17, old then new program (5 rounds, wall time, three runs): 724, 655,
// 609 ms -> 75, 89, 68 ms (vim 150-219 ms); peak resident growth 160-197 MiB -> 117-130 MiB. On
// one core: 574, 528 ms -> 123, 118 ms (vim 135-195 ms).
// With a tab's editor view built on first use and put away when the tab leaves the front, its hooks
// made when set and a strip entry holding the path once, at load 8-9, old then new program (two
// runs, medians of 3): bytes_per_tab 5.25 K -> 1.11 K, bytes_per_background_tab 4.85 K -> 697;
// the unchanged frame 103, 183 us -> 106, 187 us (ImGui 422-784 us), no allocation either way; the
// restore 59.9, 65.2 ms -> 59.9, 58.3 ms (vim 179-225 ms), peak resident growth 121-133 MiB both.
// With the live handles in a slot table (4 bytes a handle where a hash map took ~48), a strip
// entry holding its tab by one reference and no copy of a document's path, the strip's shape one
// word a tab, and a handle sharing its folder's view listener and keeping a put-away view's frames
// only when they differ (240 -> 152 bytes), old then new program (medians of 3, three runs):
// bytes_per_background_tab 691-698 -> 360-367, bytes_per_tab 1.11 K -> 779-786; the unchanged
// frame at load 12-14 104, 101, 131 us -> 105, 98.5, 91.0 us (ImGui 286-529 us) and at load 17-21
// 112, 71.9, 112 us -> 72.5, 96.6, 92.1 us (ImGui 294-597 us), no allocation either way;
// callgrind, a kept frame: 700 K -> 714 K instructions (the shape's words are compared one by one
// where the lists' bytes were compared as blocks, reading 24 KB a column of 256 tabs instead of
// 40 KB); the restore at load 12-14 42.5, 38.5, 37.4 ms -> 38.5, 37.6, 62.3 ms (vim 123-155 ms),
// callgrind 15.078 G -> 15.077 G instructions for its five rounds.
// What a background tab still takes (heaptrack): the handle (152 bytes), its strip entry (80), its
// place in the column's order (64) and in its group (16), the shape's words (16), its width (4)
// and its place among its document's kept views (8). What the seven shown columns added besides
// (about 750 KB, 410 bytes of bytes_per_tab): the frame's display list (the scene operations of
// 208 bytes each and the glyphs; ~290 KB as their lists double), the kept paint records of
// the seven text areas (~170 KB) and a 944-byte rare record for each labelled element (~130 KB).
// bytes_per_tab spreads those per-column costs over a column's 256 tabs; bytes_per_shown_column
// reports them apart (the measure itself is unchanged).
// With a node's label and description held in a 64-byte record of their own (the rare record, now
// 880 bytes, is made only for the rest), a glyph's own transform moved to its scene's table (a glyph
// 72 -> 40 bytes, in the display list and in every kept stretch) and an editor gutter's numbers
// drawn as one glyph operation where they took one a line (531 -> 379 operations in the frame of
// 8 columns, whose list then stays at 512 operations instead of growing to 1,024), old then new
// program, alternating (medians of 3, two rounds): bytes_per_tab 778.5, 778.6 -> 600.2, 600.5,
// bytes_per_background_tab 366.4 -> 362.8, 368.8 (unchanged), a shown column ~106 KB -> 59.8-61.3 KB;
// at load 8-12 the unchanged frame 106, 65.0 us -> 69.6, 63.3 us (ImGui 294-475 us), no allocation
// either way; the restore 43.5, 37.9 ms -> 44.3, 40.2 ms (vim 136-149 ms) and, one run each at load
// 7, 42.9-48.0 ms -> 39.8-45.3 ms with peak resident growth 124.7-130.7 MiB -> 122.4-141.0 MiB.
// What a shown column still takes (~60 KB): its text area's kept paint record (its ~190 glyphs and
// ~19 operations, ~12 KB), its part of the frame's operations (a glyph operation a text line:
// joined, a keystroke would damage the whole text area) and glyphs, its editor view, the text
// input's rare record and the paragraph caches of its visible lines.
// With a column's order held as 24-byte tabs where it took 64-byte ColumnTabs, a strip entry whose
// label is read in place from its document's path unless it carries a marker (80 -> 48 bytes), the
// shape not repeating a documents' group that is the order word for word, a put-away view keeping
// its pending selection only when it differs from its selection and no pointer to its handle, and
// the handle's fields laid so that it and its shared count fill a 128-byte block where they took
// 160, old then new program, alternating (medians of 3, two rounds): bytes_per_tab 600.4, 600.6 ->
// 489.9, 490.4, bytes_per_background_tab 368.6, 369.4 -> 257.4, 257.8, a shown column 59.6-59.8 KB
// both (it reads ~63.8 KB in some runs of either program, bytes_per_tab then ~8 more); at load 3-6
// the unchanged frame 60.0, 64.2, 82.6, 66.0, 62.6 us -> 82.6, 66.5, 62.2, 60.2, 79.8 us (both
// programs alternate between ~60 and ~80 us; ImGui 287-339 us), no allocation either way;
// callgrind, a kept frame: 682 K -> 677 K instructions; the restore at load 19 49.6, 40.3 ms ->
// 45.7, 38.6 ms (vim 126-149 ms), peak resident growth 127.4-136.3 MiB -> 130.9-131.4 MiB.
// What a background tab still takes: the handle's 128-byte block, its strip entry (48), its place
// in the column's order (24) and in its group (16), the shape's word (8), its width (4) and its
// place among its document's kept views (~11). A shown column (~60 KB) is mostly the frame's
// scene operations (208 bytes each; the list doubles from 256 to 512 as the columns come), the
// text areas' kept paint records and glyphs.
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/clock.h"
#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "input/input_harness.h"
#include "oskel/settings/settings.h"
#include "support/alloc_count.h"
#include "workbench/app/application.h"
#include "workbench/scm/blame.h"

#ifdef PELKO_BENCH_IMGUI
#include <imgui.h>

#include "support/imgui_headless.h"
#endif

namespace {

namespace ui = navo::ui;
namespace settings = oskel::settings;

std::string tempDir(const char* pattern) {
  auto made = base::MakeTempDir("", pattern);
  if (!made) std::abort();
  return *made;
}

// A file of n bytes of short text lines.
std::string textOf(size_t n, int seed) {
  std::string line = "line " + std::to_string(seed) + " of the columns benchmark, some words to read\n";
  std::string out;
  out.reserve(n);
  while (out.size() < n) out += line;
  out.resize(n);
  if (!out.empty()) out.back() = '\n';
  return out;
}

// A valid PNG header of a w x h RGBA image (the restore reads only its size) followed by filler.
std::string pngOf(uint32_t w, uint32_t h, size_t n) {
  std::string out = "\x89PNG\r\n\x1a\n";
  out += std::string("\0\0\0\x0dIHDR", 8);
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
  out += std::string("\x08\x06\0\0\0", 5);
  out += std::string(4, '\0');  // CRC, not checked by the size reader
  out.resize(n, '\0');
  return out;
}

// A window with a state folder and one project folder, on a head-less engine 1280 x 820.
struct Rig {
  std::string state = tempDir("cols-bench-state-*");
  std::string project = tempDir("cols-bench-proj-*");
  // A clock a benchmark may give the source-control topic (the inline blame's rest).
  base::FakeClock scmClock;
  pelko::Application app;
  pelko::FolderWorkspace* ws = nullptr;
  ui::testing::InputHarness h{[this](ui::Context& c) {
    app.columns().frame(c);
    app.columns().view(c);
  }};

  Rig() {
    app.prefs().setStoreRoot(state);
    app.prefs().ensureSettings();
    h.host.sz = {1280, 820, 1};
  }
  ~Rig() {
    app.columns().waitRestores();
    (void)base::RemoveAll(state);
    (void)base::RemoveAll(project);
  }
  void open() { ws = &app.columns().openFolder(project); }
  std::string write(const std::string& rel, const std::string& bytes) {
    std::string p = base::filepath::Join(project, rel);
    if (!base::WriteFile(p, bytes)) std::abort();
    return p;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      h.advance(16);
      h.frame();
    }
  }
};

int64_t residentKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_UnchangedFrame8x256(benchmark::State& state) {
  Rig r;
  r.app.scm().setClock(r.scmClock);
  r.open();
  pelko::Columns& cols = r.app.columns();
  std::vector<pelko::DocumentPtr> docs;
  for (int i = 0; i < 256; ++i) {
    auto doc = cols.openFile(*r.ws, r.write("f" + std::to_string(i) + ".txt", textOf(1024, i)));
    if (!doc) std::abort();
    docs.push_back(*doc);
  }
  // Seven more columns, each showing a view of every document: the heap they and the frames
  // showing them take is the tabs' own cost (their documents are open already).
  r.frames(4);
  auto heapBytes = [] {
    struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
  };
  const double heapBefore = heapBytes();
  // The seven columns first, each showing a view of the front document, drawn: what a shown column
  // costs. Then the other 255 views in each, behind the front tab: what a background tab costs.
  for (int k = 1; k < 8; ++k) cols.splitFileRight();
  // A split halves the column it splits, which would leave the last columns a few pixels wide
  // (and their strips empty): the eight columns are made equal, 160 px each as the peer's child
  // windows, as a user would resize them.
  for (const auto& col : r.ws->cols.columns) col->weight = 1;
  r.frames(4);
  const double heapShown = heapBytes();
  for (size_t k = 1; k < r.ws->cols.columns.size(); ++k) {
    pelko::ColumnPtr col = r.ws->cols.columns[k];
    for (const auto& doc : docs) cols.showDocumentIn(*r.ws, col, doc, false);
  }
  size_t tabs = 0;
  for (const auto& col : r.ws->cols.columns) tabs += col->orderedTabs().size();
  if (r.ws->cols.columns.size() != 8 || tabs != 8 * 256) {
    state.SkipWithError("the columns were not built");
    return;
  }
  r.frames(4);
  const double heapAfter = heapBytes();
  const double tabBytes = (heapAfter - heapBefore) / (7 * 256);
  const double backgroundBytes = (heapAfter - heapShown) / (7 * 255);
  // What one further shown column costs with its front tab (its editor's view, paint and the
  // frame's part for it), apart: bytes_per_tab spreads it over the column's 256 tabs.
  const double shownColumnBytes = (heapShown - heapBefore) / 7;
  // The layout save the building scheduled (250 ms after its last change, on the real clock) is
  // made now: it is the building's, not an unchanged frame's.
  cols.persistFileLayout(*r.ws);
  if (r.ws->layout && r.ws->layout->due) {
    state.SkipWithError("a layout save is still due");
    return;
  }
  // The focused view's caret line is blamed once, after a rest of 350 ms on the injected clock:
  // the rest passes, a frame starts the query, and its answer (an empty one: the folder is no
  // repository) is taken in, so that the measured frames do not start it.
  r.scmClock.Advance(std::chrono::milliseconds(400));
  r.h.frame();
  const pelko::BlameState* blame = r.app.scm().blameState(r.ws->root);
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       blame != nullptr && blame->running && std::chrono::steady_clock::now() < until;) {
    r.app.drainPosts();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (blame == nullptr || !blame->done) {
    state.SkipWithError("the caret line's blame did not answer");
    return;
  }
  r.h.frame();
  // Only the calling thread's allocations count: the window's background threads are not the frame.
  // They are reported, not refused, so that the frame's time is measured over many frames either
  // way. The recording host's lists of timer requests and cursors are the harness's, not the
  // window's: their storage is made before the count starts.
  r.h.host.repaintTimers.reserve(16);
  r.h.host.afterTimers.reserve(16);
  r.h.host.cursors.reserve(16);
  uint64_t before = threadAllocations();
  const uint64_t savesBefore = r.ws->layout ? r.ws->layout->saveVersion : 0;
  size_t read = 0;
  const uint64_t keptBefore = r.h.e.paintReuse.reused;
  for (auto _ : state) {
    r.h.frame();
    // The recording host's lists of timer requests are the harness's, not the window's: emptied
    // (their storage kept) so that their growth is not counted as the frame's.
    r.h.host.repaintTimers.clear();
    r.h.host.afterTimers.clear();
    r.h.host.cursors.clear();
    for (const auto& col : r.ws->cols.columns) read += col->strip.tabsRead;
  }
  uint64_t allocs = threadAllocations() - before;
  const double frames = static_cast<double>(state.iterations());
  // Frames whose display list was kept from the frame before (whole-frame paint reuse).
  state.counters["kept_paint_per_frame"] =
      benchmark::Counter(static_cast<double>(r.h.e.paintReuse.reused - keptBefore) / frames);
  state.counters["allocs_per_frame"] = benchmark::Counter(static_cast<double>(allocs) / frames);
  state.counters["tabs_read_per_frame"] = benchmark::Counter(static_cast<double>(read) / frames);
  state.counters["tabs"] = static_cast<double>(tabs);
  state.counters["bytes_per_tab"] = tabBytes;
  state.counters["bytes_per_background_tab"] = backgroundBytes;
  state.counters["bytes_per_shown_column"] = shownColumnBytes;
  // Layout saves the frames made (a change they scheduled, due on the real clock): each is a
  // save's allocations, not an unchanged frame's.
  state.counters["layout_saves"] =
      static_cast<double>((r.ws->layout ? r.ws->layout->saveVersion : 0) - savesBefore);
}
BENCHMARK(BM_UnchangedFrame8x256)->Unit(benchmark::kMicrosecond);

#ifdef PELKO_BENCH_IMGUI
// The peer: 8 child windows side by side in a 1280 x 820 window, each with a reorderable tab bar
// of 256 closable tabs (the scroll fitting policy, as the strip scrolls), no rendering.
void BM_ImGuiTabBars8x256(benchmark::State& state) {
  ImGuiIO& io = support::StartHeadlessImGui(1280, 820);
  std::vector<std::string> names;
  for (int i = 0; i < 256; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  int shown = 0;
  auto frame = [&] {
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("columns", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    for (int k = 0; k < 8; ++k) {
      if (k > 0) ImGui::SameLine();
      ImGui::PushID(k);
      ImGui::BeginChild("column", ImVec2(1280.0f / 8 - 8, 0), true);
      if (ImGui::BeginTabBar("tabs", ImGuiTabBarFlags_Reorderable | ImGuiTabBarFlags_FittingPolicyScroll)) {
        for (int i = 0; i < 256; ++i) {
          bool keep = true;
          if (ImGui::BeginTabItem(names[static_cast<size_t>(i)].c_str(), &keep)) {
            ImGui::TextUnformatted(names[static_cast<size_t>(i)].c_str());
            ImGui::EndTabItem();
            shown++;
          }
        }
        ImGui::EndTabBar();
      }
      ImGui::EndChild();
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::EndFrame();
  };
  for (int i = 0; i < 4; i++) frame();
  uint64_t before = threadAllocations();
  for (auto _ : state) frame();
  state.counters["allocs_per_frame"] = benchmark::Counter(static_cast<double>(threadAllocations() - before) /
                                                          static_cast<double>(state.iterations()));
  benchmark::DoNotOptimize(shown);
  ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiTabBars8x256)->Unit(benchmark::kMicrosecond);
#endif

// 200 folder records of 2 columns x 4 tabs with expanded folders; the window's folder among them.
void fillSessions(Rig& r) {
  settings::Settings* s = r.app.prefs().settings();
  for (int i = 0; i < 199; ++i) {
    settings::Session rec;
    for (int c = 0; c < 2; ++c) {
      settings::Column col{.Weight = 1.0f + static_cast<float>(c)};
      for (int t = 0; t < 4; ++t)
        col.Tabs.push_back(
            {.File = "src/pkg" + std::to_string(t) + "/file" + std::to_string(c * 4 + t) + ".go",
             .Sel = {12, 40}});
      rec.Columns.push_back(std::move(col));
    }
    rec.Expanded = {"src", "src/pkg0", "src/pkg1"};
    s->Sessions["/home/user/work/project-" + std::to_string(i)] = std::move(rec);
  }
}

void BM_LayoutEncode200Folders(benchmark::State& state) {
  Rig r;
  r.open();
  fillSessions(r);
  r.app.columns().openFile(*r.ws, r.write("a.txt", "a\n")).value();
  r.app.columns().scheduleFileLayout(*r.ws);
  r.app.columns().persistFileLayout(*r.ws);
  settings::Settings* s = r.app.prefs().settings();
  size_t bytes = 0;
  for (auto _ : state) {
    auto [prefs, st] = s->Encode();
    bytes = st.size();
    benchmark::DoNotOptimize(st);
  }
  state.counters["state_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LayoutEncode200Folders)->Unit(benchmark::kMicrosecond);

// The window's save: its folder's record replaced and state.json written (flushed and renamed).
void BM_LayoutSave200Folders(benchmark::State& state) {
  Rig r;
  r.open();
  fillSessions(r);
  pelko::Columns& cols = r.app.columns();
  cols.openFile(*r.ws, r.write("a.txt", "a\n")).value();
  for (auto _ : state) {
    cols.scheduleFileLayout(*r.ws);
    cols.persistFileLayout(*r.ws);
  }
  if (r.ws->layout && r.ws->layout->dirty) state.SkipWithError("the layout was not saved");
  auto bytes = base::ReadFile(base::filepath::Join(r.state, "state.json"));
  state.counters["state_bytes"] = bytes ? static_cast<double>(bytes->size()) : 0;
}
BENCHMARK(BM_LayoutSave200Folders)->Unit(benchmark::kMicrosecond);

// vim writing the same state.json bytes to another file with 'fsync' on.
void BM_VimWrite200Folders(benchmark::State& state) {
  Rig r;
  r.open();
  fillSessions(r);
  pelko::Columns& cols = r.app.columns();
  cols.openFile(*r.ws, r.write("a.txt", "a\n")).value();
  cols.scheduleFileLayout(*r.ws);
  cols.persistFileLayout(*r.ws);
  std::string src = base::filepath::Join(r.state, "state.json");
  std::string dst = base::filepath::Join(r.state, "vim-state.json");
  for (auto _ : state) {
    base::Command cmd;
    cmd.argv = {"vim", "-u",        "NONE", "-i",  "NONE", "-n", "-es", "-c", "set fsync nofixeol",
                "-c",  "w! " + dst, "-c",   "qa!", src};
    auto res = base::Run(cmd);
    if (!res || !res->Success()) {
      state.SkipWithError("vim failed");
      return;
    }
  }
  if (base::ReadFile(dst).value_or("") != base::ReadFile(src).value_or("-"))
    state.SkipWithError("vim wrote other bytes");
}
BENCHMARK(BM_VimWrite200Folders)->Unit(benchmark::kMicrosecond);

// 256 files of 1 KB to 1 MB (four of them 3000 x 3000 PNGs) in 8 columns of 32 tabs.
struct RestoreFiles {
  std::string dir = tempDir("cols-bench-restore-*");
  std::vector<std::string> rel;
  size_t textBytes = 0;
  RestoreFiles() {
    for (int i = 0; i < 256; ++i) {
      std::string name;
      std::string bytes;
      if (i % 64 == 0) {
        name = "img" + std::to_string(i) + ".png";
        bytes = pngOf(3000, 3000, 256 * 1024);
      } else {
        // Sizes spread from 1 KB to 1 MB over the files.
        size_t n = size_t{1024} << (i % 11);
        name = "src/file" + std::to_string(i) + ".txt";
        bytes = textOf(n, i);
        textBytes += n;
      }
      if (!base::MakeDirAll(base::filepath::Dir(base::filepath::Join(dir, name))) ||
          !base::WriteFile(base::filepath::Join(dir, name), bytes))
        std::abort();
      rel.push_back(name);
    }
  }
  ~RestoreFiles() { (void)base::RemoveAll(dir); }
  settings::Session record() const {
    settings::Session rec;
    for (int c = 0; c < 8; ++c) {
      settings::Column col{.Weight = 1};
      for (int t = 0; t < 32; ++t) col.Tabs.push_back({.File = rel[static_cast<size_t>(c * 32 + t)]});
      rec.Columns.push_back(std::move(col));
    }
    return rec;
  }
};

void BM_Restore256Files(benchmark::State& state) {
  RestoreFiles files;
  int64_t rssBefore = residentKiB();
  size_t shown = 0;
  int64_t growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto r = std::make_unique<Rig>();
    (void)base::RemoveAll(r->project);
    r->project = files.dir;
    r->app.prefs().settings()->Sessions[files.dir] = files.record();
    r->open();
    state.ResumeTiming();
    r->app.columns().beginFileLayout(*r->ws);
    r->app.columns().waitRestores();
    r->frames(2);
    state.PauseTiming();
    shown = 0;
    for (const auto& col : r->ws->cols.columns) shown += col->orderedTabs().size();
    growth = std::max(growth, residentKiB() - rssBefore);
    r->project = tempDir("cols-bench-proj-*");  // the files stay for the next round
    r.reset();
    state.ResumeTiming();
  }
  if (shown != 256) state.SkipWithError("not every tab was restored");
  state.counters["tabs"] = static_cast<double>(shown);
  state.counters["text_MiB"] = static_cast<double>(files.textBytes) / (1 << 20);
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(growth) / 1024;
}
BENCHMARK(BM_Restore256Files)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VimVisit256Files(benchmark::State& state) {
  RestoreFiles files;
  for (auto _ : state) {
    base::Command cmd;
    cmd.argv = {"vim", "-u", "NONE", "-i", "NONE", "-n", "-es", "-c", "silent argdo set nomod", "-c", "qa"};
    for (const auto& rel : files.rel) cmd.argv.push_back(base::filepath::Join(files.dir, rel));
    auto res = base::Run(cmd);
    if (!res || !res->Success()) {
      state.SkipWithError("vim failed");
      return;
    }
  }
}
BENCHMARK(BM_VimVisit256Files)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
