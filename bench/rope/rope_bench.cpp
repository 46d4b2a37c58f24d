#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "navo/internal/rope/rope.h"

namespace {

using namespace navo::rope;

std::string Lines(int count) {
  std::string s;
  s.reserve(size_t(count) * 48);
  for (int i = 0; i < count; i++) {
    s += "line ";
    s += std::to_string(i);
    s += ": the quick brown fox jumps over the l\xC3\xA4zy dog\n";
  }
  return s;
}

const Root& BigRope() {
  static Root r = Build(Lines(200000));
  return r;
}

void BM_InsertRandom(benchmark::State& state) {
  Root r = BigRope();
  std::mt19937 rng(1);
  int64_t runes = Sum(r).Runes;
  for (auto _ : state) {
    int64_t at = int64_t(rng() % uint64_t(runes));
    r = Replace(r, at, at, "x");
    runes++;
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_InsertRandom);

void BM_DeleteRandom(benchmark::State& state) {
  Root r = BigRope();
  std::mt19937 rng(2);
  int64_t runes = Sum(r).Runes;
  for (auto _ : state) {
    int64_t at = int64_t(rng() % uint64_t(runes - 1));
    r = Replace(r, at, at + 1, "");
    runes--;
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DeleteRandom);

void BM_LineOfRune(benchmark::State& state) {
  const Root& r = BigRope();
  std::mt19937 rng(3);
  int64_t runes = Sum(r).Runes;
  for (auto _ : state) {
    int64_t at = int64_t(rng() % uint64_t(runes));
    benchmark::DoNotOptimize(Prefix(r, ByteOfRune(r, at)).Lines);
  }
}
BENCHMARK(BM_LineOfRune);

void BM_RuneOfLine(benchmark::State& state) {
  const Root& r = BigRope();
  std::mt19937 rng(4);
  int64_t lines = Sum(r).Lines;
  for (auto _ : state) {
    int64_t line = int64_t(rng() % uint64_t(lines));
    benchmark::DoNotOptimize(Prefix(r, LineStart(r, line)).Runes);
  }
}
BENCHMARK(BM_RuneOfLine);

void BM_RuneOfUnit(benchmark::State& state) {
  const Root& r = BigRope();
  std::mt19937 rng(5);
  int64_t units = Sum(r).Units;
  for (auto _ : state) benchmark::DoNotOptimize(RuneOfUnit(r, int64_t(rng() % uint64_t(units))));
}
BENCHMARK(BM_RuneOfUnit);

std::string Text64MiB() {
  std::string big;
  big.reserve(64 << 20);
  std::string block = Lines(1000);
  while (big.size() + block.size() <= (64u << 20)) big += block;
  big.resize(64u << 20, 'x');
  return big;
}

void BM_Build64MiB(benchmark::State& state) {
  std::string big = Text64MiB();
  for (auto _ : state) benchmark::DoNotOptimize(Build(big));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big.size()));
}
BENCHMARK(BM_Build64MiB)->Unit(benchmark::kMillisecond);

// Opening a document: read a 64 MiB file and build its rope.
void BM_Build64MiBFile(benchmark::State& state) {
  std::string path = "/tmp/navo_rope_bench_64mib.txt";
  {
    std::string big = Text64MiB();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
  }
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string data(64u << 20, '\0');
    size_t n = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    data.resize(n);
    benchmark::DoNotOptimize(Build(data));
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * (64 << 20));
}
BENCHMARK(BM_Build64MiBFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
