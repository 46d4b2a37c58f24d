// Fuzzy over 1,000,000 generated paths (fixed seed) beside `fzf --filter` on the same list, both
// reading it from the same file; and the time per keystroke (p50, p95) of a picker typing a query
// over 200,000 paths with a limit of 100.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/workspace/workspace.h"

namespace {

std::string listFile(int count) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("./bench_fuzzy");
  std::string path = base::filepath::Join(base::filepath::Dir(exe), fmt::format("fuzzy-paths-{}.txt", count));
  if (base::Exists(path)) return path;
  std::mt19937 rng(7);
  const char* parts[] = {"src", "lib", "components", "internal", "util", "Button", "index", "server", "client",
                         "test", "docs", "résumé", "Überblick", "api", "model", "view", "main", "config"};
  const char* exts[] = {".go", ".ts", ".tsx", ".md", ".json", ".cpp", ".h"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    int depth = 1 + static_cast<int>(rng() % 5);
    for (int d = 0; d < depth; ++d) text += std::string(parts[rng() % 18]) + std::to_string(rng() % 50) + "/";
    text += std::string(parts[rng() % 18]) + exts[rng() % 7] + "\n";
  }
  (void)base::WriteFile(path, text);
  return path;
}

std::vector<std::string> readList(const std::string& path) {
  std::string text = *base::ReadFile(path);
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    out.emplace_back(text, start, nl - start);
    start = nl + 1;
  }
  return out;
}

void ours(benchmark::State& state, std::string query) {
  std::string path = listFile(1000000);
  size_t found = 0;
  for (auto _ : state) {
    std::vector<std::string> list = readList(path);
    auto m = oskel::workspace::Fuzzy(list, query, 100);
    found = m.size();
    benchmark::DoNotOptimize(m);
  }
  state.counters["results"] = static_cast<double>(found);
}

void fzf(benchmark::State& state, std::string query) {
  std::string path = listFile(1000000);
  base::Command cmd;
  cmd.argv = {"sh", "-c", "exec fzf --filter \"$1\" < \"$2\"", "sh", query, path};
  size_t lines = 0;
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (!r) {
      state.SkipWithError("fzf failed");
      return;
    }
    lines = static_cast<size_t>(std::count(r->out.begin(), r->out.end(), '\n'));
  }
  state.counters["results"] = static_cast<double>(lines);
}

BENCHMARK_CAPTURE(ours, q2, "mi")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fzf, q2, "mi")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, q6, "srcbtn")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fzf, q6, "srcbtn")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, q12, "compbuttonts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fzf, q12, "compbuttonts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, no_match, "zzqqxx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fzf, no_match, "zzqqxx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, non_ascii, "résü")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fzf, non_ascii, "résü")->Unit(benchmark::kMillisecond);

// Typing "components/button" one character at a time over 200,000 paths.
void keystrokes(benchmark::State& state) {
  std::vector<std::string> list = readList(listFile(200000));
  const std::string typed = "compbuttonidx";
  std::vector<double> times;
  for (auto _ : state) {
    for (size_t k = 1; k <= typed.size(); ++k) {
      auto start = std::chrono::steady_clock::now();
      auto m = oskel::workspace::Fuzzy(list, typed.substr(0, k), 100);
      benchmark::DoNotOptimize(m);
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(times.begin(), times.end());
  state.counters["p50_ms"] = times[times.size() / 2];
  state.counters["p95_ms"] = times[times.size() * 95 / 100];
}
BENCHMARK(keystrokes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
