// The terminal view's paint pass on the software renderer: a full 4k frame (3840 x 2160 at scale
// 2, DejaVu Sans Mono 13) of coloured source, CJK and box drawing from tools/vtstream with every
// row rebuilt, warm and cold shaping caches; one dirty row; an unchanged frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

#include "base/clock.h"
#include "bench/terminal/process_cpu.h"
#include "tests/navo/plugins/terminal/silent_stream.h"
#include "navo/internal/raster/raster.h"
#include "navo/plugins/terminal/terminal.h"
#include "navo/plugins/terminal/view.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "tools/vtstream/vtstream.h"

// Every allocation of the program is counted, so the unchanged frame can report how many it made.
namespace {
std::atomic<uint64_t> gAllocs{0};
}  // namespace

std::atomic<int> gTrapAfter{-1};  // debugging aid: stops at the n-th counted allocation
void* operator new(size_t n) {
  if (gAllocs.fetch_add(1, std::memory_order_relaxed) == static_cast<uint64_t>(gTrapAfter.load()))
    __builtin_trap();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// The counting operator new allocates with malloc, so free is its match; GCC sees only the
// operator's name where the two are inlined together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace navo::plugins::terminal {
namespace {

struct Frame4k {
  base::FakeClock clock;
  std::shared_ptr<Terminal> term;
  ViewState* v = nullptr;
  std::unique_ptr<ui::Engine> e;
  raster::Image img;
  raster::Renderer window;  // the window's renderer: redraws only what changed

  Frame4k() {
    setenv("NAVO_GHOSTTY_VT", NAVO_BENCH_VTLIB, 1);
    if (!Load()) std::abort();
    Options o;
    o.Conn = std::make_shared<testing::SilentStream>();
    o.Font.Family = "DejaVu Sans Mono";
    o.Font.Size = 13;
    term = *Terminal::New(std::move(o));
    e = std::make_unique<ui::Engine>(
        [this](ui::Context& c) {
          View(c, *term).Size(1920, 1080);
          v = term->viewOf(c);
        },
        nullptr, &clock);
    e->themeState.themeOK = e->themeState.darkKnown = e->themeState.prefsKnown = true;
    frame();
    // Coloured source, CJK and box drawing: the generator's stream plus a box-drawn frame.
    term->Feed(vtstream::Make(7, 400000, true));
    std::string box = "\x1b[H\x1b[36m┌";
    for (int i = 0; i < 60; ++i) box += "─┬";
    box += "┐\x1b[0m 漢字かな混じり文 ▀▄█░▒▓";
    term->Feed(box);
    frame();
    img = raster::NewImage(e->painting.scene.Width, e->painting.scene.Height);
  }
  ~Frame4k() { (void)term->Close(); }
  void frame() { e->runFrame(1920, 1080, 2); }
  void render() { raster::Render(&img, e->painting.scene); }
  // The window's path: the damage of this frame against the last one, redrawn. Returns the
  // damaged pixels.
  int64_t present() {
    int64_t px = 0;
    for (const raster::PixRect& r : window.Render(e->painting.scene)) px += (r.x1 - r.x0) * (r.y1 - r.y0);
    return px;
  }
  void dirtyAll() {
    for (RowCache& r : v->lines) r.ok = false;
  }
};

// Reports the process's CPU time per iteration beside the wall time: on a loaded machine the
// wall time of a frame spread over the raster team is the CPU time over the cores it gets.
struct ProcessCpu {
  benchmark::State& st;
  double start = bench::ProcessCpuMs();
  explicit ProcessCpu(benchmark::State& s) : st(s) {}
  ~ProcessCpu() {
    st.counters["processCpuMs"] =
        benchmark::Counter(bench::ProcessCpuMs() - start, benchmark::Counter::kAvgIterations);
  }
};

Frame4k& Shared() {
  static Frame4k* f = new Frame4k();
  return *f;
}

void BM_FullFrame4kWarm(benchmark::State& st) {
  Frame4k& f = Shared();
  f.dirtyAll();
  f.frame();  // warms the shaping cache
  ProcessCpu cpu(st);
  for (auto _ : st) {
    f.dirtyAll();
    f.frame();
    f.render();
  }
  st.counters["cols"] = f.v->cols;
  st.counters["rows"] = f.v->rows;
  // The display list the raster walks: operations and glyphs of the frame.
  st.counters["ops"] = static_cast<double>(f.e->painting.scene.Ops.size());
  st.counters["glyphs"] = static_cast<double>(f.e->painting.scene.Glyphs.size());
  // The display list the raster walks: operations and glyphs of the frame.
  st.counters["ops"] = static_cast<double>(f.e->painting.scene.Ops.size());
  st.counters["glyphs"] = static_cast<double>(f.e->painting.scene.Glyphs.size());
}
BENCHMARK(BM_FullFrame4kWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of the warm frame: rows rebuilt and painted into the display list on the UI
// thread, then the display list rasterised (in bands, on the renderer's threads).
void BM_FullFrame4kWarmBuildOnly(benchmark::State& st) {
  Frame4k& f = Shared();
  f.dirtyAll();
  f.frame();
  ProcessCpu cpu(st);
  for (auto _ : st) {
    f.dirtyAll();
    f.frame();
  }
}
BENCHMARK(BM_FullFrame4kWarmBuildOnly)->Unit(benchmark::kMillisecond);

void BM_FullFrame4kRasterOnly(benchmark::State& st) {
  Frame4k& f = Shared();
  f.dirtyAll();
  f.frame();
  ProcessCpu cpu(st);
  for (auto _ : st) f.render();
  // A 32-bit hash of the frame's pixels (exact in a counter): a change to the raster that is
  // meant to keep every byte shows the same value before and after.
  uint32_t h = 2166136261u;
  for (uint8_t b : f.img.Pix) h = (h ^ b) * 16777619u;
  st.counters["pixelHash"] = static_cast<double>(h);
}
BENCHMARK(BM_FullFrame4kRasterOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullFrame4kCold(benchmark::State& st) {
  Frame4k& f = Shared();
  ProcessCpu cpu(st);
  for (auto _ : st) {
    f.dirtyAll();
    f.v->shaped.clear();
    f.frame();
    f.render();
  }
}
BENCHMARK(BM_FullFrame4kCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// One row written by the program: the row rebuilt, the frame painted and the window's renderer
// redrawing its damage.
void BM_OneDirtyRow(benchmark::State& st) {
  Frame4k& f = Shared();
  f.frame();
  f.present();
  int i = 0;
  int64_t damaged = 0;
  uint64_t built = f.v->rowsBuilt;
  for (auto _ : st) {
    f.term->Feed("\x1b[10;1H\x1b[32mrow " + std::to_string(i++ % 100) + "\x1b[0m");
    f.frame();
    damaged += f.present();
  }
  st.counters["rowsBuilt"] =
      benchmark::Counter(static_cast<double>(f.v->rowsBuilt - built), benchmark::Counter::kAvgIterations);
  st.counters["damagedPx"] =
      benchmark::Counter(static_cast<double>(damaged), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneDirtyRow)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Nothing changed: no row rebuilt, nothing shaped, no damage; the allocations per frame.
void BM_UnchangedFrame(benchmark::State& st) {
  Frame4k& f = Shared();
  f.frame();
  f.present();
  uint64_t built = f.v->rowsBuilt, shapes = f.v->shaped.shapes;
  int64_t damaged = 0;
  uint64_t allocs = gAllocs.load();
  if (const char* t = std::getenv("BENCH_TRAP_ALLOC")) gTrapAfter = static_cast<int>(allocs) + std::atoi(t);
  for (auto _ : st) {
    f.frame();
    damaged += f.present();
  }
  st.counters["rowsBuilt"] = static_cast<double>(f.v->rowsBuilt - built);
  st.counters["shapes"] = static_cast<double>(f.v->shaped.shapes - shapes);
  st.counters["damagedPx"] = static_cast<double>(damaged);
  st.counters["allocs"] =
      benchmark::Counter(static_cast<double>(gAllocs.load() - allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace navo::plugins::terminal
BENCHMARK_MAIN();
