// The command palette's list per frame while typing: over the window's 142 commands, and over
// 10,000 synthetic ones beside `fzf --filter` on the same search texts (fzf's run with an empty
// query is measured too, so that its start-up can be taken off).
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "workbench/app/application.h"
#include "workbench/commands/commands.h"

namespace {

// The queries of typing "zoom in" one key at a time.
const std::vector<std::string> kTyping = {">z", ">zo", ">zoo", ">zoom", ">zoom ", ">zoom i", ">zoom in"};

void paletteWindow(benchmark::State& state) {
  pelko::Application app;
  app.prefs().ensureSettings();
  pelko::Commands& cmds = app.commands();
  cmds.openCommands();
  size_t i = 0, rows = 0;
  for (auto _ : state) {
    cmds.setQuickQuery(kTyping[i++ % kTyping.size()]);
    auto list = cmds.paletteEntries();
    rows = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(paletteWindow)->Unit(benchmark::kMicrosecond);

// 10,000 commands built from the table's categories and words, fixed seed.
std::vector<pelko::PaletteEntry> synthetic() {
  std::mt19937 rng(11);
  const char* cats[] = {"File", "Edit",   "Selection", "Go",     "View",
                        "Git",  "Remote", "Session",   "Review", "Theme"};
  const char* words[] = {"Open",   "Close",    "Toggle", "Zoom",    "In",       "Out",   "Line",
                         "Column", "Terminal", "Change", "Next",    "Previous", "Stage", "Commit",
                         "Folder", "Recent",   "Review", "Comment", "Tab"};
  std::vector<pelko::PaletteEntry> out;
  for (size_t i = 0; i < 10000; ++i) {
    std::string cat = cats[rng() % 10];
    std::string label;
    int n = 2 + static_cast<int>(rng() % 3);
    for (int w = 0; w < n; ++w) label += std::string(w ? " " : "") + words[rng() % 19];
    pelko::PaletteEntry e;
    e.command = i;
    e.id = fmt::format("{}.cmd{}", cat, i);
    e.title = cat + ": " + label + " " + std::to_string(i);
    e.search = e.title + " " + e.title + " " + e.id;
    out.push_back(std::move(e));
  }
  return out;
}

// A keystroke's work: matching and ranking over the index the palette made when it opened.
void palette10k(benchmark::State& state) {
  pelko::PaletteIndex index = pelko::makePaletteIndex(synthetic());
  size_t i = 0, rows = 0;
  for (auto _ : state) {
    auto list = pelko::filterPalette(index, kTyping[i++ % kTyping.size()], {});
    rows = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(palette10k)->Unit(benchmark::kMillisecond);

std::string textsFile() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("./bench");
  std::string path = base::filepath::Join(base::filepath::Dir(exe), "palette-10k.txt");
  std::string text;
  for (const auto& e : synthetic()) text += e.search + "\n";
  (void)base::WriteFile(path, text);
  return path;
}

void fzf10k(benchmark::State& state, bool empty) {
  std::string path = textsFile();
  size_t i = 0, lines = 0;
  for (auto _ : state) {
    std::string q = empty ? std::string() : kTyping[i++ % kTyping.size()].substr(1);
    base::Command cmd;
    cmd.argv = {"sh", "-c", "exec fzf --filter \"$1\" < \"$2\"", "sh", q, path};
    auto r = base::Run(cmd);
    if (!r) {
      state.SkipWithError("fzf failed");
      return;
    }
    lines = static_cast<size_t>(std::count(r->out.begin(), r->out.end(), '\n'));
  }
  state.counters["rows"] = static_cast<double>(lines);
}
BENCHMARK_CAPTURE(fzf10k, typing, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fzf10k, emptyQuery, true)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
