// Search in files over 100,000 generated files (fixed seed, about 1 KB each) beside ripgrep on the
// same folder in the same run: the same query kind (fixed string or regular expression), the same
// case rule, 8 threads, output read to its end, warm cache. The tree is generated once and kept in
// /var/tmp/pelko-search-bench-tree: outside any git work tree, since a folder that git ignores has
// an empty index.
//
// Matches per query stay below the 20,000 limit so that both sides do the whole job.
//
// The long_line cases search one minified-looking file: a single line of 4,000,000 bytes holding
// 19,990 hits, where ripgrep is asked for every match with its column (-o), as the search reports
// each match with its column. Goal: ours within 1.5x of ripgrep.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "oskel/search/search.h"
#include "oskel/workspace/workspace.h"

namespace {

constexpr int kFiles = 100000;
constexpr int kPerFolder = 1000;

std::string treeDir() { return "/var/tmp/pelko-search-bench-tree"; }

// Generates the tree once: words from a fixed vocabulary; "zebracorn" in 10 files, "Commonword"
// in every 7th file, "id1234x"-shaped tokens in every 50th.
const std::string& tree() {
  static const std::string dir = [] {
    std::string d = treeDir();
    std::string done = d + "/.complete";
    if (base::Exists(done)) return d;
    (void)base::RemoveAll(d);
    std::mt19937 rng(20261214);
    std::vector<std::string> vocab;
    const char* letters = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 600; ++i) {
      std::string w;
      int len = 2 + static_cast<int>(rng() % 9);
      for (int k = 0; k < len; ++k) w.push_back(letters[rng() % 26]);
      vocab.push_back(w);
    }
    for (int i = 0; i < kFiles; ++i) {
      std::string folder = fmt::format("{}/d{:03}", d, i / kPerFolder);
      if (i % kPerFolder == 0) (void)base::MakeDirAll(folder);
      std::string text;
      for (int line = 0; line < 12; ++line) {
        for (int w = 0; w < 12; ++w) {
          text += vocab[rng() % vocab.size()];
          text.push_back(w == 11 ? '\n' : ' ');
        }
        if (line == 5 && i % 10000 == 0) text += "the zebracorn line\n";
        if (line == 7 && i % 7 == 0) text += "a Commonword here\n";
        if (line == 3 && i % 50 == 0) text += fmt::format("token id{:04}x end\n", i % 10000);
      }
      (void)base::WriteFile(fmt::format("{}/f{:06}.txt", folder, i), text);
    }
    (void)base::WriteFile(done, "");
    return d;
  }();
  return dir;
}

void ours(benchmark::State& state, std::string query, bool match_case, bool regex) {
  const std::string& dir = tree();
  oskel::search::Options o;
  o.Query = query;
  o.MatchCase = match_case;
  o.Regex = regex;
  int64_t count = 0;
  for (auto _ : state) {
    auto [res, err] = oskel::search::Run({}, dir, {}, o);
    count = res.Count;
    benchmark::DoNotOptimize(res);
  }
  state.counters["matches"] = static_cast<double>(count);
}

// The folder's file index alone: the serial part of a search before its workers start.
void index(benchmark::State& state) {
  const std::string& dir = tree();
  size_t n = 0;
  for (auto _ : state) {
    auto files = oskel::workspace::Index(dir);
    n = files.size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["files"] = static_cast<double>(n);
}

// Runs rg in `dir` with the common options and `args`; counts its output lines.
void runRg(benchmark::State& state, const std::string& dir, const std::vector<std::string>& args) {
  base::Command cmd;
  cmd.argv = {"rg", "-j8", "--no-heading", "--line-number", "--column", "--no-config"};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.dir = dir;
  int64_t lines = 0;
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (!r) {
      state.SkipWithError("rg failed");
      return;
    }
    lines = static_cast<int64_t>(std::count(r->out.begin(), r->out.end(), '\n'));
  }
  state.counters["lines"] = static_cast<double>(lines);
}

void rg(benchmark::State& state, std::string query, bool match_case, bool regex) {
  std::vector<std::string> args;
  if (!regex) args.push_back("-F");
  args.insert(args.end(), {match_case ? "-s" : "-i", "-e", query, "."});
  runRg(state, tree(), args);
}

// One folder holding one file of one 4,000,000-byte line: statements of a minified script with
// "needlework" every 200 bytes (19,990 hits, below the 20,000 limit).
constexpr int kLongLineHits = 19990;

const std::string& longLineDir() {
  static const std::string dir = [] {
    std::string d = "/var/tmp/pelko-search-bench-longline";
    std::string done = d + "/.complete";
    if (base::Exists(done)) return d;
    (void)base::RemoveAll(d);
    (void)base::MakeDirAll(d);
    std::string text;
    text.reserve(4000000);
    std::mt19937 rng(20261218);
    for (int hits = 0; hits < kLongLineHits; ++hits) {
      const size_t next = (static_cast<size_t>(hits) + 1) * 200;
      while (text.size() + 40 < next) {
        text += fmt::format("var a{}=function(b){{return b+{}}};", rng() % 10000, rng() % 1000);
      }
      text += "needlework();";
    }
    text.resize(4000000, ';');
    text.push_back('\n');
    (void)base::WriteFile(d + "/min.js", text);
    (void)base::WriteFile(done, "");
    return d;
  }();
  return dir;
}

void oursLongLine(benchmark::State& state) {
  oskel::search::Options o;
  o.Query = "needlework";
  o.MatchCase = true;
  int64_t count = 0;
  for (auto _ : state) {
    auto [res, err] = oskel::search::Run({}, longLineDir(), {}, o);
    if (err) {
      state.SkipWithError(err->Message().c_str());
      return;
    }
    count = res.Count;
    benchmark::DoNotOptimize(res);
  }
  state.counters["matches"] = static_cast<double>(count);
}

void rgLongLine(benchmark::State& state) {
  runRg(state, longLineDir(), {"-o", "-F", "-s", "-e", "needlework", "."});
}

BENCHMARK(index)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, rare_literal, "zebracorn", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rg, rare_literal, "zebracorn", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, common_literal, "Commonword", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rg, common_literal, "Commonword", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, case_insensitive, "commonWORD", false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rg, case_insensitive, "commonWORD", false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, regex, "id\\d{4}x", true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rg, regex, "id\\d{4}x", true, true)->Unit(benchmark::kMillisecond);
BENCHMARK(oursLongLine)->Name("ours/long_line")->Unit(benchmark::kMillisecond);
BENCHMARK(rgLongLine)->Name("rg/long_line")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
