#include <benchmark/benchmark.h>

#include <string>

#include "navo/internal/text/system.h"

namespace {

using namespace navo::text;

Params Line100(int variant) {
  Params p;
  p.Text = "The quick brown fox jumps over the lazy dog while the caret walks along " +
           std::to_string(1000000 + variant) + " glyphs of text.";
  p.Text.resize(100, '.');
  p.Style.Size = 14;
  p.Width = 400;
  return p;
}

// A hit: one table lookup and a list move.
void BM_LayoutCached(benchmark::State& state) {
  System sys(std::make_unique<stubEngine>());
  Params p = Line100(0);
  sys.Layout(p);
  for (auto _ : state) benchmark::DoNotOptimize(sys.Layout(p));
}
BENCHMARK(BM_LayoutCached);

// A miss every time: the whole layout is built (stub engine shaping).
void BM_LayoutUncached(benchmark::State& state) {
  System sys(std::make_unique<stubEngine>());
  Params p = Line100(0);
  for (auto _ : state) benchmark::DoNotOptimize(sys.Shape(p));
}
BENCHMARK(BM_LayoutUncached);

// A miss through the cache, with insertion and eviction at the entry limit.
void BM_LayoutMissesThroughCache(benchmark::State& state) {
  System sys(std::make_unique<stubEngine>());
  int i = 0;
  std::vector<Params> ps;
  for (int k = 0; k < 8192; k++) ps.push_back(Line100(k));
  for (auto _ : state) benchmark::DoNotOptimize(sys.Layout(ps[size_t(i++ % 8192)]));
}
BENCHMARK(BM_LayoutMissesThroughCache);

// First caret query of a fresh layout: fills the caret tables and boundaries.
void BM_CaretTables(benchmark::State& state) {
  System sys(std::make_unique<stubEngine>());
  Params p = Line100(0);
  for (auto _ : state) {
    auto l = sys.Shape(p);
    benchmark::DoNotOptimize(l->Caret(50));
  }
}
BENCHMARK(BM_CaretTables);

}  // namespace

BENCHMARK_MAIN();
