// Search and replace in files through the window's panel, beside the command-line tools on the
// same files in the same run:
// - search: from the end of the 150 ms wait (an injected clock) to the rows taken on the UI
//   thread, over 10,000 generated files (about 1 KB each, fixed seed), beside `rg -F -j8`;
// - search over 100,000 such files, with no open buffer and with 50 unsaved (edited) buffers whose
//   text is searched instead of their files, beside `rg` on the same tree; dirtyOverhead runs the
//   two panels in turn in each iteration and reports the medians and the overhead in per cent
//   (the median of the pairs' ratios);
// - search over the same 100,000 files committed to a git repository (the candidates are git's
//   listing: the tracked files read from the index file, git asked for the untracked ones),
//   beside `rg` in the same work tree;
// - a superseded search: a new query scheduled while the search of the 100,000 files runs (after
//   the given milliseconds), walked or listed by git, from the new query to the old search's end
//   (its workers, walk or listing joined), checking that none of its results reach the panel;
// - replace: one confirmed replace in 1,000 and 10,000 unopened files of one match each, from the
//   confirmation to the job's end, beside `sed -i` over the same files (both rewrite every file)
//   and beside the guarded rewrite of each file in turn, flushed one after the other
//   (oskel::search::ReplaceFile in series), which the panel did before it batched its flushes.
// The trees live in /var/tmp (outside any git work tree) and are regenerated where a run changes
// them.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/file.h"
#include "base/process.h"
#include "oskel/search/search.h"
#include "workbench/app/application.h"

namespace {

constexpr int kSearchFiles = 10000;
constexpr int kLargeFiles = 100000;
constexpr int kDirtyBuffers = 50;

// The UI thread's queue of the benchmark: posted functions run when drained.
struct Queue {
  std::mutex mu;
  std::deque<std::function<void()>> fns;
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu);
        if (fns.empty()) return;
        fn = std::move(fns.front());
        fns.pop_front();
      }
      fn();
    }
  }
};

std::string words(std::mt19937& rng, int lines) {
  static const char* letters = "abcdefghijklmnopqrstuvwxyz";
  std::string text;
  for (int l = 0; l < lines; ++l) {
    for (int w = 0; w < 12; ++w) {
      int len = 2 + static_cast<int>(rng() % 9);
      for (int k = 0; k < len; ++k) text.push_back(letters[rng() % 26]);
      text.push_back(w == 11 ? '\n' : ' ');
    }
  }
  return text;
}

// `files` generated files, a thousand to a folder, every hundredth with one match.
std::string writeSearchTree(const std::string& d, int files) {
  if (base::Exists(d + "/.complete")) return d;
  (void)base::RemoveAll(d);
  std::mt19937 rng(20261217);
  for (int i = 0; i < files; ++i) {
    std::string folder = fmt::format("{}/d{:02}", d, i / 1000);
    if (i % 1000 == 0) (void)base::MakeDirAll(folder);
    std::string text = words(rng, 12);
    if (i % 100 == 0) text += "the zebracorn line\n";
    (void)base::WriteFile(fmt::format("{}/f{:05}.txt", folder, i), text);
  }
  (void)base::WriteFile(d + "/.complete", "");
  return d;
}

const std::string& searchTree() {
  static const std::string dir = writeSearchTree("/var/tmp/pelko-workbench-search-bench", kSearchFiles);
  return dir;
}

const std::string& largeTree() {
  static const std::string dir = writeSearchTree("/var/tmp/pelko-workbench-search-bench-100k", kLargeFiles);
  return dir;
}

// The large tree's files committed to a git repository: the candidates are git's listing.
const std::string& largeGitTree() {
  static const std::string dir = [] {
    std::string d = "/var/tmp/pelko-workbench-search-bench-100k-git";
    if (base::Exists(d + "/.git/pelko-complete")) return d;
    (void)base::RemoveAll(d);
    base::Command copy;
    copy.argv = {"cp", "-r", largeTree(), d};
    (void)base::Run(copy);
    (void)base::RemoveAll(d + "/.complete");
    for (std::vector<std::string> args :
         {std::vector<std::string>{"init", "-q"},
          {"add", "-A"},
          {"-c", "user.name=bench", "-c", "user.email=bench@localhost", "commit", "-q", "-m", "files"}}) {
      base::Command git;
      git.argv = {"git"};
      git.argv.insert(git.argv.end(), args.begin(), args.end());
      git.dir = d;
      auto r = base::Run(git);
      if (!r || r->exit_code != 0) return d;
    }
    (void)base::WriteFile(d + "/.git/pelko-complete", "");
    return d;
  }();
  return dir;
}

std::string largeName(int i) { return fmt::format("d{:02}/f{:05}.txt", i / 1000, i); }

std::string replaceTree() { return "/var/tmp/pelko-workbench-replace-bench"; }

std::string replaceName(int i) { return fmt::format("d{:02}/f{:05}.txt", i / 1000, i); }

// `files` files of one match each, a thousand to a folder.
void writeReplaceTree(int files) {
  std::string d = replaceTree();
  (void)base::RemoveAll(d);
  std::mt19937 rng(20261218);
  for (int i = 0; i < files; ++i) {
    if (i % 1000 == 0) (void)base::MakeDirAll(fmt::format("{}/d{:02}", d, i / 1000));
    (void)base::WriteFile(fmt::format("{}/{}", d, replaceName(i)), words(rng, 4) + "the zebracorn line\n");
  }
}

struct Window {
  base::FakeClock clock;
  Queue main;
  pelko::Application app;
  pelko::FolderWorkspace* ws = nullptr;
  explicit Window(const std::string& root) {
    app.setMainQueue([this](std::function<void()> fn) {
      std::lock_guard lock(main.mu);
      main.fns.push_back(std::move(fn));
      return true;
    });
    app.fileSearch().setClock(clock);
    ws = &app.columns().openFolder(root);
  }
  pelko::SearchState& st() { return app.fileSearch().search(*ws); }
  // Opens `n` files spread over the tree and edits each without saving: half lose the match their
  // file holds, every one gains a new one, so the search finds the buffers' text, not the disk's.
  // Returns the matches the search should find beyond the files' own.
  int64_t dirty(const std::string& root, int n) {
    int64_t extra = 0;
    for (int k = 0; k < n; ++k) {
      const int i = k * (kLargeFiles / n) + (k % 2 == 0 ? 0 : 7);  // even k: a file with a match
      auto doc = app.columns().openFile(*ws, fmt::format("{}/{}", root, largeName(i)));
      if (!doc) return -1;
      std::string text = (*doc)->Text();
      if (i % 100 == 0) {
        size_t at = text.find("zebracorn");
        if (at == std::string::npos) return -1;
        text.replace(at, 9, "unicorn");
        --extra;
      }
      (*doc)->SetText(text + "an edited zebracorn\n");
      ++extra;
      if (!(*doc)->Dirty()) return -1;
    }
    return extra;
  }
  void settle(const std::function<bool()>& done) {
    while (!done()) {
      main.drain();
      app.drainPosts();
      std::this_thread::yield();
    }
  }
  // Schedules a search of query and waits out the 150 ms on the injected clock.
  void schedule(const std::string& query) {
    st().options.Query = query;
    app.fileSearch().scheduleSearch(*ws);
    clock.Advance(pelko::kSearchDelay);
  }
};

void panelSearch(benchmark::State& state) {
  Window w(searchTree());
  int64_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.st().options.Query.clear();
    w.schedule("zebracorn");
    state.ResumeTiming();
    w.app.fileSearch().tick();
    w.settle([&] { return !w.st().running; });
    count = w.st().result.Count;
  }
  state.counters["matches"] = static_cast<double>(count);
}

// One search of the large tree through the panel: tick to rows. Returns the real time.
double timedSearch(Window& w, const std::string& query) {
  w.st().options.Query.clear();
  w.schedule(query);
  auto t0 = std::chrono::steady_clock::now();
  w.app.fileSearch().tick();
  w.settle([&] { return !w.st().running; });
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The panel over 100,000 files with range(0) unsaved buffers open.
void panelSearchLarge(benchmark::State& state) {
  Window w(largeTree());
  const int64_t extra = w.dirty(largeTree(), static_cast<int>(state.range(0)));
  if (extra < 0) {
    state.SkipWithError("could not make the unsaved buffers");
    return;
  }
  int64_t count = 0;
  for (auto _ : state) {
    state.SetIterationTime(timedSearch(w, "zebracorn") / 1000);
    count = w.st().result.Count;
  }
  if (count != kLargeFiles / 100 + extra) state.SkipWithError("the buffers' text was not what was searched");
  state.counters["matches"] = static_cast<double>(count);
}

// The panel over the large tree's git repository: its candidates are git's listing.
void panelSearchGit(benchmark::State& state) {
  Window w(largeGitTree());
  int64_t count = 0;
  for (auto _ : state) {
    state.SetIterationTime(timedSearch(w, "zebracorn") / 1000);
    count = w.st().result.Count;
  }
  if (count != kLargeFiles / 100) state.SkipWithError("the search found the wrong matches");
  state.counters["matches"] = static_cast<double>(count);
}

// The two panels of panelSearchLarge in turn, in alternating order: the overhead of the unsaved
// buffers in the same run: the medians of both and of the pairs' ratios.
void dirtyOverhead(benchmark::State& state) {
  Window clean(largeTree());
  Window edited(largeTree());
  const int64_t extra = edited.dirty(largeTree(), kDirtyBuffers);
  if (extra < 0) {
    state.SkipWithError("could not make the unsaved buffers");
    return;
  }
  std::vector<double> without, with, ratios;
  bool right = true;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (without.size() % 2 == 0) {
      a = timedSearch(clean, "zebracorn");
      b = timedSearch(edited, "zebracorn");
    } else {
      b = timedSearch(edited, "zebracorn");
      a = timedSearch(clean, "zebracorn");
    }
    right = right && clean.st().result.Count == kLargeFiles / 100 &&
            edited.st().result.Count == kLargeFiles / 100 + extra;
    without.push_back(a);
    with.push_back(b);
    if (a > 0) ratios.push_back(b / a);
    state.SetIterationTime(b / 1000);
  }
  if (!right) state.SkipWithError("a search found the wrong matches");
  const double a = median(without), b = median(with);
  state.counters["clean_ms"] = a;
  state.counters["dirty_ms"] = b;
  // Each pair ran side by side, under the same load: the median of their ratios.
  state.counters["overhead_pct"] = ratios.empty() ? 0 : (median(ratios) - 1) * 100;
}

// A new query scheduled range(0) ms after the search of the large tree (range(1): its git
// repository) started: from the new query to the old search's end. The old result must never
// reach the panel.
void supersededSearch(benchmark::State& state) {
  Window w(state.range(1) != 0 ? largeGitTree() : largeTree());
  std::vector<double> stops;
  bool leaked = false;
  for (auto _ : state) {
    state.PauseTiming();
    w.st().options.Query.clear();
    w.schedule("zebracorn");
    w.app.fileSearch().tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    w.st().options.Query = "unicornzebra";
    w.app.fileSearch().scheduleSearch(*w.ws);
    w.app.fileSearch().waitTasks();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    state.SetIterationTime(ms / 1000);
    stops.push_back(ms);
    // Whatever the old search posted is taken now: none of it may show.
    w.main.drain();
    w.app.drainPosts();
    leaked = leaked || !w.st().running || w.st().result.Count != 0 || !w.st().rows.empty();
    // The new search is left unstarted; clearing the query ends it.
    w.st().options.Query.clear();
    w.app.fileSearch().scheduleSearch(*w.ws);
    state.ResumeTiming();
  }
  if (leaked) state.SkipWithError("a superseded search's results reached the panel");
  std::sort(stops.begin(), stops.end());
  state.counters["stop_ms"] = median(stops);
  state.counters["stop_max_ms"] = stops.empty() ? 0 : stops.back();
}

void rgSearch(benchmark::State& state) {
  base::Command cmd;
  cmd.argv = {"rg", "-j8", "--no-heading", "--line-number", "--column", "--no-config",
              "-F", "-s",  "-e",           "zebracorn",     "."};
  // range(0): the files searched; range(1): in the large tree's git repository.
  cmd.dir = state.range(1) != 0 ? largeGitTree() : state.range(0) == kLargeFiles ? largeTree() : searchTree();
  for (auto _ : state) {
    auto r = base::Run(cmd);
    if (!r) {
      state.SkipWithError("rg failed");
      return;
    }
    benchmark::DoNotOptimize(r->out);
  }
}

void panelReplace(benchmark::State& state) {
  int64_t done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    writeReplaceTree(static_cast<int>(state.range(0)));
    Window w(replaceTree());
    w.st().replacing = true;
    w.st().with = "unicorn";
    w.schedule("zebracorn");
    w.app.fileSearch().tick();
    w.settle([&] { return !w.st().running; });
    w.app.fileSearch().askSearchReplace(*w.ws, w.st().result.Files, -1);
    auto prompt = w.st().replacePrompt;
    state.ResumeTiming();
    w.app.fileSearch().performSearchReplace(*w.ws, prompt);
    w.settle([&] { return !w.app.busy(); });
    state.PauseTiming();
    done = static_cast<int64_t>(prompt ? prompt->count : 0);
    state.ResumeTiming();
  }
  state.counters["replaced"] = static_cast<double>(done);
}

// The former way: each file read, checked, written, flushed and renamed in turn.
void seriesReplace(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  int64_t done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    writeReplaceTree(files);
    oskel::search::Options options;
    options.Query = "zebracorn";
    auto [res, err] = oskel::search::Run({}, replaceTree(), {}, options);
    if (err || static_cast<int>(res.Files.size()) != files) {
      state.SkipWithError("search failed");
      return;
    }
    done = 0;
    state.ResumeTiming();
    for (const oskel::search::File& f : res.Files) {
      if (oskel::search::ReplaceFile(replaceTree(), "unicorn", -1, f, options)) ++done;
    }
  }
  state.counters["replaced"] = static_cast<double>(done);
}

void sedReplace(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    writeReplaceTree(files);
    base::Command cmd;
    cmd.argv = {"sed", "-i", "s/zebracorn/unicorn/g"};
    for (int i = 0; i < files; ++i) cmd.argv.push_back(replaceName(i));
    cmd.dir = replaceTree();
    state.ResumeTiming();
    auto r = base::Run(cmd);
    if (!r || r->exit_code != 0) {
      state.SkipWithError("sed failed");
      return;
    }
  }
}

BENCHMARK(panelSearch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rgSearch)
    ->Args({kSearchFiles, 0})
    ->Args({kLargeFiles, 0})
    ->Args({kLargeFiles, 1})
    ->ArgNames({"files", "git"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(panelSearchLarge)->Arg(0)->Arg(kDirtyBuffers)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(panelSearchGit)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(dirtyOverhead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(supersededSearch)
    ->ArgsProduct({{10, 60, 150}, {0, 1}})
    ->ArgNames({"ms", "git"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(panelReplace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(seriesReplace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(sedReplace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
