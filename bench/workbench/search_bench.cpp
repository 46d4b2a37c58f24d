// Search and replace in files through the window's panel, beside the command-line tools on the
// same files in the same run:
// - search: from the end of the 150 ms wait (an injected clock) to the rows taken on the UI
//   thread, over 10,000 generated files (about 1 KB each, fixed seed), beside `rg -F -j8`;
// - replace: one confirmed replace in 1,000 and 10,000 unopened files of one match each, from the
//   confirmation to the job's end, beside `sed -i` over the same files (both rewrite every file)
//   and beside the guarded rewrite of each file in turn, flushed one after the other
//   (oskel::search::ReplaceFile in series), which the panel did before it batched its flushes.
// The trees live in /var/tmp (outside any git work tree) and are regenerated where a run changes
// them.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>

#include "base/clock.h"
#include "base/file.h"
#include "base/process.h"
#include "oskel/search/search.h"
#include "workbench/app/application.h"

namespace {

constexpr int kSearchFiles = 10000;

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

const std::string& searchTree() {
  static const std::string dir = [] {
    std::string d = "/var/tmp/pelko-workbench-search-bench";
    if (base::Exists(d + "/.complete")) return d;
    (void)base::RemoveAll(d);
    std::mt19937 rng(20261217);
    for (int i = 0; i < kSearchFiles; ++i) {
      std::string folder = fmt::format("{}/d{:02}", d, i / 1000);
      if (i % 1000 == 0) (void)base::MakeDirAll(folder);
      std::string text = words(rng, 12);
      if (i % 100 == 0) text += "the zebracorn line\n";
      (void)base::WriteFile(fmt::format("{}/f{:05}.txt", folder, i), text);
    }
    (void)base::WriteFile(d + "/.complete", "");
    return d;
  }();
  return dir;
}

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

void rgSearch(benchmark::State& state) {
  base::Command cmd;
  cmd.argv = {"rg", "-j8", "--no-heading", "--line-number", "--column", "--no-config",
              "-F", "-s",  "-e",           "zebracorn",     "."};
  cmd.dir = searchTree();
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
BENCHMARK(rgSearch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(panelReplace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(seriesReplace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(sedReplace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
