// Line diff of two 100,000-line files: 1% of the lines changed, and the worst case at the
// search cap, beside `git diff --no-index --minimal` on the same files. Peak heap bytes of one
// diff are counted by the global allocator below; git's peak resident size comes from
// getrusage(RUSAGE_CHILDREN).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "oskel/linediff/linediff.h"

namespace {

std::atomic<int64_t> g_current{0};
std::atomic<int64_t> g_peak{0};

void noteAlloc(void* p) {
  if (p == nullptr) return;
  int64_t now = g_current.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  noteAlloc(p);
  return p;
}
// operator new above takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_current.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using Lines = std::vector<std::string>;
constexpr int kLines = 100000;

struct Pair {
  Lines a, b;
  std::string path_a, path_b;
};

std::string sourceLine(std::mt19937_64& rng, int i) {
  static const char* words[] = {"return", "value", "index", "count", "if", "for", "buffer", "result", "err", "nil"};
  std::string s(static_cast<size_t>(rng() % 4) * 2, ' ');
  int n = 2 + static_cast<int>(rng() % 6);
  for (int w = 0; w < n; ++w) s += std::string(words[rng() % 10]) + " ";
  s += std::to_string(i % 997);
  return s;
}

// 100,000 lines of source-like text; `changed` lines replaced at evenly spread random places.
Pair makePair(const char* name, int changed) {
  std::mt19937_64 rng(42);
  Pair p;
  for (int i = 0; i < kLines; ++i) {
    // Blank lines and braces repeat, as in real code.
    if (i % 9 == 0) {
      p.a.push_back("");
    } else if (i % 9 == 5) {
      p.a.push_back("}");
    } else {
      p.a.push_back(sourceLine(rng, i));
    }
  }
  p.b = p.a;
  const int stride = kLines / changed;
  for (int c = 0; c < changed; ++c) {
    int at = c * stride + static_cast<int>(rng() % static_cast<uint64_t>(stride));
    p.b[static_cast<size_t>(at)] = "changed " + std::to_string(rng());
  }
  auto write = [](const std::string& path, const Lines& lines) {
    std::ofstream f(path, std::ios::binary);
    for (const std::string& l : lines) f << l << '\n';
  };
  std::string dir = std::string(P_tmpdir) + "/pelko-linediff-bench-" + std::to_string(getpid());
  std::string mk = "mkdir -p '" + dir + "'";
  if (std::system(mk.c_str()) != 0) std::abort();
  p.path_a = dir + "/" + name + ".old";
  p.path_b = dir + "/" + name + ".new";
  write(p.path_a, p.a);
  write(p.path_b, p.b);
  return p;
}

const Pair& onePercent() {
  static const Pair p = makePair("one-percent", kLines / 100);
  return p;
}

// 2,500 scattered replacements need 5,000 edit steps: the search runs its 4,000 passes over
// long common runs and then reports one hunk.
const Pair& pastCap() {
  static const Pair p = makePair("past-cap", 2500);
  return p;
}

// 2,000 replacements: exactly 4,000 steps, the largest search that completes.
const Pair& atCap() {
  static const Pair p = makePair("at-cap", 2000);
  return p;
}

Lines readLines(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    text.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(text.data(), 1, text.size(), f) != text.size()) text.clear();
    std::fclose(f);
  }
  Lines out;
  out.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.emplace_back(text, start, nl - start);
    start = nl + 1;
  }
  return out;
}

void runHunks(benchmark::State& state, const Pair& p) {
  size_t hunks = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    g_peak.store(g_current.load());
    int64_t base = g_current.load();
    std::vector<oskel::linediff::Hunk> h = oskel::linediff::Hunks(p.a, p.b);
    peak = std::max(peak, g_peak.load() - base);
    hunks = h.size();
    benchmark::DoNotOptimize(h);
  }
  state.counters["hunks"] = static_cast<double>(hunks);
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1 << 20);
}

// The diff with reading and splitting both files, as git has to.
void runHunksFromFiles(benchmark::State& state, const Pair& p) {
  int64_t peak = 0;
  for (auto _ : state) {
    g_peak.store(g_current.load());
    int64_t base = g_current.load();
    Lines a = readLines(p.path_a);
    Lines b = readLines(p.path_b);
    std::vector<oskel::linediff::Hunk> h = oskel::linediff::Hunks(a, b);
    peak = std::max(peak, g_peak.load() - base);
    benchmark::DoNotOptimize(h);
  }
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1 << 20);
}

void runGit(benchmark::State& state, const Pair& p) {
  const std::string cmd =
      "git diff --no-index --minimal '" + p.path_a + "' '" + p.path_b + "' > /dev/null";
  for (auto _ : state) {
    int rc = std::system(cmd.c_str());
    // git diff exits with 1 when the files differ.
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) > 1) {
      state.SkipWithError("git diff failed");
      break;
    }
  }
  struct rusage ru {};
  getrusage(RUSAGE_CHILDREN, &ru);
  state.counters["children_peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024;
}

void BM_Hunks_OnePercent(benchmark::State& s) { runHunks(s, onePercent()); }
void BM_HunksWithRead_OnePercent(benchmark::State& s) { runHunksFromFiles(s, onePercent()); }
void BM_Git_OnePercent(benchmark::State& s) { runGit(s, onePercent()); }
void BM_Hunks_AtCap(benchmark::State& s) { runHunks(s, atCap()); }
void BM_HunksWithRead_AtCap(benchmark::State& s) { runHunksFromFiles(s, atCap()); }
void BM_Git_AtCap(benchmark::State& s) { runGit(s, atCap()); }
void BM_Hunks_PastCap(benchmark::State& s) { runHunks(s, pastCap()); }
void BM_HunksWithRead_PastCap(benchmark::State& s) { runHunksFromFiles(s, pastCap()); }
void BM_Git_PastCap(benchmark::State& s) { runGit(s, pastCap()); }

}  // namespace

BENCHMARK(BM_Hunks_OnePercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HunksWithRead_OnePercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Git_OnePercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hunks_AtCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HunksWithRead_AtCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Git_AtCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hunks_PastCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HunksWithRead_PastCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Git_PastCap)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string dir = std::string(P_tmpdir) + "/pelko-linediff-bench-" + std::to_string(getpid());
  std::string rm = "rm -rf '" + dir + "'";
  return std::system(rm.c_str()) == 0 ? 0 : 1;
}
