// Parsing JSON text with base::ParseJson beside the library's own parsers on the same text:
// nlohmann::ordered_json::parse (what ParseJson did before: quadratic in an object's key count)
// and nlohmann::json::parse (a sorted std::map per object, the library's fast path). Objects of
// 10k to 160k keys show the growth; a settings-sized document shows the everyday cost.
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/json.h"

namespace {

std::string WideObject(int64_t keys) {
  std::string s = "{";
  for (int64_t i = 0; i < keys; ++i) s += fmt::format("{}\"key{}\": {}", i ? "," : "", i * 7919 % keys, i);
  return s + "}";
}

// About 12 KB: a few hundred settings with nested objects and lists, like the program's files.
std::string SettingsLike() {
  std::string s = "{";
  for (int i = 0; i < 200; ++i) {
    s += fmt::format("{}\"section{}.option\": {{\"enabled\": true, \"size\": {}, \"names\": [\"a\", \"b\"]}}",
                     i ? "," : "", i, i * 3);
  }
  return s + "}";
}

void BM_ParseJson_Wide(benchmark::State& state) {
  const std::string text = WideObject(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(base::ParseJson(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJson_Wide)->RangeMultiplier(4)->Range(10000, 160000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_OrderedJsonParse_Wide(benchmark::State& state) {
  const std::string text = WideObject(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// Quadratic: 160k keys take many seconds, so the series stops at 40k.
BENCHMARK(BM_OrderedJsonParse_Wide)->RangeMultiplier(4)->Range(10000, 40000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_SortedJsonParse_Wide(benchmark::State& state) {
  const std::string text = WideObject(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SortedJsonParse_Wide)->RangeMultiplier(4)->Range(10000, 160000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ParseJson_Settings(benchmark::State& state) {
  const std::string text = SettingsLike();
  for (auto _ : state) benchmark::DoNotOptimize(base::ParseJson(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJson_Settings);

void BM_OrderedJsonParse_Settings(benchmark::State& state) {
  const std::string text = SettingsLike();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OrderedJsonParse_Settings);

}  // namespace

BENCHMARK_MAIN();
