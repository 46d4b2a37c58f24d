// The review model over 2,000 files of 300 lines with three changed places each: a full build,
// a cold cached build, and the cached rebuild after one file changed.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "oskel/review/review.h"

namespace {

using oskel::review::Input;

constexpr int kFiles = 2000;
constexpr int kLines = 300;

std::string fileText(int file, int variant) {
  std::mt19937 rng(static_cast<unsigned>(file));
  std::string out;
  for (int i = 0; i < kLines; ++i) {
    bool changed = variant > 0 && (i == 40 || i == 150 || i == 260);
    const unsigned salt = rng() % 1000;
    if (i % 10 == 9) {
      out += "}\n";
    } else if (changed) {
      out += "\tchanged line " + std::to_string(variant) + " of file " + std::to_string(file) + "\n";
    } else {
      out += "\tlocal value" + std::to_string(salt) + " := compute(" + std::to_string(i) + ")\n";
    }
  }
  return out;
}

std::vector<Input> makeReview() {
  std::vector<Input> out;
  out.reserve(kFiles);
  for (int f = 0; f < kFiles; ++f) {
    out.push_back(Input{"pkg/dir" + std::to_string(f % 40) + "/file" + std::to_string(f) + ".go",
                        fileText(f, 0), fileText(f, 1), "", true, true,
                        f < kFiles / 2 ? "Staged" : "Unstaged"});
  }
  return out;
}

const std::vector<Input>& review() {
  static const std::vector<Input> in = makeReview();
  return in;
}

// The first build of a process also pays for fresh heap pages; the figures below are for a
// process that has built before, as the workbench has.
void warmUp() {
  static const bool done = [] {
    benchmark::DoNotOptimize(oskel::review::Build(review(), false, {}));
    return true;
  }();
  benchmark::DoNotOptimize(done);
}

void BM_Build(benchmark::State& state) {
  const auto& in = review();
  warmUp();
  size_t rows = 0;
  for (auto _ : state) {
    oskel::review::Model m = oskel::review::Build(in, false, {});
    rows = m.Unified.size();
    benchmark::DoNotOptimize(m);
  }
  state.counters["unified_rows"] = static_cast<double>(rows);
}

void BM_BuildCached_Cold(benchmark::State& state) {
  const auto& in = review();
  warmUp();
  for (auto _ : state) {
    auto built = oskel::review::BuildCached(in, false, {}, nullptr);
    benchmark::DoNotOptimize(built);
  }
}

// Each round one file's new text alternates between two versions, so exactly one file is
// rebuilt and the other 1,999 come from the cache.
void BM_BuildCached_OneFile(benchmark::State& state) {
  std::vector<Input> in = review();
  const std::string first = in[kFiles / 3].New;
  const std::string second = fileText(kFiles / 3, 2);
  auto [model, cache] = oskel::review::BuildCached(in, false, {}, nullptr);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    in[kFiles / 3].New = flip ? second : first;
    auto built = oskel::review::BuildCached(in, false, {}, &cache);
    cache = std::move(built.second);
    benchmark::DoNotOptimize(built.first);
  }
}

}  // namespace

BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BuildCached_Cold)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BuildCached_OneFile)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
