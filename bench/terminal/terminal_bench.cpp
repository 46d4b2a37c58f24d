// The terminal view's paint pass on the software renderer: a full 4k frame (3840 x 2160 at scale
// 2, DejaVu Sans Mono 13) of coloured source, CJK and box drawing from tools/vtstream with every
// row rebuilt, warm and cold shaping caches; one dirty row; an unchanged frame.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/clock.h"
#include "navo/internal/raster/raster.h"
#include "navo/plugins/terminal/terminal.h"
#include "navo/plugins/terminal/view.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "tools/vtstream/vtstream.h"

namespace navo::plugins::terminal {
namespace {

// A stream that delivers nothing; the benchmark feeds the terminal directly.
class Silent : public Stream {
 public:
  base::Result<size_t> Read(std::span<char>) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_; });
    return size_t{0};
  }
  base::Status Write(std::string_view) override { return base::Ok(); }
  base::Status Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
    return base::Ok();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

struct Frame4k {
  base::FakeClock clock;
  std::shared_ptr<Terminal> term;
  ViewState* v = nullptr;
  std::unique_ptr<ui::Engine> e;
  raster::Image img;

  Frame4k() {
    setenv("NAVO_GHOSTTY_VT", NAVO_BENCH_VTLIB, 1);
    if (!Load()) std::abort();
    Options o;
    o.Conn = std::make_shared<Silent>();
    o.Font.Family = "DejaVu Sans Mono";
    o.Font.Size = 13;
    term = *Terminal::New(std::move(o));
    e = std::make_unique<ui::Engine>(
        [this](ui::Context& c) {
          View(c, *term).Size(1920, 1080);
          v = term->viewOf(c);
        },
        nullptr, &clock);
    e->themeOK = e->darkKnown = e->prefsKnown = true;
    frame();
    // Coloured source, CJK and box drawing: the generator's stream plus a box-drawn frame.
    term->Feed(vtstream::Make(7, 400000, true));
    std::string box = "\x1b[H\x1b[36m┌";
    for (int i = 0; i < 60; ++i) box += "─┬";
    box += "┐\x1b[0m 漢字かな混じり文 ▀▄█░▒▓";
    term->Feed(box);
    frame();
    img = raster::NewImage(e->scene.Width, e->scene.Height);
  }
  ~Frame4k() { (void)term->Close(); }
  void frame() { e->runFrame(1920, 1080, 2); }
  void render() { raster::Render(&img, e->scene); }
  void dirtyAll() {
    for (RowCache& r : v->lines) r.ok = false;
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
  for (auto _ : st) {
    f.dirtyAll();
    f.frame();
    f.render();
  }
  st.counters["cols"] = f.v->cols;
  st.counters["rows"] = f.v->rows;
}
BENCHMARK(BM_FullFrame4kWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of the warm frame: rows rebuilt and painted into the display list on the UI
// thread, then the display list rasterised (in bands, on the renderer's threads).
void BM_FullFrame4kWarmBuildOnly(benchmark::State& st) {
  Frame4k& f = Shared();
  f.dirtyAll();
  f.frame();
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
  for (auto _ : st) f.render();
}
BENCHMARK(BM_FullFrame4kRasterOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullFrame4kCold(benchmark::State& st) {
  Frame4k& f = Shared();
  for (auto _ : st) {
    f.dirtyAll();
    f.v->shaped.clear();
    f.frame();
    f.render();
  }
}
BENCHMARK(BM_FullFrame4kCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneDirtyRow(benchmark::State& st) {
  Frame4k& f = Shared();
  f.frame();
  int i = 0;
  for (auto _ : st) {
    f.term->Feed("\x1b[10;1H\x1b[32mrow " + std::to_string(i++ % 100) + "\x1b[0m");
    f.frame();
  }
}
BENCHMARK(BM_OneDirtyRow)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrame(benchmark::State& st) {
  Frame4k& f = Shared();
  f.frame();
  uint64_t built = f.v->rowsBuilt, shapes = f.v->shaped.shapes;
  for (auto _ : st) f.frame();
  st.counters["rowsBuilt"] = static_cast<double>(f.v->rowsBuilt - built);
  st.counters["shapes"] = static_cast<double>(f.v->shaped.shapes - shapes);
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace navo::plugins::terminal
BENCHMARK_MAIN();
