// The memory an image load holds at its peak, beside the goal of the file's bytes plus 1.1 times
// the decoded picture (w x h x 4): this program counts every operator new and delete, so it is kept
// apart from the timed benchmarks of bench/previews.
//
//   image/peak/png/4000x4000     LoadBytes of a 16 MP PNG
//   image/peak/jpeg6/4000x3000   LoadBytes of an orientation-6 JPEG (decoded, then turned)
//
// Counters: peak_bytes (the most held at once above what was held before), goal_bytes and
// peak_over_goal (at most 1 meets the goal). C allocations inside the decoders' libraries are not
// counted; the pictures and the file's copy are C++ allocations.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <span>
#include <string>

#include "bitmap_files.h"
#include "image_files.h"
#include "jpeg_files.h"
#include "oskel/imageview/imageview.h"

namespace {

std::atomic<int64_t> held{0};
std::atomic<int64_t> peak{0};

void* counted(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  int64_t now = held.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                static_cast<int64_t>(malloc_usable_size(p));
  int64_t was = peak.load();
  while (now > was && !peak.compare_exchange_weak(was, now)) {
  }
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  held.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

namespace {

void peakOf(benchmark::State& state, const std::string& file, int64_t w, int64_t h) {
  int64_t top = 0;
  for (auto _ : state) {
    const int64_t base = held.load();
    peak.store(base);
    auto img =
        oskel::imageview::LoadBytes(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
    if (!img) {
      state.SkipWithError(img.error().Message().c_str());
      return;
    }
    top = peak.load() - base;
  }
  const double goal = double(file.size()) + 1.1 * double(w) * double(h) * 4;
  state.counters["peak_bytes"] = double(top);
  state.counters["goal_bytes"] = goal;
  state.counters["peak_over_goal"] = double(top) / goal;
}

void PeakPNG(benchmark::State& state) {
  static const std::string png = oskel::imageview::testing::MakePNG(4000, 4000, 0x336699ff);
  peakOf(state, png, 4000, 4000);
}
BENCHMARK(PeakPNG)->Name("image/peak/png/4000x4000")->Unit(benchmark::kMillisecond)->Iterations(3);

void PeakJPEG6(benchmark::State& state) {
  static const std::string jpeg = navo::ui::testing::PhotoJPEG(6);
  peakOf(state, jpeg, 4000, 3000);
}
BENCHMARK(PeakJPEG6)->Name("image/peak/jpeg6/4000x3000")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
